// The renderer's cost model: the bytes of each move, repeat, erase and band move, found
// by expanding the capabilities (through the caches kept for them) and counting, and the
// search for the band of rows whose move saves the most.
#include "screen/render_cost.h"

#include <algorithm>

namespace render {

namespace {

// The bytes of each counted move for its smallest count, which no count undercuts; worked
// out once per frame (0: not yet), as the line's speed may change the delays' padding.
struct MoveFloors {
    std::size_t CursorAddress = 0, ColumnAddress = 0, RowAddress = 0, CursorRightBy = 0;
};
MoveFloors Floors;

// cap with its values, through the cache slot kept for them; nullptr when it can't be
// expanded. A string too long for the slot is expanded again each time.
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

}  // namespace

const char* ExpandCount(std::array<Expansion, ScreenColumns + 1>& slots, const CapString& cap,
                        int count, int parameter) {
    if (count < 1 || count > ScreenColumns) return CapWithParameters(cap.data(), parameter);
    return Expand(slots[count], cap, parameter);
}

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

void StartFrameCosts() { Floors = MoveFloors{}; }

namespace {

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

}  // namespace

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

bool CanScroll(const TerminalCaps& caps, ScrollMethod method, bool up) {
    if (method == ScrollMethod::Region) {
        return HasCap(caps.ScrollRegion) &&
               (up ? HasCap(caps.ScrollForward) || HasCap(caps.ScrollForwardBy)
                   : HasCap(caps.ScrollReverse) || HasCap(caps.ScrollReverseBy));
    }
    return (HasCap(caps.DeleteLine) || HasCap(caps.DeleteLines)) &&
           (HasCap(caps.InsertLine) || HasCap(caps.InsertLines));
}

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

namespace {

// Cells of the grid's row that would still have to be sent if the terminal showed on it
// what it now shows on row from.
int RowChanges(const TerminalView& view, const ScreenGrid& grid, int row, int from) {
    const bool* known = &view.Known[CellIndex(1, from)];
    const Cell* shown = &view.Shown[CellIndex(1, from)];
    const Cell* wanted = &grid[CellIndex(1, row)];
    int changes = 0;
    for (int column = 0; column < ScreenColumns; ++column)
        changes += !known[column] || !(shown[column] == wanted[column]);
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

}  // namespace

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
    int soughtPieces = 0;
    for (int row = 1; row <= rows; ++row) {
        if (plain[row] == 0) continue;
        for (int piece = 0; piece < RowPieces; ++piece) {
            const std::size_t first = CellIndex(1 + piece * PieceCells, row);
            const bool uniform = std::all_of(&grid[first + 1], &grid[first + PieceCells],
                                             [&](const Cell& c) { return c == grid[first]; });
            if (uniform) continue;
            bool placed = true;
            for (int i = 0; i < PieceCells && placed; ++i)
                placed = view.Known[first + i] && view.Shown[first + i] == grid[first + i];
            sought[row][piece] = !uniform && !placed;
            if (sought[row][piece]) wanted[row][piece] = PieceHash(&grid[first]);
            soughtPieces += sought[row][piece];
        }
    }
    // A shift saves at most the cells of the pieces sought; unless they come to more than
    // the row that comes in, no shift is worth trying.
    if (soughtPieces * PieceCells <= ScreenColumns) return false;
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

}  // namespace render
