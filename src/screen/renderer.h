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

// What the terminal shows, as far as the renderer knows: the second grid the diffs are
// made against, the rendition and character set in force and the cursor.
struct TerminalView {
    ScreenGrid Shown;
    std::array<bool, ScreenColumns * ScreenRows> Known{};  // false: must be sent
    int Columns = ScreenColumns;  // the terminal's size; cells beyond it are not drawn
    int Rows = ScreenRows;
    bool RedrawPending = true;    // clear the terminal and send every cell
    bool EnablePending = true;    // enacs still to be sent
    bool PenKnown = false;
    Rendition Pen;
    bool InAlternate = false;
    int CursorColumn = 0;  // 0: unknown (after a write in the last column, for instance)
    int CursorRow = 0;
    // The last column was just written on a terminal that wraps late (am with xenl): the
    // cursor waits there and the next character goes to the start of the next row.
    bool WrapPending = false;
    bool BellPending = false;
};

// Forgets what the terminal shows; the next frame clears it and draws every cell.
void ResetTerminalView(TerminalView& view, int columns, int rows);

// Where a frame's bytes go. Drain is called when the buffer is full and should empty it;
// a frame of any screen fits without that, so an update is one write.
inline constexpr std::size_t FrameCapacity = 96 * 1024;
struct FrameBuffer {
    std::array<uint8_t, FrameCapacity> Bytes;
    std::size_t Length = 0;
    void (*Drain)(FrameBuffer& frame) = nullptr;
};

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
