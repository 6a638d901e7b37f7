// Pacing frames to what the line shows: where the line tells its output queue, frames
// wait while it is behind; elsewhere the terminal is asked, and frames wait for its answer;
// on a slow line a key's frame goes in parts.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "screen/terminal.h"
#include "screen/terminal_state.h"

namespace terminal_rooms {

// ---- Pacing by the terminal's answers ----
//
// A pseudo-terminal (ssh, a terminal window, tmux) tells no output queue, however far
// behind its far side is. There each frame ends with a device status request, which the
// terminal answers only once it has shown everything before it, and no frame is sent
// while an answer is still owed; keys are taken in meanwhile, so the next frame shows
// the newest state and at most one frame is on its way.

constexpr char StatusRequest[] = "\033[5n";
// A terminal that has not answered its first request within this long never will: it
// is not asked again, and frames go unpaced. Its first request goes ahead of the first
// frame, so the answer needs only the round trip, whatever the line's speed.
constexpr int FirstAnswerMs = 1000;
// Once it has answered, an answer may take that long plus the time its bytes take on
// the line: at the slowest rate answers have shown, or, before one has, at 2400 baud.
constexpr long long AssumedBytesPerSecond = 240;
// Frames smaller than this tell more of the round trip than of the line's rate.
constexpr std::size_t RateSampleBytes = 256;

// When every answer owed should be back; past it the terminal counts as mute.
long long AnswersDueMs() {
    const AnswerPacing& p = Tty.Pacing;
    if (!p.Answered) return p.Asked[0].SentMs + FirstAnswerMs;
    std::size_t bytes = 0;
    for (int i = 0; i < p.AskedCount; ++i) bytes += p.Asked[static_cast<std::size_t>(i)].Bytes;
    const long long rate = p.BytesPerSecond > 0 ? p.BytesPerSecond : AssumedBytesPerSecond;
    return p.Asked[0].SentMs + FirstAnswerMs + static_cast<long long>(bytes) * 1000 / rate;
}

void StopAsking() {
    Tty.Pacing.Asking = false;
    Tty.Pacing.AskedCount = 0;
}

// Ends the frame being made with a status request, when the terminal is asked and
// there is something to pace: a frame that changes nothing goes without one.
void AskForStatus(bool evenIfEmpty) {
    AnswerPacing& p = Tty.Pacing;
    if (!p.Asking || p.AskedCount == static_cast<int>(p.Asked.size())) return;
    if (Tty.Frame.Length == p.FrameMark && !evenIfEmpty) return;
    AppendToFrame(StatusRequest);
    p.Asked[static_cast<std::size_t>(p.AskedCount++)] = {NowMs(), Tty.Frame.Length - p.FrameMark};
    p.FrameMark = Tty.Frame.Length;
}

// Answers come in the order of the requests; each tells how fast the line went.
void TakeAnswers(int count) {
    AnswerPacing& p = Tty.Pacing;
    const long long now = NowMs();
    for (; count > 0 && p.AskedCount > 0; --count) {
        const AskedStatus asked = p.Asked[0];
        for (int i = 1; i < p.AskedCount; ++i) p.Asked[static_cast<std::size_t>(i - 1)] = p.Asked[static_cast<std::size_t>(i)];
        --p.AskedCount;
        p.Answered = true;
        if (asked.Bytes < RateSampleBytes) continue;
        const long long elapsed = now - asked.SentMs > 0 ? now - asked.SentMs : 1;
        const long long rate = static_cast<long long>(asked.Bytes) * 1000 / elapsed;
        if (p.BytesPerSecond == 0 || rate < p.BytesPerSecond) p.BytesPerSecond = rate > 0 ? rate : 1;
    }
}

// How long a held start of a sequence waits for its next byte: an Esc alone waits
// ESCDELAY for the key it makes an Alt key, any other held sequence the Esc wait, and the
// start of an answer that is owed until the answer is due.
int HeldInputWaitMs() {
    if (Tty.Pacing.AskedCount == 0 || !KeyDecoderHoldsStatusAnswerStart(Tty.Decoder))
        return KeyDecoderHoldsLoneEsc(Tty.Decoder) ? Tty.LoneEscapeWaitMs : EscapeWaitMs;
    const long long left = AnswersDueMs() - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}


// Waits until every answer owed is back, taking in keys meanwhile; true when it ended
// because a key is pending. A terminal whose answer is not back when due is not asked
// again. A hang-up ends any wait at once.
bool AwaitAnswers(AnswerWait kind) {
    const sig_atomic_t breaks = Tty.Signals.Break;
    bool lastLook = false;
    for (;;) {
        DecodeInput();
        if (Tty.Pacing.AskedCount == 0) return false;
        if (kind == AnswerWait::Key && Tty.KeyCount > 0) return true;
        if (!Tty.Active || Tty.Signals.HangUp) return false;
        if (kind == AnswerWait::GiveBack ? Tty.Signals.Break != breaks : EventPending()) return false;
        // Keys fill the queue, and the answer may be behind them: the frame goes as it is.
        if (!KeyQueueHasRoom()) return false;
        const long long left = AnswersDueMs() - NowMs();
        // Past the time, one more look at what has come: a pause may have kept it unread.
        if (left <= 0 && lastLook) {
            StopAsking();
            return false;
        }
        lastLook = left <= 0;
        const bool held = KeyDecoderPending(Tty.Decoder);
        int wait = left > 0 ? static_cast<int>(left) : 0;
        if (held && HeldInputWaitMs() < wait) wait = HeldInputWaitMs();
        struct pollfd waits[2] = {
            {RawInputFull() ? -1 : STDIN_FILENO, POLLIN, 0},
            {Tty.Signals.WakePipe[0], POLLIN, 0},
        };
        const int ready = poll(waits, 2, wait);
        if (ready < 0) {
            if (errno != EINTR) HangUp();
            continue;
        }
        if (ready == 0) {
            if (held && HeldInputWaitMs() < left) FlushDecoder();
            continue;
        }
        if (waits[1].revents != 0) DrainWakePipe();
        if (waits[0].revents & POLLIN)
            ReadInput();
        else if (waits[0].revents != 0)
            HangUp();
    }
}

// The default line: a pseudo-terminal's count of queued bytes is always 0, so it
// counts as telling none. Unix 98 slaves have majors 136 to 143, the old BSD ones 3.
bool IsPseudoTerminal(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned int kind = major(status.st_rdev);
    return (kind >= 136 && kind <= 143) || kind == 3;
}

// On a slow line a frame that would take longer than this goes in parts, the top rows
// first, each part drawn from the newest state once the one before is shown: the keys
// typed meanwhile then wait behind one part, not behind a whole frame.
constexpr long long FramePartMs = 250;
// Frames are never this large, so at this much per part none is cut.
constexpr std::size_t WholeFrameBytes = 16 * 1024;

// Whether a row of what the terminal shows may differ from the grid's.
bool RowChanges(const ScreenGrid& grid, int row) {
    const std::size_t first = CellIndex(1, row);
    for (std::size_t i = first; i < first + ScreenColumns; ++i)
        if (!Tty.View.Known[i] || !(Tty.View.Shown[i] == grid[i])) return true;
    return false;
}

// The bytes of a frame that brings rows 1 to rows up to the grid and leaves the rest as
// the terminal shows them; the grid tried is kept in the trial.
std::size_t TrialBytes(const ScreenGrid& grid, int rows, int cursorColumn, int cursorRow) {
    TrialFrame& trial = Tty.Trial;
    const std::size_t cut = CellIndex(1, rows + 1);
    trial.Grid = grid;
    std::copy(Tty.View.Shown.begin() + static_cast<std::ptrdiff_t>(cut), Tty.View.Shown.end(),
              trial.Grid.begin() + static_cast<std::ptrdiff_t>(cut));
    trial.View = Tty.View;
    trial.Frame.Length = 0;
    RenderFrame(Tty.Caps, trial.View, trial.Grid, cursorColumn, cursorRow, trial.Frame);
    return trial.Frame.Length;
}

// How many of the top rows the frame for a key draws: all of them, unless the line is
// known to be slow and the whole frame would take more than a part of its time. Then as
// many as fit, and at least the first that changes; the trial then holds that grid.
int RowsThatFit(const ScreenGrid& grid, int cursorColumn, int cursorRow) {
    const AnswerPacing& p = Tty.Pacing;
    if (!p.Asking || p.BytesPerSecond == 0 || Tty.View.RedrawPending) return ScreenRows;
    const std::size_t limit = static_cast<std::size_t>(p.BytesPerSecond * FramePartMs / 1000);
    if (limit >= WholeFrameBytes || TrialBytes(grid, ScreenRows, cursorColumn, cursorRow) <= limit)
        return ScreenRows;
    int low = 1;
    while (low < ScreenRows && !RowChanges(grid, low)) ++low;
    if (low == ScreenRows) return ScreenRows;
    int high = ScreenRows - 1;  // fits: low (taken whatever its size); too large: above high
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (TrialBytes(grid, middle, cursorColumn, cursorRow) <= limit)
            low = middle;
        else
            high = middle - 1;
    }
    TrialBytes(grid, low, cursorColumn, cursorRow);
    return low;
}

