// The report as lines of 80-column cells, code page 437 glyphs with PC attributes,
// written as an ANSI bulletin (the glyphs' own bytes, colours in SGR sequences, CR LF,
// pages of 24 lines) or as plain text (UTF-8 or ASCII, LF, no colours, no pages). Both
// come from the same cells, so the text is what the bulletin shows.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "editor/bulletin_page.h"
#include "editor/report.h"
#include "screen/codepage.h"

namespace report {
namespace {

using namespace bulletin;

// Lays out a finished summary as sections of character cells: each function builds Line after
// Line, placing text by column and attribute, and hands it to Emit with the shared Writer.
// WriteBulletin makes that Writer, runs the sections from title to footer and returns its Written
// flag. StartSection comes before a section's first line and is given the number of lines that
// belong together. Nothing here changes the summary, but record texts are read from DayTable by
// slot, so the table must still hold the records the summary was made from.
constexpr int ChartRows = 7;     // bar rows; two steps a row with the lower half block
// The three lines besides the bars are the chart's heading, the base line and the dates below it:
// 7 + 3 = 10. The line of month names is not counted here; WriteCharts adds it when there are
// enough days for ticks.
constexpr int ChartLines = ChartRows + 3;
constexpr int ChartLabelColumns = 9;  // value, a space and the axis before the first bar
constexpr int MostChartColumns = LineWidth - ChartLabelColumns;

// Code page 437 glyphs of the bars and the axis.
constexpr uint8_t FullBlock = 0xDB;
constexpr uint8_t LowerHalf = 0xDC;
constexpr uint8_t AxisTop = 0xB4;     // ┤
constexpr uint8_t AxisLine = 0xB3;    // │
constexpr uint8_t AxisCorner = 0xC0;  // └
constexpr uint8_t BaseLine = 0xC4;    // ─
constexpr uint8_t BaseTick = 0xC1;    // ┴: a month begins

// The columns' right ends in the month tables: the month on the left, then numbers.
constexpr const int (&CallsEnds)[CallsColumns] = CallsLayout.Ends;
constexpr const int (&FilesEnds)[FilesColumns] = FilesLayout.Ends;
static_assert(CallsEnds[CallsColumns - 1] <= LineWidth && FilesEnds[FilesColumns - 1] <= LineWidth,
              "a month table fits the line");

template <int Columns>
Line TableLine(const NumberText (&cells)[Columns], const int (&ends)[Columns], uint8_t attribute) {
    // The first cell stands on the left after one blank; every later cell finishes at its end, so
    // the figures line up whatever their length. ends[0] is not read.
    Line line;
    Put(line, " ");
    Put(line, cells[0].Chars, attribute);
    for (int i = 1; i < Columns; ++i) PutRight(line, ends[i], cells[i].Chars, attribute);
    return line;
}

// The headings are copied into number cells so that TableLine places them exactly as it places the
// figures below them. snprintf cuts one that is too long for a cell.
template <int Columns>
Line HeadingsLine(const char* const (&headings)[Columns], const int (&ends)[Columns]) {
    NumberText cells[Columns];
    for (int i = 0; i < Columns; ++i) std::snprintf(cells[i].Chars, sizeof cells[i].Chars, "%s", headings[i]);
    return TableLine(cells, ends, ColumnHeading);
}

// The loop runs one turn past the last month, and that turn writes summary.AllDays as the total.
// This is the summary's own total, not a sum of the rows shown: with 14 months and a request for
// 12, it still comes from AllDays. With no month the total row stands alone.
template <int Columns>
void WriteMonthTable(Writer& w, const ReportSummary& summary, std::string_view title,
                     const char* const (&headings)[Columns], const int (&ends)[Columns],
                     void (*cellsOf)(const MonthTotals&, NumberText (&)[Columns])) {
    const int months = std::min<int>(summary.MonthCount, w.Request.Months);
    StartSection(w, 3);
    EmitHeading(w, HeadingLine(title));
    EmitColumnHeadings(w, HeadingsLine(headings, ends));
    NumberText cells[Columns];
    for (int m = 0; m <= months; ++m) {
        const bool all = m == months;
        cellsOf(all ? summary.AllDays : summary.Months[static_cast<std::size_t>(m)], cells);
        Emit(w, TableLine(cells, ends, all ? Bright : Plain));
    }
}

// A table slot: "entry 12" or "today".
void PutEntry(Line& line, int16_t slot) {
    char text[24];
    std::snprintf(text, sizeof text, slot == 0 ? "today" : "entry %d", slot);
    Put(line, text);
}

// A slot's day: its date, else the text it holds in quotes.
void PutSlotDay(Line& line, const ReportSummary& summary, int16_t slot) {
    const DayDate& date = summary.Dates[static_cast<std::size_t>(slot)];
    if (IsDated(date))
        Put(line, FormatDate(date).Chars);
    else
        PutRecordDate(line, DayTable[static_cast<std::size_t>(slot)]);
}

void WriteBusiest(Writer& w, const ReportSummary& summary) {
    StartSection(w, 2);
    EmitHeading(w, HeadingLine("Busiest days"));
    for (const BusiestRow& row : BusiestRows(summary)) {
        Line line;
        Put(line, " ");
        Put(line, row.Name);
        // A negative index means that no day qualified. This has to be settled before the index is
        // used on summary.Days just below.
        if (row.Day->Day < 0) {
            Put(line, ": no day counted");
            Emit(w, line);
            continue;
        }
        const ReportDay& day = summary.Days[static_cast<std::size_t>(row.Day->Day)];
        PutRight(line, 30, Whole(row.Day->Value).Chars, Bright);
        Put(line, "  on ");
        Put(line, FormatDate(DateOfDay(day)).Chars);
        if (IsToday(summary, day)) Put(line, " (today)");
        if (row.Day->Ties > 0) {
            char text[48];
            std::snprintf(text, sizeof text, " and %d more %s", row.Day->Ties, row.Day->Ties == 1 ? "day" : "days");
            Put(line, text);
        }
        Emit(w, line);
    }
}

// A list of records under its heading: at most ListedInText lines, then how many more.
template <typename PutItem>
void WriteList(Writer& w, const char* heading, int count, PutItem putItem) {
    // An empty list leaves out its heading too, so callers need no test of their own.
    if (count == 0) return;
    const int listed = std::min(count, ListedInText);
    StartSection(w, 2);
    EmitHeading(w, HeadingLine(heading));
    // putItem is called once per listed item with i rising from 0; WriteRepeated keeps its own
    // place between the calls and depends on that order.
    for (int i = 0; i < listed; ++i) {
        Line line;
        Put(line, "   ");
        putItem(line, i);
        Emit(w, line);
    }
    if (count > listed) {
        Line line;
        char text[40];
        std::snprintf(text, sizeof text, "   and %d more", count - listed);
        Put(line, text);
        Emit(w, line);
    }
}

void WriteUndated(Writer& w, const ReportSummary& summary) {
    char heading[96];
    std::snprintf(heading, sizeof heading, "Undated: %d %s, counted in All days only", summary.UndatedCount,
                  summary.UndatedCount == 1 ? "record" : "records");
    WriteList(w, heading, summary.UndatedCount, [&](Line& line, int i) {
        const int16_t slot = summary.Undated[static_cast<std::size_t>(i)];
        PutEntry(line, slot);
        Put(line, ": ");
        PutRecordDate(line, DayTable[static_cast<std::size_t>(slot)]);
    });
}

void WriteSuspect(Writer& w, const ReportSummary& summary) {
    const int count = summary.Suspect.Count;
    char heading[96];
    std::snprintf(heading, sizeof heading, "Suspect: %d %s, %s", count, count == 1 ? "record" : "records",
                  summary.IncludeSuspect ? "counted as any other (--include-suspect)" : "counted in All days only");
    WriteList(w, heading, count, [&](Line& line, int i) {
        const int16_t slot = summary.Suspect.Slots[static_cast<std::size_t>(i)];
        PutEntry(line, slot);
        Put(line, ", ");
        PutSlotDay(line, summary, slot);
        Put(line, ":");
        // The reasons, as many as the line has room for, whole.
        const DayRecord& record = DayTable[static_cast<std::size_t>(slot)];
        const SuspectText why = DescribeSuspect(summary.Suspect, record, slot);
        // The reasons come as one text, parted by a comma and a blank, and rest is what is not yet
        // written. It points into why, which must therefore live as long as the loop.
        std::string_view rest = why.Chars;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(", "), rest.size());
            const std::string_view reason = rest.substr(0, end);
            // The blank before the reason is counted with it. A reason that would pass the line's
            // end is dropped, with all that follow, for an ellipsis.
            if (line.Length + 1 + static_cast<int>(reason.size()) > LineWidth) {
                Put(line, " ...");
                break;
            }
            Put(line, " ");
            Put(line, reason);
            // Steps over the reason and its separator. The last reason has no separator, so the
            // step is held to what is left: "a, bb" gives up 3 characters, then min(2, 4) = 2, and
            // rest is empty.
            rest.remove_prefix(std::min(rest.size(), end + 2));
            if (!rest.empty()) Put(line, ",");
        }
    });
}

