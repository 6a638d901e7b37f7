// What the renderer knows the terminal shows, and where a frame's bytes go: the records
// every room of the renderer works on.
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
