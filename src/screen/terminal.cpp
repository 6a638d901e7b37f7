// The console's real terminal, live: the tty's modes, the signals that ask for a break,
// a suspend or a redraw, sending frames paced to what the line shows, and key input
// through the key decoder. Every termios call and every signal handler of the program
// is in this file; restore only holds the same break signals off for a moment.
#include "screen/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <ctime>

#include "data/break_signals.h"
#include "screen/key_decoder.h"
#include "screen/renderer.h"
#include "screen/terminal_caps.h"
#include "screen/text.h"

namespace {

// How each signal the program takes over was handled before; a signal the program was
// started with ignored stays ignored.
struct SavedSignal {
    bool Installed = false;
    struct sigaction Previous {};
};

// What the signal handler sets: flags, and the count of break requests, so that a wait
// can tell a new one from one already being taken.
struct SignalFlags {
    volatile sig_atomic_t Break = 0;   // Ctrl-C or a terminating signal
    volatile sig_atomic_t HangUp = 0;  // the terminal went away: also a break request
    volatile sig_atomic_t Suspend = 0;
    volatile sig_atomic_t Resume = 0;
    volatile sig_atomic_t Resize = 0;
    int WakePipe[2] = {-1, -1};  // the handler writes a byte, so a wait never misses a signal
};

// A status request on its way to the terminal: when it was sent, and the bytes sent with
// it since the request before (itself included), which the terminal shows first.
struct AskedStatus {
    long long SentMs = 0;
    std::size_t Bytes = 0;
};

// Pacing by the terminal's own answers, where the line tells no output queue.
struct AnswerPacing {
    bool Asking = false;    // frames end with a status request
    bool Answered = false;  // the terminal has answered one
    std::array<AskedStatus, 4> Asked{};  // the requests not answered yet, oldest first
    int AskedCount = 0;
    long long BytesPerSecond = 0;  // the slowest the answers have shown the line; 0: not yet
    std::size_t FrameMark = 0;     // where in the frame the bytes of the next request start
    bool KeyWaitOver = false;      // the wait before a key's frame ended without a key
    bool FrameUnfinished = false;  // the last frame drew only the top rows of its grid
};

// A frame tried out before it is sent, to see what part of it fits the line's time.
struct TrialFrame {
    TerminalView View;
    FrameBuffer Frame;
    ScreenGrid Grid;
};

// Everything the live terminal keeps, in one record, as a small terminal library keeps
// its one global.
struct TerminalState {
    TerminalCaps Caps;
    TerminalView View;
    FrameBuffer Frame;
    bool Utf8Locale = false;
    bool Started = false;
    bool Active = false;  // full screen: tty modes changed, signals for it installed
    struct termios OriginalModes {};
    struct termios ScreenModes {};
    bool KeypadOn = false;  // smkx sent, rmkx still owed

    SignalFlags Signals;
    std::array<SavedSignal, BreakSignals.size() + 4> SavedSignals;

    // The last grid presented and the cursor with it, for the frame that leaves the screen.
    bool Presented = false;
    ScreenGrid PresentedGrid;
    int PresentedColumn = 1, PresentedRow = 1;
    ScreenGrid NoticeGrid;  // the presented grid with the size notice over it

    KeyDecoder Decoder;
    std::array<uint8_t, 256> RawInput;  // bytes read from the terminal, not yet decoded
    int RawStart = 0, RawEnd = 0;
    std::array<uint8_t, 256> KeyQueue;  // PC key bytes ready for ReadKey, a ring
    int KeyHead = 0, KeyCount = 0;

