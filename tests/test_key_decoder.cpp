// Key decoding: terminal sequences of xterm, VT220, rxvt, the Linux console and libvterm
// to PC key bytes, Alt forms, UTF-8, unknown and broken sequences, terminfo additions,
// and random input that must never crash it or make it emit anything but PC key bytes.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "screen/key_decoder.h"
#include "screen/terminal_caps.h"

// Last: ncurses' term.h defines a macro for every capability name.
#include <term.h>

namespace {

using Bytes = std::vector<uint8_t>;

std::string Show(const std::string& input) {
    std::string text;
    for (const char c : input) {
        const auto b = static_cast<uint8_t>(c);
        char part[8];
        if (b == 27) {
            text += "<Esc>";
        } else if (b > 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
        } else {
            std::snprintf(part, sizeof part, "<%02X>", b);
            text += part;
        }
    }
    return text;
}

std::string Show(const Bytes& bytes) {
    std::string text;
    for (const uint8_t b : bytes) {
        char part[8];
        std::snprintf(part, sizeof part, "%s%02X", text.empty() ? "" : " ", b);
        text += part;
    }
    return "{" + text + "}";
}

// Feeds the bytes one at a time with no wait expiring, then lets the wait expire.
Bytes Decode(const std::string& input, bool utf8 = true) {
    KeyDecoder decoder;
    decoder.Utf8 = utf8;
    Bytes result;
    uint8_t out[MaxKeyOutput];
    for (const char c : input) {
        const int count = FeedKeyByte(decoder, static_cast<uint8_t>(c), out);
        EXPECT_TRUE(count >= 0 && count <= MaxKeyOutput);
        result.insert(result.end(), out, out + count);
    }
    const int count = FlushKeyDecoder(decoder, out);
    result.insert(result.end(), out, out + count);
    EXPECT_FALSE(KeyDecoderPending(decoder));
    return result;
}

Bytes Key(uint8_t scanCode) { return {0, scanCode}; }

struct Case {
    std::string Input;
    Bytes Expected;
};

void CheckCases(const std::vector<Case>& cases, bool utf8 = true) {
    for (const Case& c : cases) {
        EXPECT_EQ(Show(Decode(c.Input, utf8)), Show(c.Expected)) << "input " << Show(c.Input);
    }
}

// PC scan codes of the keys that terminals send sequences for.
struct PcCodes {
    uint8_t Plain, Shift, Ctrl, Alt;
};
constexpr PcCodes Up{0x48, 0x48, 0x8D, 0x98}, Down{0x50, 0x50, 0x91, 0xA0},
    Right{0x4D, 0x4D, 0x74, 0x9D}, Left{0x4B, 0x4B, 0x73, 0x9B}, Home{0x47, 0x47, 0x77, 0x97},
    End{0x4F, 0x4F, 0x75, 0x9F}, PgUp{0x49, 0x49, 0x84, 0x99}, PgDn{0x51, 0x51, 0x76, 0xA1},
    Ins{0x52, 0x52, 0x92, 0xA2}, Del{0x53, 0x53, 0x93, 0xA3};
constexpr PcCodes F[13] = {
    {},
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};

// The PC code for xterm modifier bits (Shift 1, Alt 2, Ctrl 4): Alt over Ctrl over Shift.
uint8_t CodeFor(const PcCodes& key, int bits) {
    if (bits & 2) return key.Alt;
    if (bits & 4) return key.Ctrl;
    if (bits & 1) return key.Shift;
    return key.Plain;
}

// Every scan code the decoder may give.
const std::set<uint8_t>& ValidScanCodes() {
    static const std::set<uint8_t> codes = [] {
        std::set<uint8_t> all = {0x03, 0x0F, 0x94, 0xA5};
        for (const PcCodes& k : {Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del, F[1], F[2],
                                 F[3], F[4], F[5], F[6], F[7], F[8], F[9], F[10], F[11], F[12]}) {
            all.insert({k.Plain, k.Shift, k.Ctrl, k.Alt});
        }
        for (int code = 0x10; code <= 0x19; ++code) all.insert(static_cast<uint8_t>(code));  // Q-P
        for (int code = 0x1E; code <= 0x26; ++code) all.insert(static_cast<uint8_t>(code));  // A-L
        for (int code = 0x2C; code <= 0x32; ++code) all.insert(static_cast<uint8_t>(code));  // Z-M
        for (int code = 0x78; code <= 0x83; ++code) all.insert(static_cast<uint8_t>(code));  // 1-=
        return all;
    }();
    return codes;
}

class KeyDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { ClearKeySequences(); }
    void TearDown() override { ClearKeySequences(); }
};

}  // namespace

