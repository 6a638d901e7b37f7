// Bytes from outside (the BBS's files, names, TERM, the command line) made safe for a
// line an operator reads on any terminal, in a mail or a log. One rule for every
// message: printable ASCII stands as it is; the backslash and the quote mark the bytes
// stand between go as \\ and \" (or \'); every other byte as \xHH, in upper-case hex;
// except that where the bytes are the operator's own text (an argument, in UTF-8), a
// printable UTF-8 character stands as it is.
#pragma once

#include <cstddef>
#include <cstdint>


struct EscapeRule {
    char Quote = '"';       // the quote mark the shown bytes stand between
    bool Utf8Text = false;  // printable UTF-8 characters stand as they are
    std::size_t Longest = static_cast<std::size_t>(-1);  // bytes that may begin a character
};

struct EscapedBytes {
    std::size_t Taken = 0;   // bytes of the input shown
    std::size_t Length = 0;  // characters written, the NUL not counted
};

// Shows bytes[0..count) into out (room characters, NUL included) by the rule, whole
// characters and escapes only: it stops where the next would not fit, or at Longest.
EscapedBytes EscapeBytes(const uint8_t* bytes, std::size_t count, const EscapeRule& rule, char* out,
                         std::size_t room);

// The most bytes one ShownBytes shows: as many as a file name may have.
inline constexpr std::size_t ShownBytesLongest = 512;

struct ShownBytes {
    char Chars[ShownBytesLongest * 4 + 1];  // every byte escaped
};

// File bytes shown for a line between double quotes; at most as many as fit, and a name
// is never longer.
ShownBytes ShowBytes(const uint8_t* bytes, std::size_t count);
