// The renderer through a real terminal emulator: frames are rendered for a terminfo
// description, fed into libvterm, and libvterm's cells (character, palette colours,
// attributes) are checked against the console grid: first frame and changes, glyphs,
// smaller terminals, redraw and leaving, and rows moved by the terminal.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "screen/codepage.h"
#include "screen/renderer.h"
#include "screen/terminal_caps.h"
#include "screen/text.h"
#include "pty_session.h"
#include "screen_fixture.h"
#include "vterm_screen.h"

namespace {

// ---- Rendering into a string ----

std::string Drained;
int DrainCount = 0;

void DrainToString(FrameBuffer& frame) {
    Drained.append(reinterpret_cast<const char*>(frame.Bytes.data()), frame.Length);
    frame.Length = 0;
    ++DrainCount;
}

// One frame's bytes; DrainCount tells whether it needed more than one write.
std::string Render(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
                   int cursorColumn = 1, int cursorRow = 1) {
    static FrameBuffer frame;
    frame.Length = 0;
    frame.Drain = DrainToString;
    Drained.clear();
    DrainCount = 0;
    RenderFrame(caps, view, grid, cursorColumn, cursorRow, frame);
    std::string bytes = Drained;
    bytes.append(reinterpret_cast<const char*>(frame.Bytes.data()), frame.Length);
    return bytes;
}

// Every byte and every attribute, in a pattern where neighbours differ.
ScreenGrid VariedGrid() {
    ScreenGrid grid;
    for (int i = 0; i < ScreenColumns * ScreenRows; ++i)
        grid[i] = Cell{static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i * 7 % 256)};
    return grid;
}

ScreenGrid BlankGrid(uint8_t attribute = 0x07) {
    ScreenGrid grid;
    grid.fill(Cell{' ', attribute});
    return grid;
}

TerminalCaps CapsFor(const char* term, bool utf8 = true) {
    TerminalCaps caps;
    EXPECT_TRUE(LoadTerminalCaps(term, utf8, caps)) << term;
    return caps;
}

struct TermCase {
    const char* Term;
    Palette Colours;
};
const TermCase ColourTerms[] = {
    {"xterm-256color", Palette::Sixteen},
    {"tmux-256color", Palette::Sixteen},
    {"screen-256color", Palette::Sixteen},
    {"linux", Palette::EightWithBold},
    {"xterm", Palette::EightWithBold},
    {"screen", Palette::EightWithBold},
    {"vt100", Palette::Monochrome},
};

// ---- First frame and changes ----

TEST(TerminalRender, FirstFrameShowsEveryGlyphAndColourInOneWrite) {
    for (const TermCase& t : ColourTerms) {
        SCOPED_TRACE(t.Term);
        TerminalCaps caps = CapsFor(t.Term);
        TerminalView view;
        ResetTerminalView(view, 80, 25);
        Emulator emulator(25, 80, true);
        const ScreenGrid grid = VariedGrid();
        emulator.Feed(Render(caps, view, grid));
        EXPECT_EQ(DrainCount, 0) << "the frame did not fit one write";
        EXPECT_TRUE(ShowsGrid(emulator, grid, t.Colours));
    }
}

TEST(TerminalRender, LaterFramesSendOnlyWhatChangedAndStayExact) {
    for (const TermCase& t : ColourTerms) {
        SCOPED_TRACE(t.Term);
        TerminalCaps caps = CapsFor(t.Term);
        TerminalView view;
        ResetTerminalView(view, 80, 25);
        Emulator emulator(25, 80, true);
        ScreenGrid grid = BlankGrid();
        emulator.Feed(Render(caps, view, grid));

        EXPECT_EQ(Render(caps, view, grid), "") << "nothing changed, nothing sent";

        std::mt19937 random(12345);
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE(frame);
            // A few runs of cells, each in one attribute, as the editor's pieces are;
            // some of one character (blanks most), as its lines and gaps are.
            int runs = 1 + static_cast<int>(random() % 6);
            for (int r = 0; r < runs; ++r) {
                int start = static_cast<int>(random() % (ScreenColumns * ScreenRows));
                int length = 1 + static_cast<int>(random() % 30);
                auto attribute = static_cast<uint8_t>(random());
                const int kind = static_cast<int>(random() % 4);  // 0, 1: mixed; 2: blanks; 3: one glyph
                const auto glyph = static_cast<uint8_t>(kind == 2 ? ' ' : random());
                for (int i = start; i < start + length && i < ScreenColumns * ScreenRows; ++i)
                    grid[i] = Cell{kind < 2 ? static_cast<uint8_t>(random()) : glyph, attribute};
            }
            int column = 1 + static_cast<int>(random() % 80), row = 1 + static_cast<int>(random() % 25);
            emulator.Feed(Render(caps, view, grid, column, row));
            ASSERT_TRUE(ShowsGrid(emulator, grid, t.Colours));
            EXPECT_EQ(emulator.Cursor().row, row - 1);
            EXPECT_EQ(emulator.Cursor().col, column - 1);
        }
    }
}

TEST(TerminalRender, OneChangedCellCostsOneMoveAndItsGlyph) {
    TerminalCaps caps = CapsFor("xterm-256color");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    Render(caps, view, grid, 1, 24);
    grid[CellIndex(40, 10)] = Cell{'x', 0x07};
    // Cursor to the cell, the glyph (the pen is still light grey on black), cursor back.
    EXPECT_EQ(Render(caps, view, grid, 1, 24), "\x1b[10;40Hx\r\x1b[24d");

    // Neighbouring changes in one attribute go out as one run with one move, a run of
    // one glyph as the glyph repeated; back to the first column the short way.
    for (int column = 20; column < 26; ++column) grid[CellIndex(column, 5)] = Cell{'=', 0x1F};
    EXPECT_EQ(Render(caps, view, grid, 1, 24), "\x1b[5;20H\x1b[97m\x1b[44m=\x1b[5b\r\x1b[24d");
    for (int column = 30; column < 33; ++column) grid[CellIndex(column, 5)] = Cell{static_cast<uint8_t>('a' + column - 30), 0x1F};
    EXPECT_EQ(Render(caps, view, grid, 1, 24), "\x1b[5;30Habc\r\x1b[24d");
    // A line glyph is never repeated: many terminals repeat only ASCII.
    for (int column = 40; column < 46; ++column) grid[CellIndex(column, 5)] = Cell{0xCD, 0x1F};
    EXPECT_EQ(Render(caps, view, grid, 1, 24), "\x1b[5;40H\u2550\u2550\u2550\u2550\u2550\u2550\r\x1b[24d");
}

