// One figure of the first days in the table as a column chart in plain lines, for a
// terminal, a report or a mail: one column per day in the editor's list order (today's
// record on the left), the largest value on the value axis, the first and last days'
// dates under the columns. Read-only, as the export is.
#pragma once

#include <cstdio>

inline constexpr int ChartRows = 12;
// The value axis before the first column: five digits, a space and the axis line.
inline constexpr int ChartAxisColumns = 7;
// The width drawn for when the output is no terminal.
inline constexpr int ChartDefaultWidth = 80;

struct ChartRequest {
    int Field = 0;        // index in DayFields
    int Days = 1;         // columns wanted; no more than the table holds are drawn
    bool Unicode = true;  // block eighths and box lines, else '#', '|', '+' and '-'
};

// Draws from DayTable[0]; false when the stream reports a write error.
bool DrawChart(const ChartRequest& request, std::FILE* out);

// Loads the day log for a report and draws field for the first `days` days (0: as many
// as fit the width of the terminal on out); the exit status.
int RunChart(int field, int days, std::FILE* out);
