// The console's real terminal, live: the tty's modes, the signals that ask for a break,
// a suspend or a redraw, sending frames, and key input through the key decoder. Every
// termios and signal call of the program is in this file.
#include "screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "data/break_signals.h"
#include "screen/key_decoder.h"
#include "screen/locale_probe.h"
#include "screen/renderer.h"
#include "screen/terminal_caps.h"
#include "screen/terminal_settings.h"
#include "screen/text.h"

namespace {

TerminalCaps Caps;
TerminalView View;
FrameBuffer Frame;
bool Utf8Locale = false;
bool Started = false;
bool Active = false;  // full screen: tty modes changed, signals for it installed
struct termios OriginalModes;
struct termios ScreenModes;

volatile sig_atomic_t BreakSignal = 0;   // Ctrl-C or a terminating signal
volatile sig_atomic_t HangUpSignal = 0;  // the terminal went away: also a break request
volatile sig_atomic_t SuspendSignal = 0;
volatile sig_atomic_t ResumeSignal = 0;
volatile sig_atomic_t ResizeSignal = 0;
int WakePipe[2] = {-1, -1};  // the handler writes a byte, so a wait never misses a signal

// What each signal the program takes over sets. The signals sent to end a program or
// to tell it a limit has passed, and the user signals, are break requests, so the exit
// path restores the terminal. Left alone: the faults (SIGSEGV and the like), as a
// handler could only return into them, and SIGPOLL, SIGPWR and the real-time signals,
// which nothing sends to a program that never asked for them. SIGPIPE is ignored: a
// write to a closed pipe then fails, and a failed write is a hang-up. Suspend, resume
// and resize matter only while the full screen is up; the rest from start-up on.
struct SignalRule {
    int Number;
    volatile sig_atomic_t* Flag;  // nullptr: the signal is ignored
    bool FullScreenOnly;
};
constexpr std::array<SignalRule, 15> SignalRules = {{
    {SIGINT, &BreakSignal, false},
    {SIGTERM, &BreakSignal, false},
    {SIGQUIT, &BreakSignal, false},
    {SIGHUP, &HangUpSignal, false},
    {SIGUSR1, &BreakSignal, false},
    {SIGUSR2, &BreakSignal, false},
    {SIGALRM, &BreakSignal, false},
    {SIGVTALRM, &BreakSignal, false},
    {SIGPROF, &BreakSignal, false},
    {SIGXCPU, &BreakSignal, false},
    {SIGXFSZ, &BreakSignal, false},  // the write that went past the limit fails as well
    {SIGPIPE, nullptr, false},
    {SIGTSTP, &SuspendSignal, true},
    {SIGCONT, &ResumeSignal, true},
    {SIGWINCH, &ResizeSignal, true},
}};

// The breaks are the list every part of the program holds; the table must take them all.
constexpr bool RulesTakeEveryBreak() {
    std::size_t breaks = 0;
    for (const SignalRule& rule : SignalRules) {
        const bool isBreak = rule.Flag == &BreakSignal || rule.Flag == &HangUpSignal;
        if (isBreak != IsBreakSignal(rule.Number)) return false;
        breaks += isBreak ? 1 : 0;
    }
    return breaks == sizeof BreakSignals / sizeof BreakSignals[0];
}
static_assert(RulesTakeEveryBreak());

// Flags only: the work is done where the program waits or writes, never in the handler.
void OnSignal(int number) {
    const int savedErrno = errno;
    for (const SignalRule& rule : SignalRules)
        if (rule.Number == number && rule.Flag != nullptr) *rule.Flag = 1;
    if (WakePipe[1] >= 0) {
        const char wake = 0;
        (void)!write(WakePipe[1], &wake, 1);
    }
    errno = savedErrno;
}

// How each rule's signal was handled before; a signal the program was started with
// ignored stays ignored.
struct SavedSignal {
    bool Installed = false;
    struct sigaction Previous {};
};
std::array<SavedSignal, SignalRules.size()> SavedSignals;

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
        if (SignalRules[i].FullScreenOnly == fullScreen) InstallSignal(SignalRules[i], SavedSignals[i]);
}

void RestoreSignals() {
    for (std::size_t i = 0; i < SignalRules.size(); ++i) RestoreSignal(SignalRules[i], SavedSignals[i]);
}

// The terminal has gone away: its input ended or failed, or a write to it failed.
void HangUp() { HangUpSignal = 1; }