void WriteRepeated(Writer& w, const ReportSummary& summary) {
    char heading[96];
    std::snprintf(heading, sizeof heading, "%d %s more than one record, summed as one day", summary.RepeatedDates,
                  summary.RepeatedDates == 1 ? "date has" : "dates have");
    int16_t next = 0;  // the days are walked once, in order, as the list asks for them
    // The item's index is ignored: each call goes on from where the last one stopped. The search
    // has no end test of its own, so RepeatedDates must not exceed the number of days with two or
    // more records.
    WriteList(w, heading, summary.RepeatedDates, [&](Line& line, int) {
        while (summary.Days[static_cast<std::size_t>(next)].Records < 2) ++next;
        const ReportDay& day = summary.Days[static_cast<std::size_t>(next++)];
        Put(line, FormatDate(DateOfDay(day)).Chars);
        Put(line, ":");
        for (int16_t at = day.First; at < day.First + day.Records; ++at) {
            Put(line, at == day.First ? " " : ", ");
            PutEntry(line, summary.Slots[static_cast<std::size_t>(at)]);
        }
    });
}

// Calls and active minutes a day of each month in the tables, as two bars a line.
void WriteMonthChart(Writer& w, const ReportSummary& summary) {
    const int months = std::min<int>(summary.MonthCount, w.Request.Months);
    if (months == 0) return;
    // The ends are the columns just after a figure. The calls figure stops before column 17 and
    // its bar takes columns 18 to 41; the minutes figure stops before 50 and its bar takes 51 to
    // 74.
    constexpr int BarColumns = 24, CallsEnd = 17, MinutesEnd = 50;
    int64_t mostCalls = 0, mostMinutes = 0;
    for (int m = 0; m < months; ++m) {
        mostCalls = std::max(mostCalls, CallsTenths(summary.Months[static_cast<std::size_t>(m)]));
        mostMinutes = std::max(mostMinutes, MinutesTenths(summary.Months[static_cast<std::size_t>(m)]));
    }
    const auto bar = [&](Line& line, int64_t value, int64_t most, uint8_t attribute) {
        // Rounds to the nearest cell by adding half of most before the division; a value above
        // zero gets at least one cell. With most 125 (12.5 a day), 50 gives (1200 + 62) / 125 = 10
        // cells, and 1 gives 0, raised to 1. Zero and negative values draw nothing.
        const int64_t cells = value > 0 && most > 0 ? std::max<int64_t>(1, (value * BarColumns + most / 2) / most) : 0;
        for (int64_t i = 0; i < cells; ++i) PutGlyph(line, line.Length, FullBlock, attribute);
    };
    StartSection(w, 3);
    EmitHeading(w, HeadingLine("Calls and active minutes a day, by month"));
    Line headings;
    Put(headings, " Month", ColumnHeading);
    PutAt(headings, CallsEnd - 5, "Calls", ColumnHeading);
    PutAt(headings, MinutesEnd - 7, "Minutes", ColumnHeading);
    EmitColumnHeadings(w, headings);
    for (int m = 0; m < months; ++m) {
        const MonthTotals& month = summary.Months[static_cast<std::size_t>(m)];
        Line line;
        Put(line, " ");
        Put(line, MonthName(month).Chars);
        PutRight(line, CallsEnd, Tenths(CallsTenths(month)).Chars);
        Put(line, " ");
        bar(line, CallsTenths(month), mostCalls, CallsBar);
        PutRight(line, MinutesEnd, Tenths(MinutesTenths(month)).Chars);
        Put(line, " ");
        bar(line, MinutesTenths(month), mostMinutes, MinutesBar);
        Emit(w, line);
    }
}

