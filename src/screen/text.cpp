// Text building and the small formatting functions of the screen: decimal numbers,
// padding, repetition and centring.
#include "screen/text.h"

#include <algorithm>

Text TextOf(std::string_view bytes) {
    Text text;
    text.Length = static_cast<uint8_t>(std::min<std::size_t>(bytes.size(), MaxTextLength));
    std::copy_n(bytes.begin(), text.Length, text.Chars.begin());
    return text;
}

Text JoinText(Text a, const Text& b) {
    int room = MaxTextLength - a.Length;
    int taken = std::min<int>(room, b.Length);
    std::copy_n(b.Chars.begin(), taken, a.Chars.begin() + a.Length);
    a.Length = static_cast<uint8_t>(a.Length + taken);
    return a;
}

std::string_view TextView(const Text& text) {
    return {reinterpret_cast<const char*>(text.Chars.data()), text.Length};
}

Text NumberText(int32_t value) {
    // Digits are produced backwards into a scratch buffer; the magnitude is taken in
    // 64 bits so that the most negative value has one too.
    std::array<uint8_t, 11> digits{};
    int count = 0;
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    do {
        digits[static_cast<std::size_t>(count++)] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    Text text;
    if (value < 0) text.Chars[text.Length++] = '-';
    while (count > 0) text.Chars[text.Length++] = digits[static_cast<std::size_t>(--count)];
    return text;
}

Text TwoDigitText(uint16_t value) {
    Text digits = NumberText(value);
    if (digits.Length == 1) return JoinText(TextOf("0"), digits);
    return digits;
}

Text PadLeft(Text text, int16_t width, uint8_t fill) {
    // A text can't grow past 255 characters, so a wider width pads to 255 and stops.
    int target = std::min<int>(width, MaxTextLength);
    if (text.Length >= target) return text;
    int added = target - text.Length;
    std::copy_backward(text.Chars.begin(), text.Chars.begin() + text.Length,
                       text.Chars.begin() + target);
    std::fill_n(text.Chars.begin(), added, fill);
    text.Length = static_cast<uint8_t>(target);
    return text;
}

Text RepeatChar(int16_t count, uint8_t character) {
    Text text;
    int length = std::clamp<int>(count, 0, MaxTextLength);
    std::fill_n(text.Chars.begin(), length, character);
    text.Length = static_cast<uint8_t>(length);
    return text;
}

Text CenterText(const Text& text, int16_t width) {
    // C++ division truncates toward zero, as the centring rule wants; a negative
    // count gives no spaces.
    int spaces = width / 2 - text.Length / 2;
    return JoinText(RepeatChar(static_cast<int16_t>(spaces), ' '), text);
}
