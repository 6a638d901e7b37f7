// The renderer: brings the terminal from what it shows to a new grid with the fewest
// bytes it finds, choosing between ways of sending by counting their bytes. It writes
// only into the frame it is given.
#include "screen/renderer.h"

#include <algorithm>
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

// A row the terminal is known to show as the grid has it, found without a loop per cell.
bool RowUnchanged(const TerminalView& view, const ScreenGrid& grid, int row) {
    const std::size_t first = CellIndex(1, row);
    static_assert(sizeof(Cell) == 2 && sizeof(bool) == 1);
    return std::memchr(&view.Known[first], 0, ScreenColumns) == nullptr &&
           std::memcmp(&view.Shown[first], &grid[first], ScreenColumns * sizeof(Cell)) == 0;
}

bool NeedsSending(const TerminalView& view, const ScreenGrid& grid, int column, int row) {
    const std::size_t index = CellIndex(column, row);
    return !view.Known[index] || !(view.Shown[index] == grid[index]);
}

// ---- Expanded capabilities ----

constexpr std::size_t Impossible = std::size_t{1} << 30;

// cap with its values, through the cache slot kept for them; nullptr when it can't be
// expanded. A string too long for the slot comes from terminfo's buffer each time.
const char* Expand(Expansion& slot, const CapString& cap, int first, int second = 0) {
    if (!HasCap(cap)) return nullptr;
    if (slot.State == Expansion::Kept) return slot.Bytes.data();
    const char* expanded = CapWithParameters(cap.data(), first, second);
    if (expanded == nullptr || slot.State == Expansion::TooLong) return expanded;
    const std::size_t length = std::strlen(expanded);
    if (length >= slot.Bytes.size()) {
        slot.State = Expansion::TooLong;
        return expanded;
    }
    std::memcpy(slot.Bytes.data(), expanded, length + 1);
    slot.Length = static_cast<uint8_t>(length);
    slot.HasDelay = std::strstr(expanded, "$<") != nullptr;
    slot.State = Expansion::Kept;
    return slot.Bytes.data();
}

// A capability counted by a number of columns or cells, 1 to the grid's width.
const char* ExpandCount(std::array<Expansion, ScreenColumns + 1>& slots, const CapString& cap,
                        int count, int parameter) {
    if (count < 1 || count > ScreenColumns) return CapWithParameters(cap.data(), parameter);
    return Expand(slots[count], cap, parameter);
}

const char* CursorAddressOf(const TerminalCaps& caps, int column, int row) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows)
        return CapWithParameters(caps.CursorAddress.data(), row - 1, column - 1);
    const std::size_t cell = CellIndex(column, row);
    const std::size_t slot = cell % CursorAddressSlots;
    ExpansionCache& cache = caps.Expansions;
    if (cache.CursorAddressCell[slot] != cell + 1) {
        cache.CursorAddress[slot] = Expansion{};
        cache.CursorAddressCell[slot] = static_cast<uint16_t>(cell + 1);
    }
    return Expand(cache.CursorAddress[slot], caps.CursorAddress, row - 1, column - 1);
}

// What repeats the glyph just printed count - 1 more times, so that it stands count times:
// rep's expansion for a run of count without the character in front; nullptr where rep
// is not of that form.
const char* RepeatTail(const TerminalCaps& caps, int count) {
    if (!HasCap(caps.Repeat) || count < 2 || count > ScreenColumns) return nullptr;
    Expansion& slot = caps.Expansions.RepeatTail[count];
    if (slot.State == Expansion::NotYet) {
        slot.State = Expansion::TooLong;  // unusable until shown otherwise
        std::array<char, 2 * MaxCapLength> withA{};
        const char* a = CapWithParameters(caps.Repeat.data(), 'A', count);
        if (a == nullptr || std::strlen(a) >= withA.size()) return nullptr;
        std::strcpy(withA.data(), a);
        const char* b = CapWithParameters(caps.Repeat.data(), 'B', count);
        // The same tail whatever the character, and the character nowhere in it.
        if (b == nullptr || withA[0] != 'A' || b[0] != 'B' || std::strcmp(withA.data() + 1, b + 1) != 0 ||
            std::strchr(withA.data() + 1, 'A') != nullptr || std::strchr(b + 1, 'B') != nullptr)
            return nullptr;
        const std::size_t length = std::strlen(b + 1);
        if (length == 0 || length >= slot.Bytes.size()) return nullptr;
        std::memcpy(slot.Bytes.data(), b + 1, length + 1);
        slot.Length = static_cast<uint8_t>(length);
        slot.HasDelay = std::strstr(b + 1, "$<") != nullptr;
        slot.State = Expansion::Kept;
    }
    return slot.State == Expansion::Kept ? slot.Bytes.data() : nullptr;
}