TEST(TerminalRender, BlackIsSentAsBlackNeverAsTheDefault) {
    TerminalCaps caps = CapsFor("xterm-256color");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    Emulator emulator(25, 80, true);
    emulator.Feed(Render(caps, view, BlankGrid(0x00)));
    EXPECT_TRUE(ShowsGrid(emulator, BlankGrid(0x00), Palette::Sixteen));
}

// ---- Glyphs ----

TEST(TerminalGlyphs, NoByteOfTheGridReachesTheTerminalRaw) {
    TerminalCaps caps = CapsFor("xterm-256color");
    // Carriage returns and line feeds are the renderer's own moves; without them any
    // control byte but an escape could only have come from the grid.
    caps.CarriageReturn[0] = caps.CursorDown[0] = '\0';
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    // Every control byte a file could hold, in a run on row 3.
    for (int byte = 0; byte < 32; ++byte) grid[CellIndex(byte + 1, 3)] = Cell{static_cast<uint8_t>(byte), 0x07};
    grid[CellIndex(33, 3)] = Cell{0x7F, 0x07};
    const std::string bytes = Render(caps, view, grid);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<uint8_t>(bytes[i]);
        ASSERT_TRUE(byte >= 0x20 ? byte != 0x7F : byte == 0x1B)
            << "raw byte " << int{byte} << " at offset " << i;
    }
    Emulator emulator(25, 80, true);
    emulator.Feed(bytes);
    EXPECT_TRUE(ShowsGrid(emulator, grid, Palette::Sixteen));
}

TEST(TerminalGlyphs, WithoutUtf8LinesUseTheAlternateSetAndTheRestAscii) {
    TerminalCaps caps = CapsFor("xterm-256color", false);
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    struct Case {
        uint8_t Byte;
        uint32_t Shown;  // what the emulator shows
    };
    const Case cases[] = {
        {0xCD, 0x2500},  // double horizontal line as the single one
        {0xBA, 0x2502},  // double vertical line
        {0xC9, 0x250C},  // corner
        {0xDB, '#'},     // full block: not in xterm's set
        {0x82, 'e'},     // accented letter as its base letter
        {0x10, '>'},     // the selection marker, no arrow in xterm's set
        {0x01, 'o'},     // a face, from a control byte
        {'A', 'A'},
    };
    int column = 1;
    for (const Case& c : cases) grid[CellIndex(column++, 2)] = Cell{c.Byte, 0x07};
    const std::string bytes = Render(caps, view, grid);
    for (char b : bytes) ASSERT_LT(static_cast<uint8_t>(b), 0x80) << "only ASCII leaves";
    Emulator emulator(25, 80, false);
    emulator.Feed(bytes);
    column = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "byte " << int{c.Byte});
        EXPECT_EQ(emulator.CellAt(column++, 2).chars[0], c.Shown);
    }
    // Back to ASCII after the line glyphs: the next cell is plain.
    EXPECT_EQ(emulator.CharAt(column, 2), U' ');
}

TEST(TerminalGlyphs, LineModeTextIsTranslatedButKeepsTheConsoleControls) {
    const std::string text = "\x01\x82\x07\x08\r\n\x09\xCD";
    char out[3 * 16];
    std::size_t n = LineModeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, out);
    EXPECT_EQ(std::string(out, n), "\u263A\u00E9\x07\x08\r\n\u25CB\u2550");
    n = LineModeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, out);
    EXPECT_EQ(std::string(out, n), "oe\x07\x08\r\no=");
}

// ---- Terminal size, redraw, leaving ----

TEST(TerminalSize, ASmallerTerminalShowsTheTopLeftPartAndNeverScrolls) {
    const std::pair<int, int> sizes[] = {{80, 24}, {40, 10}, {79, 25}, {100, 30}};
    TerminalCaps caps = CapsFor("xterm-256color");
    for (const auto& [columns, rows] : sizes) {
        SCOPED_TRACE(::testing::Message() << columns << "x" << rows);
        TerminalView view;
        ResetTerminalView(view, columns, rows);
        Emulator emulator(rows, columns, true);
        ScreenGrid grid = VariedGrid();
        emulator.Feed(Render(caps, view, grid, 80, 25));
        EXPECT_TRUE(ShowsGrid(emulator, grid, Palette::Sixteen));
        EXPECT_EQ(emulator.Cursor().row, std::min(rows, 25) - 1);
        EXPECT_EQ(emulator.Cursor().col, std::min(columns, 80) - 1);
        grid[CellIndex(1, 1)] = Cell{'#', 0x4E};
        emulator.Feed(Render(caps, view, grid, 80, 25));
        EXPECT_TRUE(ShowsGrid(emulator, grid, Palette::Sixteen));
    }
}

TEST(TerminalSize, WithoutTheNewlineGlitchTheBottomRightCellIsLeftAlone) {
    // "ansi" wraps and scrolls as soon as its last cell is written.
    TerminalCaps caps = CapsFor("ansi");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    grid[CellIndex(80, 25)] = Cell{'Z', 0x07};
    grid[CellIndex(1, 1)] = Cell{'A', 0x07};
    const std::string bytes = Render(caps, view, grid);
    EXPECT_EQ(bytes.find('Z'), std::string::npos);
    Emulator emulator(25, 80, true);
    emulator.Feed(bytes);
    EXPECT_EQ(emulator.CellAt(1, 1).chars[0], uint32_t{'A'});
}

TEST(TerminalSize, AfterAResetTheWholeScreenIsDrawnAgain) {
    TerminalCaps caps = CapsFor("xterm-256color");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    Emulator emulator(25, 80, true);
    const ScreenGrid grid = VariedGrid();
    emulator.Feed(Render(caps, view, grid));
    emulator.Feed("\x1b[H\x1b[41mjunk from a suspended shell\x1b[2J\x1b[5;5Hmore");
    ResetTerminalView(view, 80, 25);
    emulator.Feed(Render(caps, view, grid));
    EXPECT_TRUE(ShowsGrid(emulator, grid, Palette::Sixteen));
}