// One chart of the last days: a column (or a column and a gap, where the days are few)
// per day, the largest value at the top of the axis, gaps in the base line where no
// record has the date.
void WriteChart(Writer& w, const ReportSummary& summary, const char* title, bool minutes) {
    const int days = std::min<int>(summary.ChartDays, MostChartColumns);
    const int skipped = summary.ChartDays - days;  // the oldest, when they don't fit
    // Two columns a day while they fit: on 80 columns the plot has 71, so up to 35 days get a gap
    // and 36 or more stand side by side.
    const int step = days * 2 <= MostChartColumns ? 2 : 1;
    const uint8_t barAttribute = minutes ? MinutesBar : CallsBar;
    const auto valueOf = [&](int i) {
        const ChartDay& day = summary.Chart[static_cast<std::size_t>(skipped + i)];
        return minutes ? day.Minutes : day.Calls;
    };
    // Starts at 0, so when no day is above zero the axis reads 0 and no bar is drawn. Only the
    // days drawn are looked at, not the skipped ones.
    int32_t largest = 0;
    int negative = 0, missing = 0, leftOut = 0;
    for (int i = 0; i < days; ++i) {
        const ChartDay& day = summary.Chart[static_cast<std::size_t>(skipped + i)];
        largest = std::max(largest, valueOf(i));
        if (valueOf(i) < 0) ++negative;
        if (!day.Recorded) ++missing;
        if (day.LeftOut) ++leftOut;
    }
    char text[96];
    Line head;
    Put(head, " ");
    Put(head, title, Bright);
    if (negative > 0) {
        std::snprintf(text, sizeof text, "; %d below zero, drawn as 0", negative);
        Put(head, text);
    }
    if (leftOut > 0) {
        std::snprintf(text, sizeof text, "; suspect left out on %d %s", leftOut, leftOut == 1 ? "day" : "days");
        Put(head, text);
    }
    if (missing > 0) Put(head, "; a gap: nothing counted");
    Emit(w, head);

    const int units = ChartRows * 2;
    for (int row = ChartRows; row >= 1; --row) {
        Line line;
        if (row == ChartRows) {
            PutRight(line, ChartLabelColumns - 2, Whole(largest).Chars);
            PutGlyph(line, ChartLabelColumns - 1, AxisTop, Plain);
        } else {
            PutGlyph(line, ChartLabelColumns - 1, AxisLine, Plain);
        }
        for (int i = 0; i < days; ++i) {
            const int32_t value = valueOf(i);
            int height = 0;
            // Heights are in half rows, 14 for the largest value, rounded to nearest and at least
            // 1 for a value above zero. With largest 200, 50 gives (700 + 100) / 200 = 4 and 75
            // gives 1150 / 200 = 5. The product is taken in 64 bits because a large value times 14
            // can pass 32.
            if (value > 0 && largest > 0)
                height = std::max(1, static_cast<int>((int64_t{value} * units + largest / 2) / largest));
            // What is left of the bar once the rows below are taken off: 2 or more fills the cell,
            // 1 takes the half glyph. A height of 5 leaves 5, 3 and 1 in rows 1 to 3, two full
            // cells and a half, and -1 in row 4.
            const int above = height - (row - 1) * 2;
            // ASCII has no half block; '#' for it would draw half a row too high.
            const uint8_t half = w.Request.Unicode || w.Ansi ? LowerHalf : uint8_t{'.'};
            const uint8_t glyph = above >= 2 ? FullBlock : above == 1 ? half : uint8_t{' '};
            PutGlyph(line, ChartLabelColumns + i * step, glyph, barAttribute);
        }
        Emit(w, line);
    }
    Line base;
    PutRight(base, ChartLabelColumns - 2, "0");
    PutGlyph(base, ChartLabelColumns - 1, AxisCorner, Plain);
    const bool ticks = days >= MonthTicksFrom;
    Line months;
    // This walks columns, not days: i / step is the day, and i % step is 0 in its first column.
    // The gap column beside a bar carries the same base line as its day, while a tick stands only
    // under the bar itself.
    for (int i = 0; i < days * step; ++i) {
        const bool recorded = summary.Chart[static_cast<std::size_t>(skipped + i / step)].Recorded;
        const bool tick = ticks && i % step == 0 && StartsMonth(summary, skipped + i / step);
        PutGlyph(base, ChartLabelColumns + i, tick ? BaseTick : recorded ? BaseLine : uint8_t{' '}, Plain);
        if (!tick) continue;
        // January is named by its year, so the reader never loses it.
        const DayDate date = ChartDate(summary, skipped + i / step);
        // Both labels are cut from the name by position, the first three characters for the month
        // and those after the fourth for the year, so they depend on MonthName keeping that form.
        const NumberText name = MonthName({date.Year, date.Month, 0, {}});
        if (ChartLabelColumns + i >= months.Length + (months.Length > 0 ? 1 : 0))
            PutAt(months, ChartLabelColumns + i, date.Month == 1 ? name.Chars + 4 : std::string_view(name.Chars, 3),
                  Plain);
    }
    Emit(w, base);
    // Written whenever ticks are on, even with no label in it, because WriteCharts has counted
    // this line in advance by the same test.
    if (ticks) Emit(w, months);

    const int32_t end = DayNumber(summary.ChartEnd);
    const DateText first = FormatDate(DateOfDayNumber(end - days + 1));
    const DateText last = FormatDate(summary.ChartEnd);
    Line dates;
    PutAt(dates, ChartLabelColumns, first.Chars, Plain);
    const int lastEnd = ChartLabelColumns + (days - 1) * step + 1;
    if (days > 1) {
        // The last date ends under the last bar if a blank still parts it from the first. With two
        // columns a day, 11 days give lastEnd 30 and a start at 20, past the first date's end at
        // 19; 10 days give 18, and the dates are joined by "to" instead.
        if (lastEnd - static_cast<int>(std::strlen(last.Chars)) > dates.Length)
            PutRight(dates, lastEnd, last.Chars);
        else {
            Put(dates, " to ");
            Put(dates, last.Chars);
        }
    }
    Emit(w, dates);
}

