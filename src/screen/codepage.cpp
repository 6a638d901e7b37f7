// Code page 437 glyph table and its lookups: byte to Unicode and UTF-8, typed Unicode
// back to a byte, and ASCII and line-drawing stand-ins for terminals without Unicode.
#include "screen/codepage.h"

#include <array>
#include <utility>

namespace {

// The IBM PC character set as its ROM font draws it, by byte, with the Unicode
// character of each glyph (the standard mapping of code page 437; the pictures of
// 0x01-0x1F and 0x7F are the ones the PC shows for those bytes). Byte 0 draws blank.
constexpr std::array<char16_t, 256> UnicodeOfByte = {
    // 0x00
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    // 0x10
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    // 0x20
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    // 0x30
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    // 0x40
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    // 0x50
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    // 0x60
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    // 0x70
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    // 0x80
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    // 0x90
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    // 0xA0
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    // 0xB0
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    // 0xC0
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    // 0xD0
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    // 0xE0
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    // 0xF0
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};

// Characters people type or paste for a PC glyph whose standard character differs:
// the letters the font's shapes were taken for, and the symbols sharing a shape.
constexpr std::pair<char16_t, uint8_t> LookAlikes[] = {
    {u'β', 0xE1},       // the PC's sharp s is drawn as a beta
    {u'μ', 0xE6},       // Greek mu beside the micro sign
    {u'\u2126', 0xEA},  // Ohm sign
    {u'∑', 0xE4},       // n-ary summation
    {u'∈', 0xEE},       // element of
    {u'ϕ', 0xED},       // phi symbol
    {u'∅', 0xED},       // empty set
};

// ASCII look-alike of each glyph, one string of 16 per row of the table above.
constexpr char AsciiOfByte[256 + 1] =
    " oo****o#o#mfdd*"       // 0x00: blank, faces, suits, bullet, ..., notes, sun
    "><|!PS-|^v><L-^v"       // 0x10: pointers, arrows, pilcrow, section
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"       // 0x7F: house
    "CueaaaaceeeiiiAA"       // 0x80: accented letters
    "EaAooouuyOUcLYPf"
    "aiounNao?--?\?!<>"       // 0xA0: ... fractions, inverted marks, guillemets
    "###|++++++|+++++"       // 0xB0: shades, lines and corners
    "++++-++++++++=++"
    "+++++++++++#####"       // 0xD0: ... blocks
    "aBGpSsutFOOd8fen"       // 0xE0: Greek and mathematical
    "=+><()/~o..vn2# ";      // 0xF0: ... bullets, root, superscripts, square, no-break space
static_assert(sizeof AsciiOfByte == 257, "one character per byte");

// VT100 special graphics letters (the keys of terminfo's acsc) for glyphs one of them
// draws: lines, corners, tees and the cross (double and mixed lines take the single
// shape), shades and block, and the ncurses arrows, bullet, degree and comparison signs.
constexpr std::pair<uint8_t, char> AcsOfByte[] = {
    {0xB3, 'x'}, {0xBA, 'x'},                                        // vertical
    {0xC4, 'q'}, {0xCD, 'q'},                                        // horizontal
    {0xDA, 'l'}, {0xC9, 'l'}, {0xD5, 'l'}, {0xD6, 'l'},              // top left
    {0xBF, 'k'}, {0xBB, 'k'}, {0xB8, 'k'}, {0xB7, 'k'},              // top right
    {0xC0, 'm'}, {0xC8, 'm'}, {0xD4, 'm'}, {0xD3, 'm'},              // bottom left
    {0xD9, 'j'}, {0xBC, 'j'}, {0xBE, 'j'}, {0xBD, 'j'},              // bottom right
    {0xC3, 't'}, {0xCC, 't'}, {0xC6, 't'}, {0xC7, 't'},              // tee pointing right
    {0xB4, 'u'}, {0xB9, 'u'}, {0xB5, 'u'}, {0xB6, 'u'},              // tee pointing left
    {0xC1, 'v'}, {0xCA, 'v'}, {0xCF, 'v'}, {0xD0, 'v'},              // tee pointing up
    {0xC2, 'w'}, {0xCB, 'w'}, {0xD1, 'w'}, {0xD2, 'w'},              // tee pointing down
    {0xC5, 'n'}, {0xCE, 'n'}, {0xD7, 'n'}, {0xD8, 'n'},              // cross
    {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xDB, '0'},              // shades, full block
    {0x18, '-'}, {0x1E, '-'}, {0x19, '.'}, {0x1F, '.'},              // up, down
    {0x1A, '+'}, {0x10, '+'}, {0x1B, ','}, {0x11, ','},              // right, left
    {0x04, '`'}, {0x07, '~'}, {0xF9, '~'}, {0xFA, '~'},              // diamond, bullets
    {0xF8, 'f'}, {0xF1, 'g'}, {0xF3, 'y'}, {0xF2, 'z'},              // degree, plus/minus, <= >=
    {0xE3, '{'}, {0x9C, '}'},                                        // pi, pound
};

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return UnicodeOfByte[byte]; }

int Cp437ToUtf8(uint8_t byte, char* out) {
    const char32_t c = UnicodeOfByte[byte];
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

int UnicodeToCp437(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<int>(codePoint);
    for (int byte = 1; byte < 256; ++byte) {
        if (byte >= 0x20 && byte < 0x7F) continue;  // ASCII is its own byte, above
        if (UnicodeOfByte[byte] == codePoint) return byte;
    }
    for (const auto& [character, byte] : LookAlikes) {
        if (character == codePoint) return byte;
    }
    return -1;
}

char Cp437AsciiFallback(uint8_t byte) { return AsciiOfByte[byte]; }

char Cp437AcsLetter(uint8_t byte) {
    for (const auto& [glyph, letter] : AcsOfByte) {
        if (glyph == byte) return letter;
    }
    return 0;
}
