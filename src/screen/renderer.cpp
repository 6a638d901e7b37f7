// The renderer's frame diff: brings the terminal from what it shows to a new grid, row by
// row, sending only the cells that differ (moving a band of rows first where that sends
// less), by whichever way the cost model (render_cost) finds cheapest. It writes only
// into the frame it is given.
#include "screen/renderer.h"

#include <algorithm>
#include <cstring>

#include "screen/render_cost.h"
#include "screen/render_pen.h"

namespace {

using namespace render;

// A terminal with automatic margins but without the newline glitch scrolls as soon as
// its bottom-right cell is written, so that one cell is never drawn there.
bool CellScrolls(const TerminalCaps& caps, const TerminalView& view, int column, int row) {
    return caps.AutoMargins && !caps.NewlineGlitch && column == view.Columns &&
           row == view.Rows;
}

bool NeedsSending(const TerminalView& view, const ScreenGrid& grid, int column, int row) {
    const std::size_t index = CellIndex(column, row);
    return !view.Known[index] || !(view.Shown[index] == grid[index]);
}

// Gaps longer than this are never worth re-sending instead of a move.
constexpr int MaxBridge = 12;

// Moves the cursor to (column, row). Going right along the row, re-sending the unchanged
// cells in between is chosen when it costs fewer bytes than a move, counting the pen
// changes on the way and the one the next cell needs. printNext: a character is sent
// there next, so a late wrap may take the cursor there.
void JumpTo(Output& out, const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid, int column,
            int row, bool printNext) {
    const Jump jump = BestJump(caps, view, CursorOf(view), column, row, printNext);
    if (jump.Cost == Impossible) return;
    const int from = view.CursorColumn;
    if (jump.Cost > 0 && !view.WrapPending && view.CursorRow == row && from > 0 && from < column &&
        column - from <= MaxBridge) {
        bool known = true;
        for (int c = from; c < column; ++c) known = known && view.Known[CellIndex(c, row)];
        if (known) {
            const Cell& next = grid[CellIndex(column, row)];
            const std::size_t jumpCost = jump.Cost + PenCost(caps, view, next);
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
    PutCap(out, jump.Bytes.data());
    view.CursorColumn = column;
    view.CursorRow = row;
    view.WrapPending = false;
}

// Most cells are sent where the cursor already is: that is settled here, before any of
// the search for a move is set up.
inline void MoveTo(Output& out, const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
                   int column, int row, bool printNext) {
    if (!view.WrapPending && view.CursorRow == row && view.CursorColumn == column) return;
    JumpTo(out, caps, view, grid, column, row, printNext);
}

// ---- Sending a row's changes ----

void MarkSent(TerminalView& view, const ScreenGrid& grid, int row, int first, int last) {
    for (int column = first; column <= last; ++column) {
        const std::size_t index = CellIndex(column, row);
        view.Shown[index] = grid[index];
        view.Known[index] = true;
    }
}

// Sends the cell at (column, row), which needs sending, and maybe more of the cells like
// it after it: each run of one cell goes as the cells themselves, repeated by rep, or
// erased by ech or el where it is blank, whichever sends the fewest bytes. Returns the
// column to go on from.
int SendFrom(Output& out, const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
             int column, int row, int lastColumn) {
    const Cell& cell = grid[CellIndex(column, row)];
    const Rendition rendition = RenditionFor(caps, cell.Attribute);
    const Glyph& glyph = caps.Glyphs[cell.Char];
    const bool erasable = Erasable(caps, cell, rendition);
    // A cell that can be neither erased nor repeated goes as itself, however many like it
    // follow: the run is not looked for, which would make a row of them cost its square.
    if (!erasable && !(Repeatable(glyph) && HasCap(caps.Repeat))) {
        MoveTo(out, caps, view, grid, column, row, true);
        PutCell(out, caps, view, cell, column);
        MarkSent(view, grid, row, column, column);
        return column + 1;
    }
    // runEnd: the last cell like this one, without a different cell between, still to send.
    int runEnd = column, sameEnd = column, toSend = 1;
    // The one column of this row whose cell is never drawn (see CellScrolls), or none.
    const int scrollsAt = CellScrolls(caps, view, view.Columns, row) ? view.Columns : 0;
    const std::size_t rowStart = CellIndex(1, row);
    for (int c = column + 1; c <= lastColumn && grid[rowStart + c - 1] == cell; ++c) {
        sameEnd = c;
        const std::size_t index = rowStart + c - 1;
        if (!view.Known[index] || !(view.Shown[index] == cell)) {
            ++toSend;
            if (c != scrollsAt) runEnd = c;
        }
    }
    const int count = runEnd - column + 1;
    // The rest of the row blank can go in one erase to its end, where nothing past the
    // grid's columns would be painted in colours the terminal does not show there.
    const bool toRowEnd = erasable && sameEnd == lastColumn && HasCap(caps.EraseLine) &&
                          (view.Columns <= ScreenColumns || rendition == Rendition{});
    // Most cells stand alone and can only be sent as themselves.
    if (count == 1 && !toRowEnd) {
        MoveTo(out, caps, view, grid, column, row, true);
        PutCell(out, caps, view, cell, column);
        MarkSent(view, grid, row, column, column);
        return column + 1;
    }
    const std::size_t penCost = PenCost(caps, view, rendition);
    const std::size_t charsetCost =
        glyph.Alternate == view.InAlternate ? 0
                                            : CapCost(caps, glyph.Alternate ? caps.EnterAlternate : caps.ExitAlternate);
    const std::size_t printCost = penCost + charsetCost + static_cast<std::size_t>(count) * glyph.Length;

    if (toRowEnd && penCost + CapCost(caps, caps.EraseLine) < penCost + static_cast<std::size_t>(toSend)) {
        MoveTo(out, caps, view, grid, column, row, false);
        SetPen(out, caps, view, rendition);
        PutCap(out, caps.EraseLine);
        MarkSent(view, grid, row, column, lastColumn);
        return lastColumn + 1;
    }
    // Worked out only past the erase to the row's end, which is taken before a repeat is weighed.
    const char* tail = count > 1 && Repeatable(glyph) ? RepeatTail(caps, count) : nullptr;
    const std::size_t repeatCost =
        tail == nullptr ? Impossible : penCost + charsetCost + glyph.Length + CapCost(caps, tail);
    if (erasable) {
        if (count > 1 && HasCap(caps.EraseChars)) {
            // The cursor stays; going on past the run costs a move, unless nothing follows,
            // so the move is only worked out where the erase could still win. An erase too
            // long to keep lies in terminfo's one buffer, which any expansion overwrites
            // (the move here, the move to the run below): it is counted as soon as it is
            // expanded, and expanded again where it is sent.
            std::size_t eraseCost =
                penCost + CapCost(caps, ExpandCount(caps.Expansions.EraseChars, caps.EraseChars, count, count));
            if (eraseCost < printCost && eraseCost < repeatCost && runEnd < lastColumn)
                eraseCost += BestJump(caps, view, CursorAt{column, row}, runEnd + 1, row, false).Cost;
            if (eraseCost < printCost && eraseCost < repeatCost) {
                MoveTo(out, caps, view, grid, column, row, false);
                SetPen(out, caps, view, rendition);
                PutCap(out, ExpandCount(caps.Expansions.EraseChars, caps.EraseChars, count, count));
                MarkSent(view, grid, row, column, runEnd);
                return runEnd + 1;
            }
        }
    }
    if (tail != nullptr && repeatCost < printCost) {
        MoveTo(out, caps, view, grid, column, row, true);
        PutCell(out, caps, view, cell, column);
        PutCap(out, tail);
        AdvanceCursor(caps, view, runEnd);
        // Some emulators leave the cursor waiting to wrap after a repeat that ends one
        // column short of the margin; nothing is taken for granted there.
        if (runEnd == view.Columns - 1) view.CursorColumn = 0;
        MarkSent(view, grid, row, column, runEnd);
        return runEnd + 1;
    }
    MoveTo(out, caps, view, grid, column, row, true);
    PutCell(out, caps, view, cell, column);
    MarkSent(view, grid, row, column, column);
    return column + 1;
}

// Sends every cell of grid the terminal is not known to show, row by row.
void SendChanges(Output& out, const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid) {
    const int lastRow = view.Rows < ScreenRows ? view.Rows : ScreenRows;
    const int lastColumn = view.Columns < ScreenColumns ? view.Columns : ScreenColumns;
    for (int row = 1; row <= lastRow; ++row) {
        if (RowUnchanged(view, grid, row)) continue;
        int column = 1;
        while (column <= lastColumn) {
            if (!NeedsSending(view, grid, column, row) || CellScrolls(caps, view, column, row)) {
                ++column;
                continue;
            }
            column = SendFrom(out, caps, view, grid, column, row, lastColumn);
        }
    }
}

// ---- Moving a band of rows ----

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

// After a clear under the pen in force: the blanks it left as the grid wants them.
void MarkCleared(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid) {
    const Rendition erased = caps.BackColourErase ? Rendition{view.Pen.Foreground, view.Pen.Background}
                                                  : Rendition{};
    const int lastRow = view.Rows < ScreenRows ? view.Rows : ScreenRows;
    const int lastColumn = view.Columns < ScreenColumns ? view.Columns : ScreenColumns;
    for (int row = 1; row <= lastRow; ++row) {
        for (int column = 1; column <= lastColumn; ++column) {
            const std::size_t index = CellIndex(column, row);
            const Cell& cell = grid[index];
            if (cell.Char == ' ' && RenditionFor(caps, cell.Attribute) == erased) {
                view.Shown[index] = cell;
                view.Known[index] = true;
            }
        }
    }
}
}  // namespace

void RenderFrame(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
                 int cursorColumn, int cursorRow, FrameBuffer& frame) {
    Output out{caps, &frame};
    // The capabilities may differ from the last frame's.
    StartFrameRenditions();
    StartFrameCosts();
    const bool cleared = view.RedrawPending;
    if (view.RedrawPending) {
        if (view.EnablePending) PutCap(out, caps.EnableAlternate);
        view.EnablePending = false;
        PutCap(out, caps.ExitAlternate);
        view.InAlternate = false;
        PutCap(out, caps.ExitAttributes);
        view.Pen = Rendition{};
        view.PenKnown = true;
        // A program run from the shell may have left a scroll region (and origin mode,
        // which counts rows from its top): every line feed and row end at its bottom would
        // scroll it. The whole screen as the region puts both right. It may also have
        // left the margins without wrapping, or insert mode on.
        if (HasCap(caps.ScrollRegion) && view.Rows > 0) PutRegion(out, caps, 1, view.Rows);
        if (caps.AutoMargins) PutCap(out, caps.EnterAutoMargins);
        PutCap(out, caps.ExitInsert);
        // A clear leaves blanks in the colours an erase gives: under the colours most
        // of the grid's blanks have, where the terminal erases in the current background
        // and is no larger than the grid (nothing beyond it is painted), else the
        // terminal's own. The blanks it leaves as the grid wants them are not sent.
        if (caps.BackColourErase && view.Columns <= ScreenColumns && view.Rows <= ScreenRows)
            SetPen(out, caps, view, CommonBlank(caps, grid));
        PutCap(out, caps.ClearScreen);
        view.CursorColumn = view.CursorRow = HasCap(caps.ClearScreen) ? 1 : 0;
        view.WrapPending = false;
        view.Known.fill(false);
        if (HasCap(caps.ClearScreen)) MarkCleared(caps, view, grid);
        view.RedrawPending = false;
    }
    // Right after a clear the terminal shows nothing worth moving.
    if (!cleared) ScrollIfCheaper(out, caps, view, grid);
    SendChanges(out, caps, view, grid);
    if (view.Rows > 0 && view.Columns > 0) {
        const int column = cursorColumn < view.Columns ? cursorColumn : view.Columns;
        const int row = cursorRow < view.Rows ? cursorRow : view.Rows;
        MoveTo(out, caps, view, grid, column, row, false);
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