// Terminals that repeat an ASCII character often repeat a multi-byte one wrongly or not
// at all (a multiplexer run under its outer terminal's name, for one), and the
// alternate set's letters may be repeated as letters; so only a plain ASCII glyph is.
bool Repeatable(const Glyph& glyph) { return glyph.Length == 1 && !glyph.Alternate; }

std::size_t CapCost(const TerminalCaps& caps, const char* cap) {
    if (cap == nullptr) return Impossible;
    std::size_t length = 0;
    for (const char* c = cap; *c != '\0'; ++c, ++length) {
        // A delay's bytes depend on the line: counted as they would be sent.
        if (c[0] == '$' && c[1] == '<') return CountBytes(caps, [&](Output& counter) { PutCap(counter, cap); });
    }
    return length;
}

std::size_t CapCost(const TerminalCaps& caps, const CapString& cap) {
    return HasCap(cap) ? CapCost(caps, cap.data()) : Impossible;
}

// ---- Cells ----

// Where the cursor goes after a character in column: on, or waiting at the margin where
// the terminal wraps late; unknown after the last column of any other terminal.
void AdvanceCursor(const TerminalCaps& caps, TerminalView& view, int column) {
    view.WrapPending = false;
    if (column < view.Columns) {
        view.CursorColumn = column + 1;
    } else if (caps.AutoMargins && caps.NewlineGlitch) {
        view.CursorColumn = column;
        view.WrapPending = true;
    } else {
        view.CursorColumn = 0;
    }
}

// The rendition of an attribute, worked out once per attribute and frame.
struct Renditions {
    std::array<Rendition, 256> Of;
    std::array<bool, 256> Known{};
};
Renditions FrameRenditions;

// The bytes of each counted move for its smallest count, which no count undercuts; worked
// out once per frame (0: not yet), as the line's speed may change the delays' padding.
struct MoveFloors {
    std::size_t CursorAddress = 0, ColumnAddress = 0, RowAddress = 0, CursorRightBy = 0;
};
MoveFloors Floors;

const Rendition& RenditionFor(const TerminalCaps& caps, uint8_t attribute) {
    if (!FrameRenditions.Known[attribute]) {
        FrameRenditions.Of[attribute] = RenditionOf(caps, attribute);
        FrameRenditions.Known[attribute] = true;
    }
    return FrameRenditions.Of[attribute];
}

// A blank shows only its background: a pen with that background, neither of them in
// reverse video (which shows the foreground) and both blinking or not, prints it as well
// as its own rendition does.
bool PrintsBlankAs(const Rendition& pen, const Rendition& wanted) {
    return pen.Background == wanted.Background && !pen.Reverse && !wanted.Reverse &&
           pen.Blink == wanted.Blink;
}

void PutCell(Output& out, const TerminalCaps& caps, TerminalView& view, const Cell& cell, int column) {
    const Rendition& wanted = RenditionFor(caps, cell.Attribute);
    if (!(cell.Char == ' ' && view.PenKnown && PrintsBlankAs(view.Pen, wanted))) SetPen(out, caps, view, wanted);
    const Glyph& glyph = caps.Glyphs[cell.Char];
    if (glyph.Alternate != view.InAlternate) {
        PutCap(out, glyph.Alternate ? caps.EnterAlternate : caps.ExitAlternate);
        view.InAlternate = glyph.Alternate;
    }
    PutGlyph(out, glyph);
    AdvanceCursor(caps, view, column);
}

