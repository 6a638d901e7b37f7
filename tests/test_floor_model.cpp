// The benchmark's floor of bytes per update: small screens whose fewest bytes can be
// counted by hand; random pairs of screens on which it must stay at or under what the
// renderer sends (which, moving no rows on such screens, can't do better); and the
// cheapest way it found, fed to a terminal emulator, must show the new screen.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "floor_model.h"
#include "screen/codepage.h"
#include "screen/renderer.h"
#include "screen_fixture.h"
#include "vterm_screen.h"

namespace {

ScreenGrid Filled(uint8_t character, uint8_t attribute) {
    ScreenGrid grid;
    grid.fill(Cell{character, attribute});
    return grid;
}

void PutRun(ScreenGrid& grid, int column, int row, int count, uint8_t character, uint8_t attribute) {
    for (int i = 0; i < count; ++i) grid[CellIndex(column + i, row)] = Cell{character, attribute};
}

struct HandCase {
    const char* Name;
    const char* Term;
    uint8_t Before;           // the character of every cell shown, light grey on black
    int RunColumn, RunCount;  // a run on row 1 of the new screen, light grey on black
    uint8_t RunCharacter;
    int CursorColumn, CursorRow;  // where the new screen wants the cursor; it was at (1, 1)
    int Floor;
};

// The bytes, with the cheapest sequence that gives them.
const HandCase HandCases[] = {
    {"nothing to do", "xterm-256color", ' ', 1, 0, ' ', 1, 1, 0},
    {"only the cursor moves: \\E[5;10H", "xterm-256color", ' ', 1, 0, ' ', 10, 5, 7},
    {"one glyph and back: b ^H", "xterm-256color", ' ', 1, 1, 'b', 1, 1, 2},
    {"a run by rep: x \\E[39b \\r", "xterm-256color", ' ', 1, 40, 'x', 1, 1, 7},
    {"a run without rep: 40 glyphs \\r", "tmux-256color", ' ', 1, 40, 'x', 1, 1, 41},
    {"a row erased in its colour: \\E[K", "linux", 'x', 1, 80, ' ', 1, 1, 3},
    {"no erase without bce: 80 blanks, \\r after the wrap", "tmux-256color", 'x', 1, 80, ' ', 1, 1, 81},
    {"a run erased mid-row: \\E[20G \\E[10X \\r", "xterm", 'x', 20, 10, ' ', 1, 1, 11},
};

TEST(FloorModel, CountsTheCheapestSequenceOfSmallUpdates) {
    for (const HandCase& c : HandCases) {
        FloorCaps floor;
        ASSERT_TRUE(LoadFloorCaps(c.Term, true, floor)) << c.Term;
        const ScreenGrid before = Filled(c.Before, 0x07);
        ScreenGrid after = before;
        PutRun(after, c.RunColumn, 1, c.RunCount, c.RunCharacter, 0x07);
        EXPECT_EQ(FloorBytes(floor, &before, 1, 1, after, c.CursorColumn, c.CursorRow, ScreenColumns, ScreenRows),
                  c.Floor)
            << c.Name << " on " << c.Term;
    }
}

// ---- Random screens: runs of a few glyphs in a few attributes ----

constexpr uint8_t Characters[] = {' ', ' ', 'x', '.', 0xC4, 0xB3, 0xDB, 0x00};
constexpr uint8_t Attributes[] = {0x07, 0x07, 0x1F, 0x70, 0x4E, 0x0F, 0x9F, 0x17};

uint8_t Pick(std::mt19937& random, const uint8_t (&from)[8]) { return from[random() % 8]; }

// Rows of runs, so that erasing and repeating have something to do; no two rows alike,
// so moving rows never pays and the renderer moves none.
void PaintRuns(std::mt19937& random, ScreenGrid& grid, int firstRow, int lastRow, int firstColumn, int lastColumn) {
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn;) {
            const int count = std::min(1 + static_cast<int>(random() % 12), lastColumn - column + 1);
            PutRun(grid, column, row, count, Pick(random, Characters), Pick(random, Attributes));
            column += count;
        }
}

