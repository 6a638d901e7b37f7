// The console's real terminal: terminfo capabilities, the tty's modes, the signals that
// ask for a break, a suspend or a redraw, the diffing renderer and the key input. Every
// termios, terminfo and signal call of the program is in this file.
#include "screen/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <ctime>

// term.h defines a macro for every capability name (columns, lines, bell ...), so the
// rest of this file keeps to mixed-case names.
#include <term.h>

#include "screen/key_decoder.h"

namespace {

// ---- Capabilities ----

// PC colour number (blue in bit 0, red in bit 2) to the ANSI number of setaf/setab
// (red in bit 0, blue in bit 2): the two orders trade red and blue.
constexpr std::array<int, 8> AnsiOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

void CopyCap(CapString& into, const char* value) {
    into[0] = '\0';
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
    std::size_t length = std::strlen(value);
    if (length > static_cast<std::size_t>(MaxCapLength)) return;
    std::memcpy(into.data(), value, length + 1);
}

void LoadCap(CapString& into, const char* name) { CopyCap(into, tigetstr(name)); }

bool Has(const CapString& cap) { return cap[0] != '\0'; }

// The terminal's character for a VT100 graphics letter, from acsc's pairs; 0 if none.
char AlternateCharFor(const char* acsc, char letter) {
    if (acsc == nullptr || acsc == reinterpret_cast<const char*>(-1)) return 0;
    for (; acsc[0] != '\0' && acsc[1] != '\0'; acsc += 2) {
        if (acsc[0] == letter) return acsc[1];
    }
    return 0;
}

bool Printable(char c) { return c >= 0x20 && c < 0x7F; }

void BuildGlyphs(TerminalCaps& caps, bool utf8, const char* acsc) {
    const bool alternate = Has(caps.EnterAlternate) && Has(caps.ExitAlternate);
    for (int byte = 0; byte < 256; ++byte) {
        Glyph& glyph = caps.Glyphs[byte];
        glyph = Glyph{};
        const auto pc = static_cast<uint8_t>(byte);
        if (utf8) {
            glyph.Length = static_cast<uint8_t>(Cp437ToUtf8(pc, glyph.Bytes.data()));
            // Never let a control byte through, whatever the table says.
            if (glyph.Length == 1 && !Printable(glyph.Bytes[0])) glyph.Bytes[0] = ' ';
            continue;
        }
        glyph.Length = 1;
        if (byte >= 0x20 && byte < 0x7F) {
            glyph.Bytes[0] = static_cast<char>(byte);
            continue;
        }
        char letter = Cp437AcsLetter(pc);
        char drawn = alternate && letter != 0 ? AlternateCharFor(acsc, letter) : 0;
        if (Printable(drawn)) {
            glyph.Bytes[0] = drawn;
            glyph.Alternate = true;
            continue;
        }
        char fallback = Cp437AsciiFallback(pc);
        glyph.Bytes[0] = Printable(fallback) ? fallback : '?';
    }
}

// ---- Rendering ----

FrameBuffer* Sink = nullptr;
bool Counting = false;  // only count what would be sent, to compare two ways of sending
std::size_t Counted = 0;

void PutByte(uint8_t byte) {
    if (Counting) {
        ++Counted;
        return;
    }
    if (Sink->Length == Sink->Bytes.size()) {
        if (Sink->Drain != nullptr) Sink->Drain(*Sink);
        if (Sink->Length == Sink->Bytes.size()) return;  // nowhere to go: dropped
    }
    Sink->Bytes[Sink->Length++] = byte;
}

int PutCapChar(int c) {
    PutByte(static_cast<uint8_t>(c));
    return c;
}

// tputs, so that any padding the description asks for is honoured.
void PutCap(const char* cap) {
    if (cap != nullptr && cap[0] != '\0') tputs(cap, 1, PutCapChar);
}
void PutCap(const CapString& cap) { PutCap(cap.data()); }

// The bytes send() would put out, counted and not sent; counts may nest.
template <typename Send>
std::size_t CountBytes(Send&& send) {
    const bool wasCounting = Counting;
    const std::size_t before = Counted;
    Counting = true;
    Counted = 0;
    send();
    const std::size_t count = Counted;
    Counting = wasCounting;
    Counted = before;
    return count;
}

void PutGlyph(const Glyph& glyph) {
    for (int i = 0; i < glyph.Length; ++i) PutByte(static_cast<uint8_t>(glyph.Bytes[i]));
}

// Bold, blink and reverse can only be switched off all together, by sgr0, which also
// returns the colours to the terminal's default; so an attribute that must go costs a
// reset, and everything else is added on top of what is in force.
void SetPen(const TerminalCaps& caps, TerminalView& view, const Rendition& want) {
    if (view.PenKnown && view.Pen == want) return;
    const Rendition& pen = view.Pen;
    bool reset = !view.PenKnown || (pen.Bold && !want.Bold) || (pen.Blink && !want.Blink) ||
                 (pen.Reverse && !want.Reverse) || (pen.Foreground >= 0 && want.Foreground < 0) ||
                 (pen.Background >= 0 && want.Background < 0);
    if (reset) {
        if (view.InAlternate) {
            PutCap(caps.ExitAlternate);
            view.InAlternate = false;
        }
        PutCap(caps.ExitAttributes);
        view.Pen = Rendition{};
    }
    if (want.Bold && !view.Pen.Bold) PutCap(caps.Bold);
    if (want.Blink && !view.Pen.Blink) PutCap(caps.Blink);
    if (want.Reverse && !view.Pen.Reverse) PutCap(caps.Reverse);
    if (want.Foreground >= 0 && want.Foreground != view.Pen.Foreground)
        PutCap(caps.Foreground[want.Foreground]);
    if (want.Background >= 0 && want.Background != view.Pen.Background)
        PutCap(caps.Background[want.Background]);
    view.Pen = want;
    view.PenKnown = true;
}

// A terminal with automatic margins but without the newline glitch scrolls as soon as
// its bottom-right cell is written, so that one cell is never drawn there.
bool CellScrolls(const TerminalCaps& caps, const TerminalView& view, int column, int row) {
    return caps.AutoMargins && !caps.NewlineGlitch && column == view.Columns &&
           row == view.Rows;
}

void PutCell(const TerminalCaps& caps, TerminalView& view, const Cell& cell, int column) {
    SetPen(caps, view, RenditionOf(caps, cell.Attribute));
    const Glyph& glyph = caps.Glyphs[cell.Char];
    if (glyph.Alternate != view.InAlternate) {
        PutCap(glyph.Alternate ? caps.EnterAlternate : caps.ExitAlternate);
        view.InAlternate = glyph.Alternate;
    }
    PutGlyph(glyph);
    // After the last column the cursor waits to wrap, or has wrapped: either way unknown.
    view.CursorColumn = column == view.Columns ? 0 : column + 1;
}

// The rendition, character set and cursor a frame carries from cell to cell.
struct PenState {
    bool PenKnown;
    Rendition Pen;
    bool InAlternate;
    int CursorColumn;
};

PenState SavePen(const TerminalView& view) {
    return {view.PenKnown, view.Pen, view.InAlternate, view.CursorColumn};
}

void RestorePen(TerminalView& view, const PenState& state) {
    view.PenKnown = state.PenKnown;
    view.Pen = state.Pen;
    view.InAlternate = state.InAlternate;
    view.CursorColumn = state.CursorColumn;
}

// Bytes that getting from the view's pen to the cell's would send.
std::size_t PenCost(const TerminalCaps& caps, TerminalView& view, const Cell& cell) {
    const PenState saved = SavePen(view);
    const std::size_t count =
        CountBytes([&] { SetPen(caps, view, RenditionOf(caps, cell.Attribute)); });
    RestorePen(view, saved);
    return count;
}

// Gaps longer than this are never worth re-sending instead of a cursor address.
constexpr int MaxBridge = 12;

// Moves the cursor to (column, row). Going right along the row, re-sending the unchanged
// cells in between is chosen when it costs fewer bytes than a cursor address, counting
// the pen changes on the way and the one the next cell needs.
void MoveTo(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid, int column,
            int row) {
    if (view.CursorRow == row && view.CursorColumn == column) return;
    const char* address = tiparm(caps.CursorAddress.data(), row - 1, column - 1);
    if (address == nullptr) return;
    const int from = view.CursorColumn;
    if (view.CursorRow == row && from > 0 && from < column && column - from <= MaxBridge) {
        bool known = true;
        for (int c = from; c < column; ++c) known = known && view.Known[CellIndex(c, row)];
        if (known) {
            const Cell& next = grid[CellIndex(column, row)];
            const std::size_t jumpCost = std::strlen(address) + PenCost(caps, view, next);
            const PenState saved = SavePen(view);
            std::size_t bridgeCost = CountBytes([&] {
                for (int c = from; c < column; ++c)
                    PutCell(caps, view, grid[CellIndex(c, row)], c);
            });
            bridgeCost += PenCost(caps, view, next);
            RestorePen(view, saved);
            if (bridgeCost <= jumpCost) {
                for (int c = from; c < column; ++c) PutCell(caps, view, grid[CellIndex(c, row)], c);
                return;
            }
        }
    }
    PutCap(address);
    view.CursorColumn = column;
    view.CursorRow = row;
}

// Sends every cell of grid the terminal is not known to show, row by row.
void SendChanges(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid) {
    const int lastRow = view.Rows < ScreenRows ? view.Rows : ScreenRows;
    const int lastColumn = view.Columns < ScreenColumns ? view.Columns : ScreenColumns;
    for (int row = 1; row <= lastRow; ++row) {
        for (int column = 1; column <= lastColumn; ++column) {
            const std::size_t index = CellIndex(column, row);
            if (view.Known[index] && view.Shown[index] == grid[index]) continue;
            if (CellScrolls(caps, view, column, row)) continue;
            MoveTo(caps, view, grid, column, row);
            PutCell(caps, view, grid[index], column);
            view.Shown[index] = grid[index];
            view.Known[index] = true;
        }
    }
}

// ---- Moving a band of rows ----

// Rows Top..Bottom moved by Shift rows: positive moves the contents up (row r then shows
// what row r + Shift showed), negative down. Rows that come in at the band's edge are
// blank in whatever colours the terminal chooses, so they count as unknown.
struct Scroll {
    int Top = 0, Bottom = 0, Shift = 0;
};

enum class ScrollMethod : uint8_t {
    Region,  // a scroll region set round the band, scrolled, and set back to the screen
    Lines,   // lines deleted at one edge of the band and as many inserted at the other
};

bool CanScroll(const TerminalCaps& caps, ScrollMethod method, bool up) {
    if (method == ScrollMethod::Region) {
        return Has(caps.ScrollRegion) &&
               (up ? Has(caps.ScrollForward) || Has(caps.ScrollForwardBy)
                   : Has(caps.ScrollReverse) || Has(caps.ScrollReverseBy));
    }
    return (Has(caps.DeleteLine) || Has(caps.DeleteLines)) &&
           (Has(caps.InsertLine) || Has(caps.InsertLines));
}

// Every way of moving rows; each band goes by whichever the terminal has that sends less.
constexpr std::array<ScrollMethod, 2> ScrollMethods = {ScrollMethod::Region, ScrollMethod::Lines};

bool CanScroll(const TerminalCaps& caps, bool up) {
    for (ScrollMethod method : ScrollMethods)
        if (CanScroll(caps, method, up)) return true;
    return false;
}

// An action count times: the one-step sequence repeated or the counted one, whichever
// sends fewer bytes.
void PutTimes(const CapString& once, const CapString& counted, int count) {
    bool useCounted = false;
    if (Has(counted)) {
        const char* sequence = tiparm(counted.data(), count);
        if (sequence != nullptr) {
            const std::size_t countedCost = CountBytes([&] { PutCap(sequence); });
            const std::size_t onceCost = CountBytes([&] { PutCap(once); });
            useCounted = !Has(once) || countedCost < static_cast<std::size_t>(count) * onceCost;
        }
    }
    if (useCounted) {
        PutCap(tiparm(counted.data(), count));
        return;
    }
    for (int i = 0; i < count; ++i) PutCap(once);
}

void PutRowStart(const TerminalCaps& caps, int row) {
    PutCap(tiparm(caps.CursorAddress.data(), row - 1, 0));
}

void PutRegion(const TerminalCaps& caps, int top, int bottom) {
    PutCap(tiparm(caps.ScrollRegion.data(), top - 1, bottom - 1));
}

// Moves the band on the terminal. The cursor ends up unknown: a scroll region homes it
// on most terminals, but not on all.
void SendScroll(const TerminalCaps& caps, TerminalView& view, const Scroll& scroll,
                ScrollMethod method) {
    // Columns past the grid's are never drawn; lines coming in there must stay blank in
    // the terminal's own colours, which a terminal that erases in the current colours
    // only gives under the default pen.
    if (view.Columns > ScreenColumns) SetPen(caps, view, Rendition{});
    const bool up = scroll.Shift > 0;
    const int count = up ? scroll.Shift : -scroll.Shift;
    if (method == ScrollMethod::Region) {
        PutRegion(caps, scroll.Top, scroll.Bottom);
        PutRowStart(caps, up ? scroll.Bottom : scroll.Top);
        if (up)
            PutTimes(caps.ScrollForward, caps.ScrollForwardBy, count);
        else
            PutTimes(caps.ScrollReverse, caps.ScrollReverseBy, count);
        PutRegion(caps, 1, view.Rows);
    } else {
        // What the deletion pulls up from below the band the insertion pushes back down.
        PutRowStart(caps, up ? scroll.Top : scroll.Bottom - count + 1);
        PutTimes(caps.DeleteLine, caps.DeleteLines, count);
        PutRowStart(caps, up ? scroll.Bottom - count + 1 : scroll.Top);
        PutTimes(caps.InsertLine, caps.InsertLines, count);
    }
    view.CursorColumn = 0;
}

void CopyRow(TerminalView& view, int into, int from) {
    for (int column = 1; column <= ScreenColumns; ++column) {
        view.Shown[CellIndex(column, into)] = view.Shown[CellIndex(column, from)];
        view.Known[CellIndex(column, into)] = view.Known[CellIndex(column, from)];
    }
}

void ForgetRow(TerminalView& view, int row) {
    for (int column = 1; column <= ScreenColumns; ++column)
        view.Known[CellIndex(column, row)] = false;
}

// The view after the terminal moved the band.
void ApplyScroll(TerminalView& view, const Scroll& scroll) {
    if (scroll.Shift > 0) {
        for (int row = scroll.Top; row <= scroll.Bottom - scroll.Shift; ++row)
            CopyRow(view, row, row + scroll.Shift);
        for (int row = scroll.Bottom - scroll.Shift + 1; row <= scroll.Bottom; ++row)
            ForgetRow(view, row);
    } else {
        const int count = -scroll.Shift;
        for (int row = scroll.Bottom; row >= scroll.Top + count; --row)
            CopyRow(view, row, row - count);
        for (int row = scroll.Top; row < scroll.Top + count; ++row) ForgetRow(view, row);
    }
}

// Cells of the grid's row that would still have to be sent if the terminal showed on it
// what it now shows on row from.
int RowChanges(const TerminalView& view, const ScreenGrid& grid, int row, int from) {
    int changes = 0;
    for (int column = 1; column <= ScreenColumns; ++column) {
        const std::size_t shown = CellIndex(column, from);
        if (!view.Known[shown] || !(view.Shown[shown] == grid[CellIndex(column, row)])) ++changes;
    }
    return changes;
}

// The band and shift that leave the fewest cells to send, counting the rows that come
// in as sent whole; false when no move leaves fewer than sending the changes as they are.
bool BestScroll(const TerminalCaps& caps, const TerminalView& view, const ScreenGrid& grid,
                Scroll& best) {
    // Sums over rows, from index 1: plainSum[r] the changes on rows 1..r as they are.
    std::array<int, ScreenRows + 1> plainSum{};
    for (int row = 1; row <= ScreenRows; ++row)
        plainSum[row] = plainSum[row - 1] + RowChanges(view, grid, row, row);
    // Whatever moves, at least one row comes in and is sent whole.
    if (plainSum[ScreenRows] <= ScreenColumns) return false;

    int bestSaving = 0;
    for (int shift = 1 - ScreenRows; shift < ScreenRows; ++shift) {
        if (shift == 0 || !CanScroll(caps, shift > 0)) continue;
        const int count = shift > 0 ? shift : -shift;
        // keptSum[r]: changes saved on rows 1..r if each showed what is now shift rows away.
        std::array<int, ScreenRows + 1> keptSum{};
        for (int row = 1; row <= ScreenRows; ++row) {
            const int from = row + shift;
            int saved = 0;
            if (from >= 1 && from <= ScreenRows)
                saved = plainSum[row] - plainSum[row - 1] - RowChanges(view, grid, row, from);
            keptSum[row] = keptSum[row - 1] + saved;
        }
        for (int top = 1; top <= ScreenRows; ++top) {
            for (int bottom = top + count; bottom <= ScreenRows; ++bottom) {
                // The kept rows take their contents from inside the band; the others come in.
                const int keptTop = shift > 0 ? top : top + count;
                const int keptBottom = shift > 0 ? bottom - count : bottom;
                const int inTop = shift > 0 ? bottom - count + 1 : top;
                const int saving = keptSum[keptBottom] - keptSum[keptTop - 1] +
                                   plainSum[inTop + count - 1] - plainSum[inTop - 1] -
                                   count * ScreenColumns;
                if (saving > bestSaving) {
                    bestSaving = saving;
                    best = Scroll{top, bottom, shift};
                }
            }
        }
    }
    return bestSaving > 0;
}

// Moves a band of rows on the terminal when that and the cells still to send after it
// come to fewer bytes than the cells as they are. Only on a terminal at least the
// grid's size, so that the band is all on screen.
void ScrollIfCheaper(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid) {
    if (view.Rows < ScreenRows || view.Columns < ScreenColumns) return;
    Scroll scroll;
    if (!BestScroll(caps, view, grid, scroll)) return;

    TerminalView trial = view;
    const std::size_t plainCost = CountBytes([&] { SendChanges(caps, trial, grid); });
    bool found = false;
    ScrollMethod method = ScrollMethod::Region;
    std::size_t moveCost = 0;
    for (ScrollMethod candidate : ScrollMethods) {
        if (!CanScroll(caps, candidate, scroll.Shift > 0)) continue;
        trial = view;
        const std::size_t cost = CountBytes([&] { SendScroll(caps, trial, scroll, candidate); });
        if (!found || cost < moveCost) {
            found = true;
            method = candidate;
            moveCost = cost;
        }
    }
    if (!found) return;
    trial = view;
    const std::size_t scrollCost = CountBytes([&] {
        SendScroll(caps, trial, scroll, method);
        ApplyScroll(trial, scroll);
        SendChanges(caps, trial, grid);
    });
    if (scrollCost >= plainCost) return;
    SendScroll(caps, view, scroll, method);
    ApplyScroll(view, scroll);
}

// ---- The live terminal ----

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

// Ctrl-Z: the terminal goes back to the shell as it was, the process stops, and after
// it continues the modes come back and the whole screen is drawn again.
void Suspend() {
    RenderLeave(Caps, View, Frame);
    SendFrame();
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

// How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
constexpr int EscapeWaitMs = 60;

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
    if (tcgetattr(STDIN_FILENO, &OriginalModes) != 0) return false;
    ScreenModes = ScreenModesFrom(OriginalModes);
    SetModes(ScreenModes);

    Decoder.Utf8 = Utf8Locale;
    ResetKeyDecoder(Decoder);
    ClearKeySequences();
    for (const TerminfoKey& key : TerminfoKeys) {
        const char* sequence = tigetstr(key.CapName);
        if (sequence != nullptr && sequence != reinterpret_cast<const char*>(-1))
            AddKeySequence(sequence, key.ScanCode);
    }

    SuspendSignal = 0;
    ResumeSignal = 0;
    ResizeSignal = 0;
    InstallSignals(true);
    ForgetScreen();
    Active = true;
    return true;
}

void TerminalPresent(const ScreenGrid& grid, int cursorColumn, int cursorRow) {
    if (!Active) return;
    ServiceSignals();
    RenderFrame(Caps, View, grid, cursorColumn, cursorRow, Frame);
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
        if (held && (wait < 0 || wait > EscapeWaitMs)) wait = EscapeWaitMs;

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
        RenderLeave(Caps, View, Frame);
        SendFrame();
        SetModes(OriginalModes);
        Active = false;
    }
    RestoreSignals();
}

}  // namespace