// The rendition, character set and cursor a frame carries from cell to cell.
struct PenState {
    bool PenKnown;
    Rendition Pen;
    bool InAlternate;
    int CursorColumn;
    bool WrapPending;
};

PenState SavePen(const TerminalView& view) {
    return {view.PenKnown, view.Pen, view.InAlternate, view.CursorColumn, view.WrapPending};
}

void RestorePen(TerminalView& view, const PenState& state) {
    view.PenKnown = state.PenKnown;
    view.Pen = state.Pen;
    view.InAlternate = state.InAlternate;
    view.CursorColumn = state.CursorColumn;
    view.WrapPending = state.WrapPending;
}

// Bytes that getting from the view's pen to the rendition would send.
std::size_t PenCost(const TerminalCaps& caps, TerminalView& view, const Rendition& rendition) {
    if (view.PenKnown && view.Pen == rendition) return 0;
    const PenState saved = SavePen(view);
    const std::size_t count =
        CountBytes(caps, [&](Output& counter) { SetPen(counter, caps, view, rendition); });
    RestorePen(view, saved);
    return count;
}

std::size_t PenCost(const TerminalCaps& caps, TerminalView& view, const Cell& cell) {
    return PenCost(caps, view, RenditionFor(caps, cell.Attribute));
}

// An erase leaves blanks in the pen's colours where the terminal erases in the current
// background (bce), else in its default colours; so a blank is erased into place under
// its own rendition, which may set no attribute, and without bce must be the default.
// (An emulator that always erases in the current colours then agrees too.)
bool Erasable(const TerminalCaps& caps, const Cell& cell, const Rendition& rendition) {
    return cell.Char == ' ' && !rendition.Bold && !rendition.Blink && !rendition.Reverse &&
           (caps.BackColourErase || rendition == Rendition{});
}

// ---- Moving the cursor ----

// The cheapest way found to move the cursor, as the bytes to send.
struct Jump {
    std::array<char, 3 * MaxCapLength + 1> Bytes{};
    std::size_t Cost = Impossible;
};

// A move of up to three sequences, kept in best when it sends fewer bytes; a part
// missing (nullptr) makes the move impossible.
void Consider(const TerminalCaps& caps, Jump& best, const char* first, const char* second = "",
              const char* third = "") {
    if (first == nullptr || second == nullptr || third == nullptr) return;
    const std::size_t cost = CapCost(caps, first) + CapCost(caps, second) + CapCost(caps, third);
    if (cost >= best.Cost) return;
    std::size_t length = 0;
    for (const char* part : {first, second, third}) {
        const std::size_t partLength = std::strlen(part);
        if (length + partLength >= best.Bytes.size()) return;
        std::memcpy(best.Bytes.data() + length, part, partLength);
        length += partLength;
    }
    best.Bytes[length] = '\0';
    best.Cost = cost;
}

// The cheapest move from the cursor to (column, row) by capabilities alone: a cursor
// address, a column address, a move right, a carriage return with or without a line
// feed, or nothing where the next character wraps there by itself (printNext).
struct CursorAt {
    int Column = 0, Row = 0;  // 0: unknown
    bool WrapPending = false;
};

CursorAt CursorOf(const TerminalView& view) { return {view.CursorColumn, view.CursorRow, view.WrapPending}; }

