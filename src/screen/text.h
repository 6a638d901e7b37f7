// Text as the screen code uses it: up to 255 single-byte code page 437 characters
// held with their length, and the formatting helpers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr int MaxTextLength = 255;

// Texts are passed by reference where a function only reads them. Only the first Length
// characters are ever read, so the rest is left as it happens to be: a new text costs
// no clearing of 255 bytes.
struct Text {
    uint8_t Length = 0;
    std::array<uint8_t, MaxTextLength> Chars;
};

// The bytes of a literal or buffer as text; anything past 255 bytes is dropped.
// Literals spell CP437 glyphs by their byte values ("\x10" is the right-pointing marker).
Text TextOf(std::string_view bytes);

// a followed by b, keeping the first 255 characters.
Text JoinText(Text a, const Text& b);

// The characters as a view, for comparisons in tests and for writing out.
std::string_view TextView(const Text& text);

Text NumberText(int32_t value);
Text TwoDigitText(uint16_t value);
Text PadLeft(Text text, int16_t width, uint8_t fill);
Text RepeatChar(int16_t count, uint8_t character);
Text CenterText(const Text& text, int16_t width);