void DrainWakePipe() {
    uint8_t bytes[64];
    while (WakePipe[0] >= 0 && read(WakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Waits until standard output takes bytes again, a signal comes, or a hang-up is known.
void AwaitWritable() {
    struct pollfd waits[2] = {{STDOUT_FILENO, POLLOUT, 0}, {WakePipe[0], POLLIN, 0}};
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
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !HangUpSignal) {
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
}

void SendFrame() { DrainFrame(Frame); }

void TerminalSize(int& columnCount, int& rowCount) {
    struct winsize size {};
    columnCount = Caps.Columns;
    rowCount = Caps.Rows;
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
    ResetTerminalView(View, columnCount, rowCount);
}

// ---- What the terminal is given to show ----

// The size the editor's screen needs whole: row 25 is blank in it, so 24 rows will do.
constexpr int NeededColumns = ScreenColumns;
constexpr int NeededRows = 24;
// Black on light grey: reverse video on the PC, and on a terminal without colour.
constexpr uint8_t SizeNoticeAttribute = 0x70;

// The last grid presented and the cursor with it, for the frame that leaves the screen.
bool Presented = false;
ScreenGrid PresentedGrid;
int PresentedColumn = 1, PresentedRow = 1;
ScreenGrid NoticeGrid;  // the presented grid with the size notice over it

int ShownRows() { return View.Rows < ScreenRows ? View.Rows : ScreenRows; }
int ShownColumns() { return View.Columns < ScreenColumns ? View.Columns : ScreenColumns; }

Text SizeNotice() {
    Text text = JoinText(TextOf(" Terminal is "), NumberText(View.Columns));
    text = JoinText(JoinText(text, TextOf("x")), NumberText(View.Rows));
    text = JoinText(JoinText(text, TextOf("; dediziru needs ")), NumberText(NeededColumns));
    text = JoinText(JoinText(text, TextOf("x")), NumberText(NeededRows));
    return JoinText(text, TextOf(". "));
}

// On a terminal too small for the screen, the grid with a notice of the sizes over the
// last row it shows, for as long as the terminal stays small; each resize is drawn
// afresh, so the notice goes with the size. The console's grid is never touched.
const ScreenGrid& GridToShow(const ScreenGrid& grid) {
    if (View.Columns >= NeededColumns && View.Rows >= NeededRows) return grid;
    NoticeGrid = grid;
    const int row = ShownRows();
    const Text notice = SizeNotice();
    for (int column = 1; column <= ShownColumns(); ++column) {
        const uint8_t glyph = column <= notice.Length ? notice.Chars[column - 1] : ' ';
        NoticeGrid[CellIndex(column, row)] = Cell{glyph, SizeNoticeAttribute};
    }
    return NoticeGrid;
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

// Before the terminal goes back to the shell: the last frame, without the size notice,
// and the cursor where what follows (the shell's prompt, a report line) lands below the
// table, never inside it. A cursor below every row in use stays. One on the last row in
// use stays unless leaveLastRow: a report line then follows the message it belongs to,
// and ends with its own line end. Anywhere else the cursor goes to the start of the row
// after the last in use; past the terminal's last row, a line end scrolls the terminal
// up one row.
void LeaveBelowTable(bool leaveLastRow) {
    if (!Presented) {
        RenderLeave(Caps, View, Frame);
        SendFrame();
        return;
    }
    const ScreenGrid& grid = PresentedGrid;
    int lastInUse = 0;
    for (int row = ShownRows(); row >= 1 && lastInUse == 0; --row)
        if (RowInUse(grid, row)) lastInUse = row;
    int column = PresentedColumn, row = PresentedRow;
    if (row < lastInUse || (row == lastInUse && leaveLastRow)) {
        column = 1;
        row = lastInUse + 1;
    }
    const bool scroll = row > ShownRows();
    if (scroll) {
        column = 1;
        row = ShownRows();
    }
    RenderFrame(Caps, View, grid, column, row, Frame);
    RenderLeave(Caps, View, Frame);
    if (scroll && Frame.Length + 2 <= Frame.Bytes.size()) {
        Frame.Bytes[Frame.Length++] = '\r';
        Frame.Bytes[Frame.Length++] = '\n';
    }
    SendFrame();
}

// Ctrl-Z: the terminal goes back to the shell as it was, the process stops, and after
// it continues the modes come back and the whole screen is drawn again.
void Suspend() {
    LeaveBelowTable(true);
    SetModes(OriginalModes);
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
    ResumeSignal = 1;
}

// What the signal handlers asked for, done where it is safe: before a frame is drawn.
void ServiceSignals() {
    if (!Active) return;
    if (SuspendSignal) {
        SuspendSignal = 0;
        Suspend();
    }
    if (ResumeSignal) {
        ResumeSignal = 0;
        SetModes(ScreenModes);
        ResizeSignal = 1;
    }
    if (ResizeSignal) {
        ResizeSignal = 0;
        ForgetScreen();
    }
}

bool EventPending() {
    return BreakSignal || HangUpSignal || SuspendSignal || ResumeSignal || ResizeSignal;
}

// ---- Keys ----

// How long a held sequence waits for its next byte before it ends as it is.
constexpr int EscapeWaitMs = 60;
// How long an Esc alone waits for the key it makes an Alt key (ESCDELAY), read when the
// full screen starts.
int LoneEscapeWaitMs = DefaultEscapeDelayMs;
// Ctrl-L: a request to draw the whole screen again.
constexpr uint8_t RedrawKey = 12;

KeyDecoder Decoder;
std::array<uint8_t, 256> RawInput;  // bytes read from the terminal, not yet decoded
int RawStart = 0, RawEnd = 0;
std::array<uint8_t, 256> KeyQueue;  // PC key bytes ready for ReadKey, a ring
int KeyHead = 0, KeyCount = 0;

void QueueKey(uint8_t byte) {
    KeyQueue[(KeyHead + KeyCount) % static_cast<int>(KeyQueue.size())] = byte;
    ++KeyCount;
}

// The decoder gives extended keys as 0 and the scan code together; any other 3 is
// Ctrl-C, the break key, which reaches here only if the tty did not make it a signal.
void QueueKeys(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i] == 0 && i + 1 < count) {
            QueueKey(0);
            QueueKey(bytes[++i]);
        } else if (bytes[i] == 3) {
            BreakSignal = 1;
        } else if (bytes[i] == RedrawKey) {
            ResizeSignal = 1;  // the terminal is forgotten and drawn afresh, as after a resize
        } else {
            QueueKey(bytes[i]);
        }
    }
}

void DecodeInput() {
    uint8_t out[MaxKeyOutput];
    while (RawStart < RawEnd &&
           KeyCount + MaxKeyOutput <= static_cast<int>(KeyQueue.size())) {
        int n = FeedKeyByte(Decoder, RawInput[RawStart++], out);
        QueueKeys(out, n);
    }
}

void FlushDecoder() {
    uint8_t out[MaxKeyOutput];
    if (KeyCount + MaxKeyOutput > static_cast<int>(KeyQueue.size())) return;
    QueueKeys(out, FlushKeyDecoder(Decoder, out));
}

bool RawInputFull() { return RawStart == 0 && RawEnd == static_cast<int>(RawInput.size()); }

// Reads what the terminal has sent, after the bytes not yet decoded. End of input or an
// error means the terminal went away: a hang-up.
void ReadInput() {
    if (RawStart == RawEnd) {
        RawStart = RawEnd = 0;
    } else if (RawStart > 0) {
        std::memmove(RawInput.data(), RawInput.data() + RawStart,
                     static_cast<std::size_t>(RawEnd - RawStart));
        RawEnd -= RawStart;
        RawStart = 0;
    }
    if (RawInputFull()) return;
    ssize_t n = read(STDIN_FILENO, RawInput.data() + RawEnd, RawInput.size() - RawEnd);
    if (n > 0) {
        RawEnd += static_cast<int>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        HangUp();
    }
}

int TakeKey() {
    uint8_t byte = KeyQueue[KeyHead];
    KeyHead = (KeyHead + 1) % static_cast<int>(KeyQueue.size());
    --KeyCount;
    return byte;
}

long long NowMs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// ---- The backend's members ----

void TerminalWriteLineMode(const uint8_t* bytes, std::size_t count) {
    static char out[3 * 256];
    while (count > 0) {
        std::size_t chunk = count < 256 ? count : 256;
        std::size_t length = LineModeBytes(bytes, chunk, Utf8Locale, out);
        // Line mode carries only the messages of a start-up that is ending anyway; its
        // own exit status says more than a hang-up would, so a lost line is not one.
        WriteAll(reinterpret_cast<const uint8_t*>(out), length);
        bytes += chunk;
        count -= chunk;
    }
}

bool TerminalEnterFullScreen() {
    if (Active) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (!LoadTerminalCaps(nullptr, Utf8Locale, Caps)) return false;
    if (NoColourWanted()) Caps.Colours = ColourMode::None;
    LoneEscapeWaitMs = EscapeDelayMs();
    if (tcgetattr(STDIN_FILENO, &OriginalModes) != 0) return false;
    Caps.Baud = BaudOf(cfgetospeed(&OriginalModes));
    ScreenModes = ScreenModesFrom(OriginalModes);
    SetModes(ScreenModes);

    Decoder.Utf8 = Utf8Locale;
    ResetKeyDecoder(Decoder);
    ClearKeySequences();
    AddKeySequencesLater(AddTerminfoKeys);

    SuspendSignal = 0;
    ResumeSignal = 0;
    ResizeSignal = 0;
    InstallSignals(true);
    ForgetScreen();
    Presented = false;
    Active = true;
    return true;
}

void TerminalPresent(const ScreenGrid& grid, int cursorColumn, int cursorRow) {
    if (!Active) return;
    Presented = true;
    PresentedGrid = grid;
    PresentedColumn = cursorColumn;
    PresentedRow = cursorRow;
    ServiceSignals();
    RenderFrame(Caps, View, GridToShow(grid), cursorColumn, cursorRow, Frame);
    SendFrame();
}

bool TerminalKeyPending() {
    if (KeyCount > 0) return true;
    DecodeInput();
    if (KeyCount == 0 && RawStart == RawEnd && Active) {
        struct pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) > 0) {
            ReadInput();
            DecodeInput();
        }
    }
    return KeyCount > 0;
}