void WriteCharts(Writer& w, const ReportSummary& summary) {
    // Must count as WriteChart writes, from the same limit and the same tick test: 10 lines, or 11
    // with the month names.
    const int chartLines = ChartLines + (std::min<int>(summary.ChartDays, MostChartColumns) >= MonthTicksFrom ? 1 : 0);
    StartSection(w, 1 + (summary.ChartDays > 0 ? chartLines : 1));
    char text[96];
    if (summary.ChartDays == 0) {
        Emit(w, HeadingLine("The last days"));
        Line line;
        Put(line, " No date could be read, so no day can be charted.");
        Emit(w, line);
        return;
    }
    const int days = std::min<int>(summary.ChartDays, MostChartColumns);
    if (days < summary.ChartDays)
        std::snprintf(text, sizeof text, "The last %d days to %s (the last %d of %d drawn)", summary.ChartDays,
                      FormatDate(summary.ChartEnd).Chars, days, summary.ChartDays);
    else
        std::snprintf(text, sizeof text, "The last %d %s to %s", days, days == 1 ? "day" : "days",
                      FormatDate(summary.ChartEnd).Chars);
    Emit(w, HeadingLine(text));
    WriteChart(w, summary, "Calls a day", false);
    // The section's count covers the first chart only, so the second asks for its own room.
    KeepTogether(w, chartLines);
    WriteChart(w, summary, "Active minutes a day", true);
}

