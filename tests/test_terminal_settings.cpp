// The environment settings as the program reads them: ESCDELAY clamped or defaulted,
// NO_COLOR set and not empty, COLUMNS only as a plain number in range.
#include <gtest/gtest.h>

#include "screen/terminal_settings.h"

namespace {

TEST(TerminalSettings, EscapeDelay) {
    const struct {
        const char* Value;
        int Ms;
    } cases[] = {
        {nullptr, 1000}, {"", 1000},       {"250", 250},        {"0250", 250},
        {"60", 60},      {"25", 60},       {"0", 60},           {"10000", 10000},
        {"10001", 10000}, {"99999999999999999999", 10000},     {"-5", 1000},
        {"+5", 1000},    {" 250", 1000},   {"250ms", 1000},     {"2.5", 1000},
        {"0x100", 1000}, {"\xc3\xa9", 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeDelayFrom(c.Value), c.Ms) << (c.Value ? c.Value : "(unset)");
    }
}

TEST(TerminalSettings, NoColourAndColumns) {
    EXPECT_FALSE(NoColourFrom(nullptr));
    EXPECT_FALSE(NoColourFrom(""));
    EXPECT_TRUE(NoColourFrom("1"));
    EXPECT_TRUE(NoColourFrom("0"));  // any value at all, even "0"
    const struct {
        const char* Value;
        int Columns;
    } cases[] = {
        {nullptr, 0}, {"", 0}, {"80", 80}, {"1", 1}, {"4096", 4096}, {"4097", 0},
        {"0", 0},     {"-40", 0}, {"40x", 0}, {"99999999999", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColumnsFrom(c.Value), c.Columns) << (c.Value ? c.Value : "(unset)");
    }
}

}  // namespace
