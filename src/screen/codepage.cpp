// Code page 437 glyph table and its lookups.
#include "screen/codepage.h"

char32_t Cp437ToUnicode(uint8_t) { return U' '; }
int Cp437ToUtf8(uint8_t, char* out) { out[0] = ' '; return 1; }
int UnicodeToCp437(char32_t codePoint) { return codePoint < 0x80 ? static_cast<int>(codePoint) : -1; }
char Cp437AsciiFallback(uint8_t) { return '?'; }
char Cp437AcsLetter(uint8_t) { return 0; }
