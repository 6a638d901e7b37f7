// A libvterm emulator standing in for the terminal, and what it shows compared with a
// console grid cell by cell: the glyph each code page 437 byte should give, and the
// colours and attributes its PC attribute names. Free of GoogleTest, so the fuzz
// targets use it too; the comparison is the one the renderer tests make.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdint>
#include <string>

#include "screen/console.h"

// How the terminal shows PC colours.
enum class Palette {
    Sixteen,        // 16 colours: bright ones as colours 8-15
    EightWithBold,  // 8 colours: bright foregrounds as bold
    Monochrome,     // no colours: bright as bold, a coloured background as reverse video
};

// What the terminal draws glyphs with: UTF-8, or else ASCII and the VT100 line-drawing
// set through the terminal's acsc pairs (empty when it has no alternate character set).
struct GlyphSet {
    bool Utf8 = true;
    std::string Acsc;
};

struct Emulator {
    VTerm* Term;
    VTermScreen* Screen;
    int Rows, Columns;

    Emulator(int rows, int columns, bool utf8);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void Feed(const uint8_t* bytes, std::size_t count);
    void Feed(const std::string& bytes) {
        Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    VTermScreenCell CellAt(int column, int row) const;  // 1-based
    // The character a cell shows; an erased cell, which holds none, shows a blank.
    char32_t CharAt(int column, int row) const;
    VTermPos Cursor() const;                            // 0-based, as libvterm counts
};

// ANSI palette number of a PC colour (0-15), and the PC colour of an ANSI one.
int AnsiOfPcColour(int pcColour);
int PcColourOfAnsi(int ansi);

// The character the terminal should show for each code page 437 byte.
using GlyphTable = std::array<char32_t, 256>;
GlyphTable ExpectedGlyphs(const GlyphSet& glyphs);

// Empty when the emulator shows the grid's top-left part (as much as fits) exactly: each
// glyph, and the colours the attribute names (black as black, not the default);
// otherwise the count of differing cells and the first few of them.
std::string GridDifferences(const Emulator& emulator, const ScreenGrid& grid, Palette palette,
                            const GlyphTable& glyphs);