TEST_F(KeyDecoderTest, TerminalSequences) {
    CheckCases({
        // xterm and VT220 cursor keys, normal and application mode; Shift-Tab.
        {"\033[A", Key(0x48)}, {"\033[B", Key(0x50)}, {"\033[C", Key(0x4D)}, {"\033[D", Key(0x4B)},
        {"\033[H", Key(0x47)}, {"\033[F", Key(0x4F)}, {"\033[Z", Key(0x0F)},
        {"\033OA", Key(0x48)}, {"\033OB", Key(0x50)}, {"\033OC", Key(0x4D)}, {"\033OD", Key(0x4B)},
        {"\033OH", Key(0x47)}, {"\033OF", Key(0x4F)},
        // Editing keys by number: VT220 Find and Select, rxvt and Linux Home and End.
        {"\033[1~", Key(0x47)}, {"\033[2~", Key(0x52)}, {"\033[3~", Key(0x53)}, {"\033[4~", Key(0x4F)},
        {"\033[5~", Key(0x49)}, {"\033[6~", Key(0x51)}, {"\033[7~", Key(0x47)}, {"\033[8~", Key(0x4F)},
        // Function keys: SS3 PF keys, Linux console, VT220 numbers.
        {"\033OP", Key(0x3B)}, {"\033OQ", Key(0x3C)}, {"\033OR", Key(0x3D)}, {"\033OS", Key(0x3E)},
        {"\033[[A", Key(0x3B)}, {"\033[[B", Key(0x3C)}, {"\033[[C", Key(0x3D)},
        {"\033[[D", Key(0x3E)}, {"\033[[E", Key(0x3F)},
        {"\033[11~", Key(0x3B)}, {"\033[12~", Key(0x3C)}, {"\033[13~", Key(0x3D)},
        {"\033[14~", Key(0x3E)}, {"\033[15~", Key(0x3F)}, {"\033[17~", Key(0x40)},
        {"\033[18~", Key(0x41)}, {"\033[19~", Key(0x42)}, {"\033[20~", Key(0x43)},
        {"\033[21~", Key(0x44)}, {"\033[23~", Key(0x85)}, {"\033[24~", Key(0x86)},
        // F13-F20 as Shift-F3..F10 (rxvt, Linux console, VT220 layout).
        {"\033[25~", Key(0x56)}, {"\033[26~", Key(0x57)}, {"\033[28~", Key(0x58)},
        {"\033[29~", Key(0x59)}, {"\033[31~", Key(0x5A)}, {"\033[32~", Key(0x5B)},
        {"\033[33~", Key(0x5C)}, {"\033[34~", Key(0x5D)},
        // xterm modifiers, including Ctrl-Shift (Ctrl), Ctrl-Alt (Alt) and Meta (Alt).
        {"\033[1;5A", Key(0x8D)}, {"\033[1;3B", Key(0xA0)}, {"\033[1;2C", Key(0x4D)},
        {"\033[1;5D", Key(0x73)}, {"\033[1;5H", Key(0x77)}, {"\033[1;3F", Key(0x9F)},
        {"\033[1;6A", Key(0x8D)}, {"\033[1;7A", Key(0x98)}, {"\033[1;9A", Key(0x98)},
        {"\033[1;1A", Key(0x48)}, {"\033[5;5~", Key(0x84)}, {"\033[6;5~", Key(0x76)},
        {"\033[2;5~", Key(0x92)}, {"\033[3;3~", Key(0xA3)}, {"\033[1;2P", Key(0x54)},
        {"\033[1;5Q", Key(0x5F)}, {"\033[1;3S", Key(0x6B)}, {"\033[15;2~", Key(0x58)},
        {"\033[24;5~", Key(0x8A)}, {"\033[23;3~", Key(0x8B)}, {"\033[1;5Z", Key(0x94)},
        // Older xterm: the modifier alone after SS3; SS3 with "1;m".
        {"\033O2P", Key(0x54)}, {"\033O5S", Key(0x61)}, {"\033O1;3A", Key(0x98)},
        // rxvt: Shift and Ctrl arrows, '$' Shift, '^' Ctrl, '@' Ctrl-Shift, Esc for Alt.
        {"\033[a", Key(0x48)}, {"\033[b", Key(0x50)}, {"\033[c", Key(0x4D)}, {"\033[d", Key(0x4B)},
        {"\033Oa", Key(0x8D)}, {"\033Ob", Key(0x91)}, {"\033Oc", Key(0x74)}, {"\033Od", Key(0x73)},
        {"\033[23$", Key(0x87)}, {"\033[24$", Key(0x88)}, {"\033[7$", Key(0x47)}, {"\033[3$", Key(0x53)},
        {"\033[11^", Key(0x5E)}, {"\033[21^", Key(0x67)}, {"\033[24^", Key(0x8A)},
        {"\033[7^", Key(0x77)}, {"\033[8^", Key(0x75)}, {"\033[5^", Key(0x84)}, {"\033[6^", Key(0x76)},
        {"\033[2^", Key(0x92)}, {"\033[3^", Key(0x93)}, {"\033[3@", Key(0x93)}, {"\033[23@", Key(0x89)},
        {"\033\033[A", Key(0x98)}, {"\033\033[B", Key(0xA0)}, {"\033\033[C", Key(0x9D)},
        {"\033\033[D", Key(0x9B)}, {"\033\033[7~", Key(0x97)}, {"\033\033[8~", Key(0x9F)},
        {"\033\033[5~", Key(0x99)}, {"\033\033[6~", Key(0xA1)}, {"\033\033[2~", Key(0xA2)},
        {"\033\033[3~", Key(0xA3)}, {"\033\033[11~", Key(0x68)}, {"\033\033OP", Key(0x68)},
        {"\033\033[24~", Key(0x8C)}, {"\033\033[1;5A", Key(0x98)},
        // Numeric keypad in application mode: the keys that move as the PC keypad's with
        // Num Lock off, the rest typing what the PC keypad types.
        {"\033Ox", Key(0x48)}, {"\033Or", Key(0x50)}, {"\033Ot", Key(0x4B)}, {"\033Ov", Key(0x4D)},
        {"\033Ow", Key(0x47)}, {"\033Oq", Key(0x4F)}, {"\033Oy", Key(0x49)}, {"\033Os", Key(0x51)},
        {"\033Op", Key(0x52)}, {"\033On", Key(0x53)},
        {"\033OM", {13}}, {"\033Ou", {'5'}},
        {"\033Oj", {'*'}}, {"\033Ok", {'+'}}, {"\033Ol", {','}}, {"\033Om", {'-'}},
        {"\033Oo", {'/'}}, {"\033OX", {'='}},
        // Keys back to back.
        {"\033[A\033[Bq\033OP", {0, 0x48, 0, 0x50, 'q', 0, 0x3B}},
    });
}