TEST(TerminalSize, LeavingResetsAttributesAndShowsTheCursorWhereItIs) {
    TerminalCaps caps = CapsFor("xterm-256color", false);
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    grid[CellIndex(10, 4)] = Cell{0xCD, 0x9E};  // blinking, in the alternate set
    Emulator emulator(25, 80, false);
    emulator.Feed(Render(caps, view, grid, 11, 4));
    static FrameBuffer frame;
    frame.Length = 0;
    RenderLeave(caps, view, frame);
    emulator.Feed(std::string(reinterpret_cast<const char*>(frame.Bytes.data()), frame.Length));
    emulator.Feed("x");  // what the shell writes next is plain
    const VTermScreenCell cell = emulator.CellAt(11, 4);
    EXPECT_EQ(cell.chars[0], uint32_t{'x'});
    EXPECT_EQ(cell.attrs.blink, 0u);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
}

TEST(TerminalCapsLoad, ATerminalThatCannotAddressTheCursorIsRefused) {
    TerminalCaps caps;
    EXPECT_FALSE(LoadTerminalCaps("dumb", true, caps));
    EXPECT_FALSE(LoadTerminalCaps("no-such-terminal-here", true, caps));
    EXPECT_TRUE(LoadTerminalCaps("xterm-256color", true, caps));
}

TEST(TerminalRender, APendingBellRingsAfterTheFrame) {
    TerminalCaps caps = CapsFor("xterm-256color");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    Render(caps, view, grid);
    view.BellPending = true;
    EXPECT_EQ(Render(caps, view, grid), "\a");
    EXPECT_EQ(Render(caps, view, grid), "");
}

// ---- Moving a band of rows ----

// A screen laid out as the editor's: a title and column heads on rows 1-6, a list of
// days on rows 7-22 with one selected, a status line and key help below.
constexpr int ListTop = 7, ListBottom = 22;

ScreenGrid ListScreen(int firstDay, int selectedRow) {
    ScreenGrid grid = BlankGrid(0x1F);
    auto put = [&](int column, int row, const std::string& text, uint8_t attribute) {
        for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= ScreenColumns; ++i)
            grid[CellIndex(column + static_cast<int>(i), row)] = Cell{static_cast<uint8_t>(text[i]), attribute};
    };
    for (int column = 1; column <= ScreenColumns; ++column) {
        grid[CellIndex(column, 1)] = Cell{0xCD, 0x1E};
        grid[CellIndex(column, 6)] = Cell{0xC4, 0x1B};
    }
    put(30, 2, " Daily statistics ", 0x1E);
    put(2, 5, "Date      Calls  Mins  Msgs  Up   Down   UpKB    DownKB", 0x1B);
    for (int row = ListTop; row <= ListBottom; ++row) {
        const int day = firstDay + row - ListTop;
        const uint8_t attribute = row == selectedRow ? 0x70 : 0x1F;
        for (int column = 1; column <= ScreenColumns; ++column)
            grid[CellIndex(column, row)] = Cell{' ', attribute};
        put(2, row,
            std::to_string(day % 12 + 1) + "/" + std::to_string(day % 28 + 10) + "/92   " +
                std::to_string(day * 37 % 1441) + "   " + std::to_string(day * 11 % 120) + "   " +
                std::to_string(day * 7 % 90) + "    " + std::to_string(day * 13 % 40000) + "   " +
                std::to_string(day * 29 % 90000),
            attribute);
        grid[CellIndex(1, row)] = Cell{static_cast<uint8_t>(row == selectedRow ? 0x10 : ' '), attribute};
    }
    put(2, 23, "Day " + std::to_string(firstDay + selectedRow - ListTop + 1) + " of 1000", 0x1E);
    put(2, 24, "Del delete  F2 save  Esc quit", 0x30);
    return grid;
}

// The same capabilities with some ways of moving rows taken away.
TerminalCaps WithoutRegion(TerminalCaps caps) {
    caps.ScrollRegion[0] = '\0';
    return caps;
}
TerminalCaps WithoutLines(TerminalCaps caps) {
    for (CapString* cap : {&caps.DeleteLine, &caps.InsertLine, &caps.DeleteLines, &caps.InsertLines})
        (*cap)[0] = '\0';
    return caps;
}
// A line feed scrolls on the last row, so it goes too.
TerminalCaps WithoutScrolling(TerminalCaps caps) {
    caps = WithoutLines(WithoutRegion(caps));
    caps.CursorDown[0] = '\0';
    return caps;
}

// True when bytes hold a sequence that moves rows: a newline, reverse index (Esc M), or a
// control sequence that sets the scroll region, deletes or inserts lines, or scrolls.
bool MovesRows(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') return true;
        if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) continue;
        if (bytes[i + 1] == 'M') return true;
        if (bytes[i + 1] != '[') continue;
        std::size_t end = i + 2;
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
            ++end;
        if (end < bytes.size() && std::strchr("rMLST", bytes[end]) != nullptr) return true;
        i = end;
    }
    return false;
}

struct ListMove {
    const char* Name;
    int FirstBefore, SelectedBefore;
    int FirstAfter, SelectedAfter;
    int CursorRow;  // in column 1, before and after
};
// The editor's moves through the list: a step at either edge of the window scrolls
// the list by a row, a page moves it by all but one row, a step inside only moves the bar.
// For the two one-row scrolls the cursor waits on the first row the update draws, so a
// renderer that trusted the cursor after moving rows would draw in the wrong place.
const ListMove ListMoves[] = {
    {"Down at the window's bottom", 40, ListBottom, 41, ListBottom, ListBottom - 1},
    {"Up at the window's top", 40, ListTop, 39, ListTop, ListTop},
    {"PgDn", 40, ListBottom, 55, ListBottom, 24},
    {"PgUp", 55, ListTop, 40, ListTop, 24},
    {"Down inside the window", 40, 12, 40, 13, 24},
};

