// The diffing renderer: what the terminal shows, as far as the program knows, and the
// bytes that bring it to a new grid, each cell sent only when it differs, in one buffer
// for one write. The bytes depend only on the capabilities, that view and the grid, but
// the work is not free of state: it keeps caches that never change what is sent, so one
// frame is rendered at a time, on one thread:
//   - TerminalCaps::Expansions (mutable, in the capabilities): expanded cursor
//     addresses, column and row addresses, moves right, erases and repeats, kept
//     from frame to frame until ForgetExpansions;
//   - render::FrameRenditions (render_pen): the rendition of each attribute;
//   - the smallest cost of each counted move (render_cost); both emptied at each frame.
// Its rooms: the frame diff (renderer.cpp), the cost model of moves, repeats, erases
// and scrolls (render_cost), renditions and padding (render_pen).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "screen/console.h"
#include "screen/terminal_caps.h"
#include "screen/terminal_view.h"

// Appends to frame what brings the terminal from view to grid with the cursor at
// (cursorColumn, cursorRow), screen coordinates, and updates view to match. When the
// grid is what the terminal shows with a band of rows moved up or down, the band is
// moved on the terminal first if that sends fewer bytes; the band lies within the rows
// the terminal shows, on a terminal at least the grid's width.
void RenderFrame(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
                 int cursorColumn, int cursorRow, FrameBuffer& frame);

// The bytes that leave the full screen: attributes reset, character set back, cursor
// visible. The cursor stays where the last frame put it.
void RenderLeave(const TerminalCaps& caps, TerminalView& view, FrameBuffer& frame);
