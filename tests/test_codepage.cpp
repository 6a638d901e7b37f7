// Code page 437: glyphs of known bytes, UTF-8 and reverse lookup of every byte, and the
// ASCII and line-drawing stand-ins used on terminals without Unicode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "screen/codepage.h"

namespace {

// Pads to two digits, so 7 gives 0x07. It is used just for the labels of SCOPED_TRACE and has no
// part in what is compared.
std::string Hex(int byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// Builds the string from the returned length and not up to a NUL, so a wrong length shows up in
// the comparison. Byte 0x82, for example, gives the two bytes C3 A9.
std::string Utf8Of(uint8_t byte) {
    char buffer[MaxGlyphUtf8 + 1] = {};
    const int length = Cp437ToUtf8(byte, buffer);
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Decodes one UTF-8 character, checking it is well formed and as short as possible.
bool DecodeUtf8(const std::string& text, char32_t* codePoint) {
    // codePoint is written only on success; on false the caller's value stays as it was.
    if (text.empty()) return false;
    const auto lead = static_cast<uint8_t>(text[0]);
    // The lead byte gives the length, and the text must be exactly that long, so a cut character
    // and one with bytes after it are both refused.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (text.size() != length) return false;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9, C3 gives 3, and the next byte adds its low six bits: (3 << 6) | 0x29 =
    // 0xE9, which is é.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[i]);
        if ((next & 0xC0) != 0x80) return false;
        value = (value << 6) | (next & 0x3F);
    }
    // Refuses overlong forms. C0 A0 decodes to 0x20, which fits in one byte, so the shortest
    // length 1 differs from 2 and the result is false.
    const char32_t shortest = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
    if (shortest != length) return false;
    *codePoint = value;
    return true;
}

}  // namespace

// Checks against glyphs written out by hand. The round-trip test compares the functions with each
// other, so it would miss an error they share.
TEST(CodePage, KnownGlyphs) {
    struct Case {
        uint8_t Byte;
        char32_t CodePoint;
        const char* Utf8;
    };
    const Case cases[] = {
        {0x00, U' ', " "},      {0x01, U'☺', "☺"}, {0x07, U'•', "•"}, {0x0D, U'♪', "♪"},
        {0x10, U'►', "►"},      {0x18, U'↑', "↑"}, {0x19, U'↓', "↓"}, {0x1F, U'▼', "▼"},
        {0x20, U' ', " "},      {0x41, U'A', "A"}, {0x7E, U'~', "~"}, {0x7F, U'⌂', "⌂"},
        {0x80, U'Ç', "Ç"},      {0x82, U'é', "é"}, {0x9E, U'₧', "₧"}, {0xAB, U'½', "½"},
        {0xB0, U'░', "░"},      {0xBA, U'║', "║"}, {0xC9, U'╔', "╔"}, {0xCD, U'═', "═"},
        {0xDB, U'█', "█"},      {0xE1, U'ß', "ß"}, {0xE6, U'µ', "µ"}, {0xF9, U'∙', "∙"},
        {0xFA, U'·', "·"},      {0xFE, U'■', "■"}, {0xFF, U'\u00A0', "\u00A0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("byte " + Hex(c.Byte));
        EXPECT_EQ(Cp437ToUnicode(c.Byte), c.CodePoint);
        EXPECT_EQ(Utf8Of(c.Byte), c.Utf8);
    }
}

// Ties the three conversions together: the UTF-8 of a byte must decode to the code point given for
// it, and that code point must lead back to the byte.
TEST(CodePage, EveryByteRoundTripsThroughUtf8AndReverseLookup) {
    std::set<char32_t> seen;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE("byte " + Hex(byte));
        const auto b = static_cast<uint8_t>(byte);
        char32_t decoded = 0;
        ASSERT_TRUE(DecodeUtf8(Utf8Of(b), &decoded));
        EXPECT_EQ(decoded, Cp437ToUnicode(b));
        EXPECT_GE(decoded, U' ') << "a glyph must never be a terminal control";
        EXPECT_NE(decoded, U'\x7F');
        // C1 controls are 0x80 to 0x9F. The range stops short of 0xA0, since the no-break space is
        // the proper glyph of byte 0xFF.
        EXPECT_FALSE(decoded >= 0x80 && decoded < 0xA0) << "C1 control";
        // Byte 0 draws as the blank of byte 0x20, so a blank typed is 0x20.
        EXPECT_EQ(UnicodeToCp437(decoded), byte == 0 ? 0x20 : byte);
        // Byte 0 is left out because it shares its blank with 0x20. The other 255 must differ, or
        // the reverse lookup couldn't tell them apart.
        if (byte != 0) {
            EXPECT_TRUE(seen.insert(decoded).second) << "glyph used twice";
        }
    }
}

TEST(CodePage, ReverseLookupOfOtherCharacters) {
    struct Case {
        char32_t CodePoint;
        int Byte;
    };
    // Several characters may lead to one byte: Greek β finds 0xE1, the byte drawn as ß, and Greek
    // μ finds 0xE6, that of the micro sign. Not found is -1, since 0 to 255 are possible bytes.
    // The last row is one past the highest Unicode code point, 0x10FFFF.
    const Case cases[] = {
        {U'\r', 13},  {U'\x01', 1},   {U'\x7F', 0x7F},  // ASCII controls are themselves
        {U'β', 0xE1}, {U'μ', 0xE6},   {U'\u2126', 0xEA}, {U'∑', 0xE4},
        {U'€', -1},   {U'😀', -1},    {U'\u0080', -1},   {U'\u00C0', -1},  // À is not in the set
        {U'\uFFFD', -1}, {char32_t{0x110000}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("U+" + Hex(static_cast<int>(c.CodePoint)));
        EXPECT_EQ(UnicodeToCp437(c.CodePoint), c.Byte);
    }
}

TEST(CodePage, AsciiFallbacks) {
    struct Case {
        uint8_t Byte;
        char Ascii;
    };
    const Case cases[] = {
        {0x00, ' '}, {0x10, '>'}, {0x11, '<'}, {0x18, '^'}, {0x19, 'v'}, {0x41, 'A'},
        {0x7E, '~'}, {0x82, 'e'}, {0x8E, 'A'}, {0xA4, 'n'}, {0xB3, '|'}, {0xBA, '|'},
        {0xC4, '-'}, {0xCD, '='}, {0xC9, '+'}, {0xDA, '+'}, {0xCE, '+'}, {0xF9, '.'},
        {0xFA, '.'}, {0xFF, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("byte " + Hex(c.Byte));
        EXPECT_EQ(Cp437AsciiFallback(c.Byte), c.Ascii);
    }
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE("byte " + Hex(byte));
        const char ascii = Cp437AsciiFallback(static_cast<uint8_t>(byte));
        EXPECT_TRUE(ascii >= 0x20 && ascii <= 0x7E) << "not printable ASCII";
        if (byte >= 0x20 && byte <= 0x7E) {
            EXPECT_EQ(ascii, byte);
        }
    }
}

TEST(CodePage, AlternateCharacterSetLetters) {
    struct Case {
        uint8_t Byte;
        char Letter;
    };
    // Single and double lines share a letter, as 0xC4 and 0xCD both give 'q'. A letter of 0 means
    // the byte has none.
    const Case cases[] = {
        {0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'}, {0xDA, 'l'}, {0xC9, 'l'},
        {0xBF, 'k'}, {0xBB, 'k'}, {0xC0, 'm'}, {0xC8, 'm'}, {0xD9, 'j'}, {0xBC, 'j'},
        {0xC3, 't'}, {0xB4, 'u'}, {0xC1, 'v'}, {0xC2, 'w'}, {0xC5, 'n'}, {0xCE, 'n'},
        {0xB1, 'a'}, {0xDB, '0'}, {0xFA, '~'}, {0xF8, 'f'}, {0xF1, 'g'},
        {0x41, 0},   {0x82, 0},   {0xDC, 0},   {0x00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("byte " + Hex(c.Byte));
        EXPECT_EQ(Cp437AcsLetter(c.Byte), c.Letter);
    }
    // Every line-drawing byte has a letter, and it agrees with the ASCII stand-in.
    const std::string vt100Letters = "+,-.0`afghijklmnopqrstuvwxyz{|}~";
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE("byte " + Hex(byte));
        const auto b = static_cast<uint8_t>(byte);
        const char letter = Cp437AcsLetter(b);
        // 0xB3 to 0xDA is the run of 40 line-drawing bytes. ASSERT stops the test here, because
        // the next line would skip a missing letter without a word.
        if (byte >= 0xB3 && byte <= 0xDA) {
            ASSERT_NE(letter, 0);
        }
        if (letter == 0) continue;
        EXPECT_NE(vt100Letters.find(letter), std::string::npos);
        const char ascii = Cp437AsciiFallback(b);
        if (letter == 'q') {
            EXPECT_TRUE(ascii == '-' || ascii == '=');
        }
        if (letter == 'x') {
            EXPECT_EQ(ascii, '|');
        }
        // These letters are the corners, tees and crossings, which ASCII can draw only as '+'.
        if (std::string("lkmjtuvwn").find(letter) != std::string::npos) {
            EXPECT_EQ(ascii, '+');
        }
    }
}
