// The renderer through a real terminal emulator: frames are rendered for a terminfo
// description, fed into libvterm, and libvterm's cells (character, palette colours,
// attributes) are checked against the console grid, first frame and after changes.
#include <gtest/gtest.h>
#include <vterm.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "data/exit_path.h"
#include "day_values.h"
#include "screen/codepage.h"
#include "screen/renderer.h"
#include "screen/terminal.h"
#include "screen/terminal_caps.h"
#include "screen/text.h"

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

// ---- The emulator ----

struct Emulator {
    VTerm* Term;
    VTermScreen* Screen;
    int Rows, Columns;

    Emulator(int rows, int columns, bool utf8) : Rows(rows), Columns(columns) {
        Term = vterm_new(rows, columns);
        vterm_set_utf8(Term, utf8 ? 1 : 0);
        Screen = vterm_obtain_screen(Term);
        vterm_screen_reset(Screen, 1);
    }
    ~Emulator() { vterm_free(Term); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void Feed(const std::string& bytes) { vterm_input_write(Term, bytes.data(), bytes.size()); }

    VTermScreenCell CellAt(int column, int row) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(Screen, VTermPos{row - 1, column - 1}, &cell);
        return cell;
    }

    VTermPos Cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(Term), &pos);
        return pos;
    }
};

// ANSI palette number of each PC colour, from the two colour orders: the PC counts
// blue, green, red as bits 0, 1, 2 and ANSI counts red, green, blue.
int AnsiOf(int pcColour) {
    static const int table[8] = {0 /*black*/, 4 /*blue*/,    2 /*green*/, 6 /*cyan*/,
                                 1 /*red*/,   5 /*magenta*/, 3 /*brown*/, 7 /*light grey*/};
    return table[pcColour & 7] + (pcColour >= 8 ? 8 : 0);
}

enum class Palette { Sixteen, EightWithBold, Monochrome };

