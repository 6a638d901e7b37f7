// The emulator and the cell-by-cell comparison with a console grid.
#include "vterm_screen.h"

#include <algorithm>

#include "screen/codepage.h"

namespace {

// ANSI palette number of each PC colour, from the two colour orders: the PC counts
// blue, green, red as bits 0, 1, 2 and ANSI counts red, green, blue.
constexpr int AnsiOfPc[8] = {0 /*black*/, 4 /*blue*/,    2 /*green*/, 6 /*cyan*/,
                             1 /*red*/,   5 /*magenta*/, 3 /*brown*/, 7 /*light grey*/};

int AnsiOf(int pcColour) { return AnsiOfPc[pcColour & 7] + (pcColour >= 8 ? 8 : 0); }

// What the VT100 special graphics set shows for 0x60-0x7E, as libvterm draws it;
// every other character shows as itself.
constexpr char32_t DecGraphics[] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  // ` a b c d e f g
    0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // h i j k l m n o
    0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // p q r s t u v w
    0x2502, 0x2A7D, 0x2A7E, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // x y z { | } ~
};

char32_t ShownInGraphics(char c) {
    return c >= 0x60 && c <= 0x7E ? DecGraphics[c - 0x60] : static_cast<char32_t>(c);
}

bool Printable(char c) { return c >= 0x20 && c < 0x7F; }

char32_t ExpectedGlyph(uint8_t byte, const GlyphSet& glyphs) {
    if (glyphs.Utf8) return Cp437ToUnicode(byte);
    if (byte >= 0x20 && byte < 0x7F) return byte;
    // A line or symbol the terminal's alternate set draws, else its ASCII look-alike.
    if (const char letter = Cp437AcsLetter(byte); letter != 0) {
        for (std::size_t i = 0; i + 1 < glyphs.Acsc.size(); i += 2) {
            if (glyphs.Acsc[i] == letter && Printable(glyphs.Acsc[i + 1]))
                return ShownInGraphics(glyphs.Acsc[i + 1]);
        }
    }
    const char fallback = Cp437AsciiFallback(byte);
    return Printable(fallback) ? static_cast<char32_t>(fallback) : U'?';
}

}  // namespace

Emulator::Emulator(int rows, int columns, bool utf8) : Rows(rows), Columns(columns) {
    Term = vterm_new(rows, columns);
    vterm_set_utf8(Term, utf8 ? 1 : 0);
    Screen = vterm_obtain_screen(Term);
    vterm_screen_reset(Screen, 1);
}

Emulator::~Emulator() { vterm_free(Term); }

void Emulator::Feed(const uint8_t* bytes, std::size_t count) {
    vterm_input_write(Term, reinterpret_cast<const char*>(bytes), count);
}

VTermScreenCell Emulator::CellAt(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(Screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

char32_t Emulator::CharAt(int column, int row) const {
    const VTermScreenCell cell = CellAt(column, row);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

VTermPos Emulator::Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(Term), &pos);
    return pos;
}

GlyphTable ExpectedGlyphs(const GlyphSet& glyphs) {
    GlyphTable table;
    for (int byte = 0; byte < 256; ++byte) table[byte] = ExpectedGlyph(static_cast<uint8_t>(byte), glyphs);
    return table;
}

std::string GridDifferences(const Emulator& emulator, const ScreenGrid& grid, Palette palette,
                            const GlyphTable& glyphs) {
    int mismatches = 0;
    std::string message;
    const int rows = std::min(emulator.Rows, ScreenRows);
    const int columns = std::min(emulator.Columns, ScreenColumns);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const Cell& cell = grid[CellIndex(column, row)];
            const VTermScreenCell shown = emulator.CellAt(column, row);
            const int foreground = cell.Attribute & 15, background = (cell.Attribute >> 4) & 7;
            std::string wrong;
            const uint32_t expectedChar = glyphs[cell.Char];
            // An erased cell holds no character and shows as a blank.
            const uint32_t shownChar = shown.chars[0] == 0 ? U' ' : shown.chars[0];
            if (shownChar != expectedChar || shown.chars[1] != 0)
                wrong += " char U+" + std::to_string(shown.chars[0]) + " wanted U+" +
                         std::to_string(expectedChar);
            if (shown.width != 1) wrong += " width " + std::to_string(shown.width);
            // A blank not in reverse video shows only its background: its foreground and
            // boldness can't be seen.
            const bool reversed = palette == Palette::Monochrome && background != 0;
            const bool blank = expectedChar == U' ' && !reversed && !shown.attrs.reverse;
            if (palette == Palette::Monochrome) {
                if (shown.attrs.reverse != (background != 0 ? 1u : 0u)) wrong += " reverse";
                if (!blank && shown.attrs.bold != (foreground >= 8 ? 1u : 0u)) wrong += " bold";
            } else {
                const int wantForeground =
                    palette == Palette::Sixteen ? AnsiOf(foreground) : AnsiOf(foreground & 7);
                if (!blank && (!VTERM_COLOR_IS_INDEXED(&shown.fg) || VTERM_COLOR_IS_DEFAULT_FG(&shown.fg) ||
                               shown.fg.indexed.idx != wantForeground))
                    wrong += " foreground " + std::to_string(shown.fg.indexed.idx) + " wanted " +
                             std::to_string(wantForeground);
                if (!VTERM_COLOR_IS_INDEXED(&shown.bg) || VTERM_COLOR_IS_DEFAULT_BG(&shown.bg) ||
                    shown.bg.indexed.idx != AnsiOf(background))
                    wrong += " background " + std::to_string(shown.bg.indexed.idx) + " wanted " +
                             std::to_string(AnsiOf(background));
                const bool wantBold = palette == Palette::EightWithBold && foreground >= 8;
                if (!blank && shown.attrs.bold != (wantBold ? 1u : 0u)) wrong += " bold";
                if (shown.attrs.reverse) wrong += " reverse";
            }
            if (shown.attrs.blink != ((cell.Attribute & 0x80) != 0 ? 1u : 0u)) wrong += " blink";
            if (shown.attrs.underline || shown.attrs.italic || shown.attrs.strike ||
                shown.attrs.font != 0 || shown.attrs.dwl || shown.attrs.dhl)
                wrong += " an attribute the PC has not";
            if (!wrong.empty() && ++mismatches <= 10)
                message += "\n  cell " + std::to_string(column) + "," + std::to_string(row) +
                           " (byte " + std::to_string(cell.Char) + ", attribute " +
                           std::to_string(cell.Attribute) + "):" + wrong;
        }
    }
    if (mismatches == 0) return "";
    return std::to_string(mismatches) + " cells differ" + message;
}

int AnsiOfPcColour(int pcColour) { return AnsiOf(pcColour); }

// The two orders trade red and blue, so the map is its own inverse.
int PcColourOfAnsi(int ansi) { return AnsiOf(ansi); }