const TermCase ScrollTerms[] = {
    {"xterm-256color", Palette::Sixteen},
    {"xterm", Palette::EightWithBold},
    {"screen", Palette::EightWithBold},
    {"linux", Palette::EightWithBold},
};

TEST(TerminalScroll, TheEditorsListMovesShowExactlyAndTheScrollRegionIsWholeAfter) {
    for (const TermCase& t : ScrollTerms) {
        const TerminalCaps full = CapsFor(t.Term);
        const struct {
            const char* Name;
            TerminalCaps Caps;
            bool Plain;  // no way to move rows: only cells are sent
        } variants[] = {
            {"all capabilities", full, false},
            {"lines only", WithoutRegion(full), false},
            {"scroll region only", WithoutLines(full), false},
            {"nothing to move rows with", WithoutScrolling(full), true},
        };
        for (const auto& variant : variants) {
            for (const ListMove& move : ListMoves) {
                SCOPED_TRACE(::testing::Message() << t.Term << ", " << variant.Name << ", " << move.Name);
                TerminalView view;
                ResetTerminalView(view, 80, 25);
                Emulator emulator(25, 80, true);
                emulator.Feed(Render(variant.Caps, view, ListScreen(move.FirstBefore, move.SelectedBefore),
                                     1, move.CursorRow));
                const ScreenGrid after = ListScreen(move.FirstAfter, move.SelectedAfter);
                const std::string bytes = Render(variant.Caps, view, after, 1, move.CursorRow);
                EXPECT_EQ(DrainCount, 0) << "the update did not fit one write";
                emulator.Feed(bytes);
                ASSERT_TRUE(ShowsGrid(emulator, after, t.Colours));
                EXPECT_EQ(emulator.Cursor().row, move.CursorRow - 1);
                EXPECT_EQ(emulator.Cursor().col, 0);
                EXPECT_EQ(Render(variant.Caps, view, after, 1, move.CursorRow), "")
                    << "the view matches the terminal";
                if (variant.Plain) {
                    EXPECT_FALSE(MovesRows(bytes));
                }
                // A line feed on the last row scrolls the whole screen, not a band.
                emulator.Feed("\x1b[25;1H\n");
                EXPECT_EQ(emulator.CharAt(30, 1), U' ') << "row 2 moved up to row 1";
                EXPECT_EQ(emulator.CellAt(31, 1).chars[0], uint32_t{'D'});
            }
        }
    }
}

TEST(TerminalScroll, ScrollingTheListCostsFewerBytesThanSendingItsCells) {
    for (const TermCase& t : ScrollTerms) {
        const TerminalCaps full = CapsFor(t.Term);
        for (const ListMove& move : {ListMoves[0], ListMoves[1]}) {
            SCOPED_TRACE(::testing::Message() << t.Term << ", " << move.Name);
            const ScreenGrid before = ListScreen(move.FirstBefore, move.SelectedBefore);
            const ScreenGrid after = ListScreen(move.FirstAfter, move.SelectedAfter);
            const TerminalCaps plain = WithoutScrolling(full);
            const TerminalCaps* caps[2] = {&full, &plain};
            std::string sent[2];
            for (int i = 0; i < 2; ++i) {
                TerminalView view;
                ResetTerminalView(view, 80, 25);
                Render(*caps[i], view, before, 1, 24);
                sent[i] = Render(*caps[i], view, after, 1, 24);
            }
            EXPECT_TRUE(MovesRows(sent[0]));
            EXPECT_LT(sent[0].size(), sent[1].size());
        }
    }
}

TEST(TerminalScroll, ATerminalWithoutScrollRegionOrLineEditingSendsThePlainDiff) {
    // vt52 can index and reverse-index the whole screen, but has no way to move a band.
    const TerminalCaps vt52 = CapsFor("vt52");
    const ScreenGrid before = ListScreen(40, ListBottom), after = ListScreen(41, ListBottom);
    std::string sent[2];
    const TerminalCaps variants[2] = {vt52, WithoutLines(WithoutRegion(vt52))};
    for (int i = 0; i < 2; ++i) {
        TerminalView view;
        ResetTerminalView(view, 80, 25);
        Render(variants[i], view, before, 1, 24);
        sent[i] = Render(variants[i], view, after, 1, 24);
    }
    EXPECT_EQ(sent[0], sent[1]);
    // No reverse index, and line feeds only as the move to the next row's start.
    EXPECT_EQ(sent[0].find("\x1bI"), std::string::npos);
    for (std::size_t i = sent[0].find('\n'); i != std::string::npos; i = sent[0].find('\n', i + 1))
        EXPECT_TRUE(i > 0 && sent[0][i - 1] == '\r') << "at byte " << i;
}

