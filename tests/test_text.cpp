// The text building functions and positioned output: decimal forms, padding,
// repetition and centring under the 255-character rule, and WriteAt on the console.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "screen/console.h"
#include "screen/text.h"
#include "screen_fixture.h"

namespace {

std::string Str(const Text& text) { return std::string(TextView(text)); }

TEST(NumberText, DecimalFormOfSigned32BitValues) {
    struct Case {
        int32_t Value;
        const char* Expected;
    };
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {10, "10"},
        {-1, "-1"},
        {-32768, "-32768"},
        {65535, "65535"},
        {int16_t{-5}, "-5"},  // a 16-bit field widened with its sign
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(Str(NumberText(c.Value)), c.Expected);
    }
}

TEST(TwoDigitText, AtLeastTwoDigits) {
    struct Case {
        uint16_t Value;
        const char* Expected;
    };
    const Case cases[] = {
        {0, "00"},
        {7, "07"},
        {9, "09"},
        {10, "10"},
        {99, "99"},
        {100, "100"},
        {65535, "65535"},
        {static_cast<uint16_t>(int16_t{-1}), "65535"},  // the bit pattern of a signed field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(Str(TwoDigitText(c.Value)), c.Expected);
    }
}

TEST(PadLeft, FillsOnTheLeftAndNeverCuts) {
    struct Case {
        std::string Input;
        int16_t Width;
        char Fill;
        std::string Expected;
    };
    const std::string full(255, 'x');
    const Case cases[] = {
        {"abcde", 4, ' ', "abcde"},  // longer than the width: unchanged
        {"abcd", 4, ' ', "abcd"},
        {"", 4, ' ', "    "},
        {"7", 5, ' ', "    7"},
        {"ab", 5, '*', "***ab"},
        {"ab", 0, ' ', "ab"},
        {"ab", -1, ' ', "ab"},
        {"ab", INT16_MIN, ' ', "ab"},  // signed comparison: a negative width is below any length
        {"", -1, ' ', ""},
        {full, 255, ' ', full},
        {full, 300, ' ', full},
        // Wider than a text can be: padding stops at 255 characters.
        {"ab", 300, '.', std::string(253, '.') + "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input \"" + c.Input.substr(0, 10) + "\" length " +
                     std::to_string(c.Input.size()) + " width " + std::to_string(c.Width));
        EXPECT_EQ(Str(PadLeft(TextOf(c.Input), c.Width, static_cast<uint8_t>(c.Fill))), c.Expected);
    }
}

TEST(RepeatChar, CountClampedToTheTextRange) {
    struct Case {
        int16_t Count;
        std::size_t ExpectedLength;
    };
    const Case cases[] = {
        {0, 0}, {-5, 0}, {INT16_MIN, 0}, {1, 1}, {80, 80}, {255, 255}, {256, 255}, {300, 255}, {INT16_MAX, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Count);
        EXPECT_EQ(Str(RepeatChar(c.Count, '=')), std::string(c.ExpectedLength, '='));
    }
}

TEST(CenterText, SpacesBeforeTheTextWithTruncatingDivision) {
    struct Case {
        std::size_t Length;
        int16_t Width;
        std::size_t Spaces;  // spaces put before the text
        std::size_t Kept;    // characters of the text that fit behind them
    };
    const Case cases[] = {
        {0, 80, 40, 0},
        {1, 80, 40, 1},
        {56, 80, 12, 56},  // columns 13 to 68
        {57, 80, 12, 57},  // columns 13 to 69
        {78, 80, 1, 78},
        {80, 80, 0, 80},
        {81, 80, 0, 81},
        {100, 80, 0, 100},  // n negative: no spaces
        {255, 80, 0, 255},
        {255, 600, 173, 82},  // the join keeps the first 255 characters
        {56, 79, 11, 56},     // an odd width centres as the even width below it
        {56, 78, 11, 56},
        {0, -3, 0, 0},  // -3 div 2 is -1
        {10, -3, 0, 10},
        {0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.Length) + " width " + std::to_string(c.Width));
        std::string text;
        for (std::size_t i = 0; i < c.Length; ++i) text += static_cast<char>('A' + i % 26);
        EXPECT_EQ(Str(CenterText(TextOf(text), c.Width)),
                  std::string(c.Spaces, ' ') + text.substr(0, c.Kept));
    }
}