// A random screen, and the same with a few patches of new runs, as an update changes a
// few parts of a screen.
void RandomPair(std::mt19937& random, ScreenGrid& before, ScreenGrid& after) {
    before = Filled(' ', 0x07);
    PaintRuns(random, before, 1, ScreenRows, 1, ScreenColumns);
    after = before;
    for (int patch = 0; patch < 4; ++patch) {
        const int top = 1 + static_cast<int>(random() % ScreenRows);
        const int left = 1 + static_cast<int>(random() % ScreenColumns);
        PaintRuns(random, after, top, std::min(ScreenRows, top + static_cast<int>(random() % 4)), left,
                  std::min(ScreenColumns, left + static_cast<int>(random() % 30)));
    }
}

std::size_t RenderedBytes(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid, int column,
                          int row) {
    static FrameBuffer frame;
    frame.Length = 0;
    RenderFrame(caps, view, grid, column, row, frame);
    return frame.Length;
}

const char* const Terms[] = {"xterm-256color", "tmux-256color", "screen-256color", "linux", "xterm", "vt100"};

TEST(FloorModel, StaysUnderTheRendererOnRandomScreensOfEveryTerminal) {
    for (const char* term : Terms) {
        FloorCaps floor;
        ASSERT_TRUE(LoadFloorCaps(term, true, floor)) << term;
        for (int rows : {ScreenRows, ScreenRows - 1}) {
            std::mt19937 random(static_cast<unsigned>(rows));
            for (int pair = 0; pair < 6; ++pair) {
                ScreenGrid before, after;
                RandomPair(random, before, after);
                const int column = 1 + static_cast<int>(random() % ScreenColumns);
                const int row = 1 + static_cast<int>(random() % rows);
                TerminalView view;
                ResetTerminalView(view, ScreenColumns, rows);
                const std::size_t first = RenderedBytes(floor.Caps, view, before, 1, 1);
                const std::size_t next = RenderedBytes(floor.Caps, view, after, column, row);
                const std::string where = std::string(term) + ", 80 x " + std::to_string(rows) + ", pair " +
                                          std::to_string(pair);
                const int firstFloor = FloorBytes(floor, nullptr, 1, 1, before, 1, 1, ScreenColumns, rows);
                const int nextFloor = FloorBytes(floor, &before, 1, 1, after, column, row, ScreenColumns, rows);
                EXPECT_GT(firstFloor, 0) << where;
                EXPECT_LE(firstFloor, static_cast<int>(first)) << where;
                EXPECT_GT(nextFloor, 0) << where;
                EXPECT_LE(nextFloor, static_cast<int>(next)) << where;
                EXPECT_EQ(FloorBytes(floor, &after, column, row, after, column, row, ScreenColumns, rows), 0) << where;
            }
        }
    }
}

// ---- The cheapest way, on an emulator ----

// What the emulator shows against what the grid should look like: the glyph, and the
// rendition the terminal gives the attribute; of a blank (not in reverse video) only the
// background shows, so only that counts. Empty when every cell looks right.
std::string LookDifferences(const Emulator& emulator, const TerminalCaps& caps, const ScreenGrid& grid) {
    std::string message;
    int mismatches = 0;
    for (int row = 1; row <= emulator.Rows; ++row)
        for (int column = 1; column <= emulator.Columns; ++column) {
            // The cell that would scroll the screen is never drawn.
            if (caps.AutoMargins && !caps.NewlineGlitch && row == emulator.Rows && column == emulator.Columns) continue;
            const Cell& cell = grid[CellIndex(column, row)];
            const VTermScreenCell shown = emulator.CellAt(column, row);
            const Rendition want = RenditionOf(caps, cell.Attribute);
            const Glyph& glyph = caps.Glyphs[cell.Char];
            const bool blank = glyph.Length == 1 && glyph.Bytes[0] == ' ' && !want.Reverse;
            const char32_t wantChar = Cp437ToUnicode(cell.Char);
            const auto colour = [](const VTermColor& c, bool foreground) {
                if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
                return VTERM_COLOR_IS_INDEXED(&c) ? static_cast<int>(c.indexed.idx) : -2;
            };
            const auto ansi = [](int pc) { return pc < 0 ? -1 : AnsiOfPcColour(pc); };
            std::string wrong;
            if (blank ? shown.chars[0] != 0 && shown.chars[0] != ' ' : shown.chars[0] != wantChar) wrong += " glyph";
            if (colour(shown.bg, false) != ansi(want.Background)) wrong += " background";
            if (!blank) {
                if (colour(shown.fg, true) != ansi(want.Foreground)) wrong += " foreground";
                if (shown.attrs.bold != (want.Bold ? 1u : 0u)) wrong += " bold";
                if (shown.attrs.blink != (want.Blink ? 1u : 0u)) wrong += " blink";
            }
            if (shown.attrs.reverse != (want.Reverse ? 1u : 0u)) wrong += " reverse";
            if (!wrong.empty() && ++mismatches <= 5)
                message += " (" + std::to_string(column) + "," + std::to_string(row) + "):" + wrong;
        }
    return mismatches == 0 ? "" : std::to_string(mismatches) + " cells differ" + message;
}

