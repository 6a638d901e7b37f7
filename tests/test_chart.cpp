// The column chart of one fixture, drawn with Unicode eighths and with '#', compared line
// by line with drawings made by hand: the newest days in time order with today's on the
// right, heights rounded to the nearest eighth (or row), a small value never drawn as
// nothing, negative values as zero with their footnote, the largest value on the axis
// and the first and last dates under the columns; and which days a width takes, with
// every label fitted into 20, 40 and 80 columns.
#include <gtest/gtest.h>

#include <algorithm>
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

// Twelve days of calls, today's first and then the day log, oldest first; largest 96,
// so one eighth of a row is 1 call.
void LoadFixture() {
    const int calls[] = {96, 48, 0, -5, 1, 12, 95, 60, 30, 90, -1, 24};
    for (int i = 0; i < 12; ++i) {
        DayValues day;
        day.Date = i == 0 ? "12/24/26" : i == 1 ? "\x82TE" : i == 8 ? "\x82" "8" : "d" + std::to_string(i);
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
             "calls, last 12 of 12 days, today's on the right",
             "   96 ┤     ▇  ▂  █",
             "      │     █  █  █",
             "      │     █  █  █",
             "      │     █  █  █",
             "      │     █▄ █  █",
             "      │     ██ █  █",
             "      │█    ██ █  █",
             "      │█    ██ █  █",
             "      │█    ██▆█  █",
             "      │█    ████ ██",
             "      │█   ▄████ ██",
             "      │█  ▁█████ ██",
             "      └────────────",
             "       éTE 12/24/26",
             "2 days are below zero, drawn as zero.",
         }},
        {"the last five days in '#', dates on two lines", 5, false,
         {
             "calls, last 5 of 12 days, today's on the right",
             "   96 |    #",
             "      | #  #",
             "      | #  #",
             "      | #  #",
             "      | #  #",
             "      | #  #",
             "      | #  #",
             "      | #  #",
             "      |##  #",
             "      |## ##",
             "      |## ##",
             "      |## ##",
             "      +-----",
             "       e8",
             "       12/24/26",
             "1 day is below zero, drawn as zero.",
         }},
        {"today's alone", 1, false,
         {
             "calls, last 1 of 12 days, today's on the right",
             "   96 |#", "      |#", "      |#", "      |#", "      |#", "      |#",
             "      |#", "      |#", "      |#", "      |#", "      |#", "      |#",
             "      +-",
             "       12/24/26",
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

// Code points of a line: every glyph the chart draws takes one column.
int ColumnsOf(const std::string& line) {
    int columns = 0;
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    return columns;
}

// A hundred days in the log, oldest first, dated 01/01/26 on, one call each, and today
// with 48. The oldest day a width takes has 96 calls and the day just before it 1000,
// so the axis shows whether that day was left out, and the top row which column is the
// oldest; the newest log day is below zero.
void LoadLongLog(int oldestDrawn) {
    for (int k = 1; k <= 100; ++k) {
        DayValues day;
        char date[16];
        std::snprintf(date, sizeof date, "%02d/%02d/26", 1 + (k - 1) / 28, 1 + (k - 1) % 28);
        day.Date = date;
        day.Calls = k == oldestDrawn ? 96 : k == oldestDrawn - 1 ? 1000 : k == 100 ? -5 : 1;
        DayTable[static_cast<std::size_t>(k)] = DayRecordOf(day);
    }
    DayValues today;
    today.Date = "12/24/26";
    today.Calls = 48;
    DayTable[0] = DayRecordOf(today);
    DayCount = 100;
}

TEST(Chart, FitsTheWidthAndTakesTheNewestDays) {
    const struct {
        int Width;
        const char* Field;
        std::vector<std::string> Title, Dates;  // the first line; the lines under the base
        std::string Note;
    } cases[] = {
        // 13 columns: the last 12 log days (89 to 100) and today.
        {20, "calls", {"calls, last 13 days"}, {"       04/05/26", "            12/24/26"},
         "1 below zero"},
        {20, "critical_errors", {"critical_errors"}, {"       04/05/26", "            12/24/26"},
         "1 below zero"},
        {40, "calls", {"calls, last 33 of 101 days"},
         {"       03/13/26                 12/24/26"}, "1 day is below zero, drawn as zero."},
        {80, "calls", {"calls, last 73 of 101 days, today's on the right"},
         {"       02/01/26" + std::string(57, ' ') + "12/24/26"}, "1 day is below zero, drawn as zero."},
        // Narrower than 20 is drawn as 20.
        {12, "calls", {"calls, last 13 days"}, {"       04/05/26", "            12/24/26"},
         "1 below zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " columns, " + c.Field);
        const int days = std::max(c.Width, 20) - 7;
        const int oldest = 100 - (days - 1) + 1;
        LoadLongLog(oldest);
        for (bool unicode : {false, true}) {
            ChartRequest request;
            request.Field = FindDayField("calls");
            request.Width = c.Width;
            request.Unicode = unicode;
            std::vector<std::string> lines = Draw(request);
            request.Field = FindDayField(c.Field);
            if (std::string(c.Field) != "calls") lines[0] = Draw(request)[0];
            ASSERT_EQ(lines.size(), 1 + 12 + 1 + c.Dates.size() + 1) << testing::PrintToString(lines);
            for (const std::string& line : lines)
                EXPECT_LE(ColumnsOf(line), std::max(c.Width, 20)) << line;
            if (unicode) continue;
            EXPECT_EQ(lines[0], c.Title[0]);
            EXPECT_EQ(lines[1], "   96 |#");  // the oldest drawn on the left, the day before not
            EXPECT_EQ(lines[7], "      |#" + std::string(days - 2, ' ') + "#");  // today's 48
            EXPECT_EQ(lines[12], "      |" + std::string(days - 2, '#') + " #");
            EXPECT_EQ(lines[13], "      +" + std::string(days, '-'));
            EXPECT_EQ(std::vector<std::string>(lines.begin() + 14, lines.end() - 1), c.Dates);
            EXPECT_EQ(lines.back(), c.Note);
        }
    }
}

}  // namespace
