// The live terminal's key input: bytes read from the terminal, decoded into PC key bytes
// and the terminal's answers, the queue ReadKey takes from, and the waits for keys.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "screen/terminal_state.h"

namespace tty {

// ---- Keys ----

void QueueKey(uint8_t byte) {
    Tty.KeyQueue[(Tty.KeyHead + Tty.KeyCount) % static_cast<int>(Tty.KeyQueue.size())] = byte;
    ++Tty.KeyCount;
}

// The decoder gives extended keys as 0 and the scan code together; any other 3 is
// Ctrl-C, the break key, which reaches here only if the tty did not make it a signal.
void QueueKeys(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i] == 0 && i + 1 < count) {
            QueueKey(0);
            QueueKey(bytes[++i]);
        } else if (bytes[i] == 3) {
            Tty.Signals.Break = Tty.Signals.Break + 1;
        } else if (bytes[i] == RedrawKey) {
            Tty.Signals.Resize = 1;  // the terminal is forgotten and drawn afresh, as after a resize
        } else {
            QueueKey(bytes[i]);
        }
    }
}

bool KeyQueueHasRoom() { return Tty.KeyCount + MaxKeyOutput <= static_cast<int>(Tty.KeyQueue.size()); }

// Decodes what was read into keys, and takes out the terminal's answers.
void DecodeInput() {
    uint8_t out[MaxKeyOutput];
    while (Tty.RawStart < Tty.RawEnd && KeyQueueHasRoom()) {
        int n = FeedKeyByte(Tty.Decoder, Tty.RawInput[Tty.RawStart++], out);
        QueueKeys(out, n);
    }
    if (Tty.Decoder.StatusAnswers > 0) {
        TakeAnswers(Tty.Decoder.StatusAnswers);
        Tty.Decoder.StatusAnswers = 0;
    }
    if (Tty.Decoder.CursorAnswers > 0) {
        Tty.Decoder.CursorAnswers = 0;
        TakeCursorAnswer(Tty.Decoder.AnsweredColumn);
    }
}

void FlushDecoder() {
    uint8_t out[MaxKeyOutput];
    if (!KeyQueueHasRoom()) return;
    QueueKeys(out, FlushKeyDecoder(Tty.Decoder, out));
}

bool RawInputFull() { return Tty.RawStart == 0 && Tty.RawEnd == static_cast<int>(Tty.RawInput.size()); }

// Reads what the terminal has sent, after the bytes not yet decoded. End of input or an
// error means the terminal went away: a hang-up.
void ReadInput() {
    if (Tty.RawStart == Tty.RawEnd) {
        Tty.RawStart = Tty.RawEnd = 0;
    } else if (Tty.RawStart > 0) {
        std::memmove(Tty.RawInput.data(), Tty.RawInput.data() + Tty.RawStart,
                     static_cast<std::size_t>(Tty.RawEnd - Tty.RawStart));
        Tty.RawEnd -= Tty.RawStart;
        Tty.RawStart = 0;
    }
    if (RawInputFull()) return;
    ssize_t n = read(STDIN_FILENO, Tty.RawInput.data() + Tty.RawEnd, Tty.RawInput.size() - Tty.RawEnd);
    if (n > 0) {
        Tty.RawEnd += static_cast<int>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        HangUp();
    }
}

int TakeKey() {
    uint8_t byte = Tty.KeyQueue[Tty.KeyHead];
    Tty.KeyHead = (Tty.KeyHead + 1) % static_cast<int>(Tty.KeyQueue.size());
    --Tty.KeyCount;
    return byte;
}

bool TerminalKeyPending() {
    if (Tty.KeyCount > 0) return true;
    DecodeInput();
    if (Tty.KeyCount == 0 && Tty.RawStart == Tty.RawEnd && Tty.Active) {
        struct pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) > 0) {
            ReadInput();
            DecodeInput();
        }
    }
    return Tty.KeyCount > 0;
}

// Waits for input, the end of an Esc wait, a signal or the timeout. Returns -1 whenever
// something other than a key ended the wait, so the console can act on it and redraw.
int TerminalReadKeyByte(int timeoutMs) {
    const long long deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        if (Tty.KeyCount > 0) return TakeKey();
        DecodeInput();
        if (Tty.KeyCount > 0) continue;
        if (EventPending() || !Tty.Active) return -1;
        // The part of a frame sent is shown: the console draws the next one.
        if (Tty.Pacing.FrameUnfinished && MaySendFrame()) return -1;

        int wait = -1;
        if (deadline >= 0) {
            long long left = deadline - NowMs();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        if (Tty.Pacing.FrameUnfinished) {
            const int untilPart = MsUntilFrameMaySend();
            if (wait < 0 || wait > untilPart) wait = untilPart;
        }
        const bool held = KeyDecoderPending(Tty.Decoder);
        const int heldWait = held ? HeldInputWaitMs() : -1;
        const bool heldFirst = held && (wait < 0 || wait > heldWait);
        if (heldFirst) wait = heldWait;

        struct pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {Tty.Signals.WakePipe[0], POLLIN, 0}};
        int ready = poll(waits, Tty.Signals.WakePipe[0] >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno != EINTR) HangUp();  // the terminal can't be waited on
            return -1;
        }
        if (ready == 0) {
            if (heldFirst) {
                FlushDecoder();
                continue;
            }
            return -1;
        }
        if (waits[1].revents != 0) {
            DrainWakePipe();
            return -1;
        }
        if (waits[0].revents != 0) ReadInput();
    }
}

// Waits without decoding or taking a key: what the terminal sends meanwhile is kept
// undecoded, so keys typed during a pause are read after it, while an end of input is
// seen at once. Returns at the timeout, or early for a signal or a hang-up; once the
// terminal is known to be gone its input is no longer watched.
void TerminalWait(int timeoutMs) {
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        const long long left = deadline - NowMs();
        if (left <= 0) return;
        const bool watchInput = Tty.Active && !Tty.Signals.HangUp;
        // With no room for more bytes, only a hang-up or an error ends the wait.
        struct pollfd waits[2] = {
            {Tty.Signals.WakePipe[0], POLLIN, 0},
            {watchInput ? STDIN_FILENO : -1, static_cast<short>(RawInputFull() ? 0 : POLLIN), 0},
        };
        int ready = poll(waits, 2, static_cast<int>(left));
        if (ready < 0) {
            if (errno != EINTR) HangUp();
            return;
        }
        if (ready == 0) return;
        if (waits[0].revents != 0) {
            DrainWakePipe();
            return;
        }
        if (waits[1].revents & POLLIN)
            ReadInput();
        else if (waits[1].revents != 0)
            HangUp();
        if (Tty.Signals.HangUp) return;
    }
}

// Drops the keys typed so far. While answers are owed, what has come is read and
// decoded instead of flushed, so that the answers among it are still seen.
void TerminalDiscardKeys() {
    if (Tty.Active && Tty.Pacing.AskedCount > 0) {
        for (int reads = 0; reads < 64;) {
            Tty.KeyHead = Tty.KeyCount = 0;
            DecodeInput();
            struct pollfd input = {STDIN_FILENO, POLLIN, 0};
            if (Tty.RawStart < Tty.RawEnd) continue;
            if (Tty.Signals.HangUp || poll(&input, 1, 0) <= 0) break;
            ReadInput();
            ++reads;
        }
    } else if (Tty.Active) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
    ResetKeyDecoder(Tty.Decoder);
    Tty.RawStart = Tty.RawEnd = 0;
    Tty.KeyHead = Tty.KeyCount = 0;
}

}  // namespace tty