TEST_F(KeyDecoderTest, AltWithLettersAndDigits) {
    const std::string keys = "qwertyuiopasdfghjklzxcvbnm1234567890-=";
    const uint8_t codes[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                             0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                             0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32,
                             0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83};
    ASSERT_EQ(keys.size(), sizeof codes);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const char key = keys[i];
        const char upper = static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
        const std::string meta(1, static_cast<char>(key | 0x80));
        const std::string metaUpper(1, static_cast<char>(upper | 0x80));
        for (const auto& [input, utf8] : {std::pair{std::string("\033") + key, true},
                                          std::pair{std::string("\033") + upper, true},
                                          std::pair{meta, true}, std::pair{metaUpper, true},
                                          std::pair{meta, false}, std::pair{metaUpper, false}}) {
            EXPECT_EQ(Show(Decode(input, utf8)), Show(Key(codes[i])))
                << "input " << Show(input) << (utf8 ? " (UTF-8)" : " (8-bit)");
        }
    }
    // A meta byte that starts a UTF-8 character ends as Alt when the next byte cannot follow.
    CheckCases({
        {"\xF3x", {0, 0x1F, 'x'}},       // Alt-S, x
        {"\xF3\033[A", {0, 0x1F, 0, 0x48}},
        {"\xE1\xE2", {0, 0x1E, 0, 0x30}},  // Alt-A, Alt-B
    });
}

TEST_F(KeyDecoderTest, ControlKeysAndEsc) {
    CheckCases({
        {"\r", {13}}, {"\n", {13}}, {"\x7F", {8}}, {"\b", {8}}, {"\t", {9}},
        {std::string(1, '\0'), {0, 0x03}},  // Ctrl-@, never a bare 0
        {"\x03", {3}}, {"\x1A", {0x1A}}, {"q", {'q'}}, {"Q", {'Q'}}, {" ", {' '}},
        // A lone Esc is 27 once the wait is over; Esc before a key with no Alt code is
        // taken as typed before it; a sequence start that times out is no sequence.
        {"\033", {27}}, {"\033\033", {27, 27}}, {"\033\033\033", {27, 27, 27}},
        {"\033.", {27, '.'}}, {"\033\r", {27, 13}}, {"\033\x7F", {27, 8}},
        {"\033\033s", {27, 0, 0x1F}}, {"\033\033.", {27, 27, '.'}},
        {"\033[", {27, '['}}, {"\033O", {0, 0x18}},  // Alt-O
        {"\033\xC3\xA9", {27, 0, 0x17}},              // Esc, then é: Alt-I
    });
}

TEST_F(KeyDecoderTest, EscAfterTheWaitIsItsOwnKey) {
    KeyDecoder decoder;
    uint8_t out[MaxKeyOutput];
    EXPECT_EQ(FeedKeyByte(decoder, 27, out), 0);
    EXPECT_TRUE(KeyDecoderPending(decoder));
    ASSERT_EQ(FlushKeyDecoder(decoder, out), 1);
    EXPECT_EQ(out[0], 27);
    EXPECT_FALSE(KeyDecoderPending(decoder));
    // What follows the wait is typed, not part of a sequence.
    ASSERT_EQ(FeedKeyByte(decoder, '[', out), 1);
    EXPECT_EQ(out[0], '[');
    ASSERT_EQ(FeedKeyByte(decoder, 'A', out), 1);
    EXPECT_EQ(out[0], 'A');
}

TEST_F(KeyDecoderTest, Utf8Input) {
    CheckCases({
        {"═", {0xCD}}, {"☺", {0x01}}, {"β", {0xE1}}, {"∙", {0xF9}}, {"Σ≥π", {0xE4, 0xF2, 0xE3}},
        {"a═b", {'a', 0xCD, 'b'}},
        {"😀", {}}, {"a😀b", {'a', 'b'}}, {"€", {}}, {"Ā", {}},  // not in the set: dropped
        // Not UTF-8: the bytes are meta keys, Alt where the PC has one, else nothing.
        {"\xC3x", {0, 0x2E, 'x'}},   // 0xC3 is Meta-C
        {"\xB1", {0, 0x78}},         // a stray continuation byte: Meta-1
        {"\xC1", {0, 0x1E}},         // never a UTF-8 start: Meta-A
        {"\xE0\x80", {}},            // overlong: Meta-` and Meta-NUL give nothing
        {"\xF4\x90\x80\x80", {0, 0x14}},  // above U+10FFFF: Meta-T, then nothing
        {"\xA0\xFF", {}},
    });
}

TEST_F(KeyDecoderTest, EightBitInput) {
    CheckCases({
        {"\xE9", {0, 0x17}},  // Meta-i, not a Latin-1 é
        {"\xB0", {0, 0x81}},
        {"\xA0", {}},
        {"\x9B" "A", {0, 0x48}},  // 8-bit CSI
        {"\x8FP", {0, 0x3B}},     // 8-bit SS3
        {"a", {'a'}},
    }, false);
}

// xterm's default 8-bit meta in a UTF-8 locale sends the meta byte as the character
// U+0080-U+00FF: C3 B3 for Alt-S. Each is the same key as the bare byte in a locale
// without UTF-8 (where 0x8F and 0x9B alone are the 8-bit SS3 and CSI instead).
TEST_F(KeyDecoderTest, EightBitMetaInUtf8) {
    CheckCases({
        {"\xC3\xB3", Key(0x1F)}, {"\xC3\x93", Key(0x1F)},  // Alt-S, Alt-Shift-S
        {"\xC3\xA1\xC2\xB1", {0, 0x1E, 0, 0x78}},           // Alt-A, Alt-1
        {"\xC2\xAD\xC2\xBD", {0, 0x82, 0, 0x83}},           // Alt-minus, Alt-equals
        // The ends of the range: U+0080, U+00BF, U+00C0 and U+00FF are Alt with a control
        // byte, '?', '@' and DEL, which the PC gives nothing for; U+00C1 is Alt-A.
        {"\xC2\x80x", {'x'}}, {"\xC2\xBFx", {'x'}}, {"\xC3\x80x", {'x'}}, {"\xC3\xBFx", {'x'}},
        {"\xC3\x81", Key(0x1E)}, {"\xC2\x9B" "A", {'A'}},  // no 8-bit CSI in UTF-8
        // A lead with no continuation is the meta key of the lead itself, and the byte
        // after it counts on its own.
        {"\xC3", Key(0x2E)}, {"\xC2", Key(0x30)},                // Alt-C, Alt-B
        {"\xC3q", {0, 0x2E, 'q'}}, {"\xC3\r", {0, 0x2E, 13}},
        {"\xC3\033[B", {0, 0x2E, 0, 0x50}}, {"\xC3\xC3\xB3", {0, 0x2E, 0, 0x1F}},
        {"\xC2\xE2\x95\x90", {0, 0x30, 0xCD}},
        {"\033\xC3\xB3", {27, 0, 0x1F}},  // Esc typed before it
    });
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        if (byte == 0x8F || byte == 0x9B) continue;
        const std::string utf8 = {static_cast<char>(0xC0 | byte >> 6),
                                  static_cast<char>(0x80 | (byte & 0x3F))};
        EXPECT_EQ(Show(Decode(utf8, true)), Show(Decode(std::string(1, static_cast<char>(byte)), false)))
            << "input " << Show(utf8);
    }
}

