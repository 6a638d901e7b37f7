// The renderer: brings the terminal from what it shows to a new grid with the fewest
// bytes it finds, choosing between ways of sending by counting their bytes. It writes
// only into the frame it is given.
#include "screen/renderer.h"

#include <cstring>

namespace {

// Where the bytes go: into a frame, or only counted, to compare two ways of sending.
struct Output {
    const TerminalCaps& Caps;      // for the padding rules
    FrameBuffer* Frame = nullptr;  // nullptr: count only
    std::size_t Counted = 0;
};

void PutByte(Output& out, uint8_t byte) {
    ++out.Counted;
    FrameBuffer* frame = out.Frame;
    if (frame == nullptr) return;
    if (frame->Length == frame->Bytes.size()) {
        if (frame->Drain != nullptr) frame->Drain(*frame);
        if (frame->Length == frame->Bytes.size()) return;  // nowhere to go: dropped
    }
    frame->Bytes[frame->Length++] = byte;
}

// Bits a character takes on the line, as ncurses counts them for padding.
constexpr long BitsPerPadChar = 9;

// A delay, the text between "$<" and ">": milliseconds with an optional tenth, '*' (per
// line affected, one here) and '/' (mandatory). Sent as pad characters when the rules in
// the capabilities say so.
void PutDelay(Output& out, const char* from, const char* to) {
    const auto digit = [&](const char* c) { return c < to && *c >= '0' && *c <= '9'; };
    long tenths = 0;
    const char* c = from;
    for (; digit(c) && tenths < 10000000; ++c) tenths = tenths * 10 + (*c - '0');
    tenths *= 10;
    if (c < to && *c == '.') {
        ++c;
        if (digit(c)) tenths += *c++ - '0';
        while (digit(c)) ++c;
    }
    bool mandatory = false;
    for (; c < to; ++c) mandatory = mandatory || *c == '/';
    const TerminalCaps& caps = out.Caps;
    const bool wanted = mandatory || (!caps.XonXoff && caps.PaddingBaudRate > 0 &&
                                      caps.Baud >= caps.PaddingBaudRate);
    if (!wanted || caps.NoPadChar || caps.Baud <= 0) return;
    const long count = tenths * caps.Baud / (BitsPerPadChar * 10000);
    for (long i = 0; i < count; ++i) PutByte(out, static_cast<uint8_t>(caps.PadChar));
}

// A capability's bytes, its delays sent as the padding rules say.
void PutCap(Output& out, const char* cap) {
    if (cap == nullptr) return;
    for (const char* c = cap; *c != '\0'; ++c) {
        if (c[0] == '$' && c[1] == '<' && c[2] >= '0' && c[2] <= '9') {
            if (const char* end = std::strchr(c + 2, '>'); end != nullptr) {
                PutDelay(out, c + 2, end);
                c = end;
                continue;
            }
        }
        PutByte(out, static_cast<uint8_t>(*c));
    }
}
void PutCap(Output& out, const CapString& cap) { PutCap(out, cap.data()); }

// The bytes send(out) would put out, counted and not sent; counts may nest.
template <typename Send>
std::size_t CountBytes(const TerminalCaps& caps, Send&& send) {
    Output counter{caps};
    send(counter);
    return counter.Counted;
}

void PutGlyph(Output& out, const Glyph& glyph) {
    for (int i = 0; i < glyph.Length; ++i) PutByte(out, static_cast<uint8_t>(glyph.Bytes[i]));
}

// Bold, blink and reverse can only be switched off all together, by sgr0, which also
// returns the colours to the terminal's default; so an attribute that must go costs a
// reset, and everything else is added on top of what is in force.
void SetPen(Output& out, const TerminalCaps& caps, TerminalView& view, const Rendition& want) {
    if (view.PenKnown && view.Pen == want) return;
    const Rendition& pen = view.Pen;
    bool reset = !view.PenKnown || (pen.Bold && !want.Bold) || (pen.Blink && !want.Blink) ||
                 (pen.Reverse && !want.Reverse) || (pen.Foreground >= 0 && want.Foreground < 0) ||
                 (pen.Background >= 0 && want.Background < 0);
    if (reset) {
        if (view.InAlternate) {
            PutCap(out, caps.ExitAlternate);
            view.InAlternate = false;
        }
        PutCap(out, caps.ExitAttributes);
        view.Pen = Rendition{};
    }
    if (want.Bold && !view.Pen.Bold) PutCap(out, caps.Bold);
    if (want.Blink && !view.Pen.Blink) PutCap(out, caps.Blink);
    if (want.Reverse && !view.Pen.Reverse) PutCap(out, caps.Reverse);
    if (want.Foreground >= 0 && want.Foreground != view.Pen.Foreground)
        PutCap(out, caps.Foreground[want.Foreground]);
    if (want.Background >= 0 && want.Background != view.Pen.Background)
        PutCap(out, caps.Background[want.Background]);
    view.Pen = want;
    view.PenKnown = true;
}

// A terminal with automatic margins but without the newline glitch scrolls as soon as
// its bottom-right cell is written, so that one cell is never drawn there.
bool CellScrolls(const TerminalCaps& caps, const TerminalView& view, int column, int row) {
    return caps.AutoMargins && !caps.NewlineGlitch && column == view.Columns &&
           row == view.Rows;
}

void PutCell(Output& out, const TerminalCaps& caps, TerminalView& view, const Cell& cell, int column) {
    SetPen(out, caps, view, RenditionOf(caps, cell.Attribute));
    const Glyph& glyph = caps.Glyphs[cell.Char];
    if (glyph.Alternate != view.InAlternate) {
        PutCap(out, glyph.Alternate ? caps.EnterAlternate : caps.ExitAlternate);
        view.InAlternate = glyph.Alternate;
    }
    PutGlyph(out, glyph);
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
        CountBytes(caps, [&](Output& counter) { SetPen(counter, caps, view, RenditionOf(caps, cell.Attribute)); });
    RestorePen(view, saved);
    return count;
}

// Gaps longer than this are never worth re-sending instead of a cursor address.
constexpr int MaxBridge = 12;

// Moves the cursor to (column, row). Going right along the row, re-sending the unchanged
// cells in between is chosen when it costs fewer bytes than a cursor address, counting
// the pen changes on the way and the one the next cell needs.
void MoveTo(Output& out, const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid, int column,
            int row) {
    if (view.CursorRow == row && view.CursorColumn == column) return;
    const char* address = CapWithParameters(caps.CursorAddress.data(), row - 1, column - 1);
    if (address == nullptr) return;
    const int from = view.CursorColumn;
    if (view.CursorRow == row && from > 0 && from < column && column - from <= MaxBridge) {
        bool known = true;
        for (int c = from; c < column; ++c) known = known && view.Known[CellIndex(c, row)];
        if (known) {
            const Cell& next = grid[CellIndex(column, row)];
            const std::size_t jumpCost =
                CountBytes(caps, [&](Output& counter) { PutCap(counter, address); }) +
                PenCost(caps, view, next);
            const PenState saved = SavePen(view);
            std::size_t bridgeCost = CountBytes(caps, [&](Output& counter) {
                for (int c = from; c < column; ++c)
                    PutCell(counter, caps, view, grid[CellIndex(c, row)], c);
            });
            bridgeCost += PenCost(caps, view, next);
            RestorePen(view, saved);
            if (bridgeCost <= jumpCost) {
                for (int c = from; c < column; ++c) PutCell(out, caps, view, grid[CellIndex(c, row)], c);
                return;
            }
        }
    }
    PutCap(out, address);
    view.CursorColumn = column;
    view.CursorRow = row;
}

// Sends every cell of grid the terminal is not known to show, row by row.
void SendChanges(Output& out, const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid) {
    const int lastRow = view.Rows < ScreenRows ? view.Rows : ScreenRows;
    const int lastColumn = view.Columns < ScreenColumns ? view.Columns : ScreenColumns;
    for (int row = 1; row <= lastRow; ++row) {
        for (int column = 1; column <= lastColumn; ++column) {
            const std::size_t index = CellIndex(column, row);
            if (view.Known[index] && view.Shown[index] == grid[index]) continue;
            if (CellScrolls(caps, view, column, row)) continue;
            MoveTo(out, caps, view, grid, column, row);
            PutCell(out, caps, view, grid[index], column);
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
        return HasCap(caps.ScrollRegion) &&
               (up ? HasCap(caps.ScrollForward) || HasCap(caps.ScrollForwardBy)
                   : HasCap(caps.ScrollReverse) || HasCap(caps.ScrollReverseBy));
    }
    return (HasCap(caps.DeleteLine) || HasCap(caps.DeleteLines)) &&
           (HasCap(caps.InsertLine) || HasCap(caps.InsertLines));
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
void PutTimes(Output& out, const CapString& once, const CapString& counted, int count) {
    bool useCounted = false;
    if (HasCap(counted)) {
        const char* sequence = CapWithParameters(counted.data(), count);
        if (sequence != nullptr) {
            const std::size_t countedCost = CountBytes(out.Caps, [&](Output& counter) { PutCap(counter, sequence); });
            const std::size_t onceCost = CountBytes(out.Caps, [&](Output& counter) { PutCap(counter, once); });
            useCounted = !HasCap(once) || countedCost < static_cast<std::size_t>(count) * onceCost;
        }
    }
    if (useCounted) {
        PutCap(out, CapWithParameters(counted.data(), count));
        return;
    }
    for (int i = 0; i < count; ++i) PutCap(out, once);
}

void PutRowStart(Output& out, const TerminalCaps& caps, int row) {
    PutCap(out, CapWithParameters(caps.CursorAddress.data(), row - 1, 0));
}

void PutRegion(Output& out, const TerminalCaps& caps, int top, int bottom) {
    PutCap(out, CapWithParameters(caps.ScrollRegion.data(), top - 1, bottom - 1));
}

// Moves the band on the terminal. The cursor ends up unknown: a scroll region homes it
// on most terminals, but not on all.
void SendScroll(Output& out, const TerminalCaps& caps, TerminalView& view, const Scroll& scroll,
                ScrollMethod method) {
    // Columns past the grid's are never drawn; lines coming in there must stay blank in
    // the terminal's own colours, which a terminal that erases in the current colours
    // only gives under the default pen.
    if (view.Columns > ScreenColumns) SetPen(out, caps, view, Rendition{});
    const bool up = scroll.Shift > 0;
    const int count = up ? scroll.Shift : -scroll.Shift;
    if (method == ScrollMethod::Region) {
        PutRegion(out, caps, scroll.Top, scroll.Bottom);
        PutRowStart(out, caps, up ? scroll.Bottom : scroll.Top);
        if (up)
            PutTimes(out, caps.ScrollForward, caps.ScrollForwardBy, count);
        else
            PutTimes(out, caps.ScrollReverse, caps.ScrollReverseBy, count);
        PutRegion(out, caps, 1, view.Rows);
    } else {
        // What the deletion pulls up from below the band the insertion pushes back down.
        PutRowStart(out, caps, up ? scroll.Top : scroll.Bottom - count + 1);
        PutTimes(out, caps.DeleteLine, caps.DeleteLines, count);
        PutRowStart(out, caps, up ? scroll.Bottom - count + 1 : scroll.Top);
        PutTimes(out, caps.InsertLine, caps.InsertLines, count);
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
// Bands lie within the rows the terminal shows.
bool BestScroll(const TerminalCaps& caps, const TerminalView& view, const ScreenGrid& grid,
                Scroll& best) {
    const int rows = view.Rows < ScreenRows ? view.Rows : ScreenRows;
    // A row the terminal is known to show none of can't be kept by any move.
    std::array<bool, ScreenRows + 1> anyKnown{};
    bool known = false;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= ScreenColumns && !anyKnown[row]; ++column)
            anyKnown[row] = view.Known[CellIndex(column, row)];
        known = known || anyKnown[row];
    }
    if (!known) return false;  // after a clear: nothing to move
    // changes[r][f]: cells of row r still to send if the terminal showed row f's there.
    std::array<std::array<int, ScreenRows + 1>, ScreenRows + 1> changes{};
    for (int row = 1; row <= rows; ++row)
        for (int from = 1; from <= rows; ++from)
            changes[row][from] = anyKnown[from] ? RowChanges(view, grid, row, from) : ScreenColumns;
    // Sums over rows, from index 1: plainSum[r] the changes on rows 1..r as they are.
    std::array<int, ScreenRows + 1> plainSum{};
    for (int row = 1; row <= rows; ++row) plainSum[row] = plainSum[row - 1] + changes[row][row];
    // Whatever moves, at least one row comes in and is sent whole.
    if (plainSum[rows] <= ScreenColumns) return false;

    int bestSaving = 0;
    for (int shift = 1 - rows; shift < rows; ++shift) {
        if (shift == 0 || !CanScroll(caps, shift > 0)) continue;
        const int count = shift > 0 ? shift : -shift;
        // keptSum[r]: changes saved on rows 1..r if each showed what is now shift rows away.
        std::array<int, ScreenRows + 1> keptSum{};
        for (int row = 1; row <= rows; ++row) {
            const int from = row + shift;
            int saved = 0;
            if (from >= 1 && from <= rows) saved = changes[row][row] - changes[row][from];
            keptSum[row] = keptSum[row - 1] + saved;
        }
        for (int top = 1; top <= rows; ++top) {
            for (int bottom = top + count; bottom <= rows; ++bottom) {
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
// come to fewer bytes than the cells as they are. The band lies within the rows the
// terminal shows; a terminal narrower than the grid would move only part of each row.
void ScrollIfCheaper(Output& out, const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid) {
    if (view.Rows < 2 || view.Columns < ScreenColumns) return;
    Scroll scroll;
    if (!BestScroll(caps, view, grid, scroll)) return;

    TerminalView trial = view;
    const std::size_t plainCost = CountBytes(caps, [&](Output& counter) { SendChanges(counter, caps, trial, grid); });
    bool found = false;
    ScrollMethod method = ScrollMethod::Region;
    std::size_t moveCost = 0;
    for (ScrollMethod candidate : ScrollMethods) {
        if (!CanScroll(caps, candidate, scroll.Shift > 0)) continue;
        trial = view;
        const std::size_t cost = CountBytes(caps, [&](Output& counter) { SendScroll(counter, caps, trial, scroll, candidate); });
        if (!found || cost < moveCost) {
            found = true;
            method = candidate;
            moveCost = cost;
        }
    }
    if (!found) return;
    trial = view;
    const std::size_t scrollCost = CountBytes(caps, [&](Output& counter) {
        SendScroll(counter, caps, trial, scroll, method);
        ApplyScroll(trial, scroll);
        SendChanges(counter, caps, trial, grid);
    });
    if (scrollCost >= plainCost) return;
    SendScroll(out, caps, view, scroll, method);
    ApplyScroll(view, scroll);
}

}  // namespace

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
    Output out{caps, &frame};
    if (view.RedrawPending) {
        if (view.EnablePending) PutCap(out, caps.EnableAlternate);
        view.EnablePending = false;
        PutCap(out, caps.ExitAlternate);
        view.InAlternate = false;
        PutCap(out, caps.ExitAttributes);
        view.Pen = Rendition{};
        view.PenKnown = true;
        // The clear leaves the terminal's default colours, which are not the PC's
        // black, so every cell is sent afterwards.
        PutCap(out, caps.ClearScreen);
        view.CursorColumn = view.CursorRow = HasCap(caps.ClearScreen) ? 1 : 0;
        view.Known.fill(false);
        view.RedrawPending = false;
    }
    ScrollIfCheaper(out, caps, view, grid);
    SendChanges(out, caps, view, grid);
    if (view.Rows > 0 && view.Columns > 0) {
        const int column = cursorColumn < view.Columns ? cursorColumn : view.Columns;
        const int row = cursorRow < view.Rows ? cursorRow : view.Rows;
        MoveTo(out, caps, view, grid, column, row);
    }
    if (view.BellPending) {
        if (HasCap(caps.BellString))
            PutCap(out, caps.BellString);
        else
            PutByte(out, 7);
        view.BellPending = false;
    }
}

void RenderLeave(const TerminalCaps& caps, TerminalView& view, FrameBuffer& frame) {
    Output out{caps, &frame};
    if (view.InAlternate) PutCap(out, caps.ExitAlternate);
    view.InAlternate = false;
    PutCap(out, caps.ExitAttributes);
    view.PenKnown = false;
    PutCap(out, caps.CursorVisible);
}