constinit const ConsoleBackend TerminalBackend = {
    TerminalWriteLineMode, TerminalEnterFullScreen, TerminalPresent,
    TerminalReadKeyByte,   TerminalKeyPending,      TerminalDiscardKeys,
    TerminalBreakRequested, TerminalBell,           TerminalRestore,
    TerminalHangUpRequested, TerminalWait,
};

void StartTerminal() {
    if (!Started) {
        // Only the character set is taken from the locale; everything else stays "C".
        if (std::setlocale(LC_CTYPE, "") != nullptr)
            Utf8Locale = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        std::setlocale(LC_CTYPE, "C");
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

bool LoadTerminalCaps(const char* termName, bool utf8, TerminalCaps& caps) {
    TERMINAL* previous = cur_term;
    int status = 0;
    if (setupterm(termName, STDOUT_FILENO, &status) != 0 || status != 1) return false;
    if (previous != nullptr && previous != cur_term) del_curterm(previous);

    caps = TerminalCaps{};
    LoadCap(caps.CursorAddress, "cup");
    if (!Has(caps.CursorAddress)) return false;
    LoadCap(caps.ClearScreen, "clear");
    LoadCap(caps.ExitAttributes, "sgr0");
    if (Has(caps.ExitAttributes)) {
        // Without sgr0 nothing switched on could be switched off again.
        LoadCap(caps.Bold, "bold");
        LoadCap(caps.Blink, "blink");
        LoadCap(caps.Reverse, "rev");
    }
    LoadCap(caps.EnterAlternate, "smacs");
    LoadCap(caps.ExitAlternate, "rmacs");
    LoadCap(caps.EnableAlternate, "enacs");
    LoadCap(caps.CursorVisible, "cnorm");
    LoadCap(caps.BellString, "bel");
    LoadCap(caps.ScrollRegion, "csr");
    LoadCap(caps.ScrollForward, "ind");
    LoadCap(caps.ScrollReverse, "ri");
    LoadCap(caps.ScrollForwardBy, "indn");
    LoadCap(caps.ScrollReverseBy, "rin");
    LoadCap(caps.DeleteLine, "dl1");
    LoadCap(caps.InsertLine, "il1");
    LoadCap(caps.DeleteLines, "dl");
    LoadCap(caps.InsertLines, "il");
    caps.AutoMargins = tigetflag("am") > 0;
    caps.NewlineGlitch = tigetflag("xenl") > 0;
    if (int n = tigetnum("cols"); n > 0) caps.Columns = n;
    if (int n = tigetnum("lines"); n > 0) caps.Rows = n;

    CapString setaf, setab, setf, setb;
    LoadCap(setaf, "setaf");
    LoadCap(setab, "setab");
    LoadCap(setf, "setf");
    LoadCap(setb, "setb");
    const int colourCount = tigetnum("colors");
    if (colourCount >= 8 && Has(setaf) && Has(setab)) {
        caps.Colours = ColourMode::Ansi;
        caps.BrightByBold = colourCount < 16;
    } else if (colourCount >= 8 && Has(setf) && Has(setb)) {
        caps.Colours = ColourMode::Legacy;  // setf/setb count colours in the PC's order
        caps.BrightByBold = true;
    }
    if (caps.Colours != ColourMode::None) {
        const bool ansi = caps.Colours == ColourMode::Ansi;
        for (int colour = 0; colour < 16; ++colour) {
            int number = ansi ? AnsiOfPcColour[colour & 7] : colour & 7;
            if (colour >= 8 && !caps.BrightByBold) number += 8;
            CopyCap(caps.Foreground[colour], tiparm(ansi ? setaf.data() : setf.data(), number));
        }
        for (int colour = 0; colour < 8; ++colour) {
            int number = ansi ? AnsiOfPcColour[colour] : colour;
            CopyCap(caps.Background[colour], tiparm(ansi ? setab.data() : setb.data(), number));
        }
    }
    BuildGlyphs(caps, utf8, tigetstr("acsc"));
    return true;
}

Rendition RenditionOf(const TerminalCaps& caps, uint8_t attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    Rendition r;
    r.Blink = (attribute & 0x80) != 0 && Has(caps.Blink);
    if (caps.Colours == ColourMode::None) {
        // Only light and dark, and the selection's coloured background as reverse video.
        r.Bold = foreground >= 8 && Has(caps.Bold);
        r.Reverse = background != 0 && Has(caps.Reverse);
        return r;
    }
    r.Foreground = static_cast<int8_t>(caps.BrightByBold ? foreground & 7 : foreground);
    r.Background = static_cast<int8_t>(background);
    r.Bold = caps.BrightByBold && foreground >= 8 && Has(caps.Bold);
    return r;
}

void ResetTerminalView(TerminalView& view, int columnCount, int rowCount) {
    view.Known.fill(false);
    view.Columns = columnCount;
    view.Rows = rowCount;
    view.RedrawPending = true;
    view.EnablePending = true;
    view.PenKnown = false;
    view.InAlternate = false;
    view.CursorColumn = view.CursorRow = 0;
}

void RenderFrame(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
                 int cursorColumn, int cursorRow, FrameBuffer& frame) {
    Sink = &frame;
    if (view.RedrawPending) {
        if (view.EnablePending) PutCap(caps.EnableAlternate);
        view.EnablePending = false;
        PutCap(caps.ExitAlternate);
        view.InAlternate = false;
        PutCap(caps.ExitAttributes);
        view.Pen = Rendition{};
        view.PenKnown = true;
        // The clear leaves the terminal's default colours, which are not the PC's
        // black, so every cell is sent afterwards.
        PutCap(caps.ClearScreen);
        view.CursorColumn = view.CursorRow = Has(caps.ClearScreen) ? 1 : 0;
        view.Known.fill(false);
        view.RedrawPending = false;
    }
    ScrollIfCheaper(caps, view, grid);
    SendChanges(caps, view, grid);
    if (view.Rows > 0 && view.Columns > 0) {
        const int column = cursorColumn < view.Columns ? cursorColumn : view.Columns;
        const int row = cursorRow < view.Rows ? cursorRow : view.Rows;
        MoveTo(caps, view, grid, column, row);
    }
    if (view.BellPending) {
        if (Has(caps.BellString))
            PutCap(caps.BellString);
        else
            PutByte(7);
        view.BellPending = false;
    }
    Sink = nullptr;
}

void RenderLeave(const TerminalCaps& caps, TerminalView& view, FrameBuffer& frame) {
    Sink = &frame;
    if (view.InAlternate) PutCap(caps.ExitAlternate);
    view.InAlternate = false;
    PutCap(caps.ExitAttributes);
    view.PenKnown = false;
    PutCap(caps.CursorVisible);
    Sink = nullptr;
}

std::size_t LineModeBytes(const uint8_t* text, std::size_t count, bool utf8, char* out) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t byte = text[i];
        // The console's own control bytes; everything else is a glyph.
        if (byte == 7 || byte == 8 || byte == 10 || byte == 13) {
            out[length++] = static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            out[length++] = static_cast<char>(byte);
        } else if (utf8) {
            char glyph[MaxGlyphUtf8];
            int n = Cp437ToUtf8(byte, glyph);
            if (n == 1 && !Printable(glyph[0])) glyph[0] = ' ';
            for (int k = 0; k < n; ++k) out[length++] = glyph[k];
        } else {
            char fallback = Cp437AsciiFallback(byte);
            out[length++] = Printable(fallback) ? fallback : '?';
        }
    }
    return length;
}
