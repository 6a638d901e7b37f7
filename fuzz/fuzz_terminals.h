// What the screen fuzz targets share: the terminals they render for, each described
// once from terminfo, and a frame rendered into bytes and checked in an emulator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "screen/renderer.h"
#include "screen/terminal_caps.h"
#include "vterm_screen.h"

// A terminal as the renderer sees it, with what the emulator should show on it.
struct FuzzTerminal {
    const char* Name;
    Palette Colours;
    TerminalCaps Caps;
    GlyphSet Glyphs;
    GlyphTable Shown;  // what the emulator shows for each byte
};

inline constexpr int FuzzTerminalCount = 5;

// xterm-256color, linux, screen-256color, vt100, xterm by index (taken modulo the
// count), for a UTF-8 locale or not; described on first use, and its terminfo
// description made the one in force for tputs. Ends the process when a description is
// missing: the check would mean nothing without it.
const FuzzTerminal& FuzzTerminalFor(int index, bool utf8);

// One frame's bytes, appended to out. Returns how many times the frame buffer had to
// be drained, which the renderer promises never happens.
int RenderInto(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
               int cursorColumn, int cursorRow, std::vector<uint8_t>& out);

// Empty when the bytes hold no control character but Esc (and, when allowed, the shift
// in and out of the alternate set): no other C0 byte, no DEL, and in UTF-8 no C1 code
// point and no malformed sequence. Otherwise where the first one is.
std::string RawControlIn(const std::vector<uint8_t>& bytes, bool utf8, bool shifts);