// Success when the emulator shows every cell of the grid's top-left part exactly: the
// glyph, and the colours the attribute names (black as black, not the default).
testing::AssertionResult ShowsGrid(const Emulator& emulator, const ScreenGrid& grid,
                                   Palette palette) {
    int mismatches = 0;
    testing::Message message;
    const int rows = std::min(emulator.Rows, ScreenRows);
    const int columns = std::min(emulator.Columns, ScreenColumns);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const Cell& cell = grid[CellIndex(column, row)];
            const VTermScreenCell shown = emulator.CellAt(column, row);
            const int foreground = cell.Attribute & 15, background = (cell.Attribute >> 4) & 7;
            std::string wrong;
            const uint32_t expectedChar = Cp437ToUnicode(cell.Char);
            if (shown.chars[0] != expectedChar)
                wrong += " char U+" + std::to_string(shown.chars[0]) + " wanted U+" +
                         std::to_string(expectedChar);
            if (palette == Palette::Monochrome) {
                if (shown.attrs.reverse != (background != 0 ? 1u : 0u)) wrong += " reverse";
                if (shown.attrs.bold != (foreground >= 8 ? 1u : 0u)) wrong += " bold";
            } else {
                int wantForeground =
                    palette == Palette::Sixteen ? AnsiOf(foreground) : AnsiOf(foreground & 7);
                if (!VTERM_COLOR_IS_INDEXED(&shown.fg) || VTERM_COLOR_IS_DEFAULT_FG(&shown.fg) ||
                    shown.fg.indexed.idx != wantForeground)
                    wrong += " foreground " + std::to_string(shown.fg.indexed.idx) + " wanted " +
                             std::to_string(wantForeground);
                if (!VTERM_COLOR_IS_INDEXED(&shown.bg) || VTERM_COLOR_IS_DEFAULT_BG(&shown.bg) ||
                    shown.bg.indexed.idx != AnsiOf(background))
                    wrong += " background " + std::to_string(shown.bg.indexed.idx) + " wanted " +
                             std::to_string(AnsiOf(background));
                bool wantBold = palette == Palette::EightWithBold && foreground >= 8;
                if (shown.attrs.bold != (wantBold ? 1u : 0u)) wrong += " bold";
                if (shown.attrs.reverse) wrong += " reverse";
            }
            if (shown.attrs.blink != ((cell.Attribute & 0x80) != 0 ? 1u : 0u)) wrong += " blink";
            if (!wrong.empty() && ++mismatches <= 10)
                message << "\n  cell " << column << "," << row << " (byte " << int{cell.Char}
                        << ", attribute " << int{cell.Attribute} << "):" << wrong;
        }
    }
    if (mismatches == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << mismatches << " cells differ" << message;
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
    {"linux", Palette::EightWithBold},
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
            // A few runs of cells, each in one attribute, as the editor's pieces are.
            int runs = 1 + static_cast<int>(random() % 6);
            for (int r = 0; r < runs; ++r) {
                int start = static_cast<int>(random() % (ScreenColumns * ScreenRows));
                int length = 1 + static_cast<int>(random() % 30);
                auto attribute = static_cast<uint8_t>(random());
                for (int i = start; i < start + length && i < ScreenColumns * ScreenRows; ++i)
                    grid[i] = Cell{static_cast<uint8_t>(random()), attribute};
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
    EXPECT_EQ(Render(caps, view, grid, 1, 24), "\x1b[10;40Hx\x1b[24;1H");

    // Neighbouring changes in one attribute go out as one run with one move.
    for (int column = 20; column < 26; ++column) grid[CellIndex(column, 5)] = Cell{'=', 0x1F};
    EXPECT_EQ(Render(caps, view, grid, 1, 24), "\x1b[5;20H\x1b[97m\x1b[44m======\x1b[24;1H");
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
    EXPECT_EQ(emulator.CellAt(column, 2).chars[0], uint32_t{' '});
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
TerminalCaps WithoutScrolling(TerminalCaps caps) { return WithoutLines(WithoutRegion(caps)); }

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
                EXPECT_EQ(emulator.CellAt(30, 1).chars[0], uint32_t{' '}) << "row 2 moved up to row 1";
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
    const TerminalCaps variants[2] = {vt52, WithoutScrolling(vt52)};
    for (int i = 0; i < 2; ++i) {
        TerminalView view;
        ResetTerminalView(view, 80, 25);
        Render(variants[i], view, before, 1, 24);
        sent[i] = Render(variants[i], view, after, 1, 24);
    }
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(sent[0].find('\n'), std::string::npos);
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
                    ASSERT_EQ(emulator.CellAt(column, 1).chars[0], Cp437ToUnicode(grid[CellIndex(column, 2)].Char))
                        << "column " << column;
            }
        }
    }
}

// ---- The live backend on a pseudo-terminal ----
//
// A small program runs the console on the real backend in a pseudo-terminal, under a
// minimal job-control shell (so Ctrl-Z can really stop it). It draws a known screen and
// reports every byte ReadKey gives through a pipe; everything it writes goes into
// libvterm. Waits have generous limits and never measure time.

// The screen the program draws: each row in its own colours, with line glyphs.
void DrawTestScreen() {
    TextAttribute = 0x07;
    ClearWindow();
    for (int row = 1; row <= 24; ++row) {
        MoveCursor(1, row);
        TextAttribute = static_cast<uint8_t>((row * 37) & 0x7F);
        std::string text = "row " + std::to_string(row) + " \xCD\xCD\xBA\x10 \x82t\x82";
        WriteText(TextOf(text));
    }
    MoveCursor(1, 25);
}

ScreenGrid ExpectedTestScreen() {
    SetConsoleBackend(ConsoleBackend{});
    ConnectConsoleToExitPath();
    SetupConsole();
    DrawTestScreen();
    return ConsoleGrid();
}

// Messages from the shell to the test: the program's pid, a stop, an exit.
struct ShellReport {
    char Kind;  // 'P', 'S', 'E'
    int Value;
};