std::string Rendered(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid, int column, int row) {
    static FrameBuffer frame;
    frame.Length = 0;
    RenderFrame(caps, view, grid, column, row, frame);
    return std::string(reinterpret_cast<const char*>(frame.Bytes.data()), frame.Length);
}

TEST(FloorModel, ItsCheapestWayShowsTheNewScreenOnAnEmulator) {
    for (const char* term : Terms) {
        FloorCaps floor;
        ASSERT_TRUE(LoadFloorCaps(term, true, floor)) << term;
        for (int rows : {ScreenRows, ScreenRows - 1}) {
            std::mt19937 random(static_cast<unsigned>(100 + rows));
            for (int pair = 0; pair < 2; ++pair) {
                const std::string where = std::string(term) + ", 80 x " + std::to_string(rows) + ", pair " +
                                          std::to_string(pair);
                ScreenGrid before, after;
                RandomPair(random, before, after);
                // Rows of blanks in one colour, for clears and erases to the line's end.
                PutRun(after, 1, 1 + static_cast<int>(random() % rows), ScreenColumns, ' ', Pick(random, Attributes));
                const int column = 1 + static_cast<int>(random() % ScreenColumns);
                const int row = 1 + static_cast<int>(random() % rows);

                // The first frame over whatever another program left: text, a pen, a cursor.
                Emulator first(rows, ScreenColumns, true);
                first.Feed("\x1b[1;5;7;33;44mleft over\x1b[3;30Hmore\x1b[m\x1b[31;42m\x1b[9;9H");
                std::string witness;
                const int firstFloor = FloorBytes(floor, nullptr, 1, 1, before, 1, 1, ScreenColumns, rows, &witness);
                EXPECT_EQ(static_cast<int>(witness.size()), firstFloor) << where << ", first frame";
                first.Feed(witness);
                EXPECT_EQ(LookDifferences(first, floor.Caps, before), "") << where << ", first frame: " << Printable(witness);
                EXPECT_EQ(first.Cursor().row, 0) << where;
                EXPECT_EQ(first.Cursor().col, 0) << where;

                // The next one after our renderer's first frame, from the pen it left.
                Emulator next(rows, ScreenColumns, true);
                TerminalView view;
                ResetTerminalView(view, ScreenColumns, rows);
                next.Feed(Rendered(floor.Caps, view, before, 1, 1));
                ASSERT_TRUE(view.PenKnown) << where;
                const int nextFloor = FloorBytes(floor, &before, 1, 1, after, column, row, ScreenColumns, rows, &witness,
                                                 &view.Pen);
                EXPECT_EQ(static_cast<int>(witness.size()), nextFloor) << where;
                EXPECT_LE(FloorBytes(floor, &before, 1, 1, after, column, row, ScreenColumns, rows), nextFloor) << where;
                next.Feed(witness);
                EXPECT_EQ(LookDifferences(next, floor.Caps, after), "") << where << ": " << Printable(witness);
                EXPECT_EQ(next.Cursor().row, row - 1) << where;
                EXPECT_EQ(next.Cursor().col, column - 1) << where;
            }
        }
    }
}

}  // namespace