TEST(TextBuilding, KeepsTheFirst255Characters) {
    std::string long300(300, 'a');
    long300[254] = 'y';
    long300[255] = 'z';
    EXPECT_EQ(Str(TextOf(long300)), long300.substr(0, 255));
    EXPECT_EQ(Str(JoinText(TextOf(std::string(200, 'a')), TextOf(std::string(100, 'b')))),
              std::string(200, 'a') + std::string(55, 'b'));
    EXPECT_EQ(Str(JoinText(TextOf(std::string(255, 'a')), TextOf("b"))), std::string(255, 'a'));
}

// WriteAt moves the cursor, sets the attribute from the low byte of
// background * 16 + foreground, and writes there.
TEST(WriteAt, PositionThenAttributeThenText) {
    struct Case {
        const char* Name;
        uint8_t Column, Row;
        std::string Chars;
        int16_t Foreground, Background;
        int ShownColumn, ShownRow;  // where the text lands, screen coordinates
        uint8_t Attribute;
        int CursorColumn, CursorRow;  // afterwards
    };
    // Before each case the cursor stands at (20, 3).
    const Case cases[] = {
        {"inside the window", 10, 5, "abc", 14, 1, 10, 5, 0x1E, 13, 5},
        {"column 0 writes at the cursor", 0, 5, "abc", 9, 0, 20, 3, 0x09, 23, 3},
        {"column 81 writes at the cursor", 81, 5, "abc", 9, 0, 20, 3, 0x09, 23, 3},
        {"row 0 writes at the cursor", 10, 0, "abc", 12, 0, 20, 3, 0x0C, 23, 3},
        {"row 26 writes at the cursor", 10, 26, "abc", 12, 0, 20, 3, 0x0C, 23, 3},
        {"foreground above 15 carries into the background", 1, 1, "x", 16, 0, 1, 1, 0x10, 2, 1},
        {"background 8 sets blink", 1, 1, "x", 9, 8, 1, 1, 0x89, 2, 1},
        {"only the low byte counts", 1, 1, "x", 9, 16, 1, 1, 0x09, 2, 1},
        {"a negative foreground wraps", 1, 1, "x", -1, 0, 1, 1, 0xFF, 2, 1},
        {"ending in column 80 goes to the next row", 78, 5, "abc", 10, 0, 78, 5, 0x0A, 1, 6},
        {"the empty text only moves the cursor", 1, 24, "", 9, 0, 1, 24, 0x09, 1, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHeadlessConsole();
        MoveCursor(20, 3);
        const ScreenGrid before = ConsoleGrid();
        WriteAt(c.Column, c.Row, TextOf(c.Chars), c.Foreground, c.Background);
        EXPECT_TRUE(CellsAre(c.ShownColumn, c.ShownRow, c.Chars, c.Attribute));
        EXPECT_EQ(TextAttribute, c.Attribute);
        EXPECT_EQ(CursorColumn(), c.CursorColumn);
        EXPECT_EQ(CursorRow(), c.CursorRow);
        // Nothing but the text's own cells changed.
        ScreenGrid expected = before;
        for (std::size_t i = 0; i < c.Chars.size(); ++i)
            expected[CellIndex(c.ShownColumn + static_cast<int>(i), c.ShownRow)] =
                Cell{static_cast<uint8_t>(c.Chars[i]), c.Attribute};
        EXPECT_TRUE(ConsoleGrid() == expected);
    }
}

TEST(WriteAt, PositionIsRelativeToTheWindowAndTheAttributeStays) {
    StartHeadlessConsole();
    SetWindow(1, 3, 80, 25);
    WriteAt(5, 1, TextOf("ab"), 12, 0);
    EXPECT_TRUE(CellsAre(5, 3, "ab", 0x0C));
    // A later clear uses the attribute WriteAt left.
    ClearToLineEnd();
    EXPECT_TRUE(CellsAre(7, 3, std::string(74, ' '), 0x0C));
    // Row 23 of the window is screen row 25; row 24 lies outside it.
    WriteAt(1, 24, TextOf("c"), 9, 0);
    EXPECT_TRUE(CellsAre(7, 3, "c", 0x09));
}

}  // namespace