TEST_F(KeyDecoderTest, UnknownSequencesAreDroppedWhole) {
    const std::string longCsi = "\033[" + std::string(100, '1') + "~x";
    const std::string longSs3 = "\033O" + std::string(50, '2') + "Px";
    CheckCases({
        {"\033[99~x", {'x'}}, {"\033[9~x", {'x'}}, {"\033[?1;2cx", {'x'}}, {"\033[1;2;3Ax", {'x'}},
        {"\033[1;17Ax", {'x'}}, {"\033[1;0Ax", {'x'}}, {"\033[2;5Ax", {'x'}}, {"\033[5Ax", {'x'}},
        {"\033[1:5Ax", {'x'}}, {"\033[ Ax", {'x'}}, {"\033[;5Ax", {'x'}}, {"\033[Ex", {'x'}},
        {"\033[Gx", {'x'}}, {"\033[[Zx", {'x'}}, {"\033Ozx", {'x'}}, {"\033O x", {'x'}},
        {"\033[200~abc\033[201~x", {'a', 'b', 'c', 'x'}},  // bracketed paste markers
        {"\033[Ix", {'x'}}, {"\033[Ox", {'x'}},            // focus in and out
        {"\033[<0;10;5Mx", {'x'}}, {"\033[<0;10;5mx", {'x'}}, {"\033[32;10;5Mx", {'x'}},
        {"\033[M !\"x", {'x'}}, {"\033[M\xC3\xA9\033x", {'x'}},  // X10 mouse: three raw bytes
        {"\033\033[99~x", {'x'}},  // Alt with no PC key
        {longCsi, {'x'}}, {longSs3, {'x'}},
        {"\033[99~\033[A", {0, 0x48}},
    });
}

TEST_F(KeyDecoderTest, BrokenSequenceKeepsTheByteThatBrokeIt) {
    CheckCases({
        {"\033[1\x03", {3}},             // dropped, Ctrl-C kept
        {"\033[1;\033[A", {0, 0x48}},    // a new sequence starts
        {"\033O\033[B", {0, 0x18, 0, 0x50}},  // Alt-O, then Down
        {"\033[\r", {27, '[', 13}},
        {"\033[[\ta", {9, 'a'}},
        {"\033[1\xC3\xA9", {0, 0x17}},
    });
}

TEST_F(KeyDecoderTest, SequenceHeldUntilItsLastByte) {
    // Each terminal form, fed a byte at a time: nothing comes out and the decoder says
    // it is waiting until the last byte, which completes the key.
    const char* inputs[] = {"\033[A", "\033OP", "\033[[E", "\033[24~", "\033[1;5A", "\033[23$",
                            "\033[11^", "\033\033[A", "\033O2P", "\033OM", "\xC3\xA9", "\xF0\x9F\x98\x80",
                            "\033[<0;1;1M", "\033[M !!"};
    for (const char* text : inputs) {
        const std::string input = text;
        KeyDecoder decoder;
        uint8_t out[MaxKeyOutput];
        for (std::size_t i = 0; i + 1 < input.size(); ++i) {
            EXPECT_EQ(FeedKeyByte(decoder, static_cast<uint8_t>(input[i]), out), 0)
                << "input " << Show(input) << " byte " << i;
            EXPECT_TRUE(KeyDecoderPending(decoder)) << "input " << Show(input) << " byte " << i;
        }
        FeedKeyByte(decoder, static_cast<uint8_t>(input.back()), out);
        EXPECT_FALSE(KeyDecoderPending(decoder)) << "input " << Show(input);
    }
}

TEST_F(KeyDecoderTest, ResetForgetsWhatIsHeldButKeepsTheLocale) {
    KeyDecoder decoder;
    decoder.Utf8 = false;
    uint8_t out[MaxKeyOutput];
    FeedKeyByte(decoder, 27, out);
    FeedKeyByte(decoder, '[', out);
    ResetKeyDecoder(decoder);
    EXPECT_FALSE(KeyDecoderPending(decoder));
    EXPECT_FALSE(decoder.Utf8);
    ASSERT_EQ(FeedKeyByte(decoder, 'A', out), 1);
    EXPECT_EQ(out[0], 'A');
}