Jump BestJump(const TerminalCaps& caps, const TerminalView& view, const CursorAt& from, int column, int row,
              bool printNext) {
    Jump best;
    const int fromColumn = from.Column, fromRow = from.Row;
    const bool known = fromColumn >= 1 && fromRow >= 1;
    if (known && from.WrapPending && printNext && row == fromRow + 1 && column == 1 &&
        fromRow < view.Rows) {
        best.Cost = 0;
        return best;
    }
    // A counted move is never shorter than its expansion for the smallest count, so it
    // need not be expanded when a move found is no longer than that.
    ExpansionCache& cache = caps.Expansions;
    const auto worthExpanding = [&](std::size_t& floor, std::array<Expansion, ScreenColumns + 1>& slots,
                                    const CapString& cap, int parameterForOne) {
        if (!HasCap(cap)) return false;
        if (floor == 0) floor = CapCost(caps, ExpandCount(slots, cap, 1, parameterForOne));
        return best.Cost > floor;
    };
    if (known && fromRow == row) {
        if (column == 1 && HasCap(caps.CarriageReturn)) Consider(caps, best, caps.CarriageReturn.data());
        if (!from.WrapPending && column > fromColumn) {
            const int distance = column - fromColumn;
            if (distance == 1 && HasCap(caps.CursorRight)) Consider(caps, best, caps.CursorRight.data());
            if (worthExpanding(Floors.CursorRightBy, cache.CursorRightBy, caps.CursorRightBy, 1))
                Consider(caps, best, ExpandCount(cache.CursorRightBy, caps.CursorRightBy, distance, distance));
        }
        if (worthExpanding(Floors.ColumnAddress, cache.ColumnAddress, caps.ColumnAddress, 0))
            Consider(caps, best, ExpandCount(cache.ColumnAddress, caps.ColumnAddress, column, column - 1));
    } else if (known) {
        if (row == fromRow + 1 && row <= view.Rows && HasCap(caps.CarriageReturn) && HasCap(caps.CursorDown)) {
            // A line feed here never scrolls: the row below is on the screen, and the
            // scroll region is always the whole screen between frames. After a carriage
            // return it leaves the first column whether or not the line adds one.
            const char* cr = caps.CarriageReturn.data();
            const char* lf = caps.CursorDown.data();
            if (column == 1) {
                Consider(caps, best, cr, lf);
            } else {
                if (column == 2 && HasCap(caps.CursorRight)) Consider(caps, best, cr, lf, caps.CursorRight.data());
                if (worthExpanding(Floors.CursorRightBy, cache.CursorRightBy, caps.CursorRightBy, 1))
                    Consider(caps, best, cr, lf,
                             ExpandCount(cache.CursorRightBy, caps.CursorRightBy, column - 1, column - 1));
                if (worthExpanding(Floors.ColumnAddress, cache.ColumnAddress, caps.ColumnAddress, 0))
                    Consider(caps, best, cr, lf, ExpandCount(cache.ColumnAddress, caps.ColumnAddress, column, column - 1));
            }
        }
        // A row address keeps the column: alone where it is the one wanted, after a
        // carriage return for the first.
        if (worthExpanding(Floors.RowAddress, cache.RowAddress, caps.RowAddress, 0)) {
            const char* rowAddress = ExpandCount(cache.RowAddress, caps.RowAddress, row, row - 1);
            if (column == fromColumn && !from.WrapPending) Consider(caps, best, rowAddress);
            if (column == 1 && HasCap(caps.CarriageReturn)) Consider(caps, best, caps.CarriageReturn.data(), rowAddress);
        }
    }
    // A cursor address is never shorter than the one for the first cell, so it need not
    // be expanded when a short move is no longer than that.
    if (Floors.CursorAddress == 0) Floors.CursorAddress = CapCost(caps, CursorAddressOf(caps, 1, 1));
    if (best.Cost > Floors.CursorAddress) Consider(caps, best, CursorAddressOf(caps, column, row));
    return best;
}

// Gaps longer than this are never worth re-sending instead of a move.
constexpr int MaxBridge = 12;

