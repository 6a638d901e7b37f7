// The one escaping of outside bytes for the operator's lines: \\, \" (or \'), \xHH, and
// printable UTF-8 where the bytes are the operator's own text, so a line can't move a
// cursor, change colours or end early, whatever the bytes hold.
#include "data/shown_text.h"

#include <cstring>

namespace {

// Length of the UTF-8 sequence at text for a printable character from U+00A0 on, or 0.
std::size_t PrintableUtf8(const uint8_t* text, std::size_t left) {
    const uint8_t lead = text[0];
    std::size_t length = lead > 0xF4 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || length > left) return 0;
    uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (text[i] & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code >= 0xA0 ? length : 0;  // U+0080..U+009F are controls
}

}  // namespace

EscapedBytes EscapeBytes(const uint8_t* bytes, std::size_t count, const EscapeRule& rule, char* out,
                         std::size_t room) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    EscapedBytes done;
    if (room == 0) return done;
    while (done.Taken < count && done.Taken < rule.Longest) {
        const uint8_t byte = bytes[done.Taken];
        char escaped[4];
        const char* piece = escaped;
        std::size_t length = 0;
        if (byte == '\\' || byte == static_cast<uint8_t>(rule.Quote)) {
            escaped[0] = '\\';
            escaped[1] = static_cast<char>(byte);
            length = 2;
        } else if (byte >= 0x20 && byte < 0x7F) {
            escaped[0] = static_cast<char>(byte);
            length = 1;
        } else if (const std::size_t n = rule.Utf8Text ? PrintableUtf8(bytes + done.Taken, count - done.Taken) : 0;
                   n > 0) {
            piece = reinterpret_cast<const char*>(bytes + done.Taken);
            length = n;
        } else {
            escaped[0] = '\\';
            escaped[1] = 'x';
            escaped[2] = Hex[byte >> 4];
            escaped[3] = Hex[byte & 15];
            length = 4;
        }
        if (done.Length + length + 1 > room) break;
        std::memcpy(out + done.Length, piece, length);
        done.Length += length;
        // An escape stands for one byte; a character passed on for its own.
        done.Taken += piece == escaped ? 1 : length;
    }
    out[done.Length] = '\0';
    return done;
}

ShownBytes ShowBytes(const uint8_t* bytes, std::size_t count) {
    ShownBytes shown;
    EscapeBytes(bytes, count, EscapeRule{}, shown.Chars, sizeof shown.Chars);
    return shown;
}
