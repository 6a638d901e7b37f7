// Test helpers for the screen: the editor state reset, and read-back of the console's
// cells.
#include "screen_fixture.h"

#include <algorithm>
#include <cstdio>

// Resets the editor's shared state, paints known contents into the console's grid, and compares
// cells or a whole emulator screen with what a test wants. DayTable, DayCount and Editor are
// globals, so what one test leaves there is seen by the next until ResetEditorState runs. Reads go
// through CellAt, which turns 1-based screen coordinates into an index of the grid; ScreenText and
// CellsAre build on it. The comparisons return a GoogleTest result whose failure message carries
// the differences.
EditorState Editor;

void ResetEditorState() {
    DayTable.fill(DayRecord{});
    DayCount = 0;
    Editor = EditorState{};
}

Cell CellAt(int column, int row) { return ConsoleGrid()[CellIndex(column, row)]; }

std::string ScreenText(int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(CellAt(column + i, row).Char);
    return text;
}

void PaintRows(int first, int last, uint8_t character, uint8_t attribute) {
    uint8_t saved = TextAttribute;
    TextAttribute = attribute;
    for (int row = first; row <= last; ++row) {
        // Columns 1 to 79 by writing, column 80 too unless a scroll could follow.
        MoveCursor(1, row);
        WriteText(TextOf(std::string(row == ScreenRows ? 79 : 80, static_cast<char>(character))));
    }
    TextAttribute = saved;
}

testing::AssertionResult CellsAre(int column, int row, std::string_view text, uint8_t attribute) {
    std::string problems;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int x = column + static_cast<int>(i);
        Cell cell = CellAt(x, row);
        auto wanted = static_cast<uint8_t>(text[i]);
        if (cell.Char == wanted && cell.Attribute == attribute) continue;
        char line[96];
        std::snprintf(line, sizeof line, "\n  column %d: 0x%02X in 0x%02X, wanted 0x%02X in 0x%02X", x,
                      cell.Char, cell.Attribute, wanted, attribute);
        problems += line;
    }
    if (problems.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "row " << row << " from column " << column << " shows \""
           << Printable(ScreenText(column, row, static_cast<int>(text.size()))) << "\", wanted \""
           << Printable(text) << "\"" << problems;
}

std::string Printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        // Where char is signed, a byte such as 0x82 would reach %02X as a negative int and print
        // as FFFFFF82; as an unsigned char it gives \x82.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

testing::AssertionResult ShowsGrid(const Emulator& emulator, const ScreenGrid& grid,
                                   Palette palette) {
    // Built on the first call and kept, for a UTF-8 terminal (GlyphSet's default), so an emulator
    // passed here has to be a UTF-8 one.
    static const GlyphTable glyphs = ExpectedGlyphs(GlyphSet{});
    const std::string differences = GridDifferences(emulator, grid, palette, glyphs);
    if (differences.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << differences;
}