// Random screens, then a random band moved by a random shift with new rows coming in,
// and random runs of cells changed on top: whatever the renderer chooses, the emulator
// must show the grid, on terminals of the grid's size, larger, and smaller.
TEST(TerminalScroll, RandomBandsMovedWithChangesOnTopStayExact) {
    struct SizeCase {
        int Columns, Rows;
    };
    const SizeCase sizes[] = {{80, 25}, {100, 30}, {80, 24}};
    for (const TermCase& t : ScrollTerms) {
        const TerminalCaps full = CapsFor(t.Term);
        const TerminalCaps variants[] = {full, WithoutRegion(full), WithoutLines(full)};
        for (std::size_t v = 0; v < std::size(variants); ++v) {
            for (const SizeCase& size : sizes) {
                SCOPED_TRACE(::testing::Message() << t.Term << ", variant " << v << ", " << size.Columns
                                                  << "x" << size.Rows);
                const TerminalCaps& caps = variants[v];
                std::mt19937 random(2024);
                auto pick = [&](int low, int high) {
                    return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
                };
                // Busy rows, or nearly blank ones in two attributes that look alike at
                // many shifts, so that the best band is not always the one moved.
                auto randomRow = [&](ScreenGrid& grid, int row) {
                    const bool sparse = pick(0, 2) == 0;
                    const auto attribute = sparse ? (pick(0, 1) == 0 ? uint8_t{0x1F} : uint8_t{0x07})
                                                  : static_cast<uint8_t>(random());
                    for (int column = 1; column <= ScreenColumns; ++column) {
                        const bool blank = sparse ? pick(0, 15) != 0 : pick(0, 3) == 0;
                        grid[CellIndex(column, row)] =
                            Cell{static_cast<uint8_t>(blank ? ' ' : random()), attribute};
                    }
                };
                TerminalView view;
                ResetTerminalView(view, size.Columns, size.Rows);
                Emulator emulator(size.Rows, size.Columns, true);
                ScreenGrid grid;
                for (int row = 1; row <= ScreenRows; ++row) randomRow(grid, row);
                emulator.Feed(Render(caps, view, grid));
                for (int round = 0; round < 150; ++round) {
                    const int top = pick(1, ScreenRows - 1), bottom = pick(top + 1, ScreenRows);
                    const int count = pick(0, 3) == 0 ? 0 : pick(1, bottom - top);  // 0: cells only
                    const bool up = pick(0, 1) == 1;
                    SCOPED_TRACE(::testing::Message() << "round " << round << ": rows " << top << "-"
                                                      << bottom << (up ? " up " : " down ") << count);
                    const ScreenGrid old = grid;
                    for (int row = top; row <= bottom; ++row) {
                        const int from = up ? row + count : row - count;
                        if (from >= top && from <= bottom) {
                            for (int column = 1; column <= ScreenColumns; ++column)
                                grid[CellIndex(column, row)] = old[CellIndex(column, from)];
                        } else {
                            randomRow(grid, row);
                        }
                    }
                    for (int runs = pick(0, 4); runs > 0; --runs) {
                        const int start = pick(0, ScreenColumns * ScreenRows - 1);
                        const auto attribute = static_cast<uint8_t>(random());
                        for (int i = start; i < std::min(start + pick(1, 40), ScreenColumns * ScreenRows); ++i)
                            grid[i] = Cell{static_cast<uint8_t>(random()), attribute};
                    }
                    const int column = pick(1, 80), row = pick(1, 25);
                    emulator.Feed(Render(caps, view, grid, column, row));
                    ASSERT_TRUE(ShowsGrid(emulator, grid, t.Colours));
                    EXPECT_EQ(emulator.Cursor().row, std::min(row, size.Rows) - 1);
                    EXPECT_EQ(emulator.Cursor().col, column - 1);
                    // Beyond the grid the terminal stays blank in its own colours.
                    for (int r = 1; r <= size.Rows; ++r) {
                        for (int c = 1; c <= size.Columns; ++c) {
                            if (c <= ScreenColumns && r <= ScreenRows) continue;
                            const VTermScreenCell cell = emulator.CellAt(c, r);
                            ASSERT_TRUE(cell.chars[0] == 0 || cell.chars[0] == ' ') << c << "," << r;
                            ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) << c << "," << r;
                        }
                    }
                }
                // The scroll region is the whole terminal again: a line feed on its last
                // row moves everything up.
                emulator.Feed("\x1b[" + std::to_string(size.Rows) + ";1H\n");
                for (int column = 1; column <= ScreenColumns; ++column)
                    ASSERT_EQ(emulator.CharAt(column, 1), Cp437ToUnicode(grid[CellIndex(column, 2)].Char))
                        << "column " << column;
            }
        }
    }
}

}  // namespace