    AnswerPacing Pacing;
    TrialFrame Trial;
};

TerminalState Tty;

// What each signal the program takes over sets. The break signals end the program
// through the exit path, which restores the terminal. Left alone: the faults (SIGSEGV
// and the like), as a handler could only return into them, and SIGPOLL, SIGPWR and the
// real-time signals, which nothing sends to a program that never asked for them.
// SIGPIPE is ignored: a write to a closed pipe then fails, and a failed write is a
// hang-up. Suspend, resume and resize matter only while the full screen is up; the rest
// from start-up on.
using SignalFlag = volatile sig_atomic_t SignalFlags::*;
struct SignalRule {
    int Number = 0;
    SignalFlag Flag = nullptr;  // nullptr: the signal is ignored
    bool FullScreenOnly = false;
};
constexpr SignalRule OtherSignalRules[] = {
    {SIGPIPE, nullptr, false},
    {SIGTSTP, &SignalFlags::Suspend, true},
    {SIGCONT, &SignalFlags::Resume, true},
    {SIGWINCH, &SignalFlags::Resize, true},
};
constexpr auto SignalRules = [] {
    std::array<SignalRule, std::tuple_size_v<decltype(TerminalState::SavedSignals)>> rules{};
    std::size_t n = 0;
    // A hang-up is a break request too, one that also ends pauses and waits.
    for (int number : BreakSignals)
        rules[n++] = {number, number == SIGHUP ? &SignalFlags::HangUp : &SignalFlags::Break, false};
    for (const SignalRule& rule : OtherSignalRules) rules[n++] = rule;
    return rules;
}();
static_assert(BreakSignals.size() + std::size(OtherSignalRules) == SignalRules.size());

// Flags only: the work is done where the program waits or writes, never in the handler.
void OnSignal(int number) {
    const int savedErrno = errno;
    for (const SignalRule& rule : SignalRules)
        if (rule.Number == number && rule.Flag != nullptr) Tty.Signals.*rule.Flag = Tty.Signals.*rule.Flag + 1;
    if (Tty.Signals.WakePipe[1] >= 0) {
        const char wake = 0;
        (void)!write(Tty.Signals.WakePipe[1], &wake, 1);
    }
    errno = savedErrno;
}

void InstallSignal(const SignalRule& rule, SavedSignal& saved) {
    if (saved.Installed) return;
    struct sigaction action {};
    action.sa_handler = rule.Flag != nullptr ? OnSignal : SIG_IGN;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // waits (poll, nanosleep) still end with EINTR
    if (sigaction(rule.Number, &action, &saved.Previous) != 0) return;
    if (saved.Previous.sa_handler == SIG_IGN) {
        sigaction(rule.Number, &saved.Previous, nullptr);
        return;
    }
    saved.Installed = true;
}

// An ignored signal stays ignored to the end: the exit path still writes after the
// terminal is restored, and its status must not become a signal's.
void RestoreSignal(const SignalRule& rule, SavedSignal& saved) {
    if (!saved.Installed || rule.Flag == nullptr) return;
    sigaction(rule.Number, &saved.Previous, nullptr);
    saved.Installed = false;
}

void InstallSignals(bool fullScreen) {
    for (std::size_t i = 0; i < SignalRules.size(); ++i)
        if (SignalRules[i].FullScreenOnly == fullScreen) InstallSignal(SignalRules[i], Tty.SavedSignals[i]);
}

void RestoreSignals() {
    for (std::size_t i = 0; i < SignalRules.size(); ++i) RestoreSignal(SignalRules[i], Tty.SavedSignals[i]);
}

// The terminal has gone away: its input ended or failed, or a write to it failed.
void HangUp() { Tty.Signals.HangUp = 1; }

void DrainWakePipe() {
    uint8_t bytes[64];
    while (Tty.Signals.WakePipe[0] >= 0 && read(Tty.Signals.WakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Waits until standard output takes bytes again, a signal comes, or a hang-up is known.
void AwaitWritable() {
    struct pollfd waits[2] = {{STDOUT_FILENO, POLLOUT, 0}, {Tty.Signals.WakePipe[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0 && errno != EINTR) HangUp();
    if (waits[1].revents != 0) DrainWakePipe();
}

// False when a write fails or stores nothing: the terminal has gone away and the bytes
// are lost. Standard output may have been left non-blocking by another program on the
// terminal, so a full buffer is waited out unless the terminal is gone.
bool WriteAll(const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !Tty.Signals.HangUp) {
            AwaitWritable();
        } else {
            return false;
        }
    }
    return true;
}

// A frame that can't be sent means the terminal is gone: a hang-up.
void DrainFrame(FrameBuffer& frame) {
    if (!WriteAll(frame.Bytes.data(), frame.Length)) HangUp();
    frame.Length = 0;
    Tty.Pacing.FrameMark = 0;
}

void SendFrame() { DrainFrame(Tty.Frame); }

// Adds a capability or control string to the frame being made.
void AppendToFrame(const char* bytes) {
    FrameBuffer& frame = Tty.Frame;
    for (; *bytes != '\0'; ++bytes) {
        if (frame.Length == frame.Bytes.size()) DrainFrame(frame);
        frame.Bytes[frame.Length++] = static_cast<uint8_t>(*bytes);
    }
}

void TerminalSize(int& columnCount, int& rowCount) {
    struct winsize size {};
    columnCount = Tty.Caps.Columns;
    rowCount = Tty.Caps.Rows;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columnCount = size.ws_col;
        rowCount = size.ws_row;
    }
}

// termios speed codes and the line speeds they stand for, which padding is counted by.
struct LineSpeed {
    speed_t Code;
    int Baud;
};
constexpr LineSpeed LineSpeeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
    {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
    {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
    {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
    {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

int BaudOf(speed_t code) {
    for (const LineSpeed& speed : LineSpeeds)
        if (speed.Code == code) return speed.Baud;
    return 0;
}

// No echo, bytes one at a time, Enter as 13, Ctrl-S and Ctrl-Q as keys. Ctrl-C and
// Ctrl-Z keep their signals (a break request and a suspend); Ctrl-\ is only a key, and
// the signal keys don't flush what was typed, so the program decides what to discard.
struct termios ScreenModesFrom(const struct termios& modes) {
    struct termios raw = modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    return raw;
}

void SetModes(const struct termios& modes) {
    while (tcsetattr(STDIN_FILENO, TCSADRAIN, &modes) != 0 && errno == EINTR) {
    }
}

void ForgetScreen() {
    int columnCount = 0, rowCount = 0;
    TerminalSize(columnCount, rowCount);
    ResetTerminalView(Tty.View, columnCount, rowCount);
}

long long NowMs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool EventPending() {
    const SignalFlags& s = Tty.Signals;
    return s.Break || s.HangUp || s.Suspend || s.Resume || s.Resize;
}

// ---- Keys ----

// How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
constexpr int EscapeWaitMs = 60;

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
        } else {
            QueueKey(bytes[i]);
        }
    }
}

void TakeAnswers(int count);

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
void AskForStatus(bool evenIfEmpty = false) {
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

// How long a held start of a sequence waits for its next byte: an Esc wait, or, for the
// start of an answer that is owed, until the answer is due.
int HeldInputWaitMs() {
    if (Tty.Pacing.AskedCount == 0 || !KeyDecoderHoldsStatusAnswerStart(Tty.Decoder)) return EscapeWaitMs;
    const long long left = AnswersDueMs() - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

enum class AnswerWait {
    Key,       // ends early once a key is pending
    Frame,     // a frame waits: ends early for a signal
    GiveBack,  // the terminal is about to be given back: ends early only for a hang-up
               // or a break request that comes during the wait
};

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
    std::copy(grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(cut), trial.Grid.begin());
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

// ---- What the terminal is given to show ----

// The size the editor's screen needs whole: row 25 is blank in it, so 24 rows will do.
constexpr int NeededColumns = ScreenColumns;
constexpr int NeededRows = 24;
// Black on light grey: reverse video on the PC, and on a terminal without colour.
constexpr uint8_t SizeNoticeAttribute = 0x70;

int ShownRows() { return Tty.View.Rows < ScreenRows ? Tty.View.Rows : ScreenRows; }
int ShownColumns() { return Tty.View.Columns < ScreenColumns ? Tty.View.Columns : ScreenColumns; }

Text SizeNotice() {
    Text text = JoinText(TextOf(" Terminal is "), NumberText(Tty.View.Columns));
    text = JoinText(JoinText(text, TextOf("x")), NumberText(Tty.View.Rows));
    text = JoinText(JoinText(text, TextOf("; dediziru needs ")), NumberText(NeededColumns));
    text = JoinText(JoinText(text, TextOf("x")), NumberText(NeededRows));
    return JoinText(text, TextOf(". "));
}

// On a terminal too small for the screen, the grid with a notice of the sizes over the
// last row it shows, for as long as the terminal stays small; each resize is drawn
// afresh, so the notice goes with the size. The console's grid is never touched.
const ScreenGrid& GridToShow(const ScreenGrid& grid) {
    if (Tty.View.Columns >= NeededColumns && Tty.View.Rows >= NeededRows) return grid;
    Tty.NoticeGrid = grid;
    const int row = ShownRows();
    const Text notice = SizeNotice();
    for (int column = 1; column <= ShownColumns(); ++column) {
        const uint8_t glyph = column <= notice.Length ? notice.Chars[column - 1] : ' ';
        Tty.NoticeGrid[CellIndex(column, row)] = Cell{glyph, SizeNoticeAttribute};
    }
    return Tty.NoticeGrid;
}

// Whether a row of the grid shows anything within the terminal's width: a glyph, or a
// coloured background.
bool RowInUse(const ScreenGrid& grid, int row) {
    for (int column = 1; column <= ShownColumns(); ++column) {
        const Cell& cell = grid[CellIndex(column, row)];
        const bool blank = cell.Char == ' ' || cell.Char == 0 || cell.Char == 0xFF;
        if (!blank || (cell.Attribute & 0x70) != 0) return true;
    }
    return false;
}

// Keypad transmit goes on with the first frame after the terminal is taken, so that
// the keys send what the description says; the first request goes with it, ahead of
// the frame, to learn quickly whether the terminal answers at all.
void StartFrame() {
    if (!Tty.KeypadOn && HasCap(Tty.Caps.KeypadTransmit)) {
        AppendToFrame(Tty.Caps.KeypadTransmit.data());
        Tty.KeypadOn = true;
    }
    if (!Tty.Pacing.Answered && Tty.Pacing.AskedCount == 0) AskForStatus(true);
}

// Before the terminal goes back to the shell: the last frame, without the size notice,
// and the cursor where what follows (the shell's prompt, a report line) lands below the
// table, never inside it. A cursor below every row in use stays. One on the last row in
// use stays unless leaveLastRow: a report line then follows the message it belongs to,
// and ends with its own line end. Anywhere else the cursor goes to the start of the row
// after the last in use; past the terminal's last row, a line end scrolls the terminal
// up one row. Keypad transmit goes off, and the answer owed is waited for, so that it
// never reaches the shell.
void GiveBackTerminal(bool leaveLastRow) {
    bool scroll = false;
    if (!Tty.Presented) {
        RenderLeave(Tty.Caps, Tty.View, Tty.Frame);
    } else {
        const ScreenGrid& grid = Tty.PresentedGrid;
        int lastInUse = 0;
        for (int row = ShownRows(); row >= 1 && lastInUse == 0; --row)
            if (RowInUse(grid, row)) lastInUse = row;
        int column = Tty.PresentedColumn, row = Tty.PresentedRow;
        if (row < lastInUse || (row == lastInUse && leaveLastRow)) {
            column = 1;
            row = lastInUse + 1;
        }
        scroll = row > ShownRows();
        if (scroll) {
            column = 1;
            row = ShownRows();
        }
        RenderFrame(Tty.Caps, Tty.View, grid, column, row, Tty.Frame);
        RenderLeave(Tty.Caps, Tty.View, Tty.Frame);
    }
    if (scroll) AppendToFrame("\r\n");
    if (Tty.KeypadOn) {
        AppendToFrame(Tty.Caps.KeypadLocal.data());
        Tty.KeypadOn = false;
    }
    AskForStatus();
    SendFrame();
    AwaitAnswers(AnswerWait::GiveBack);
    SetModes(Tty.OriginalModes);
}

// Ctrl-Z: the terminal goes back to the shell as it was, the process stops, and after
// it continues the modes come back and the whole screen is drawn again.
void Suspend() {
    GiveBackTerminal(true);
    struct sigaction standard {}, ours {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, &ours);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    Tty.Signals.Resume = 1;
}

// What the signal handlers asked for, done where it is safe: before a frame is drawn.
void ServiceSignals() {
    if (!Tty.Active) return;
    SignalFlags& s = Tty.Signals;
    if (s.Suspend) {
        s.Suspend = 0;
        Suspend();
    }
    if (s.Resume) {
        s.Resume = 0;
        SetModes(Tty.ScreenModes);
        s.Resize = 1;
    }
    if (s.Resize) {
        s.Resize = 0;
        ForgetScreen();
    }
}

// ---- The backend's members ----

void TerminalWriteLineMode(const uint8_t* bytes, std::size_t count) {
    static char out[3 * 256];
    while (count > 0) {
        std::size_t chunk = count < 256 ? count : 256;
        std::size_t length = LineModeBytes(bytes, chunk, Tty.Utf8Locale, out);
        // Line mode carries only the messages of a start-up that is ending anyway; its
        // own exit status says more than a hang-up would, so a lost line is not one.
        WriteAll(reinterpret_cast<const uint8_t*>(out), length);
        bytes += chunk;
        count -= chunk;
    }
}

bool TerminalEnterFullScreen() {
    if (Tty.Active) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (!LoadTerminalCaps(nullptr, Tty.Utf8Locale, Tty.Caps)) return false;
    if (tcgetattr(STDIN_FILENO, &Tty.OriginalModes) != 0) return false;
    Tty.Caps.Baud = BaudOf(cfgetospeed(&Tty.OriginalModes));
    Tty.ScreenModes = ScreenModesFrom(Tty.OriginalModes);
    SetModes(Tty.ScreenModes);

    Tty.Decoder.Utf8 = Tty.Utf8Locale;
    ResetKeyDecoder(Tty.Decoder);
    ClearKeySequences();
    AddTerminfoKeys();

    int queued = 0;
    Tty.Pacing = AnswerPacing{};
    Tty.Pacing.Asking = Tty.Caps.AnswersStatus && !TerminalLine.OutputQueued(STDOUT_FILENO, queued);
    Tty.KeypadOn = false;

    Tty.Signals.Suspend = 0;
    Tty.Signals.Resume = 0;
    Tty.Signals.Resize = 0;
    InstallSignals(true);
    ForgetScreen();
    Tty.Presented = false;
    Tty.Active = true;
    return true;
}

void TerminalPresent(const ScreenGrid& grid, int cursorColumn, int cursorRow) {
    if (!Tty.Active) return;
    Tty.Presented = true;
    Tty.PresentedGrid = grid;
    Tty.PresentedColumn = cursorColumn;
    Tty.PresentedRow = cursorRow;
    const bool forKey = Tty.Pacing.KeyWaitOver;
    Tty.Pacing.KeyWaitOver = false;
    if (Tty.Pacing.AskedCount > 0) AwaitAnswers(AnswerWait::Frame);
    ServiceSignals();
    StartFrame();
    const ScreenGrid& shown = GridToShow(grid);
    // Only a key's frame goes in parts: the wait for the next key sends the rest.
    const int rows = forKey ? RowsThatFit(shown, cursorColumn, cursorRow) : ScreenRows;
    Tty.Pacing.FrameUnfinished = rows < ScreenRows;
    RenderFrame(Tty.Caps, Tty.View, rows < ScreenRows ? Tty.Trial.Grid : shown, cursorColumn, cursorRow,
                Tty.Frame);
    AskForStatus();
    SendFrame();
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
        if (Tty.Pacing.FrameUnfinished && Tty.Pacing.AskedCount == 0) return -1;

        int wait = -1;
        if (deadline >= 0) {
            long long left = deadline - NowMs();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const bool held = KeyDecoderPending(Tty.Decoder);
        const int heldWait = held ? HeldInputWaitMs() : -1;
        if (held && (wait < 0 || wait > heldWait)) wait = heldWait;

        struct pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {Tty.Signals.WakePipe[0], POLLIN, 0}};
        int ready = poll(waits, Tty.Signals.WakePipe[0] >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno != EINTR) HangUp();  // the terminal can't be waited on
            return -1;
        }
        if (ready == 0) {
            if (held) {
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

bool TerminalBreakRequested() { return Tty.Signals.Break != 0 || Tty.Signals.HangUp != 0; }

bool TerminalHangUpRequested() { return Tty.Signals.HangUp != 0; }

void TerminalBell() { Tty.View.BellPending = true; }

void TerminalRestore() {
    if (Tty.Active) {
        GiveBackTerminal(false);
        Tty.Active = false;
    }
    RestoreSignals();
}

}  // namespace

constinit const ConsoleBackend TerminalBackend = {
    .WriteLineMode = TerminalWriteLineMode,
    .EnterFullScreen = TerminalEnterFullScreen,
    .Present = TerminalPresent,
    .ReadKeyByte = TerminalReadKeyByte,
    .KeyPending = TerminalKeyPending,
    .DiscardKeys = TerminalDiscardKeys,
    .BreakRequested = TerminalBreakRequested,
    .Bell = TerminalBell,
    .Restore = TerminalRestore,
    .HangUpRequested = TerminalHangUpRequested,
    .Wait = TerminalWait,
    .Start = StartTerminal,
    .AwaitOutputRoom = TerminalAwaitOutputRoom,
};

constinit TerminalLineCalls TerminalLine = {
    .OutputQueued = [](int fd, int& bytes) { return !IsPseudoTerminal(fd) && ioctl(fd, TIOCOUTQ, &bytes) == 0; },
};

void StartTerminal() {
    if (!Tty.Started) {
        // Only the character set is taken from the locale; everything else stays "C".
        if (std::setlocale(LC_CTYPE, "") != nullptr)
            Tty.Utf8Locale = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        std::setlocale(LC_CTYPE, "C");
        int* wake = Tty.Signals.WakePipe;
        if (pipe(wake) == 0) {
            for (int i = 0; i < 2; ++i) {
                fcntl(wake[i], F_SETFL, fcntl(wake[i], F_GETFL) | O_NONBLOCK);
                fcntl(wake[i], F_SETFD, FD_CLOEXEC);
            }
        } else {
            wake[0] = wake[1] = -1;
        }
        Tty.Frame.Drain = DrainFrame;
        Tty.Started = true;
    }
    Tty.Signals.Break = 0;
    Tty.Signals.HangUp = 0;
    InstallSignals(false);
}