TEST_F(KeyDecoderTest, AddedSequences) {
    EXPECT_TRUE(AddKeySequence("\033[9x", PcKey::F1));     // unknown to the table
    EXPECT_TRUE(AddKeySequence("\033A", PcKey::Up));       // VT52-style: Esc A is Up, not Alt-A
    EXPECT_TRUE(AddKeySequence("\033\t", PcKey::BackTab));      // Linux console back tab
    EXPECT_TRUE(AddKeySequence("\033[25~", PcKey::F1, PcModifier::Shift));    // known: keeps its table meaning
    EXPECT_TRUE(AddKeySequence("\033Ou", PcKey::Home));      // known: keypad 5
    EXPECT_TRUE(AddKeySequence("\033[9x", PcKey::F2));     // added twice: the first wins
    EXPECT_TRUE(AddKeySequence("\033zz1", PcKey::F10));     // Esc z is a prefix
    EXPECT_TRUE(AddKeySequence("\033zz", PcKey::F9));      // and so is Esc z z
    CheckCases({
        {"\033[9x", Key(0x3B)}, {"\033A", Key(0x48)}, {"\033\t", Key(0x0F)},
        {"\033[25~", Key(0x56)}, {"\033Ou", {'5'}}, {"\033\033[9x", Key(0x68)},
        {"\033\033\t", Key(0xA5)},
        {"\033zz1", Key(0x44)}, {"\033zz", Key(0x43)},          // the longer needs its last byte
        {"\033zzx", {0, 0x43, 'x'}}, {"\033zx", {0, 0x2C, 'x'}},  // else what was held, then x
        {"\033z", {0, 0x2C}},
        {"\033a", Key(0x1E)},
    });
    const std::string tooLong(MaxKeySequence + 1, 'x');
    const std::string longest = "\033" + std::string(MaxKeySequence - 1, 'x');
    EXPECT_FALSE(AddKeySequence(nullptr, PcKey::Up));
    EXPECT_FALSE(AddKeySequence("", PcKey::Up));
    EXPECT_FALSE(AddKeySequence("A", PcKey::Up));
    EXPECT_FALSE(AddKeySequence("\033", PcKey::Up));
    EXPECT_FALSE(AddKeySequence("\033\033[A", PcKey::Up));
    EXPECT_FALSE(AddKeySequence("\033[9y", PcKey::Count));
    for (const char* answerLike : {"\033[0n", "\033[3n", "\033[0nq", "\033[", "\033[0", "\033[3"})
        EXPECT_FALSE(AddKeySequence(answerLike, PcKey::Up)) << Show(answerLike);
    EXPECT_FALSE(AddKeySequence(("\033" + tooLong).c_str(), PcKey::Up));
    EXPECT_TRUE(AddKeySequence(longest.c_str(), PcKey::Up));
    CheckCases({{longest, Key(0x48)}});

    ClearKeySequences();
    CheckCases({{"\033[9x", {}}, {"\033A", Key(0x1E)}});
}

TEST_F(KeyDecoderTest, APrefixHeldForAnAddedSequenceEndsLikeAnyOther) {
    // Esc and a byte that starts something of its own (the 8-bit CSI, a UTF-8 start) are
    // held while an added sequence begins with them. When that sequence does not come,
    // the byte must start its own key, and a flush must leave nothing held.
    AddKeySequence("\033\x9b" "1x", PcKey::F1);
    CheckCases({
        {"\033\x9b" "1x", Key(0x3B)},
        {"\033\x9b", {27, 27, '['}},      // as Esc, then a lone 8-bit CSI
        {"\033\x9b" "A", {27, 0, 0x48}},  // Esc, then CSI A: Up
        {"\033\x9b" "\033[B", {27, 27, '[', 0, 0x50}},
    }, false);
    AddKeySequence("\033\xC3x", PcKey::F2);
    CheckCases({
        {"\033\xC3x", Key(0x3C)},
        {"\033\xC3\xA9", {27, 0, 0x17}},  // Esc, then é: Alt-I
        {"\033\xC3", {27, 0, 0x2E}},   // Esc, then the start alone: Meta-C
    });
}

// The PC code of each terminfo key capability on a terminal that numbers its keys as
// xterm does, spelled out: kf13-kf24 Shift-F1..F12, kf25 Ctrl, kf37 Ctrl-Shift, kf49 Alt,
// kf61 Alt-Shift; suffix 3 Alt, 4 Alt-Shift, 5 Ctrl, 6 Ctrl-Shift, 7 Ctrl-Alt.
struct CapCode {
    const char* CapName;
    uint8_t Code;
};
constexpr CapCode XtermKeyCodes[] = {
    {"kcuu1", 0x48}, {"kcud1", 0x50}, {"kcuf1", 0x4D}, {"kcub1", 0x4B},
    {"khome", 0x47}, {"kend", 0x4F},  {"kpp", 0x49},   {"knp", 0x51},
    {"kich1", 0x52}, {"kdch1", 0x53}, {"kcbt", 0x0F},
    {"kri", 0x48},  {"kind", 0x50}, {"kUP", 0x48},  {"kDN", 0x50},  {"kRIT", 0x4D},
    {"kLFT", 0x4B}, {"kHOM", 0x47}, {"kEND", 0x4F}, {"kPRV", 0x49}, {"kNXT", 0x51},
    {"kIC", 0x52},  {"kDC", 0x53},
    {"kUP3", 0x98}, {"kUP4", 0x98}, {"kUP5", 0x8D}, {"kUP6", 0x8D}, {"kUP7", 0x98},
    {"kDN3", 0xA0}, {"kDN4", 0xA0}, {"kDN5", 0x91}, {"kDN6", 0x91}, {"kDN7", 0xA0},
    {"kRIT3", 0x9D}, {"kRIT4", 0x9D}, {"kRIT5", 0x74}, {"kRIT6", 0x74}, {"kRIT7", 0x9D},
    {"kLFT3", 0x9B}, {"kLFT4", 0x9B}, {"kLFT5", 0x73}, {"kLFT6", 0x73}, {"kLFT7", 0x9B},
    {"kHOM3", 0x97}, {"kHOM4", 0x97}, {"kHOM5", 0x77}, {"kHOM6", 0x77}, {"kHOM7", 0x97},
    {"kEND3", 0x9F}, {"kEND4", 0x9F}, {"kEND5", 0x75}, {"kEND6", 0x75}, {"kEND7", 0x9F},
    {"kPRV3", 0x99}, {"kPRV4", 0x99}, {"kPRV5", 0x84}, {"kPRV6", 0x84}, {"kPRV7", 0x99},
    {"kNXT3", 0xA1}, {"kNXT4", 0xA1}, {"kNXT5", 0x76}, {"kNXT6", 0x76}, {"kNXT7", 0xA1},
    {"kIC3", 0xA2},  {"kIC4", 0xA2},  {"kIC5", 0x92},  {"kIC6", 0x92},  {"kIC7", 0xA2},
    {"kDC3", 0xA3},  {"kDC4", 0xA3},  {"kDC5", 0x93},  {"kDC6", 0x93},  {"kDC7", 0xA3},
    {"kf1", 0x3B},  {"kf2", 0x3C},  {"kf3", 0x3D},  {"kf4", 0x3E},  {"kf5", 0x3F},  {"kf6", 0x40},
    {"kf7", 0x41},  {"kf8", 0x42},  {"kf9", 0x43},  {"kf10", 0x44}, {"kf11", 0x85}, {"kf12", 0x86},
    {"kf13", 0x54}, {"kf14", 0x55}, {"kf15", 0x56}, {"kf16", 0x57}, {"kf17", 0x58}, {"kf18", 0x59},
    {"kf19", 0x5A}, {"kf20", 0x5B}, {"kf21", 0x5C}, {"kf22", 0x5D}, {"kf23", 0x87}, {"kf24", 0x88},
    {"kf25", 0x5E}, {"kf26", 0x5F}, {"kf27", 0x60}, {"kf28", 0x61}, {"kf29", 0x62}, {"kf30", 0x63},
    {"kf31", 0x64}, {"kf32", 0x65}, {"kf33", 0x66}, {"kf34", 0x67}, {"kf35", 0x89}, {"kf36", 0x8A},
    {"kf37", 0x5E}, {"kf38", 0x5F}, {"kf39", 0x60}, {"kf40", 0x61}, {"kf41", 0x62}, {"kf42", 0x63},
    {"kf43", 0x64}, {"kf44", 0x65}, {"kf45", 0x66}, {"kf46", 0x67}, {"kf47", 0x89}, {"kf48", 0x8A},
    {"kf49", 0x68}, {"kf50", 0x69}, {"kf51", 0x6A}, {"kf52", 0x6B}, {"kf53", 0x6C}, {"kf54", 0x6D},
    {"kf55", 0x6E}, {"kf56", 0x6F}, {"kf57", 0x70}, {"kf58", 0x71}, {"kf59", 0x8B}, {"kf60", 0x8C},
    {"kf61", 0x68}, {"kf62", 0x69}, {"kf63", 0x6A},
};