// ---- Pacing frames to the line ----

// A frame waits while more than this is still queued for the line. Less than a Down's
// frame (some 270 bytes), so frames never pile up behind a slow line and the keys typed
// meanwhile fold into the next one; at 9600 baud the last frame then shows within half
// a second of the last key. More than a 115200-baud line sends between two looks, so a
// fast line never waits for the program.
constexpr int PacedQueueBytes = 128;
constexpr int PaceLookMs = 10;

// Waits while the line is behind, taking in keys; true once one is pending. A signal,
// a hang-up, or a line that can't tell its queue ends the wait at once.
bool TerminalAwaitOutputRoom() {
    for (;;) {
        if (!Active || EventPending()) return false;
        int queued = 0;
        if (!TerminalLine.OutputQueued(STDOUT_FILENO, queued) || queued <= PacedQueueBytes)
            return false;
        struct pollfd waits[2] = {
            {WakePipe[0], POLLIN, 0},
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
        if (KeyCount > 0) return TakeKey();
        DecodeInput();
        if (KeyCount > 0) continue;
        if (EventPending() || !Active) return -1;

        int wait = -1;
        if (deadline >= 0) {
            long long left = deadline - NowMs();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const bool held = KeyDecoderPending(Decoder);
        const int heldWait = KeyDecoderHoldsLoneEsc(Decoder) ? LoneEscapeWaitMs : EscapeWaitMs;
        if (held && (wait < 0 || wait > heldWait)) wait = heldWait;

        struct pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
        int ready = poll(waits, WakePipe[0] >= 0 ? 2 : 1, wait);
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
        const bool watchInput = Active && !HangUpSignal;
        // With no room for more bytes, only a hang-up or an error ends the wait.
        struct pollfd waits[2] = {
            {WakePipe[0], POLLIN, 0},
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
        if (HangUpSignal) return;
    }
}

void TerminalDiscardKeys() {
    ResetKeyDecoder(Decoder);
    RawStart = RawEnd = 0;
    KeyHead = KeyCount = 0;
    if (Active) tcflush(STDIN_FILENO, TCIFLUSH);
}

bool TerminalBreakRequested() { return BreakSignal != 0 || HangUpSignal != 0; }

bool TerminalHangUpRequested() { return HangUpSignal != 0; }

void TerminalBell() { View.BellPending = true; }

void TerminalRestore() {
    if (Active) {
        LeaveBelowTable(false);
        SetModes(OriginalModes);
        Active = false;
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
    .OutputQueued = [](int fd, int& bytes) { return ioctl(fd, TIOCOUTQ, &bytes) == 0; },
};

void StartTerminal() {
    if (!Started) {
        // Only the character set is taken from the locale; everything else stays "C".
        Utf8Locale = LocaleIsUtf8();
        if (pipe(WakePipe) == 0) {
            for (int fd : WakePipe) {
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        } else {
            WakePipe[0] = WakePipe[1] = -1;
        }
        Frame.Drain = DrainFrame;
        Started = true;
    }
    BreakSignal = 0;
    HangUpSignal = 0;
    InstallSignals(false);
}
