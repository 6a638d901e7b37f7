// The renderer's cost model: what each way of moving the cursor, repeating a glyph,
// erasing and moving rows sends, in bytes, and the cheapest of them. The expansions it
// reuses live in TerminalCaps::Expansions; the smallest cost of each counted move is kept
// per frame (StartFrameCosts). Shared by the renderer's rooms only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "screen/render_pen.h"

namespace render {

constexpr std::size_t Impossible = std::size_t{1} << 30;

// A capability counted by a number of columns or cells, 1 to the grid's width, expanded
// through the cache slot kept for that count.
const char* ExpandCount(std::array<Expansion, ScreenColumns + 1>& slots, const CapString& cap,
                        int count, int parameter);

// What repeats the glyph just printed count - 1 more times, so that it stands count times:
// rep's expansion for a run of count without the character in front; nullptr where rep
// is not of that form.
const char* RepeatTail(const TerminalCaps& caps, int count);

// Terminals that repeat an ASCII character often repeat a multi-byte one wrongly or not
// at all (a multiplexer run under its outer terminal's name, for one), and the
// alternate set's letters may be repeated as letters; so only a plain ASCII glyph is.
inline bool Repeatable(const Glyph& glyph) { return glyph.Length == 1 && !glyph.Alternate; }

// The bytes a capability sends, its delays' padding included; Impossible when missing.
std::size_t CapCost(const TerminalCaps& caps, const char* cap);
std::size_t CapCost(const TerminalCaps& caps, const CapString& cap);

// Forgets the smallest costs of the counted moves, worked out once per frame, as the
// line's speed may change the delays' padding.
void StartFrameCosts();

// ---- Moving the cursor ----

// The cheapest way found to move the cursor, as the bytes to send.
struct Jump {
    std::array<char, 3 * MaxCapLength + 1> Bytes{};
    std::size_t Cost = Impossible;
};

// Where the cursor is, as far as the view knows.
struct CursorAt {
    int Column = 0, Row = 0;  // 0: unknown
    bool WrapPending = false;
};

inline CursorAt CursorOf(const TerminalView& view) { return {view.CursorColumn, view.CursorRow, view.WrapPending}; }

// The cheapest move from the cursor to (column, row) by capabilities alone: a cursor
// address, a column address, a move right, a carriage return with or without a line
// feed, or nothing where the next character wraps there by itself (printNext).
Jump BestJump(const TerminalCaps& caps, const TerminalView& view, const CursorAt& from, int column, int row,
              bool printNext);

// ---- Moving a band of rows ----

// A row the terminal is known to show as the grid has it, found without a loop per cell.
inline bool RowUnchanged(const TerminalView& view, const ScreenGrid& grid, int row) {
    const std::size_t first = CellIndex(1, row);
    static_assert(sizeof(Cell) == 2 && sizeof(bool) == 1);
    return std::memchr(&view.Known[first], 0, ScreenColumns) == nullptr &&
           std::memcmp(&view.Shown[first], &grid[first], ScreenColumns * sizeof(Cell)) == 0;
}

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

bool CanScroll(const TerminalCaps& caps, ScrollMethod method, bool up);

// Every way of moving rows; each band goes by whichever the terminal has that sends less.
constexpr std::array<ScrollMethod, 2> ScrollMethods = {ScrollMethod::Region, ScrollMethod::Lines};

// Whether any way of moving rows up (or down) is there.
bool CanScroll(const TerminalCaps& caps, bool up);

// An action count times: the one-step sequence repeated or the counted one, whichever
// sends fewer bytes.
void PutTimes(Output& out, const CapString& once, const CapString& counted, int count);

// The band and shift that leave the fewest cells to send, counting the rows that come
// in as sent whole; false when no move leaves fewer than sending the changes as they are.
// Only shifts whose matching pieces could save more than the row that comes in are tried
// exactly, so a frame where nothing moved costs little. Bands lie within the rows the
// terminal shows.
bool BestScroll(const TerminalCaps& caps, const TerminalView& view, const ScreenGrid& grid, Scroll& best);

// The cursor address of a row's first cell, and the scroll region from top to bottom.
void PutRowStart(Output& out, const TerminalCaps& caps, int row);
void PutRegion(Output& out, const TerminalCaps& caps, int top, int bottom);

// Moves the band on the terminal by the method given. The cursor ends up unknown: a
// scroll region homes it on most terminals, but not on all.
void SendScroll(Output& out, const TerminalCaps& caps, TerminalView& view, const Scroll& scroll,
                ScrollMethod method);

}  // namespace render
