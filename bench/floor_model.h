// The floor: the fewest bytes that bring a terminal from one screen to the next with its
// own capabilities and no rows moved, found by dynamic programming over the cells. The
// benchmark sets our renderer's bytes beside it; a test checks it stays under them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/terminal_caps.h"

inline constexpr int FloorInfinity = 1 << 28;

// Byte counts of every capability the floor may use, expanded by terminfo for every
// parameter it can take on an 80 x 25 screen; FloorInfinity where the terminal lacks one.
struct FloorCaps {
    TerminalCaps Caps;  // glyphs, renditions and colour strings, as the renderer has them
    std::array<std::array<int, ScreenColumns + 1>, ScreenRows + 1> CursorAddress;  // [row][column]
    std::array<int, ScreenColumns + 1> ColumnAddress, ForwardBy, BackBy, EraseChars, RepeatExtra;
    std::array<int, ScreenRows + 1> RowAddress, DownBy, UpBy;
    int Home, CarriageReturn, NextLine, Down1, Up1, Forward1, Back1;
    int ClearLineEnd, ClearScreen, ClearBelow, EnableAlternate, EnterAlternate, ExitAlternate;
    int ExitAttributes, Bold, Blink, Reverse;
    std::array<std::array<int, 2>, 8> SetAttributes;  // sgr: [bold | blink << 1 | rev << 2][alternate]
    std::array<int, 16> Foreground;
    std::array<int, 8> Background;
    int ForwardFar = FloorInfinity;  // cuf or cuf1s over FarDistance columns or more
    int FarDistance = 1;
    bool BackColourErase = false;
    bool ExitAttributesLeavesAlternate = false;  // sgr0 holds rmacs
    std::array<std::string, 20> Raw;  // terminfo's strings for the moves and erases, unexpanded
    // Bytes between pens, worked out once for each pen and set they start from.
    mutable std::vector<std::vector<int>> PenDistances;
};

// Loads termName's description (through LoadTerminalCaps, glyphs for the locale) and
// counts the bytes of each capability. False where the renderer could not run either.
bool LoadFloorCaps(const char* termName, bool utf8, FloorCaps& floor);

// The fewest bytes that turn what the terminal shows (shown, the cursor at shownColumn,
// shownRow; shown == nullptr: unknown, as before the first frame) into grid with the
// cursor at (cursorColumn, cursorRow), on a terminal of columnCount x rowCount. With
// witness, also the bytes of one way that takes no more, to be tried on an emulator;
// with shownPen, the rendition in force before (else whichever suits best).
int FloorBytes(const FloorCaps& floor, const ScreenGrid* shown, int shownColumn, int shownRow,
               const ScreenGrid& grid, int cursorColumn, int cursorRow, int columnCount, int rowCount,
               std::string* witness = nullptr, const Rendition* shownPen = nullptr);
