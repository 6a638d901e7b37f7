// Escaping of file bytes for the operator's lines: \\, \" and \xHH, nothing else, so the
// line can't move a cursor, change colours or end early, whatever the file holds.
#include "data/shown_text.h"

#include <array>
#include <cstring>

ShownBytes ShowBytes(const uint8_t* bytes, std::size_t count) {
    constexpr char Hex[] = "0123456789abcdef";
    ShownBytes shown{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < count && n + 4 < sizeof shown.Chars; ++i) {
        const uint8_t b = bytes[i];
        if (b == '\\' || b == '"') {
            shown.Chars[n++] = '\\';
            shown.Chars[n++] = static_cast<char>(b);
        } else if (b >= 0x20 && b < 0x7F) {
            shown.Chars[n++] = static_cast<char>(b);
        } else {
            shown.Chars[n++] = '\\';
            shown.Chars[n++] = 'x';
            shown.Chars[n++] = Hex[b >> 4];
            shown.Chars[n++] = Hex[b & 0xF];
        }
    }
    shown.Chars[n] = '\0';
    return shown;
}

ShownBytes ShowFileName(const RecordFile& file) {
    std::array<char, MaxFileName> name;
    ResolvedName(file, name);
    return ShowBytes(reinterpret_cast<const uint8_t*>(name.data()), std::strlen(name.data()));
}