// Moves the cursor to (column, row). Going right along the row, re-sending the unchanged
// cells in between is chosen when it costs fewer bytes than a move, counting the pen
// changes on the way and the one the next cell needs. printNext: a character is sent
// there next, so a late wrap may take the cursor there.
void MoveTo(Output& out, const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid, int column,
            int row, bool printNext) {
    if (!view.WrapPending && view.CursorRow == row && view.CursorColumn == column) return;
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
    // runEnd: the last cell like this one, without a different cell between, still to send.
    int runEnd = column, sameEnd = column, toSend = 1;
    for (int c = column + 1; c <= lastColumn && grid[CellIndex(c, row)] == cell; ++c) {
        sameEnd = c;
        if (NeedsSending(view, grid, c, row)) {
            ++toSend;
            if (!CellScrolls(caps, view, c, row)) runEnd = c;
        }
    }
    const int count = runEnd - column + 1;
    const Rendition rendition = RenditionFor(caps, cell.Attribute);
    const Glyph& glyph = caps.Glyphs[cell.Char];
    const bool erasable = Erasable(caps, cell, rendition);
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

    const char* tail = count > 1 && Repeatable(glyph) ? RepeatTail(caps, count) : nullptr;
    const std::size_t repeatCost =
        tail == nullptr ? Impossible : penCost + charsetCost + glyph.Length + CapCost(caps, tail);
    if (erasable) {
        if (toRowEnd && penCost + CapCost(caps, caps.EraseLine) < penCost + static_cast<std::size_t>(toSend)) {
            MoveTo(out, caps, view, grid, column, row, false);
            SetPen(out, caps, view, rendition);
            PutCap(out, caps.EraseLine);
            MarkSent(view, grid, row, column, lastColumn);
            return lastColumn + 1;
        }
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
    view.WrapPending = false;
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

// Rows are compared in pieces, each folded into one number, to find rows that moved
// (whole or in most of their cells) without comparing every row with every other.
constexpr int PieceCells = 10;
constexpr int RowPieces = ScreenColumns / PieceCells;
using RowPrints = std::array<std::array<uint64_t, RowPieces>, ScreenRows + 1>;

uint64_t PieceHash(const Cell* cells) {
    uint64_t hash = 14695981039346656037u;
    for (int i = 0; i < PieceCells; ++i) {
        hash = (hash ^ cells[i].Char) * 1099511628211u;
        hash = (hash ^ cells[i].Attribute) * 1099511628211u;
    }
    return hash;
}

// The band and shift that leave the fewest cells to send, counting the rows that come
// in as sent whole; false when no move leaves fewer than sending the changes as they are.
// Only shifts whose matching pieces could save more than the row that comes in are tried
// exactly, so a frame where nothing moved costs little. Bands lie within the rows the
// terminal shows.
bool BestScroll(const TerminalCaps& caps, const TerminalView& view, const ScreenGrid& grid,
                Scroll& best) {
    const int rows = view.Rows < ScreenRows ? view.Rows : ScreenRows;
    // plainSum[r]: the changes on rows 1..r as they are, from index 1.
    std::array<int, ScreenRows + 1> plain{}, plainSum{};
    for (int row = 1; row <= rows; ++row) {
        plain[row] = RowUnchanged(view, grid, row) ? 0 : RowChanges(view, grid, row, row);
        plainSum[row] = plainSum[row - 1] + plain[row];
    }
    // Whatever moves, at least one row comes in and is sent whole.
    if (plainSum[rows] <= ScreenColumns) return false;
    // Pieces of the changed rows that a move could bring into place: not one cell
    // repeated (blanks, a line), which is cheap to send anyway and matches every other
    // like it, and not already shown there.
    RowPrints wanted{}, shown{};
    std::array<std::array<bool, RowPieces>, ScreenRows + 1> sought{};
    bool anySought = false;
    for (int row = 1; row <= rows; ++row) {
        if (plain[row] == 0) continue;
        for (int piece = 0; piece < RowPieces; ++piece) {
            const std::size_t first = CellIndex(1 + piece * PieceCells, row);
            const bool uniform = std::all_of(&grid[first + 1], &grid[first + PieceCells],
                                             [&](const Cell& c) { return c == grid[first]; });
            bool placed = true;
            for (int i = 0; i < PieceCells && placed; ++i)
                placed = view.Known[first + i] && view.Shown[first + i] == grid[first + i];
            sought[row][piece] = !uniform && !placed;
            if (sought[row][piece]) wanted[row][piece] = PieceHash(&grid[first]);
            anySought = anySought || sought[row][piece];
        }
    }
    if (!anySought) return false;
    // A piece the terminal doesn't wholly know can't be kept: it matches nothing.
    std::array<std::array<bool, RowPieces>, ScreenRows + 1> known{};
    for (int row = 1; row <= rows; ++row) {
        for (int piece = 0; piece < RowPieces; ++piece) {
            const std::size_t first = CellIndex(1 + piece * PieceCells, row);
            known[row][piece] = std::memchr(&view.Known[first], 0, PieceCells) == nullptr;
            if (known[row][piece]) shown[row][piece] = PieceHash(&view.Shown[first]);
        }
    }
    std::array<int, 2 * ScreenRows + 1> gain{};  // cells a shift might save, by shift + ScreenRows
    bool any = false;
    for (int row = 1; row <= rows; ++row) {
        if (plain[row] == 0) continue;
        for (int from = 1; from <= rows; ++from) {
            if (from == row) continue;
            int pieces = 0;
            for (int piece = 0; piece < RowPieces; ++piece)
                pieces += sought[row][piece] && known[from][piece] && shown[from][piece] == wanted[row][piece];
            if (pieces == 0) continue;
            int& g = gain[from - row + ScreenRows];
            g += pieces * PieceCells;
            any = any || g > ScreenColumns;
        }
    }
    if (!any) return false;

    int bestSaving = 0;
    for (int shift = 1 - rows; shift < rows; ++shift) {
        if (gain[shift + ScreenRows] <= ScreenColumns || !CanScroll(caps, shift > 0)) continue;
        const int count = shift > 0 ? shift : -shift;
        // keptSum[r]: changes saved on rows 1..r if each showed what is now shift rows away.
        std::array<int, ScreenRows + 1> keptSum{};
        for (int row = 1; row <= rows; ++row) {
            const int from = row + shift;
            int saved = 0;
            if (from >= 1 && from <= rows)
                saved = plain[row] - RowChanges(view, grid, row, from);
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

// The plain rendition whose blanks a clear saves the most bytes on, the best to clear the
// screen in: a blank run left by the clear is passed over with a move (a few bytes) or,
// at a row's end, not visited at all, where sending it costs a byte a cell.
Rendition CommonBlank(const TerminalCaps& caps, const ScreenGrid& grid) {
    constexpr int MoveBytes = 4;  // about what passing over a run in a row costs
    std::array<int, 256> saved{};
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns;) {
            const Cell& cell = grid[CellIndex(column, row)];
            int end = column;
            while (end < ScreenColumns && grid[CellIndex(end + 1, row)] == cell) ++end;
            if (cell.Char == ' ') {
                const int length = end - column + 1;
                saved[cell.Attribute] += end == ScreenColumns ? length : std::max(0, length - MoveBytes);
            }
            column = end + 1;
        }
    }
    Rendition best{};
    int bestSaved = 0;
    for (int attribute = 0; attribute < 256; ++attribute) {
        if (saved[attribute] <= bestSaved) continue;
        const Rendition& rendition = RenditionFor(caps, static_cast<uint8_t>(attribute));
        const Cell blank{' ', static_cast<uint8_t>(attribute)};
        if (Erasable(caps, blank, rendition)) {
            bestSaved = saved[attribute];
            best = rendition;
        }
    }
    return best;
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

void ResetTerminalView(TerminalView& view, int columnCount, int rowCount) {
    view.Known.fill(false);
    view.Columns = columnCount;
    view.Rows = rowCount;
    view.RedrawPending = true;
    view.EnablePending = true;
    view.PenKnown = false;
    view.InAlternate = false;
    view.CursorColumn = view.CursorRow = 0;
    view.WrapPending = false;
}

void RenderFrame(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
                 int cursorColumn, int cursorRow, FrameBuffer& frame) {
    Output out{caps, &frame};
    // The capabilities may differ from the last frame's.
    FrameRenditions.Known.fill(false);
    Floors = MoveFloors{};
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
