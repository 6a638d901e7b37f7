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

namespace tty {

// ---- Pacing by the terminal's answers ----
//
// A pseudo-terminal (ssh, a terminal window, tmux) tells no output queue, however far
// behind its far side is. There each frame ends with a device status request, which the
// terminal answers only once it has shown everything before it. Keys are taken in
// meanwhile, so the next frame shows the newest state.
//
// The answers show the line: the smallest answer time is its round trip, and what a big
// frame takes beyond that its rate. Once the rate is known, the next frame goes as soon
// as the line has carried the ones before, at that rate, without waiting out the round
// trip for their answers: what is in flight is then about what the line holds, as with
// a TCP sender's window. An answer that comes late is still an answer; it only stops
// holding frames back once it is well past due, and only a terminal that answers
// nothing at all for long is no longer asked, until an answer comes after all.

constexpr char StatusRequest[] = "\033[5n";
// Past its due time by this much, a frame waiting for an answer goes anyway.
constexpr long long LateMs = 1000;
// A terminal that answers nothing for this long past due is asked no more.
constexpr long long MuteMs = 5000;
// The line's rate before an answer has shown it: 38400 baud, a pseudo-terminal's own.
constexpr long long AssumedBytesPerSecond = 3840;
// Frames smaller than this tell more of the round trip than of the line's rate.
constexpr std::size_t RateSampleBytes = 256;
// Requests with fewer bytes before them than this count as alone on the line.
constexpr std::size_t AloneBytes = 64;
// What a frame takes on the line beyond its bytes over a network link: the SSH packet's
// header, padding and MAC and the TCP/IP and Ethernet headers. The answers can't show
// it (a round trip carries as much), so it is counted for every frame; on a terminal of
// its own it is a few microseconds.
constexpr std::size_t FrameOverheadBytes = 100;
// Faster than this, a line is as good as instant.
constexpr long long FastestBytesPerSecond = 100 * 1000 * 1000;

long long LineRate() {
    const AnswerPacing& p = Tty.Pacing;
    return p.BytesPerSecond > 0 ? p.BytesPerSecond : AssumedBytesPerSecond;
}

const AskedStatus& Oldest() { return Tty.Pacing.Asked[0]; }
const AskedStatus& Newest() { return Tty.Pacing.Asked[static_cast<std::size_t>(Tty.Pacing.AskedCount - 1)]; }

// Ends the frame being made with a status request, when the terminal is asked and
// there is something to pace: a frame that changes nothing goes without one. Its answer
// is due once the line has carried it and what went before, and the round trip is over.
// A frame sent while the terminal is not asked is counted on the line all the same.
void AskForStatus(bool evenIfEmpty) {
    AnswerPacing& p = Tty.Pacing;
    if (!p.Paced || (Tty.Frame.Length == p.FrameMark && !evenIfEmpty)) return;
    const bool ask = p.Asking && p.AskedCount < static_cast<int>(p.Asked.size());
    if (ask) AppendToFrame(StatusRequest);
    const long long now = NowMs();
    const std::size_t bytes = Tty.Frame.Length - p.FrameMark;
    std::size_t ahead = 0;
    for (int i = 0; i < p.AskedCount; ++i) ahead += p.Asked[static_cast<std::size_t>(i)].Bytes;
    p.LineFreeMs = std::max(p.LineFreeMs, now) + static_cast<long long>(bytes + FrameOverheadBytes) * 1000 / LineRate();
    const long long due = p.LineFreeMs + (p.RoundTripMs > 0 ? p.RoundTripMs : 0);
    if (ask) p.Asked[static_cast<std::size_t>(p.AskedCount++)] = {now, bytes, due, ahead < AloneBytes};
    p.FrameMark = Tty.Frame.Length;
}

// Answers come in the order of the requests. Each shows the round trip; one to a frame
// big enough, sent with the line idle, shows the rate by what it took beyond that. The
// fastest rate shown is kept: a wait behind keys on the way back only makes an answer
// later, never the line faster.
void TakeAnswers(int count) {
    AnswerPacing& p = Tty.Pacing;
    if (count <= 0) return;
    const long long now = NowMs();
    p.Answered = true;
    p.Asking = p.Paced;  // a terminal thought mute has answered after all
    for (; count > 0 && p.AskedCount > 0; --count) {
        const AskedStatus asked = p.Asked[0];
        for (int i = 1; i < p.AskedCount; ++i) p.Asked[static_cast<std::size_t>(i - 1)] = p.Asked[static_cast<std::size_t>(i)];
        --p.AskedCount;
        const long long took = now - asked.SentMs;
        if (p.RoundTripMs < 0 || took < p.RoundTripMs) p.RoundTripMs = took;
        if (!asked.Alone || asked.Bytes < RateSampleBytes) continue;
        const long long extra = took - p.RoundTripMs;
        const long long rate = extra > 0 ? static_cast<long long>(asked.Bytes) * 1000 / extra : FastestBytesPerSecond;
        p.BytesPerSecond = std::max(p.BytesPerSecond, std::clamp(rate, 1LL, FastestBytesPerSecond));
    }
}

// When the next frame may go: at once with no answer owed. Where answers have shown the
// line's rate, once the line has carried what was sent, while what is unanswered is no
// more than the line carries in a round trip, as a TCP sender's window. (A window of
// a round trip and a second, the headers not counted, filled a 64 kbit/s line with
// small frames: a held key settled 1.2 s after the last instead of 0.55.) Past that,
// before any rate is
// shown, or with no room left for another request, once the oldest answer owed is a
// second past due, and from then on as the line frees: a wait behind keys on the way
// back makes answers late without the line being slow. A terminal that has never
// answered is drawn at once after its first answer's time, and still asked, until it
// proves mute; once it is no longer asked, frames go as the line frees where a rate is
// known (a terminal that stops reading for a while must not come back to a pile of
// frames), at once where none is.
long long FrameMaySendAtMs() {
    const AnswerPacing& p = Tty.Pacing;
    if (!p.Paced || (p.Asking && p.AskedCount == 0)) return 0;
    // A terminal no longer asked leaves the line as fast as it was shown to be.
    if (!p.Asking) return p.BytesPerSecond > 0 ? p.LineFreeMs : 0;
    if (!p.Answered) return Oldest().SentMs + LateMs;
    std::size_t unanswered = 0;
    for (int i = 0; i < p.AskedCount; ++i) unanswered += p.Asked[static_cast<std::size_t>(i)].Bytes;
    const long long window = p.BytesPerSecond * std::max(p.RoundTripMs, 0LL) / 1000;
    const bool full = p.AskedCount == static_cast<int>(p.Asked.size());
    if (p.BytesPerSecond > 0 && !full && static_cast<long long>(unanswered) <= window) return p.LineFreeMs;
    return std::max(p.LineFreeMs, Oldest().DueMs + LateMs);
}

bool MaySendFrame() { return NowMs() >= FrameMaySendAtMs(); }

int MsUntilFrameMaySend() {
    const long long left = FrameMaySendAtMs() - NowMs();
    return left > 0 ? static_cast<int>(std::min(left, 60000LL)) : 0;
}

// A terminal with an answer owed and none come for long past its due time: asked no
// more until an answer comes. The requests stay owed, so a late answer is still known.
void NoteSilence() {
    AnswerPacing& p = Tty.Pacing;
    if (p.Asking && p.AskedCount > 0 && NowMs() >= Oldest().DueMs + MuteMs) p.Asking = false;
}

// How long a held start of a sequence waits for its next byte: an Esc alone waits
// ESCDELAY for the key it makes an Alt key, any other held sequence the Esc wait, and the
// start of an answer that is owed until the answer is late.
int HeldInputWaitMs() {
    if (Tty.Pacing.AskedCount == 0 || !Tty.Pacing.Asking || !KeyDecoderHoldsStatusAnswerStart(Tty.Decoder))
        return KeyDecoderHoldsLoneEsc(Tty.Decoder) ? Tty.LoneEscapeWaitMs : EscapeWaitMs;
    const long long left = Newest().DueMs + LateMs - NowMs();
    return left > 0 ? static_cast<int>(std::min(left, 60000LL)) : 0;
}

// Waits, taking in keys meanwhile, until a frame may go (Key, Frame), every answer owed
// is back (GiveBack, which waits at most until the last is late) or the repeat probe's
// answer is (Probe, at most a second); true when it
// ended because a key is pending. A hang-up ends any wait at once.
bool AwaitAnswers(AnswerWait kind) {
    const sig_atomic_t breaks = Tty.Signals.Break;
    bool lastLook = false;
    for (;;) {
        DecodeInput();
        NoteSilence();
        AnswerPacing& p = Tty.Pacing;
        const bool over = kind == AnswerWait::Probe      ? !Tty.Probe.Owed
                          : kind == AnswerWait::GiveBack ? p.AskedCount == 0 || !p.Asking
                                                         : FrameMaySendAtMs() == 0;
        if (over) return false;
        if (kind == AnswerWait::Key && Tty.KeyCount > 0) return true;
        if (!Tty.Active || Tty.Signals.HangUp) return false;
        if (kind == AnswerWait::GiveBack ? Tty.Signals.Break != breaks : EventPending()) return false;
        // Keys fill the queue, and the answer may be behind them: the frame goes as it is.
        if (!KeyQueueHasRoom()) return false;
        const long long now = NowMs();
        const long long until = kind == AnswerWait::GiveBack ? Newest().DueMs + LateMs
                                : kind == AnswerWait::Probe  ? Tty.Probe.SentMs + LateMs
                                                             : FrameMaySendAtMs();
        // Past the time, one more look at what has come: a pause may have kept it unread.
        if (now >= until && lastLook) return false;
        lastLook = now >= until;
        const long long mute = p.AskedCount > 0 ? Oldest().DueMs + MuteMs : until;
        long long wait = std::clamp(std::min(until, mute) - now, 0LL, 60000LL);
        const bool heldFirst = KeyDecoderPending(Tty.Decoder) && HeldInputWaitMs() < wait;
        if (heldFirst) wait = HeldInputWaitMs();
        struct pollfd waits[2] = {
            {RawInputFull() ? -1 : STDIN_FILENO, POLLIN, 0},
            {Tty.Signals.WakePipe[0], POLLIN, 0},
        };
        const int ready = poll(waits, 2, static_cast<int>(wait));
        if (ready < 0) {
            if (errno != EINTR) HangUp();
            continue;
        }
        if (ready == 0) {
            if (heldFirst) FlushDecoder();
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
// first, each part drawn from the newest state once the line has carried the one
// before: the keys typed meanwhile then wait behind one part, not behind a whole frame.
// A part takes at least two round trips of line time, so that the trip never
// dominates it.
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
    const long long partMs = std::max(FramePartMs, 2 * p.RoundTripMs);
    const std::size_t limit = static_cast<std::size_t>(std::min(p.BytesPerSecond * partMs / 1000, 1LL << 30));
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
    if (Tty.Pacing.Paced) {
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

}  // namespace tty

constinit TerminalLineCalls TerminalLine = {
    .OutputQueued = [](int fd, int& bytes) { return !tty::IsPseudoTerminal(fd) && ioctl(fd, TIOCOUTQ, &bytes) == 0; },
};
