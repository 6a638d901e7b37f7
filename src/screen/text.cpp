// Text building and the small formatting functions of the screen: decimal numbers,
// padding, repetition, centring, and coloured output at a window position.
#include "screen/text.h"

#include <algorithm>

Text TextOf(std::string_view bytes) {
    Text text;
    text.Length = static_cast<uint8_t>(std::min<std::size_t>(bytes.size(), MaxTextLength));
    std::copy_n(bytes.begin(), text.Length, text.Chars.begin());
    return text;
}

Text JoinText(Text a, Text b) {
    int room = MaxTextLength - a.Length;
    int taken = std::min<int>(room, b.Length);
    std::copy_n(b.Chars.begin(), taken, a.Chars.begin() + a.Length);
    a.Length = static_cast<uint8_t>(a.Length + taken);
    return a;
}

std::string_view TextView(const Text& text) {
    return {reinterpret_cast<const char*>(text.Chars.data()), text.Length};
}