namespace {

// Delays in a capability become pad characters only as the rules say: always when
// mandatory, otherwise only without XON/XOFF on a line at or above the padding baud
// rate; a capability's bytes after its delay are always sent.
TEST(TerminalPadding, DelaysArePaddedOnlyWhereTheyMatter) {
    struct Case {
        const char* Name;
        const char* Clear;
        bool XonXoff;
        int PaddingBaudRate;
        char PadChar;
        std::string Sent;  // what the clear sends, delays expanded
    };
    // 10 ms at 9600 baud, 9 bits a character: 10 pad characters.
    const std::string tenPads(10, '\0');
    const Case cases[] = {
        {"mandatory, then more", "\033[2J$<10/>\033[H", true, 0, '\0', "\033[2J" + tenPads + "\033[H"},
        {"optional, with XON/XOFF", "\033[2J$<10>\033[H", true, 9600, '\0', "\033[2J\033[H"},
        {"optional, line below the padding rate", "\033[2J$<10>", false, 19200, '\0', "\033[2J"},
        {"optional, line at the padding rate", "\033[2J$<10>", false, 9600, '\0', "\033[2J" + tenPads},
        {"a pad character of its own", "\033[2J$<10/>", false, 0, '*', "\033[2J" + std::string(10, '*')},
        {"tenths and per line", "\033[2J$<9.6*/>", false, 0, '\0', "\033[2J" + std::string(10, '\0')},
        {"no delay at all", "\033[2J$<>", true, 0, '\0', "\033[2J$<>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TerminalCaps caps = CapsFor("vt100");
        std::strncpy(caps.ClearScreen.data(), c.Clear, MaxCapLength);
        caps.XonXoff = c.XonXoff;
        caps.PaddingBaudRate = c.PaddingBaudRate;
        caps.PadChar = c.PadChar;
        caps.Baud = 9600;
        TerminalView view;
        ResetTerminalView(view, ScreenColumns, ScreenRows);
        const std::string bytes = Render(caps, view, BlankGrid());
        EXPECT_NE(bytes.find(c.Sent), std::string::npos) << Printable(bytes.substr(0, 40));
        if (c.Sent.find('\0') == std::string::npos) {
            EXPECT_EQ(bytes.find('\0'), std::string::npos) << "padding sent";
        }
    }
}

}  // namespace

namespace {

// ---- Short moves, repeats and erases on terminals of any size ----

// The short moves and erases, each of which a description may lack, and the flag that
// says erases paint the current background. libvterm erases in the pen's colours either
// way, so a renderer that trusts bce only where it is given must agree with it too.
enum Optional : unsigned {
    NoColumnAddress = 1 << 0,  // hpa
    NoRowAddress = 1 << 1,     // vpa
    NoRepeat = 1 << 2,         // rep
    NoEraseChars = 1 << 3,     // ech
    NoEraseLine = 1 << 4,      // el
    NoReturn = 1 << 5,         // cr
    NoDown = 1 << 6,           // cud1
    NoRight = 1 << 7,          // cuf1, cuf
    FlipBce = 1 << 8,          // bce given where the description has none, or taken away
    OptionalCount = 9,
};

TerminalCaps WithOptional(TerminalCaps caps, unsigned mask) {
    const std::pair<unsigned, CapString*> removals[] = {
        {NoColumnAddress, &caps.ColumnAddress}, {NoRowAddress, &caps.RowAddress},
        {NoRepeat, &caps.Repeat},               {NoEraseChars, &caps.EraseChars},
        {NoEraseLine, &caps.EraseLine},         {NoReturn, &caps.CarriageReturn},
        {NoDown, &caps.CursorDown},             {NoRight, &caps.CursorRight},
        {NoRight, &caps.CursorRightBy},
    };
    for (const auto& [bit, cap] : removals)
        if (mask & bit) (*cap)[0] = '\0';
    if (mask & FlipBce) caps.BackColourErase = !caps.BackColourErase;
    ForgetExpansions(caps);
    return caps;
}

// The attributes the editor's screens are made of, with a few that differ from them only
// in what a blank can't show (foreground, brightness) or can (blink, a background).
constexpr uint8_t ScreenAttributes[] = {0x07, 0x0F, 0x1F, 0x17, 0x1E, 0x70, 0x7F, 0x30,
                                        0x00, 0x9F, 0x87, 0x4E, 0x08, 0x80};
// Bytes that draw alike in a run: blanks, lines, blocks, letters, and one from the
// alternate set in a locale without UTF-8.
constexpr uint8_t RunBytes[] = {' ', ' ', ' ', 0xCD, 0xC4, 0xDB, 'x', 0xB3};

// A screen changed by runs that like to end at or near the right margin, on the last
// row, or one column short of it, where wrapping and repeats go wrong.
void ChangeRandomly(ScreenGrid& grid, std::mt19937& random) {
    auto pick = [&](int low, int high) {
        return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
    };
    for (int runs = pick(1, 8); runs > 0; --runs) {
        const int row = pick(0, 3) == 0 ? ScreenRows : pick(1, ScreenRows);
        int last = pick(0, 2) == 0 ? ScreenColumns - pick(0, 2) : pick(1, ScreenColumns);
        int first = std::max(1, last - pick(0, pick(0, 1) == 0 ? 4 : 40));
        const uint8_t attribute = pick(0, 5) == 0 ? static_cast<uint8_t>(random())
                                                  : ScreenAttributes[pick(0, std::size(ScreenAttributes) - 1)];
        const int kind = pick(0, 2);  // 0: mixed bytes, else one byte
        const uint8_t byte = RunBytes[pick(0, std::size(RunBytes) - 1)];
        for (int column = first; column <= last; ++column)
            grid[CellIndex(column, row)] = Cell{kind == 0 ? static_cast<uint8_t>(random()) : byte, attribute};
    }
}

// The pen the renderer believes in force is the emulator's.
testing::AssertionResult PenAgrees(const Emulator& emulator, const TerminalView& view) {
    if (!view.PenKnown) return testing::AssertionSuccess();
    const VTermState* state = vterm_obtain_state(emulator.Term);
    VTermValue value{};
    std::string wrong;
    const auto flag = [&](VTermAttr attribute, bool wanted, const char* name) {
        vterm_state_get_penattr(state, attribute, &value);
        if ((value.boolean != 0) != wanted) wrong += std::string(" ") + name;
    };
    flag(VTERM_ATTR_BOLD, view.Pen.Bold, "bold");
    flag(VTERM_ATTR_BLINK, view.Pen.Blink, "blink");
    flag(VTERM_ATTR_REVERSE, view.Pen.Reverse, "reverse");
    const auto colour = [&](VTermAttr attribute, int wanted, bool foreground, const char* name) {
        vterm_state_get_penattr(state, attribute, &value);
        const bool isDefault = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&value.color) : VTERM_COLOR_IS_DEFAULT_BG(&value.color);
        if (wanted < 0 ? !isDefault
                       : isDefault || !VTERM_COLOR_IS_INDEXED(&value.color) ||
                             value.color.indexed.idx != AnsiOfPcColour(wanted))
            wrong += std::string(" ") + name;
    };
    colour(VTERM_ATTR_FOREGROUND, view.Pen.Foreground, true, "foreground");
    colour(VTERM_ATTR_BACKGROUND, view.Pen.Background, false, "background");
    if (wrong.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the pen differs in" << wrong;
}

// Random screens, each drawn from the last, on terminals narrower, shorter, wider and
// taller than the grid, each with every short move, repeat and erase taken away in turn
// and bce flipped: the emulator shows the grid, the cursor is where it was put, what the
// renderer believes about the pen is so, nothing beyond the grid is painted, and the same
// grid again sends nothing.
TEST(TerminalRender, RandomScreensStayExactWithAnyShortMovesOnAnySize) {
    struct SizeCase {
        int Columns, Rows;
    };
    const SizeCase sizes[] = {{80, 25}, {81, 25}, {79, 24}, {132, 50}, {80, 26}};
    struct Terminal {
        const char* Term;
        Palette Colours;
        bool Utf8;
    };
    const Terminal terminals[] = {
        {"xterm-256color", Palette::Sixteen, true}, {"xterm-256color", Palette::Sixteen, false},
        {"linux", Palette::EightWithBold, false},   {"screen-256color", Palette::Sixteen, true},
        {"vt100", Palette::Monochrome, false},      {"tmux-256color", Palette::Sixteen, true},
    };
    for (const Terminal& t : terminals) {
        const TerminalCaps full = CapsFor(t.Term, t.Utf8);
        GlyphSet glyphSet{t.Utf8, ""};
        if (!t.Utf8 && HasCap(full.EnterAlternate) && HasCap(full.ExitAlternate))
            glyphSet.Acsc = e2e::TerminfoKey(t.Term, "acsc").value_or("");
        const GlyphTable glyphs = ExpectedGlyphs(glyphSet);
        for (const SizeCase& size : sizes) {
            for (unsigned mask = 0; mask < (1u << OptionalCount); mask += 1 + mask % 11) {
                SCOPED_TRACE(::testing::Message() << t.Term << (t.Utf8 ? ", UTF-8, " : ", no UTF-8, ")
                                                  << size.Columns << "x" << size.Rows << ", without 0x"
                                                  << std::hex << mask);
                const TerminalCaps caps = WithOptional(full, mask);
                std::mt19937 random(mask * 31 + static_cast<unsigned>(size.Columns));
                TerminalView view;
                ResetTerminalView(view, size.Columns, size.Rows);
                Emulator emulator(size.Rows, size.Columns, t.Utf8);
                ScreenGrid grid = BlankGrid(ScreenAttributes[mask % std::size(ScreenAttributes)]);
                std::string sent;
                int column = 1, row = 1;
                for (int frame = 0; frame < 6; ++frame) {
                    SCOPED_TRACE(frame);
                    if (frame > 0) ChangeRandomly(grid, random);
                    column = 1 + static_cast<int>(random() % ScreenColumns);
                    row = 1 + static_cast<int>(random() % ScreenRows);
                    const std::string bytes = Render(caps, view, grid, column, row);
                    emulator.Feed(bytes);
                    sent += bytes;
                    const std::string wrong = GridDifferences(emulator, grid, t.Colours, glyphs);
                    ASSERT_EQ(wrong, "") << Printable(bytes);
                    // libvterm erases in the pen's colours whatever the description says;
                    // a terminal without bce erases in its own, so there an erased cell
                    // left showing must be one wanted in the default rendition.
                    for (int r = 1; r <= std::min(size.Rows, ScreenRows) && !caps.BackColourErase; ++r) {
                        for (int c = 1; c <= std::min(size.Columns, ScreenColumns); ++c) {
                            const VTermScreenCell cell = emulator.CellAt(c, r);
                            ASSERT_TRUE(cell.chars[0] != 0 || (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) &&
                                                               !cell.attrs.reverse && !cell.attrs.blink))
                                << "erased under a pen without bce at " << c << "," << r << ": " << Printable(bytes);
                        }
                    }
                    ASSERT_EQ(emulator.Cursor().row, std::min(row, size.Rows) - 1) << Printable(bytes);
                    ASSERT_EQ(emulator.Cursor().col, std::min(column, size.Columns) - 1) << Printable(bytes);
                    ASSERT_TRUE(PenAgrees(emulator, view)) << Printable(bytes);
                    for (int r = 1; r <= size.Rows; ++r) {
                        for (int c = 1; c <= size.Columns; ++c) {
                            if (c <= ScreenColumns && r <= ScreenRows) continue;
                            const VTermScreenCell cell = emulator.CellAt(c, r);
                            ASSERT_TRUE(cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
                                << "painted beyond the grid at " << c << "," << r << ": " << Printable(bytes);
                        }
                    }
                    ASSERT_EQ(Render(caps, view, grid, column, row), "") << "the view matches the terminal";
                }
                // The character set and the cursor are as the view has them: a letter sent
                // now lands under the cursor, drawn from the set the view believes in force.
                Emulator probe(size.Rows, size.Columns, t.Utf8);
                probe.Feed(sent + "q");
                const int probeColumn = std::min(column, size.Columns), probeRow = std::min(row, size.Rows);
                EXPECT_EQ(view.CursorColumn, probeColumn);
                EXPECT_EQ(view.CursorRow, probeRow);
                EXPECT_FALSE(view.WrapPending);
                EXPECT_EQ(probe.CharAt(probeColumn, probeRow), view.InAlternate ? U'\u2500' : U'q');
            }
        }
    }
}

}  // namespace

namespace {

// Whatever a program run from the shell left set (a scroll region, origin mode, a pen, a
// character set, a cursor waiting to wrap, margins that don't wrap, insert mode), a redraw
// after a reset shows the grid, and so does the frame after it: a row end or line feed at
// a region's bottom would scroll the region instead of moving down, and a character in
// insert mode would push the rest of its row right.
TEST(TerminalSize, ARedrawShowsTheGridWhateverTheTerminalWasLeftIn) {
    struct Leftover {
        const char* Name;
        const char* Bytes;
        // A terminal whose description has no string that undoes it: screen's names no
        // way to turn wrapping on, the Linux console's only designates the line-drawing
        // set as G1, so a G0 left designated as that set stays so (a full reset would do),
        // and the VT100 has no insert mode to be left in.
        const char* Beyond;
    };
    const Leftover leftovers[] = {
        {"a scroll region at the top", "\x1b[1;10r", ""},
        {"a scroll region at the bottom", "\x1b[12;25r", ""},
        {"a scroll region in origin mode", "\x1b[5;20r\x1b[?6h", ""},
        {"a pen", "\x1b[41;1;5;7m", ""},
        {"the line-drawing set", "\x1b(0\x0e", "linux"},
        {"a cursor waiting to wrap", "\x1b[25;80Hx", ""},
        {"margins that don't wrap", "\x1b[?7l", "screen-256color"},
        {"insert mode", "\x1b[4h", "vt100"},
    };
    const TermCase terms[] = {{"xterm-256color", Palette::Sixteen},
                              {"linux", Palette::EightWithBold},
                              {"screen-256color", Palette::Sixteen},
                              {"vt100", Palette::Monochrome}};
    // The editor's list, whose short rows are reached by line feeds, and a screen full
    // to every row's end, whose rows follow one another by wrapping; each drawn over the
    // other next, and then a few cells in the middle of a row changed.
    const ScreenGrid grids[] = {ListScreen(40, 12), VariedGrid()};
    for (const TermCase& t : terms) {
        const TerminalCaps caps = CapsFor(t.Term);
        for (const Leftover& leftover : leftovers) {
            if (std::strcmp(leftover.Beyond, t.Term) == 0) continue;
            for (int first = 0; first < 2; ++first) {
                SCOPED_TRACE(::testing::Message() << t.Term << ", " << leftover.Name << ", grid " << first
                                                  << " first");
                TerminalView view;
                ResetTerminalView(view, 80, 25);
                Emulator emulator(25, 80, true);
                emulator.Feed(leftover.Bytes);
                for (int frame = 0; frame < 3; ++frame) {
                    SCOPED_TRACE(frame);
                    ScreenGrid grid = grids[(first + std::min(frame, 1)) % 2];
                    if (frame == 2)
                        for (int column = 30; column < 34; ++column) grid[CellIndex(column, 10)] = Cell{'#', 0x4E};
                    const std::string bytes = Render(caps, view, grid, 5, 24);
                    emulator.Feed(bytes);
                    EXPECT_TRUE(ShowsGrid(emulator, grid, t.Colours)) << Printable(bytes.substr(0, 200));
                    EXPECT_EQ(emulator.Cursor().row, 23);
                    EXPECT_EQ(emulator.Cursor().col, 4);
                }
            }
        }
    }
}

}  // namespace

namespace {

// After a character in the last column a terminal that wraps late keeps the cursor there,
// waiting: what the frame sends next, and the next frame, must take that into account.
TEST(TerminalWrap, WhatFollowsACharacterInTheLastColumnLandsWhereTheGridHasIt) {
    struct Change {
        int Column, Row;
        uint8_t Char, Attribute;
        int Count;  // cells from Column on
    };
    struct Case {
        const char* Name;
        const char* Term;
        bool Utf8;
        Palette Colours;
        std::vector<Change> Frame2, Frame3;  // both after a first frame of blanks
        int Column2, Row2, Column3, Row3;    // the cursor after each
    };
    const Change lastCell{80, 5, 'A', 0x1F, 1};
    const Case cases[] = {
        {"the cursor left on the cell, which changes again", "xterm-256color", true, Palette::Sixteen,
         {lastCell}, {{80, 5, 'B', 0x1F, 1}}, 80, 5, 80, 5},
        {"the cursor left on the cell, then the next row's first", "xterm-256color", true, Palette::Sixteen,
         {lastCell}, {{1, 6, 'B', 0x1F, 1}}, 80, 5, 2, 6},
        {"the next row's first cell in another pen", "xterm-256color", true, Palette::Sixteen,
         {lastCell, {1, 6, 'B', 0x4E, 1}}, {}, 2, 6, 2, 6},
        {"the next row starting with a line glyph", "xterm-256color", false, Palette::Sixteen,
         {lastCell, {1, 6, 0xC4, 0x1F, 3}}, {}, 1, 1, 1, 1},
        {"the next row starting with a line glyph, Linux", "linux", false, Palette::EightWithBold,
         {lastCell, {1, 6, 0xC4, 0x1F, 3}}, {}, 1, 1, 1, 1},
        {"the next row starting with a repeated letter", "xterm-256color", true, Palette::Sixteen,
         {lastCell, {1, 6, 'x', 0x1F, 20}}, {}, 1, 1, 1, 1},
        {"the next row blank to its end in another background", "xterm-256color", true, Palette::Sixteen,
         {{75, 5, 'A', 0x1F, 6}, {1, 6, ' ', 0x40, 80}}, {}, 1, 1, 1, 1},
        {"the next row blank in part in another background", "linux", true, Palette::EightWithBold,
         {{75, 5, 'A', 0x1F, 6}, {1, 6, ' ', 0x40, 30}}, {}, 1, 1, 1, 1},
        {"the bottom row's last cell, then a cursor above", "xterm-256color", true, Palette::Sixteen,
         {{80, 25, 'Z', 0x1F, 1}}, {{1, 1, 'A', 0x1F, 1}}, 80, 25, 40, 12},
        {"the bottom row's last cell with the cursor left there, VT100", "vt100", false, Palette::Monochrome,
         {{70, 25, 'Z', 0x70, 11}}, {{80, 25, 'Y', 0x70, 1}}, 80, 25, 80, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TerminalCaps caps = CapsFor(c.Term, c.Utf8);
        GlyphSet glyphSet{c.Utf8, ""};
        if (!c.Utf8) glyphSet.Acsc = e2e::TerminfoKey(c.Term, "acsc").value_or("");
        const GlyphTable glyphs = ExpectedGlyphs(glyphSet);
        TerminalView view;
        ResetTerminalView(view, 80, 25);
        Emulator emulator(25, 80, c.Utf8);
        ScreenGrid grid = BlankGrid(0x1F);
        std::string sent = Render(caps, view, grid);
        const struct {
            const std::vector<Change>& Changes;
            int Column, Row;
        } frames[] = {{c.Frame2, c.Column2, c.Row2}, {c.Frame3, c.Column3, c.Row3}};
        for (const auto& frame : frames) {
            for (const Change& change : frame.Changes)
                for (int i = 0; i < change.Count; ++i)
                    grid[CellIndex(change.Column + i, change.Row)] = Cell{change.Char, change.Attribute};
            sent += Render(caps, view, grid, frame.Column, frame.Row);
        }
        emulator.Feed(sent);
        EXPECT_EQ(GridDifferences(emulator, grid, c.Colours, glyphs), "") << Printable(sent);
        // The cursor is on its cell and not waiting to wrap: a letter sent now lands there.
        emulator.Feed("q");
        EXPECT_EQ(emulator.CharAt(c.Column3, c.Row3), view.InAlternate ? U'\u2500' : U'q') << Printable(sent);
    }
}

}  // namespace

namespace {

// An expansion too long to be kept comes from terminfo's one buffer, which the next
// expansion of anything overwrites: what is sent must be the erase itself, not the cursor
// move worked out after it. (Delays that send nothing make this one long.)
TEST(TerminalRender, AnEraseTooLongToKeepIsSentAsItself) {
    TerminalCaps caps = CapsFor("xterm-256color");
    caps.Repeat[0] = '\0';
    std::strcpy(caps.EraseChars.data(), "\x1b[%p1%dX$<0>$<0>$<0>$<0>$<0>");
    ForgetExpansions(caps);
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    Emulator emulator(25, 80, true);
    ScreenGrid grid = BlankGrid(0x1F);
    for (int column = 1; column <= ScreenColumns; ++column) grid[CellIndex(column, 12)] = Cell{'x', 0x1F};
    emulator.Feed(Render(caps, view, grid));
    for (int column = 9; column <= 20; ++column) grid[CellIndex(column, 12)] = Cell{' ', 0x1F};
    const std::string bytes = Render(caps, view, grid, 40, 20);
    emulator.Feed(bytes);
    EXPECT_TRUE(ShowsGrid(emulator, grid, Palette::Sixteen)) << Printable(bytes);
    EXPECT_NE(bytes.find("\x1b[12X"), std::string::npos) << Printable(bytes);
}

}  // namespace