void WriteTitle(Writer& w, const ReportSummary& summary) {
    Line title;
    Put(title, " Day statistics", TitleBar);
    if (IsDated(summary.First)) {
        Put(title, ", ", TitleBar);
        Put(title, FormatDate(summary.First).Chars, TitleBar);
        Put(title, " to ", TitleBar);
        Put(title, FormatDate(summary.Last).Chars, TitleBar);
    }
    // The rest of the line is filled in the title's attribute so that the bar reaches the right
    // edge.
    Fill(title, LineWidth, TitleBar);
    Emit(w, title);
    Line counts;
    char text[96];
    std::snprintf(text, sizeof text, " %d %s in the log, today's included: %d %s", summary.Records,
                  summary.Records == 1 ? "record" : "records", summary.DayCount, summary.DayCount == 1 ? "date" : "dates");
    Put(counts, text);
    if (summary.UndatedCount > 0) {
        std::snprintf(text, sizeof text, ", %d undated", summary.UndatedCount);
        Put(counts, text);
    }
    if (summary.Suspect.Count > 0) {
        std::snprintf(text, sizeof text, ", %d suspect", summary.Suspect.Count);
        Put(counts, text);
    }
    Emit(w, counts);
}

void WriteFooter(Writer& w) {
    StartSection(w, 1);
    Line rule;
    Put(rule, " ");
    Put(rule, TwoDigitYearRule, Note);
    Emit(w, rule);
    Line kilobytes;
    Put(kilobytes, " Kilobytes count only on days whose uploads or downloads are above zero.", Note);
    Emit(w, kilobytes);
    for (const char* part : SuspectRule) {
        Line suspect;
        Put(suspect, " ");
        Put(suspect, part, Note);
        Emit(w, suspect);
    }
}

}  // namespace

bool WriteBulletin(const ReportRequest& request, const ReportSummary& summary, std::FILE* out) {
    Writer w{request, out, request.Format == ReportFormat::Ansi};
    // A bulletin starts on a clear screen in the default colours.
    if (w.Ansi) Write(w, "\x1b[0m\x1b[2J\x1b[H");
    WriteTitle(w, summary);
    WriteMonthTable(w, summary, "Calls and time, by month", CallsHeadings, CallsEnds, CallsCells);
    WriteBusiest(w, summary);
    WriteMonthTable(w, summary, "Messages and files, by month", FilesHeadings, FilesEnds, FilesCells);
    WriteMonthChart(w, summary);
    WriteUndated(w, summary);
    WriteSuspect(w, summary);
    WriteRepeated(w, summary);
    WriteCharts(w, summary);
    WriteFooter(w);
    return w.Written;
}

}  // namespace report
