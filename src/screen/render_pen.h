// The renderer's pen and padding: where a frame's bytes go, capabilities sent with their
// delays as pad characters, and the rendition, character set and cursor carried from
// cell to cell. Shared by the renderer's rooms only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "screen/terminal_caps.h"
#include "screen/terminal_view.h"

namespace render {

// Where the bytes go: into a frame, or only counted, to compare two ways of sending.
struct Output {
    const TerminalCaps& Caps;      // for the padding rules
    FrameBuffer* Frame = nullptr;  // nullptr: count only
    std::size_t Counted = 0;
};

inline void PutByte(Output& out, uint8_t byte) {
    ++out.Counted;
    FrameBuffer* frame = out.Frame;
    if (frame == nullptr) return;
    if (frame->Length == frame->Bytes.size()) {
        if (frame->Drain != nullptr) frame->Drain(*frame);
        if (frame->Length == frame->Bytes.size()) return;  // nowhere to go: dropped
    }
    frame->Bytes[frame->Length++] = byte;
}

// A capability's bytes, its delays sent as the padding rules say.
void PutCap(Output& out, const char* cap);
inline void PutCap(Output& out, const CapString& cap) { PutCap(out, cap.data()); }

// The bytes send(out) would put out, counted and not sent; counts may nest.
template <typename Send>
std::size_t CountBytes(const TerminalCaps& caps, Send&& send) {
    Output counter{caps};
    send(counter);
    return counter.Counted;
}

inline void PutGlyph(Output& out, const Glyph& glyph) {
    for (int i = 0; i < glyph.Length; ++i) PutByte(out, static_cast<uint8_t>(glyph.Bytes[i]));
}

// Bold, blink and reverse can only be switched off all together, by sgr0, which also
// returns the colours to the terminal's default; so an attribute that must go costs a
// reset, and everything else is added on top of what is in force.
void SetPen(Output& out, const TerminalCaps& caps, TerminalView& view, const Rendition& want);

// The rendition of each attribute, worked out once per attribute and frame: a cache kept
// here between the frame's cells and emptied by StartFrameRenditions at each frame.
struct Renditions {
    std::array<Rendition, 256> Of;
    std::array<bool, 256> Known{};
};
extern Renditions FrameRenditions;

// Forgets the renditions worked out, as the capabilities may differ from the last frame's.
inline void StartFrameRenditions() { FrameRenditions.Known.fill(false); }

inline const Rendition& RenditionFor(const TerminalCaps& caps, uint8_t attribute) {
    if (!FrameRenditions.Known[attribute]) {
        FrameRenditions.Of[attribute] = RenditionOf(caps, attribute);
        FrameRenditions.Known[attribute] = true;
    }
    return FrameRenditions.Of[attribute];
}

// A blank shows only its background: a pen with that background, neither of them in
// reverse video (which shows the foreground) and both blinking or not, prints it as well
// as its own rendition does.
inline bool PrintsBlankAs(const Rendition& pen, const Rendition& wanted) {
    return pen.Background == wanted.Background && !pen.Reverse && !wanted.Reverse &&
           pen.Blink == wanted.Blink;
}

// Where the cursor goes after a character in column: on, or waiting at the margin where
// the terminal wraps late; unknown after the last column of any other terminal.
void AdvanceCursor(const TerminalCaps& caps, TerminalView& view, int column);

// The cell sent as its glyph in its rendition, at the cursor, which then moves on.
void PutCell(Output& out, const TerminalCaps& caps, TerminalView& view, const Cell& cell, int column);

// The rendition, character set and cursor a frame carries from cell to cell.
struct PenState {
    bool PenKnown;
    Rendition Pen;
    bool InAlternate;
    int CursorColumn;
    bool WrapPending;
};

inline PenState SavePen(const TerminalView& view) {
    return {view.PenKnown, view.Pen, view.InAlternate, view.CursorColumn, view.WrapPending};
}

inline void RestorePen(TerminalView& view, const PenState& state) {
    view.PenKnown = state.PenKnown;
    view.Pen = state.Pen;
    view.InAlternate = state.InAlternate;
    view.CursorColumn = state.CursorColumn;
    view.WrapPending = state.WrapPending;
}

// Bytes that getting from the view's pen to the rendition (or the cell's) would send.
std::size_t PenCost(const TerminalCaps& caps, TerminalView& view, const Rendition& rendition);
std::size_t PenCost(const TerminalCaps& caps, TerminalView& view, const Cell& cell);

// An erase leaves blanks in the pen's colours where the terminal erases in the current
// background (bce), else in its default colours; so a blank is erased into place under
// its own rendition, which may set no attribute, and without bce must be the default.
// (An emulator that always erases in the current colours then agrees too.)
inline bool Erasable(const TerminalCaps& caps, const Cell& cell, const Rendition& rendition) {
    return cell.Char == ' ' && !rendition.Bold && !rendition.Blink && !rendition.Reverse &&
           (caps.BackColourErase || rendition == Rendition{});
}

// The plain rendition whose blanks a clear saves the most bytes on, the best to clear the
// screen in.
Rendition CommonBlank(const TerminalCaps& caps, const ScreenGrid& grid);

}  // namespace render
