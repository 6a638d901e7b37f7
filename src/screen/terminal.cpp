// The console's real terminal, live: the tty's modes, frames sent and the terminal given
// back, the backend's members and start-up. Its other rooms are terminal_signals.cpp,
// terminal_input.cpp and terminal_pacing.cpp, sharing one state record
// (terminal_state.h). Every tcsetattr of the program is here.
#include "screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "screen/locale_probe.h"
#include "screen/terminal_probe.h"
#include "screen/terminal_state.h"
#include "screen/text.h"

namespace tty {

// Page-aligned: every key's held sequence in it is compared with the added ones.
alignas(4096) TerminalState Tty;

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

// Asked as each key is taken, so a resize counts at once.
bool TerminalShowsWholeScreen() {
    int columns = 0, rows = 0;
    TerminalSize(columns, rows);
    return columns >= NeededColumns && rows >= NeededRows;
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
    const Cell* cells = &grid[CellIndex(1, row)];
    const int columns = ShownColumns();
    for (int column = 0; column < columns; ++column) {
        const Cell& cell = cells[column];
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
    RepeatCheck& probe = Tty.Probe;
    if (!probe.Done && !probe.Owed && Tty.Pacing.Paced) {
        if (const char* ask = RepeatProbe(Tty.Caps)) {
            AppendToFrame(ask);
            probe.Owed = true;
            probe.SentMs = NowMs();
        }
    }
    if (!Tty.Pacing.Answered && Tty.Pacing.AskedCount == 0) AskForStatus(true);
}

// The repeat probe's answer: a cursor that did not move past the blanks the repeat
// stood for shows a terminal that ignores it, which is then drawn without. Where a frame
// already went with repeats, the whole screen is drawn again. Any other cursor answer
// (none is asked for) changes nothing.
void TakeCursorAnswer(int column) {
    RepeatCheck& probe = Tty.Probe;
    if (!probe.Owed) return;
    probe.Owed = false;
    probe.Done = true;
    if (RepeatProbeShowsRepeat(column)) return;
    Tty.Caps.Repeat[0] = '\0';
    if (probe.FrameDrawn) Tty.Signals.Resize = 1;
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

namespace {

NoTerminalCause FailureCause = NoTerminalCause::InputNotTerminal;

// Whether the full screen can be had here; when not, FailureCause says why, the first
// cause in the order a user would mend them.
bool FullScreenPossible() {
    const char* term = std::getenv("TERM");
    FailureCause = !isatty(STDIN_FILENO)  ? NoTerminalCause::InputNotTerminal
                   : !isatty(STDOUT_FILENO) ? NoTerminalCause::OutputNotTerminal
                   : term == nullptr        ? NoTerminalCause::TermUnset
                                            : NoTerminalCause::TermUnknown;
    if (FailureCause != NoTerminalCause::TermUnknown) return false;
    if (LoadTerminalCaps(nullptr, Tty.Utf8Locale, Tty.Caps)) return true;
    if (TerminfoHasEntry(nullptr)) FailureCause = NoTerminalCause::NoCursorAddressing;
    return false;
}

}  // namespace

bool TerminalEnterFullScreen() {
    if (Tty.Active) return true;
    if (!FullScreenPossible()) return false;
    if (NoColourWanted()) Tty.Caps.Colours = ColourMode::None;
    Tty.LoneEscapeWaitMs = EscapeDelayMs();
    if (tcgetattr(STDIN_FILENO, &Tty.OriginalModes) != 0) return false;
    Tty.Caps.Baud = BaudOf(cfgetospeed(&Tty.OriginalModes));
    Tty.ScreenModes = ScreenModesFrom(Tty.OriginalModes);
    SetModes(Tty.ScreenModes);

    Tty.Decoder.Utf8 = Tty.Utf8Locale;
    ResetKeyDecoder(Tty.Decoder);
    ClearKeySequences();
    AddKeySequencesLater(AddTerminfoKeys);

    int queued = 0;
    Tty.Pacing = AnswerPacing{};
    Tty.Pacing.Paced = Tty.Caps.AnswersStatus && !TerminalLine.OutputQueued(STDOUT_FILENO, queued);
    Tty.Pacing.Asking = Tty.Pacing.Paced;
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
    if (!MaySendFrame()) AwaitAnswers(AnswerWait::Frame);
    ServiceSignals();
    StartFrame();
    // The first frame waits a while for the probe's answer, so that it is drawn with
    // what the terminal has shown it does; past that, with what its description claims.
    if (Tty.Probe.Owed && !Tty.Probe.FrameDrawn) {
        SendFrame();
        AwaitAnswers(AnswerWait::Probe);
    }
    if (Tty.Probe.Owed) Tty.Probe.FrameDrawn = true;
    const ScreenGrid& shown = GridToShow(grid);
    // Only a key's frame goes in parts: the wait for the next key sends the rest.
    const int rows = forKey ? RowsThatFit(shown, cursorColumn, cursorRow) : ScreenRows;
    Tty.Pacing.FrameUnfinished = rows < ScreenRows;
    RenderFrame(Tty.Caps, Tty.View, rows < ScreenRows ? Tty.Trial.Grid : shown, cursorColumn, cursorRow,
                Tty.Frame);
    AskForStatus();
    SendFrame();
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

}  // namespace tty

using namespace tty;

NoTerminalCause TerminalFailureCause() { return FailureCause; }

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
    .ShowsWholeScreen = TerminalShowsWholeScreen,
};

void StartTerminal() {
    if (!Tty.Started) {
        // Only the character set is taken from the locale; everything else stays "C".
        Tty.Utf8Locale = LocaleIsUtf8();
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
