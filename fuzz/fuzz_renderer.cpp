// The renderer against a terminal emulator: a script of screens drawn on an 80 x 25 grid
// (runs and single cells of any byte and attribute, bands of rows moved up or down as
// the list scrolls, the cursor anywhere), each sent as a frame from what the previous
// one left. After every frame libvterm must show exactly the grid with the cursor in
// place, nothing beyond the grid and, without bce, nothing erased in colours; the frame
// must fit one write; sending the last grid again sends nothing.
//
// Input: two header bytes, then operations, each a byte (taken modulo 6) and its
// arguments. Header byte 0: bits 0-2 the terminal (fuzz_terminals.h), bit 3 a locale
// without UTF-8, bits 4-5 the terminal's size, bit 6 no scroll region, bit 7 no line
// insert and delete; byte 1: bit 0 no indn/rin, so rows move one ind or ri at a time,
// bit 1 the sizes one column or row off the editor's and far larger instead, bits 2-6
// no hpa, no vpa, no rep, no ech and el, no cr and cud1, bit 7 bce the other way round.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_terminals.h"

namespace {

enum Operation : uint8_t {
    Run,       // count, char, attribute: count + 1 cells at the pen
    Cells,     // count, then count pairs of char and attribute at the pen
    Position,  // low, high: the pen to that cell, row by row from the top left
    MoveBand,  // top, bottom, shift, attribute: rows top..bottom moved by shift (signed),
               // the rows that come in blank in the attribute
    Cursor,    // column, row
    Send,      // the grid as it stands goes out as a frame
    OperationCount,
};

struct Size {
    int Columns, Rows;
};
// The editor's size, one row short, larger, and much smaller (the top-left part shows).
constexpr Size Sizes[] = {{80, 25}, {80, 24}, {100, 30}, {40, 10}};
// A column more or less, where a repeat ends one short of the margin and where the last
// column written is the margin; a row more; and much larger.
constexpr Size OffSizes[] = {{81, 25}, {79, 24}, {80, 26}, {132, 50}};

constexpr int CellCount = ScreenColumns * ScreenRows;
constexpr int MaxFrames = 8;  // past a few frames an input costs time and finds no more

std::string Describe(const FuzzTerminal& terminal, const Size& size, int frame) {
    return std::string(terminal.Name) + (terminal.Glyphs.Utf8 ? ", UTF-8" : ", no UTF-8") +
           ", " + std::to_string(size.Columns) + "x" + std::to_string(size.Rows) + ", frame " +
           std::to_string(frame);
}

void MoveRows(ScreenGrid& grid, int top, int bottom, int shift, uint8_t attribute) {
    ScreenGrid before = grid;
    for (int row = top; row <= bottom; ++row) {
        const int from = row - shift;  // shift > 0 moves rows down
        for (int column = 1; column <= ScreenColumns; ++column)
            grid[CellIndex(column, row)] = from >= top && from <= bottom
                                               ? before[CellIndex(column, from)]
                                               : Cell{' ', attribute};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in{data, size};
    const uint8_t setup = in.Next();
    const uint8_t more = in.Next();
    const FuzzTerminal& terminal = FuzzTerminalFor(setup & 7, (setup & 8) == 0);
    const Size shape = ((more & 2) != 0 ? OffSizes : Sizes)[(setup >> 4) & 3];
    TerminalCaps caps = terminal.Caps;
    if (setup & 0x40) caps.ScrollRegion[0] = '\0';
    if (setup & 0x80)
        for (CapString* cap : {&caps.DeleteLine, &caps.InsertLine, &caps.DeleteLines, &caps.InsertLines})
            (*cap)[0] = '\0';
    if (more & 1) caps.ScrollForwardBy[0] = caps.ScrollReverseBy[0] = '\0';
    if (more & 4) caps.ColumnAddress[0] = '\0';
    if (more & 8) caps.RowAddress[0] = '\0';
    if (more & 16) caps.Repeat[0] = '\0';
    if (more & 32) caps.EraseChars[0] = caps.EraseLine[0] = '\0';
    if (more & 64) caps.CarriageReturn[0] = caps.CursorDown[0] = '\0';
    if (more & 128) caps.BackColourErase = !caps.BackColourErase;
    ForgetExpansions(caps);

    TerminalView view;
    ResetTerminalView(view, shape.Columns, shape.Rows);
    Emulator emulator(shape.Rows, shape.Columns, terminal.Glyphs.Utf8);
    ScreenGrid grid;
    grid.fill(Cell{' ', 0x07});
    int pen = 0;
    int cursorColumn = 1, cursorRow = 1;
    std::vector<uint8_t> bytes;

    auto send = [&](int frame) {
        bytes.clear();
        if (RenderInto(caps, view, grid, cursorColumn, cursorRow, bytes) != 0)
            FuzzFailure(Describe(terminal, shape, frame) + ": the frame did not fit one write");
        emulator.Feed(bytes.data(), bytes.size());
        const std::string wrong = GridDifferences(emulator, grid, terminal.Colours, terminal.Shown);
        if (!wrong.empty()) FuzzFailure(Describe(terminal, shape, frame) + ": " + wrong);
        // libvterm erases in the pen's colours whatever the description says; a terminal
        // without bce erases in its own, so there an erased cell left showing must be one
        // wanted in the default rendition.
        for (int row = 1; row <= shape.Rows && row <= ScreenRows && !caps.BackColourErase; ++row) {
            for (int column = 1; column <= shape.Columns && column <= ScreenColumns; ++column) {
                const VTermScreenCell cell = emulator.CellAt(column, row);
                if (cell.chars[0] == 0 &&
                    (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) || cell.attrs.reverse || cell.attrs.blink))
                    FuzzFailure(Describe(terminal, shape, frame) + ": erased under a pen without bce at " +
                                std::to_string(column) + "," + std::to_string(row));
            }
        }
        // Beyond the grid the terminal stays as the clear left it, in its own colours.
        for (int row = 1; row <= shape.Rows; ++row) {
            for (int column = 1; column <= shape.Columns; ++column) {
                if (column <= ScreenColumns && row <= ScreenRows) continue;
                const VTermScreenCell cell = emulator.CellAt(column, row);
                if (cell.chars[0] != 0 || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
                    FuzzFailure(Describe(terminal, shape, frame) + ": painted beyond the grid at " +
                                std::to_string(column) + "," + std::to_string(row));
            }
        }
        const VTermPos at = emulator.Cursor();
        const int wantColumn = cursorColumn < shape.Columns ? cursorColumn : shape.Columns;
        const int wantRow = cursorRow < shape.Rows ? cursorRow : shape.Rows;
        if (at.col != wantColumn - 1 || at.row != wantRow - 1)
            FuzzFailure(Describe(terminal, shape, frame) + ": cursor at " + std::to_string(at.col + 1) +
                        "," + std::to_string(at.row + 1) + ", wanted " + std::to_string(wantColumn) +
                        "," + std::to_string(wantRow));
    };

    int frames = 0;
    while (!in.AtEnd() && frames < MaxFrames) {
        switch (in.Next() % OperationCount) {
            case Run: {
                const int count = in.Next() + 1;
                const Cell cell{in.Next(), in.Next()};
                for (int i = 0; i < count; ++i, pen = (pen + 1) % CellCount) grid[pen] = cell;
                break;
            }
            case Cells: {
                const int count = in.Next();
                for (int i = 0; i < count; ++i, pen = (pen + 1) % CellCount) {
                    const uint8_t character = in.Next();
                    grid[pen] = Cell{character, in.Next()};
                }
                break;
            }
            case Position: {
                const int low = in.Next();
                pen = (low | in.Next() << 8) % CellCount;
                break;
            }
            case MoveBand: {
                int top = 1 + in.Next() % ScreenRows;
                int bottom = 1 + in.Next() % ScreenRows;
                if (top > bottom) std::swap(top, bottom);
                const int shift = static_cast<int8_t>(in.Next()) % (bottom - top + 1);
                MoveRows(grid, top, bottom, shift, in.Next());
                break;
            }
            case Cursor:
                cursorColumn = 1 + in.Next() % ScreenColumns;
                cursorRow = 1 + in.Next() % ScreenRows;
                break;
            case Send:
                send(frames++);
                break;
        }
    }
    send(frames);

    // The view now matches the terminal, so the same grid needs no byte at all.
    bytes.clear();
    RenderInto(caps, view, grid, cursorColumn, cursorRow, bytes);
    if (!bytes.empty())
        FuzzFailure(Describe(terminal, shape, frames) + ": the same grid again sent " +
                    std::to_string(bytes.size()) + " bytes");
    return 0;
}
