// One figure of the newest days as a column chart in plain lines, for a terminal, a
// report or a mail: one column per day in time order (the last records of the day log,
// then today's on the right), the largest value on the value axis, the first and last
// columns' dates under them, every line within the width given. Read-only, as the
// export is.
#pragma once

#include <cstdio>

inline constexpr int ChartRows = 12;
// The value axis before the first column: five digits, a space and the axis line.
inline constexpr int ChartAxisColumns = 7;
// The width drawn for when neither the terminal nor COLUMNS gives one.
inline constexpr int ChartDefaultWidth = 80;
// The narrowest width the labels are fitted into; a narrower one is drawn for as this.
inline constexpr int ChartMinWidth = 20;

struct ChartRequest {
    int Field = 0;        // index in DayFields
    int Days = 0;         // columns wanted, 0: as many as fit; no more than the table holds
    int Width = ChartDefaultWidth;  // columns of the output; more days than fit widen it
    bool Unicode = true;  // block eighths and box lines, else '#', '|', '+' and '-'
};

// Draws from DayTable[0]; false when the stream reports a write error.
bool DrawChart(const ChartRequest& request, std::FILE* out);

// Loads the day log for a report and draws field for the last `days` days (0: as many
// as fit the width of the terminal on out, else COLUMNS); the exit status.
int RunChart(int field, int days, std::FILE* out);
