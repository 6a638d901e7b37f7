// Helpers for tests of what the screen shows: day records built from named field
// values, a console on a backend that shows nothing, and cells read back from its grid.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "data/day_record.h"
#include "day_values.h"
#include "editor/editor_state.h"
#include "screen/console.h"
#include "vterm_screen.h"

// The editor's state the screen is drawn from in these tests.
extern EditorState Editor;

// The editor state as loading leaves it before the command loop: an empty table
// (every slot zero), DayCount 0, and Editor as a new run starts it.
void ResetEditorState();

// Attribute byte of a foreground and background colour, as the console keeps it.
constexpr uint8_t Attr(int foreground, int background) {
    return static_cast<uint8_t>(background * 16 + foreground);
}

Cell CellAt(int column, int row);

// The characters of count cells from (column, row) on, screen coordinates.
std::string ScreenText(int column, int row, int count);

// Fills columns 1 to 80 of rows first to last with one character in one attribute,
// standing in for whatever an earlier pass left there.
void PaintRows(int first, int last, uint8_t character, uint8_t attribute);

// Success when text stands from (column, row) on and every one of its cells has the
// attribute; otherwise a message naming each cell that differs.
testing::AssertionResult CellsAre(int column, int row, std::string_view text, uint8_t attribute);

// Bytes outside printable ASCII as \xNN, for failure messages.
std::string Printable(std::string_view bytes);

// Success when the emulator shows every cell of the grid's top-left part exactly: the
// glyph (as UTF-8 draws it), and the colours the attribute names (black as black, not
// the default).
testing::AssertionResult ShowsGrid(const Emulator& emulator, const ScreenGrid& grid,
                                   Palette palette);