// How the program is started: with a signal ignored, as nohup does, and with its
// standard output on a terminal of its own, so that the output side can go away alone.
struct LiveStart {
    int IgnoredSignal = 0;
    bool OutputApart = false;
};

// The keys: q quits, p pauses briefly, l pauses longer than any test waits, w writes a
// character, so that the next wait for a key sends a frame.
[[noreturn]] void RunProgram(int keyPipe) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    SetConsoleBackend(TerminalBackend);
    ConnectConsoleToExitPath();
    SetupConsole();
    DrawTestScreen();
    for (;;) {
        uint8_t key = ReadKey();
        (void)!write(keyPipe, &key, 1);
        if (key == 'q') ExitProgram(0);
        if (key == 'p') Pause(300);
        if (key == 'l') Pause(65000);
        if (key == 'w') WriteText(TextOf("w"));
    }
}

// The session leader on the pseudo-terminal: starts the program as the foreground job,
// reports its stops and its exit, and continues it when the test says so.
// The shell outlives a closed terminal, to report how the program ended.
[[noreturn]] void RunShell(int keyPipe, int reportPipe, int controlPipe, const LiveStart& how,
                           int outputTerminal) {
    signal(SIGTTOU, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    int go[2];
    if (pipe(go) != 0) _exit(120);
    pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        char ready;
        (void)!read(go[0], &ready, 1);
        signal(SIGTTOU, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        if (how.IgnoredSignal != 0) signal(how.IgnoredSignal, SIG_IGN);
        if (outputTerminal >= 0) {
            dup2(outputTerminal, STDOUT_FILENO);
            close(outputTerminal);
        }
        RunProgram(keyPipe);
    }
    setpgid(program, program);
    tcsetpgrp(STDIN_FILENO, program);
    // The test reads the terminal's modes first, so it knows what must come back.
    char start;
    if (read(controlPipe, &start, 1) != 1) _exit(123);
    (void)!write(go[1], "g", 1);
    ShellReport report{'P', program};
    (void)!write(reportPipe, &report, sizeof report);
    for (;;) {
        int status = 0;
        if (waitpid(program, &status, WUNTRACED) != program) _exit(121);
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            report = {'S', WSTOPSIG(status)};
            (void)!write(reportPipe, &report, sizeof report);
            char command;
            if (read(controlPipe, &command, 1) != 1) _exit(122);
            tcsetpgrp(STDIN_FILENO, program);
            kill(-program, SIGCONT);
            continue;
        }
        report = {'E', WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status)};
        (void)!write(reportPipe, &report, sizeof report);
        _exit(0);
    }
}

class LiveTerminal {
public:
    explicit LiveTerminal(const LiveStart& start = {}, int columns = 80, int rows = 25)
        : Screen(rows, columns, true) {
        int keys[2], reports[2], control[2];
        EXPECT_EQ(pipe(keys), 0);
        EXPECT_EQ(pipe(reports), 0);
        EXPECT_EQ(pipe(control), 0);
        struct winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        int outputSlave = -1;
        if (start.OutputApart) {
            EXPECT_EQ(openpty(&OutputMaster, &outputSlave, nullptr, nullptr, &size), 0);
        }
        Shell = forkpty(&Master, nullptr, nullptr, &size);
        if (Shell == 0) {
            // Only the test may hold the output terminal's master, or closing it hangs up nothing.
            if (OutputMaster >= 0) close(OutputMaster);
            RunShell(keys[1], reports[1], control[0], start, outputSlave);
        }
        if (outputSlave >= 0) close(outputSlave);
        if (OutputMaster < 0) OutputMaster = Master;
        close(keys[1]);
        close(reports[1]);
        close(control[0]);
        KeyPipe = keys[0];
        ReportPipe = reports[0];
        ControlPipe = control[1];
        StartModes = Modes();
        (void)!write(ControlPipe, "s", 1);
        WaitUntil([&] { return Program > 0; });
    }
    ~LiveTerminal() {
        if (Program > 0 && !ExitStatus) kill(Program, SIGKILL);
        if (Shell > 0) {
            kill(Shell, SIGKILL);
            waitpid(Shell, nullptr, 0);
        }
        if (OutputMaster != Master) close(OutputMaster);
        for (int fd : {Master, KeyPipe, ReportPipe, ControlPipe}) close(fd);
    }
    LiveTerminal(const LiveTerminal&) = delete;
    LiveTerminal& operator=(const LiveTerminal&) = delete;