TEST_F(KeyDecoderTest, TerminfoKeysOfRealTerminals) {
    // xterm's and tmux's descriptions number the keys as the table above does; rxvt and
    // the Linux console number kf13 and up their own way, which the built-in forms read,
    // so there every key need only be some PC key.
    struct Terminal {
        const char* Name;
        bool SameNumbering;
    };
    const Terminal terminals[] = {{"xterm-256color", true}, {"tmux", true}, {"screen", true},
                                  {"rxvt-unicode", false}, {"rxvt", false}, {"linux", false},
                                  {"vt220", false}};
    int described = 0;
    for (const Terminal& terminal : terminals) {
        int status = 0;
        if (setupterm(terminal.Name, -1, &status) < 0 || status != 1) continue;
        ++described;
        ClearKeySequences();
        AddTerminfoKeys();
        for (const CapCode& cap : XtermKeyCodes) {
            const char* value = tigetstr(cap.CapName);
            if (value == nullptr || value == reinterpret_cast<char*>(-1)) continue;
            const Bytes bytes = Decode(value);
            const std::string where =
                std::string(terminal.Name) + " " + cap.CapName + " input " + Show(value);
            ASSERT_EQ(bytes.size(), 2u) << where << " gives " << Show(bytes);
            EXPECT_EQ(bytes[0], 0) << where;
            EXPECT_TRUE(ValidScanCodes().count(bytes[1])) << where;
            if (terminal.SameNumbering) {
                EXPECT_EQ(Show(bytes), Show(Key(cap.Code))) << where;
            }
        }
        del_curterm(cur_term);
    }
    if (described == 0) GTEST_SKIP() << "no terminfo descriptions installed";
}

