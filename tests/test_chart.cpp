// The column chart of one fixture, drawn with Unicode eighths and with '#', compared line
// by line with drawings made by hand: heights rounded to the nearest eighth (or row), a
// small value never drawn as nothing, negative values as zero with their footnote, the
// largest value on the axis and the first and last dates under the columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "data/day_record.h"
#include "day_values.h"
#include "editor/chart.h"
#include "editor/day_fields.h"

namespace {

// Twelve days of calls, today's first; largest 96, so one eighth of a row is 1 call.
void LoadFixture() {
    const int calls[] = {96, 48, 0, -5, 1, 12, 95, 60, 30, 90, -1, 24};
    for (int i = 0; i < 12; ++i) {
        DayValues day;
        day.Date = i == 0 ? "12/24/26" : i == 4 ? "\x82" "4" : i == 11 ? "\x82TE" : "d" + std::to_string(i);
        day.Calls = static_cast<int16_t>(calls[i]);
        day.ActiveMinutes = 1000;  // another field, never drawn
        DayTable[static_cast<std::size_t>(i)] = DayRecordOf(day);
    }
    DayCount = 11;
}

std::vector<std::string> Draw(const ChartRequest& request) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    EXPECT_TRUE(DrawChart(request, out));
    std::fclose(out);
    std::istringstream text(std::string(buffer, size));
    std::free(buffer);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

TEST(Chart, DrawsTheFixture) {
    const struct {
        const char* Name;
        int Days;
        bool Unicode;
        std::vector<std::string> Lines;
    } cases[] = {
        {"every day in eighths, dates on one line", 12, true,
         {
             "calls, 12 of 12 days, today's on the left",
             "   96 ┤█     ▇  ▂",
             "      │█     █  █",
             "      │█     █  █",
             "      │█     █  █",
             "      │█     █▄ █",
             "      │█     ██ █",
             "      │██    ██ █",
             "      │██    ██ █",
             "      │██    ██▆█",
             "      │██    ████ █",
             "      │██   ▄████ █",
             "      │██  ▁█████ █",
             "      └────────────",
             "       12/24/26 éTE",
             "2 days are below zero, drawn as zero.",
         }},
        {"five days in '#', dates on two lines", 5, false,
         {
             "calls, 5 of 12 days, today's on the left",
             "   96 |#",
             "      |#",
             "      |#",
             "      |#",
             "      |#",
             "      |#",
             "      |##",
             "      |##",
             "      |##",
             "      |##",
             "      |##",
             "      |##  #",
             "      +-----",
             "       12/24/26",
             "          e4",
             "1 day is below zero, drawn as zero.",
         }},
    };
    LoadFixture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ChartRequest request;
        request.Field = FindDayField("calls");
        request.Days = c.Days;
        request.Unicode = c.Unicode;
        EXPECT_EQ(Draw(request), c.Lines);
    }
}

}  // namespace