    void Send(const std::string& bytes) { (void)!write(Master, bytes.data(), bytes.size()); }
    // The terminal goes away, as when a connection drops: its master side is closed.
    void CloseTerminal() {
        if (OutputMaster == Master) OutputMaster = -1;
        close(Master);
        Master = -1;
    }
    // Only the terminal that takes the program's output goes away.
    void CloseOutputTerminal() {
        close(OutputMaster);
        OutputMaster = -1;
    }
    void Continue() { (void)!write(ControlPipe, "c", 1); Stopped = false; }
    void Resize(int columns, int rows) {
        vterm_set_size(Screen.Term, rows, columns);
        Screen.Rows = rows;
        Screen.Columns = columns;
        struct winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(Master, TIOCSWINSZ, &size);
    }
    termios Modes() const {
        termios modes{};
        tcgetattr(Master, &modes);
        return modes;
    }

    // Takes in output, keys and reports until ready() holds; false after the limit.
    bool WaitUntil(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Pump(50);
        }
        return true;
    }

    Emulator Screen;
    termios StartModes{};  // the terminal's modes before the program started
    pid_t Program = -1;
    std::string Keys;  // the bytes ReadKey gave, in order
    bool Stopped = false;
    std::optional<int> ExitStatus;
    std::string Output;

private:
    void Pump(int timeoutMs) {
        struct pollfd fds[3] = {{OutputMaster, POLLIN, 0}, {KeyPipe, POLLIN, 0}, {ReportPipe, POLLIN, 0}};
        if (poll(fds, 3, timeoutMs) <= 0) return;
        char buffer[4096];
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(OutputMaster, buffer, sizeof buffer);
            if (n > 0) {
                Output.append(buffer, static_cast<std::size_t>(n));
                Screen.Feed(std::string(buffer, static_cast<std::size_t>(n)));
            }
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(KeyPipe, buffer, sizeof buffer);
            if (n > 0) Keys.append(buffer, static_cast<std::size_t>(n));
        }
        if (fds[2].revents & POLLIN) {
            ShellReport report{};
            if (read(ReportPipe, &report, sizeof report) == sizeof report) {
                if (report.Kind == 'P') Program = report.Value;
                if (report.Kind == 'S') Stopped = true;
                if (report.Kind == 'E') ExitStatus = report.Value;
            }
        }
    }

    int Master = -1, KeyPipe = -1, ReportPipe = -1, ControlPipe = -1;
    int OutputMaster = -1;  // where the program's output is read: Master unless apart
    pid_t Shell = -1;
};

bool InScreenModes(const termios& modes) { return (modes.c_lflag & (ICANON | ECHO)) == 0; }

// Every mode flag and control character as before the program started.
testing::AssertionResult SameModes(const termios& after, const termios& before) {
    std::string differ;
    if (after.c_iflag != before.c_iflag) differ += " input";
    if (after.c_oflag != before.c_oflag) differ += " output";
    if (after.c_cflag != before.c_cflag) differ += " control";
    if (after.c_lflag != before.c_lflag) differ += " local";
    if (std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc) != 0) differ += " characters";
    if (differ.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "modes differ:" << differ;
}

