// Code page 437, the PC's character set: the Unicode character of every byte, its UTF-8,
// the byte of a typed Unicode character, and stand-ins for terminals without Unicode.
#pragma once

#include <cstdint>

// Longest UTF-8 a code page 437 glyph needs (every glyph is in the Basic Multilingual Plane).
inline constexpr int MaxGlyphUtf8 = 3;

// The character the PC shows for the byte. Byte 0 shows as a blank, U+0020.
char32_t Cp437ToUnicode(uint8_t byte);

// Writes the UTF-8 of the byte's glyph to out (room for MaxGlyphUtf8) and returns its length.
int Cp437ToUtf8(uint8_t byte, char* out);

// The byte whose glyph is the character, or -1 when code page 437 has none.
// Code points below 0x80 are their own byte, controls included, so the glyphs of
// bytes 0x01-0x1F and 0x7F come back only from their pictures (U+263A is 1).
// A few look-alikes map too (Greek beta to 0xE1, micro/mu to 0xE6, Ohm to 0xEA).
int UnicodeToCp437(char32_t codePoint);

// A printable ASCII character that looks most like the byte's glyph, for locales
// without UTF-8: lines to '-', '=', '|', corners to '+', arrows to '^' 'v' '<' '>',
// accented letters to their base letter.
char Cp437AsciiFallback(uint8_t byte);

// The VT100 alternate-character-set letter drawing the byte's glyph ('q' for a
// horizontal line, 'l' for a top-left corner ...; double lines use the single ones),
// as terminfo's acsc names them; 0 when none fits.
char Cp437AcsLetter(uint8_t byte);