TEST_F(KeyDecoderTest, LibvtermAsTheTerminal) {
    // libvterm encodes keys as an xterm does; every key with every modifier must
    // decode to its PC code, in normal and in application cursor and keypad mode.
    struct Special {
        VTermKey Key;
        PcCodes Codes;
    };
    std::vector<Special> specials = {
        {VTERM_KEY_UP, Up},     {VTERM_KEY_DOWN, Down}, {VTERM_KEY_LEFT, Left},
        {VTERM_KEY_RIGHT, Right}, {VTERM_KEY_HOME, Home}, {VTERM_KEY_END, End},
        {VTERM_KEY_PAGEUP, PgUp}, {VTERM_KEY_PAGEDOWN, PgDn}, {VTERM_KEY_INS, Ins},
        {VTERM_KEY_DEL, Del},
    };
    for (int n = 1; n <= 12; ++n) specials.push_back({static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)), F[n]});

    for (const bool applicationMode : {false, true}) {
        VTerm* vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        vterm_screen_reset(vterm_obtain_screen(vt), 1);
        if (applicationMode) {
            const char modes[] = "\033[?1h\033=";
            vterm_input_write(vt, modes, sizeof modes - 1);
        }
        auto send = [&](auto press) {
            char buffer[64];
            while (vterm_output_read(vt, buffer, sizeof buffer) > 0) {
            }
            press();
            const std::size_t length = vterm_output_read(vt, buffer, sizeof buffer);
            return std::string(buffer, length);
        };
        const std::string mode = applicationMode ? " (application mode)" : "";
        for (const Special& special : specials) {
            for (int bits = 0; bits < 8; ++bits) {
                const std::string input = send([&] {
                    vterm_keyboard_key(vt, special.Key, static_cast<VTermModifier>(bits));
                });
                EXPECT_EQ(Show(Decode(input)), Show(Key(CodeFor(special.Codes, bits))))
                    << "input " << Show(input) << " modifiers " << bits << mode;
            }
        }
        struct Typed {
            std::string Input;  // what libvterm is given
            VTermModifier Modifiers;
            Bytes Expected;
        };
        const Typed typed[] = {
            {"s", VTERM_MOD_ALT, Key(0x1F)}, {"S", VTERM_MOD_ALT, Key(0x1F)},
            {"7", VTERM_MOD_ALT, Key(0x7E)}, {"c", VTERM_MOD_CTRL, {3}},
            {"q", VTERM_MOD_NONE, {'q'}},    {"é", VTERM_MOD_NONE, Key(0x17)},  // as 8-bit meta
            {"½", VTERM_MOD_NONE, Key(0x83)},
        };
        for (const Typed& t : typed) {
            char32_t codePoint = static_cast<uint8_t>(t.Input[0]);
            if (t.Input == "é") codePoint = U'é';
            if (t.Input == "½") codePoint = U'½';
            const std::string input = send([&] { vterm_keyboard_unichar(vt, codePoint, t.Modifiers); });
            EXPECT_EQ(Show(Decode(input)), Show(t.Expected)) << "input " << Show(input) << mode;
        }
        struct Other {
            VTermKey Key;
            VTermModifier Modifiers;
            Bytes Expected;
        };
        const Other others[] = {
            {VTERM_KEY_ENTER, VTERM_MOD_NONE, {13}},     {VTERM_KEY_TAB, VTERM_MOD_NONE, {9}},
            {VTERM_KEY_TAB, VTERM_MOD_SHIFT, Key(0x0F)}, {VTERM_KEY_BACKSPACE, VTERM_MOD_NONE, {8}},
            {VTERM_KEY_ESCAPE, VTERM_MOD_NONE, {27}},    {VTERM_KEY_KP_5, VTERM_MOD_NONE, {'5'}},
            {VTERM_KEY_KP_MULT, VTERM_MOD_NONE, {'*'}},  {VTERM_KEY_KP_PLUS, VTERM_MOD_NONE, {'+'}},
            {VTERM_KEY_KP_ENTER, VTERM_MOD_NONE, {13}},
        };
        for (const Other& other : others) {
            const std::string input = send([&] { vterm_keyboard_key(vt, other.Key, other.Modifiers); });
            EXPECT_EQ(Show(Decode(input)), Show(other.Expected)) << "input " << Show(input) << mode;
        }
        // The keypad's digits: typed in normal mode, the keys that move in application mode.
        const struct {
            VTermKey Key;
            Bytes Normal, Application;
        } digits[] = {
            {VTERM_KEY_KP_8, {'8'}, Key(0x48)}, {VTERM_KEY_KP_1, {'1'}, Key(0x4F)},
            {VTERM_KEY_KP_0, {'0'}, Key(0x52)}, {VTERM_KEY_KP_9, {'9'}, Key(0x49)},
        };
        for (const auto& digit : digits) {
            const std::string input = send([&] { vterm_keyboard_key(vt, digit.Key, VTERM_MOD_NONE); });
            EXPECT_EQ(Show(Decode(input)), Show(applicationMode ? digit.Application : digit.Normal))
                << "input " << Show(input) << mode;
        }
        vterm_free(vt);
    }
}

TEST_F(KeyDecoderTest, RandomInputGivesOnlyPcKeyBytes) {
    // Random bytes weighted towards the ones sequences are made of, with a fixed seed.
    AddKeySequence("\033[9x", PcKey::F1);
    AddKeySequence("\033zz1", PcKey::F10);
    const std::string alphabet = "\033\033\033[[[OOO;;;0123456789~~^$@ABCDHFPQRSZMaxz \r\n\t\x7F";
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> pick(0, 255);
    std::uniform_int_distribution<int> length(0, 80);
    for (int round = 0; round < 5000; ++round) {
        KeyDecoder decoder;
        decoder.Utf8 = round % 3 != 0;
        std::string input;
        const int size = length(random);
        for (int i = 0; i < size; ++i) {
            const int choice = pick(random);
            input += choice < 160 ? alphabet[static_cast<std::size_t>(choice) % alphabet.size()]
                                  : static_cast<char>(pick(random));
        }
        Bytes output;
        uint8_t out[MaxKeyOutput];
        auto check = [&](int count) {
            ASSERT_GE(count, 0);
            ASSERT_LE(count, MaxKeyOutput);
            // An extended key is never split between calls, so each chunk is whole keys.
            for (int i = 0; i < count; ++i) {
                if (out[i] != 0) continue;
                ASSERT_LT(i + 1, count) << "0 without its scan code";
                ASSERT_TRUE(ValidScanCodes().count(out[i + 1])) << "scan code " << int{out[i + 1]};
                ++i;
            }
            output.insert(output.end(), out, out + count);
        };
        for (const char c : input) {
            check(FeedKeyByte(decoder, static_cast<uint8_t>(c), out));
            ASSERT_TRUE(decoder.SequenceLength >= 0 && decoder.SequenceLength < MaxKeySequence);
            ASSERT_TRUE(decoder.Utf8Length >= 0 && decoder.Utf8Length < 4);
            ASSERT_TRUE(decoder.SkipBytes >= 0 && decoder.SkipBytes <= 3);
        }
        check(FlushKeyDecoder(decoder, out));
        ASSERT_FALSE(KeyDecoderPending(decoder)) << "input " << Show(input);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "input " << Show(input) << " output " << Show(output);
            return;
        }
    }
}

