// The renderer's renditions and padding: a capability's delays turned into pad
// characters by the line's rules, and the pen (sgr, colours, character set) moved from
// what is in force to what a cell needs.
#include "screen/render_pen.h"

#include <cstring>

namespace render {

Renditions FrameRenditions;

namespace {

// Bits a character takes on the line, as ncurses counts them for padding.
constexpr long BitsPerPadChar = 9;

// A delay, the text between "$<" and ">": milliseconds with an optional tenth, '*' (per
// line affected, one here) and '/' (mandatory). Sent as pad characters when the rules in
// the capabilities say so.
void PutDelay(Output& out, const char* from, const char* to) {
    const auto digit = [&](const char* c) { return c < to && *c >= '0' && *c <= '9'; };
    long tenths = 0;
    const char* c = from;
    for (; digit(c) && tenths < 10000000; ++c) tenths = tenths * 10 + (*c - '0');
    tenths *= 10;
    if (c < to && *c == '.') {
        ++c;
        if (digit(c)) tenths += *c++ - '0';
        while (digit(c)) ++c;
    }
    bool mandatory = false;
    for (; c < to; ++c) mandatory = mandatory || *c == '/';
    const TerminalCaps& caps = out.Caps;
    const bool wanted = mandatory || (!caps.XonXoff && caps.PaddingBaudRate > 0 &&
                                      caps.Baud >= caps.PaddingBaudRate);
    if (!wanted || caps.NoPadChar || caps.Baud <= 0) return;
    const long count = tenths * caps.Baud / (BitsPerPadChar * 10000);
    for (long i = 0; i < count; ++i) PutByte(out, static_cast<uint8_t>(caps.PadChar));
}

}  // namespace

void PutCap(Output& out, const char* cap) {
    if (cap == nullptr) return;
    for (const char* c = cap; *c != '\0'; ++c) {
        if (c[0] == '$' && c[1] == '<' && c[2] >= '0' && c[2] <= '9') {
            if (const char* end = std::strchr(c + 2, '>'); end != nullptr) {
                PutDelay(out, c + 2, end);
                c = end;
                continue;
            }
        }
        PutByte(out, static_cast<uint8_t>(*c));
    }
}

void SetPen(Output& out, const TerminalCaps& caps, TerminalView& view, const Rendition& want) {
    if (view.PenKnown && view.Pen == want) return;
    const Rendition& pen = view.Pen;
    bool reset = !view.PenKnown || (pen.Bold && !want.Bold) || (pen.Blink && !want.Blink) ||
                 (pen.Reverse && !want.Reverse) || (pen.Foreground >= 0 && want.Foreground < 0) ||
                 (pen.Background >= 0 && want.Background < 0);
    if (reset) {
        if (view.InAlternate) {
            PutCap(out, caps.ExitAlternate);
            view.InAlternate = false;
        }
        PutCap(out, caps.ExitAttributes);
        view.Pen = Rendition{};
    }
    if (want.Bold && !view.Pen.Bold) PutCap(out, caps.Bold);
    if (want.Blink && !view.Pen.Blink) PutCap(out, caps.Blink);
    if (want.Reverse && !view.Pen.Reverse) PutCap(out, caps.Reverse);
    if (want.Foreground >= 0 && want.Foreground != view.Pen.Foreground)
        PutCap(out, caps.Foreground[want.Foreground]);
    if (want.Background >= 0 && want.Background != view.Pen.Background)
        PutCap(out, caps.Background[want.Background]);
    view.Pen = want;
    view.PenKnown = true;
}

void AdvanceCursor(const TerminalCaps& caps, TerminalView& view, int column) {
    view.WrapPending = false;
    if (column < view.Columns) {
        view.CursorColumn = column + 1;
    } else if (caps.AutoMargins && caps.NewlineGlitch) {
        view.CursorColumn = column;
        view.WrapPending = true;
    } else {
        view.CursorColumn = 0;
    }
}

void PutCell(Output& out, const TerminalCaps& caps, TerminalView& view, const Cell& cell, int column) {
    const Rendition& wanted = RenditionFor(caps, cell.Attribute);
    // The pen in force is checked here, as SetPen would, before the call.
    if (!(view.PenKnown && (view.Pen == wanted || (cell.Char == ' ' && PrintsBlankAs(view.Pen, wanted)))))
        SetPen(out, caps, view, wanted);
    const Glyph& glyph = caps.Glyphs[cell.Char];
    if (glyph.Alternate != view.InAlternate) {
        PutCap(out, glyph.Alternate ? caps.EnterAlternate : caps.ExitAlternate);
        view.InAlternate = glyph.Alternate;
    }
    PutGlyph(out, glyph);
    AdvanceCursor(caps, view, column);
}

std::size_t PenCost(const TerminalCaps& caps, TerminalView& view, const Rendition& rendition) {
    if (view.PenKnown && view.Pen == rendition) return 0;
    const PenState saved = SavePen(view);
    const std::size_t count =
        CountBytes(caps, [&](Output& counter) { SetPen(counter, caps, view, rendition); });
    RestorePen(view, saved);
    return count;
}

std::size_t PenCost(const TerminalCaps& caps, TerminalView& view, const Cell& cell) {
    return PenCost(caps, view, RenditionFor(caps, cell.Attribute));
}

// The plain rendition whose blanks a clear saves the most bytes on, the best to clear the
// screen in: a blank run left by the clear is passed over with a move (a few bytes) or,
// at a row's end, not visited at all, where sending it costs a byte a cell.
Rendition CommonBlank(const TerminalCaps& caps, const ScreenGrid& grid) {
    constexpr int MoveBytes = 4;  // about what passing over a run in a row costs
    std::array<int, 256> saved{};
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns;) {
            const Cell& cell = grid[CellIndex(column, row)];
            int end = column;
            while (end < ScreenColumns && grid[CellIndex(end + 1, row)] == cell) ++end;
            if (cell.Char == ' ') {
                const int length = end - column + 1;
                saved[cell.Attribute] += end == ScreenColumns ? length : std::max(0, length - MoveBytes);
            }
            column = end + 1;
        }
    }
    Rendition best{};
    int bestSaved = 0;
    for (int attribute = 0; attribute < 256; ++attribute) {
        if (saved[attribute] <= bestSaved) continue;
        const Rendition& rendition = RenditionFor(caps, static_cast<uint8_t>(attribute));
        const Cell blank{' ', static_cast<uint8_t>(attribute)};
        if (Erasable(caps, blank, rendition)) {
            bestSaved = saved[attribute];
            best = rendition;
        }
    }
    return best;
}

}  // namespace render