// ---- Pacing frames to a line that tells its queue ----

// A frame waits while more than this is still queued for the line. Less than a Down's
// frame (some 270 bytes), so frames never pile up behind a slow line and the keys typed
// meanwhile fold into the next one; at 9600 baud the last frame then shows within half
// a second of the last key. More than a 115200-baud line sends between two looks, so a
// fast line never waits for the program.
constexpr int PacedQueueBytes = 128;
constexpr int PaceLookMs = 10;

// Waits while the line is behind, taking in keys; true once one is pending. A signal,
// a hang-up, or a line that can't tell its queue ends the wait at once. Where the
// terminal is asked instead, the wait is for its answer.
bool TerminalAwaitOutputRoom() {
    if (Tty.Pacing.Asking) {
        if (!Tty.Active) return false;
        if (AwaitAnswers(AnswerWait::Key)) return true;
        Tty.Pacing.KeyWaitOver = true;
        return false;
    }
    for (;;) {
        if (!Tty.Active || EventPending()) return false;
        int queued = 0;
        if (!TerminalLine.OutputQueued(STDOUT_FILENO, queued) || queued <= PacedQueueBytes)
            return false;
        struct pollfd waits[2] = {
            {Tty.Signals.WakePipe[0], POLLIN, 0},
            {RawInputFull() ? -1 : STDIN_FILENO, POLLIN, 0},
        };
        int ready = poll(waits, 2, PaceLookMs);
        if (ready < 0) {
            if (errno != EINTR) HangUp();
            return false;
        }
        if (waits[0].revents != 0) {
            DrainWakePipe();
            return false;
        }
        if (waits[1].revents & POLLIN)
            ReadInput();
        else if (waits[1].revents != 0)
            HangUp();
        if (TerminalKeyPending()) return true;
    }
}

}  // namespace terminal_rooms

constinit TerminalLineCalls TerminalLine = {
    .OutputQueued = [](int fd, int& bytes) { return !terminal_rooms::IsPseudoTerminal(fd) && ioctl(fd, TIOCOUTQ, &bytes) == 0; },
};