namespace {

struct Decoded {
    Bytes Keys;
    int Answers = 0;
    int CursorAnswers = 0;
    int AnsweredColumn = 0;
};

// As Decode, counting the status answers taken out.
Decoded DecodeCounting(const std::string& input, bool utf8 = true) {
    KeyDecoder decoder;
    decoder.Utf8 = utf8;
    Decoded result;
    uint8_t out[MaxKeyOutput];
    for (const char c : input) {
        const int count = FeedKeyByte(decoder, static_cast<uint8_t>(c), out);
        result.Keys.insert(result.Keys.end(), out, out + count);
    }
    const int count = FlushKeyDecoder(decoder, out);
    result.Keys.insert(result.Keys.end(), out, out + count);
    result.Answers = decoder.StatusAnswers;
    result.CursorAnswers = decoder.CursorAnswers;
    result.AnsweredColumn = decoder.AnsweredColumn;
    return result;
}

}  // namespace

// The terminal's answer to a status request is taken out of the input wherever it
// comes, between keys or after a typed Esc, and nothing else is: neither what merely
// looks like it, nor any key's bytes.
TEST_F(KeyDecoderTest, StatusAnswersAreTakenOutAndNothingElse) {
    const struct {
        std::string Input;
        Bytes Keys;
        int Answers;
        bool Utf8 = true;
    } cases[] = {
        {"\033[0n", {}, 1},
        {"\033[3n", {}, 1},  // a terminal finding itself faulty has answered too
        {"\033[0n\033[0n", {}, 2},
        {"\033[B\033[0n\033[A", {0, 0x50, 0, 0x48}, 1},
        {"q\033[0nq", {'q', 'q'}, 1},
        {"\033\033[0n", {27}, 1},  // the Esc typed just before stays a key
        {"\x9b" "0n", {}, 1, false},
        // Not answers: the request itself, other reports, other parameters.
        {"\033[5n", {}, 0}, {"\033[6n", {}, 0}, {"\033[00n", {}, 0}, {"\033[0;0n", {}, 0},
        {"\033[?0n", {}, 0}, {"\033O0n", {}, 0},
        // Keys that share its bytes stay keys; st's Delete outside keypad transmit mode.
        {"\033[P", {0, 0x53}, 0}, {"\033[3~", {0, 0x53}, 0}, {"\033[1;5P", {0, 0x5E}, 0},
        {"\033[0nn0[", {'n', '0', '['}, 1},
    };
    for (const auto& c : cases) {
        const Decoded decoded = DecodeCounting(c.Input, c.Utf8);
        EXPECT_EQ(Show(decoded.Keys), Show(c.Keys)) << "input " << Show(c.Input);
        EXPECT_EQ(decoded.Answers, c.Answers) << "input " << Show(c.Input);
    }
}

// A cursor position answer on a row below the first is taken out, with its column; on
// the first row the same form is a modified F3, and stays one.
TEST_F(KeyDecoderTest, CursorAnswersBelowTheFirstRowAreTakenOut) {
    const struct {
        std::string Input;
        Bytes Keys;
        int Answers;
        int Column;
    } cases[] = {
        {"\033[2;5R", {}, 1, 5},
        {"\033[24;80R", {}, 1, 80},
        {"\033[B\033[2;2R\033[A", {0, 0x50, 0, 0x48}, 1, 2},
        {"\033[1;2R", {0, 0x56}, 0, 0},  // Shift-F3
        {"\033[2R", {}, 0, 0}, {"\033[2;R", {}, 0, 0}, {"\033[2;1234R", {}, 0, 0}, {"\033[?2;5R", {}, 0, 0},
    };
    for (const auto& c : cases) {
        const Decoded decoded = DecodeCounting(c.Input, true);
        EXPECT_EQ(Show(decoded.Keys), Show(c.Keys)) << "input " << Show(c.Input);
        EXPECT_EQ(decoded.CursorAnswers, c.Answers) << "input " << Show(c.Input);
        if (c.Answers > 0) {
            EXPECT_EQ(decoded.AnsweredColumn, c.Column) << "input " << Show(c.Input);
        }
        EXPECT_EQ(decoded.Answers, 0) << "input " << Show(c.Input);
    }
}

// An answer's start is held as such, so the terminal layer can wait for the rest of it
// longer than for a key; a key's start is not.
TEST_F(KeyDecoderTest, AnAnswersStartIsKnownWhileHeld) {
    const struct {
        std::string Input;
        bool HoldsAnswerStart;
    } cases[] = {
        {"\033[", true}, {"\033[0", true}, {"\033[3", true}, {"\033", false},
        {"\033[1", false}, {"\033[0;", false}, {"\033O", false}, {"\033[0n", false},
    };
    for (const auto& c : cases) {
        KeyDecoder decoder;
        uint8_t out[MaxKeyOutput];
        for (const char b : c.Input) FeedKeyByte(decoder, static_cast<uint8_t>(b), out);
        EXPECT_EQ(KeyDecoderHoldsStatusAnswerStart(decoder), c.HoldsAnswerStart) << Show(c.Input);
    }
}

// Answers put anywhere between the keys of a random stream, and fed a byte at a time
// as reads split them, change nothing in the keys.
TEST_F(KeyDecoderTest, AnswersAmongRandomKeysLeaveTheKeysAlone) {
    const std::vector<std::string> keys = {"\033[A", "\033[B", "\033[5~", "\033[6~", "\033[H", "\033[F",
                                           "\033OA", "\033[3~", "\033[P", "q", "y", "\033s", "\r", "\033[1;5P"};
    std::mt19937 random(20261225);
    for (int round = 0; round < 500; ++round) {
        std::string plain, withAnswers;
        int answers = 0;
        for (int k = 0; k < 20; ++k) {
            if (random() % 3 == 0) {
                withAnswers += random() % 5 == 0 ? "\033[3n" : "\033[0n";
                ++answers;
            }
            const std::string& key = keys[random() % keys.size()];
            plain += key;
            withAnswers += key;
        }
        const Decoded decoded = DecodeCounting(withAnswers);
        ASSERT_EQ(Show(decoded.Keys), Show(Decode(plain))) << "input " << Show(withAnswers);
        ASSERT_EQ(decoded.Answers, answers) << "input " << Show(withAnswers);
    }
}
