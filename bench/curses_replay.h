// A curses program showing the editor's screens, for comparison: each screen drawn cell
// by cell into a curses window and brought to the terminal by doupdate, the bytes of each
// update counted. It runs in a child process, so curses' own terminal state never mixes
// with the renderer's.
#pragma once

#include <vector>

#include "screen/console.h"

struct ScreenShot {
    ScreenGrid Grid;
    int CursorColumn = 1, CursorRow = 1;
};

struct UpdateBytes {
    long Bytes = 0;
    long Nuls = 0;
};

// Shows every screen in turn on a curses terminal of type term, columnCount x rowCount,
// in a UTF-8 locale; one entry per screen in out. False when curses could not start.
bool ReplayThroughCurses(const char* term, int columnCount, int rowCount,
                         const std::vector<ScreenShot>& screens, std::vector<UpdateBytes>& out);

// Curses on this process's own terminal (standard input and output), the size it has:
// for a program that shows its screens as they come. False when curses could not start.
bool StartCursesTerminal();
// Brings the terminal to the grid, the cursor at (column, row), by one doupdate.
void PresentThroughCurses(const ScreenGrid& grid, int column, int row);

// The same in this process with the output thrown away, for a profiler: the screens of
// before, then those of measured between two calls of mark (updatesOnly: around each
// doupdate, leaving out the drawing into the window). False as above.
bool RunCursesScreens(const char* term, int columnCount, int rowCount, const std::vector<ScreenShot>& before,
                      const std::vector<ScreenShot>& measured, void (*mark)(), bool updatesOnly = false);