TEST(TerminalLive, KeysArriveAsPcBytesAndTheExitGivesTheTerminalBack) {
    const ScreenGrid expected = ExpectedTestScreen();
    LiveTerminal live;
    const termios before = live.StartModes;
    ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }))
        << ShowsGrid(live.Screen, expected, Palette::Sixteen).message();
    EXPECT_TRUE(InScreenModes(live.Modes()));

    const struct {
        const char* Name;
        std::string Typed;
        std::string Read;
    } cases[] = {
        {"a letter", "x", "x"},
        {"Down", "\x1b[B", std::string("\0\x50", 2)},
        {"a lone Esc, after the wait", "\x1b", "\x1b"},
        {"Alt-S", "\x1bs", std::string("\0\x1f", 2)},
        {"an accented letter in UTF-8", "\xC3\xA9", "\x82"},
        {"Enter", "\r", "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        live.Keys.clear();
        live.Send(c.Typed);
        EXPECT_TRUE(live.WaitUntil([&] { return live.Keys.size() >= c.Read.size(); }));
        EXPECT_EQ(live.Keys, c.Read);
    }

    // Typed while the program pauses: nothing is lost, nothing reordered.
    live.Keys.clear();
    live.Send("p");
    live.WaitUntil([&] { return live.Keys == "p"; });
    live.Send("abc");
    EXPECT_TRUE(live.WaitUntil([&] { return live.Keys.size() >= 4; }));
    EXPECT_EQ(live.Keys, "pabc");
    // More than the program's input buffer holds: the rest waits in the terminal.
    std::string many;
    for (int i = 0; i < 400; ++i) many += static_cast<char>('a' + i % 11);
    live.Keys.clear();
    live.Send("p");
    live.WaitUntil([&] { return live.Keys == "p"; });
    live.Send(many);
    EXPECT_TRUE(live.WaitUntil([&] { return live.Keys.size() >= 1 + many.size(); }));
    EXPECT_EQ(live.Keys, "p" + many);

    live.Send("q");
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
    EXPECT_EQ(*live.ExitStatus, 0);
    const termios after = live.Modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    live.WaitUntil([] { return false; }, std::chrono::seconds(0));
    EXPECT_EQ(live.Screen.Cursor().row, 24) << "the cursor stays where the PC's was";
    EXPECT_EQ(live.Screen.Cursor().col, 0);
}

TEST(TerminalLive, ATerminatingSignalIsABreakRequest) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const ScreenGrid expected = ExpectedTestScreen();
        LiveTerminal live;
        const termios before = live.StartModes;
        ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
        kill(live.Program, signalNumber);
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
        EXPECT_EQ(*live.ExitStatus, 255);
        // "^C" and a line end at the cursor on row 25 scroll the screen up one row.
        live.WaitUntil([&] { return live.Screen.CellAt(2, 24).chars[0] == 'C'; }, std::chrono::seconds(2));
        EXPECT_EQ(live.Screen.CellAt(1, 24).chars[0], uint32_t{'^'});
        EXPECT_EQ(live.Screen.CellAt(2, 24).chars[0], uint32_t{'C'});
        EXPECT_EQ(live.Screen.CellAt(1, 23).chars[0], uint32_t{'r'}) << "row 24's text moved up";
        EXPECT_EQ(live.Screen.Cursor().row, 24);
        EXPECT_EQ(live.Modes().c_lflag, before.c_lflag);
        EXPECT_TRUE(SameModes(live.Modes(), before));
    }
}

