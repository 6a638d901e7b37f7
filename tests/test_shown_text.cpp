// The one escaping of outside bytes for messages: what stands, what is escaped, and
// where it stops, for bytes from files (between double quotes) and for the operator's
// own UTF-8 arguments (between single quotes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/shown_text.h"

namespace {

// Longest and Taken count input bytes, while Room counts output bytes and includes the closing
// NUL. Bytes is a std::string so that a row can hold a NUL, given an explicit length.
struct EscapeCase {
    const char* Name;
    std::string Bytes;
    char Quote;
    bool Utf8Text;
    std::size_t Longest;
    std::size_t Room;
    std::string Shown;
    std::size_t Taken;
};

// The largest size_t, so Longest sets no limit and only the input's end or Room stops the
// escaping.
constexpr std::size_t All = static_cast<std::size_t>(-1);

TEST(EscapeBytes, OneRuleForEveryMessage) {
    // Two limits, traced: with Longest 3, the two-byte character at offset 2 of "ab\xC3\xA9cd"
    // begins in time and is taken whole, so Taken is 4. With Room 6, "ab" plus the four characters
    // of \x1B plus the NUL would need 7, so the escape is dropped and Taken stays 2.
    const EscapeCase cases[] = {
        {"printable ASCII stands", "gfiles/Hist.dat 1-2", '"', false, All, 64, "gfiles/Hist.dat 1-2", 19},
        {"backslash and the framing quote escaped", "a\\b\"c'd", '"', false, All, 64, "a\\\\b\\\"c'd", 7},
        {"the other framing quote", "a\"b'c", '\'', true, All, 64, "a\"b\\'c", 5},
        {"controls, DEL and NUL in upper-case hex", std::string("\x1b[2J\x07\x7f\x00\n", 8), '"', false, All, 64,
         "\\x1B[2J\\x07\\x7F\\x00\\x0A", 8},
        {"8-bit bytes from a file", "\xC3\xA9\x82\xFF", '"', false, All, 64, "\\xC3\\xA9\\x82\\xFF", 4},
        {"printable UTF-8 of the operator's stands", "caf\xC3\xA9 \xE2\x82\xAC", '\'', true, All, 64,
         "caf\xC3\xA9 \xE2\x82\xAC", 9},
        {"C1 controls, overlong forms, surrogates and a cut character",
         "\xC2\x85\xC0\x80\xED\xA0\x80\xC3", '\'', true, All, 64,
         "\\xC2\\x85\\xC0\\x80\\xED\\xA0\\x80\\xC3", 8},
        {"only the first Longest bytes begin characters", "abcdef", '"', false, 4, 64, "abcd", 4},
        {"a character begun before Longest is whole", "ab\xC3\xA9" "cd", '\'', true, 3, 64, "ab\xC3\xA9", 4},
        {"an escape that does not fit is left out whole", "ab\x1b", '"', false, All, 6, "ab", 2},
        {"a character that does not fit is left out whole", "a\xC3\xA9", '\'', true, All, 3, "a", 1},
        {"nothing at all", "", '"', false, All, 8, "", 0},
    };
    for (const EscapeCase& c : cases) {
        EscapeRule rule;
        rule.Quote = c.Quote;
        rule.Utf8Text = c.Utf8Text;
        rule.Longest = c.Longest;
        char out[128];
        // The filler makes the terminator check below meaningful: a NUL at out[Length] must have
        // been written by the call.
        std::memset(out, '#', sizeof out);
        const EscapedBytes done =
            EscapeBytes(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size(), rule, out, c.Room);
        EXPECT_EQ(std::string(out, done.Length), c.Shown) << c.Name;
        EXPECT_EQ(out[done.Length], '\0') << c.Name;
        EXPECT_EQ(done.Taken, c.Taken) << c.Name;
        // Strictly less, because the NUL needs a place within Room too.
        EXPECT_LT(done.Length, c.Room) << c.Name;
    }
}

TEST(EscapeBytes, ShowBytesIsTheRuleBetweenDoubleQuotes) {
    const std::string date = "1\x1b[2J\"\\";
    // The double quote comes out escaped, which a rule framed by single quotes would leave
    // standing. EXPECT_STREQ reads up to a NUL, so Chars must be terminated.
    EXPECT_STREQ(ShowBytes(reinterpret_cast<const uint8_t*>(date.data()), date.size()).Chars,
                 "1\\x1B[2J\\\"\\\\");
}

}  // namespace