// SIGPIPE is ignored, and so is a signal that was ignored when the program started:
// the program goes on reading keys and quits with 0.
TEST(TerminalLive, SignalsThatAreNoBreakLeaveTheProgramRunning) {
    const struct {
        const char* Name;
        int Sent;
        LiveStart Start;
    } cases[] = {
        {"SIGPIPE", SIGPIPE, {}},
        {"SIGHUP, ignored at the start as under nohup", SIGHUP, {SIGHUP, false}},
        {"SIGTERM, ignored at the start", SIGTERM, {SIGTERM, false}},
        {"SIGUSR1, ignored at the start", SIGUSR1, {SIGUSR1, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ScreenGrid expected = ExpectedTestScreen();
        LiveTerminal live(c.Start);
        ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
        kill(live.Program, c.Sent);
        live.Send("k");
        EXPECT_TRUE(live.WaitUntil([&] { return live.Keys == "k" || live.ExitStatus; }));
        EXPECT_EQ(live.Keys, "k");
        live.Send("q");
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
        EXPECT_EQ(*live.ExitStatus, 0);
        EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
    }
}

// A hang-up does not wait for a pause to end. The program's pause here is far longer
// than any wait of the test, so only an early end can pass.
TEST(TerminalLive, AHangUpEndsAPauseAtOnce) {
    const struct {
        const char* Name;
        bool CloseTerminal;  // else SIGHUP, with the terminal still there
    } cases[] = {
        {"SIGHUP", false},
        {"the terminal closed: its input ends", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ScreenGrid expected = ExpectedTestScreen();
        LiveTerminal live;
        ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
        live.Send("l");
        ASSERT_TRUE(live.WaitUntil([&] { return live.Keys == "l"; }));
        if (c.CloseTerminal)
            live.CloseTerminal();
        else
            kill(live.Program, SIGHUP);
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
        EXPECT_EQ(*live.ExitStatus, 255);
        if (c.CloseTerminal) continue;
        live.WaitUntil([&] { return live.Screen.CellAt(2, 24).chars[0] == 'C'; }, std::chrono::seconds(2));
        EXPECT_EQ(live.Screen.CellAt(1, 24).chars[0], uint32_t{'^'});
        EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
    }
}

// A write the terminal refuses means it has gone: the program ends as on a hang-up and
// gives the modes back on its input side, which is still there.
TEST(TerminalLive, AFailedWriteIsAHangUp) {
    const ScreenGrid expected = ExpectedTestScreen();
    LiveTerminal live(LiveStart{0, true});
    ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
    live.CloseOutputTerminal();
    live.Send("w");
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
    EXPECT_EQ(*live.ExitStatus, 255);
    EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
}

TEST(TerminalLive, AResizeRedrawsTheWholeScreen) {
    const ScreenGrid expected = ExpectedTestScreen();
    LiveTerminal live;
    ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
    // Whatever the terminal did to its contents on the resize, the program draws anew.
    live.Screen.Feed("\x1b[H\x1b[2Jscrambled");
    live.Resize(80, 24);
    EXPECT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }))
        << ShowsGrid(live.Screen, expected, Palette::Sixteen).message();
    live.Screen.Feed("\x1b[H\x1b[2Jscrambled");
    live.Resize(100, 30);
    EXPECT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }))
        << ShowsGrid(live.Screen, expected, Palette::Sixteen).message();
}

TEST(TerminalLive, CtrlZStopsWithTheTerminalRestoredAndResumeRedraws) {
    const ScreenGrid expected = ExpectedTestScreen();
    LiveTerminal live;
    const termios before = live.StartModes;
    ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
    live.Send("\x1a");
    ASSERT_TRUE(live.WaitUntil([&] { return live.Stopped; }));
    EXPECT_EQ(live.Modes().c_lflag, before.c_lflag) << "the shell gets its modes back";

    live.Screen.Feed("\x1b[H\x1b[2J$ fg");
    live.Continue();
    EXPECT_TRUE(live.WaitUntil([&] {
        return InScreenModes(live.Modes()) && ShowsGrid(live.Screen, expected, Palette::Sixteen);
    })) << ShowsGrid(live.Screen, expected, Palette::Sixteen).message();

    live.Keys.clear();
    live.Send("k");
    EXPECT_TRUE(live.WaitUntil([&] { return live.Keys == "k"; })) << "keys still work after resuming";
}

TEST(TerminalLiveDeathTest, WithoutATerminalTheFullScreenIsRefused) {
    // Standard input from /dev/null: line mode works, the first full-screen step ends.
    EXPECT_EXIT(
        {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            SetConsoleBackend(TerminalBackend);
            ConnectConsoleToExitPath();
            SetupConsole();
            WriteLine(TextOf("line mode"));
            ClearWindow();
        },
        ::testing::ExitedWithCode(1), "needs a terminal");
}

}  // namespace
