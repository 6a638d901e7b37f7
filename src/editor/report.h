// The report on the whole day log, for the BBS's callers and its web page: totals and
// averages by month, the busiest days, the months and the last days as charts of calls
// and active minutes, and the records it could not count; as an ANSI bulletin in code
// page 437, a self-contained HTML page or plain text. A day is a date; undated and
// suspect records count in All days only. Read-only, as the export is: no lock, no file
// written.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "data/day_record.h"
#include "data/suspect_records.h"
#include "editor/day_fields.h"
#include "editor/report_date.h"

enum class ReportFormat { Ansi, Html, Text };

inline constexpr int ReportDefaultDays = 30;
inline constexpr int ReportDefaultMonths = 12;

struct ReportRequest {
    ReportFormat Format = ReportFormat::Text;
    int Days = ReportDefaultDays;      // charted: the days up to today's date
    int Months = ReportDefaultMonths;  // the newest months in the tables
    bool Unicode = true;               // text only: UTF-8, else ASCII
    bool IncludeSuspect = false;       // suspect records counted as any other
};

// A sum of days' figures as the editor reads them: signed counts, and kilobytes only
// where their count is above zero (the editor shows them nowhere else).
struct DayFigures {
    std::array<int64_t, DayFieldCount> Of{};  // by DayFields' index; 0 for a figure not summed
};

// The figures the report uses by name.
inline constexpr int CallsField = DayFieldIndex("calls");
inline constexpr int MinutesField = DayFieldIndex("minutes");
inline constexpr int ErrorsField = DayFieldIndex("critical_errors");
inline constexpr int DownloadsField = DayFieldIndex("downloads");

struct MonthTotals {
    int16_t Year = 0;  // 0 for the row of all days
    int8_t Month = 0;
    int32_t Days = 0;  // dates counted (and, in All days, undated records)
    DayFigures Sum;
};

// A date of the log: a day is a date, however many records hold it. Its sums are of
// the records the report counts (not undated, not suspect unless asked for).
struct ReportDay {
    int32_t Number = 0;   // DayNumber of the date
    int16_t First = 0;    // its records: Slots[First .. First + Records)
    int16_t Records = 0;
    int16_t Counted = 0;  // of those, the ones summed
    DayFigures Sum;
};

// The day with the highest figure among the counted days: the earliest of them, and
// how many other days have the same figure.
struct BusiestDay {
    int16_t Day = -1;  // in ReportSummary::Days; -1 when no day is counted
    int64_t Value = 0;
    int16_t Ties = 0;
};

struct ChartDay {
    bool Recorded = false;  // a counted record has this date
    bool LeftOut = false;   // a suspect record has it, not counted
    int32_t Calls = 0, Minutes = 0;  // summed over the counted records
};

// The busiest days, in the order and with the names every format lists them.
struct BusiestRow {
    const char* Name;
    int Field;  // in DayFields
    const BusiestDay* Day;
};

inline constexpr std::size_t ReportCapacity = DayTableCapacity + 1;

struct ReportSummary {
    int16_t Records = 0;  // every record of the table, today's included
    bool IncludeSuspect = false;
    MonthTotals AllDays;
    std::array<MonthTotals, ReportCapacity> Months;  // newest first
    int16_t MonthCount = 0;
    std::array<DayDate, ReportCapacity> Dates;  // of each table slot; undated ones 0
    std::array<int16_t, ReportCapacity> Undated;  // table slots, in list order
    int16_t UndatedCount = 0;
    SuspectRecords Suspect;
    // The dated slots by date (in list order within a date), and the dates, oldest first.
    std::array<int16_t, ReportCapacity> Slots;
    std::array<ReportDay, ReportCapacity> Days;
    int16_t DayCount = 0;
    int16_t RepeatedDates = 0;  // dates with more than one record
    DayDate First, Last;  // the earliest and latest dates read
    BusiestDay ByCalls, ByMinutes, ByErrors, ByDownloads;
    // The charted days, oldest first, ending on today's date (else the latest read);
    // none when no date could be read.
    DayDate ChartEnd;
    int16_t ChartDays = 0;
    std::array<ChartDay, ReportCapacity> Chart;
};

inline std::array<BusiestRow, 4> BusiestRows(const ReportSummary& summary) {
    return {{{"Most calls", CallsField, &summary.ByCalls},
             {"Most active minutes", MinutesField, &summary.ByMinutes},
             {"Most critical errors", ErrorsField, &summary.ByErrors},
             {"Most downloads", DownloadsField, &summary.ByDownloads}}};
}

// Whether the report sums a table slot into its months, days and charts.
inline bool Counted(const ReportSummary& summary, int16_t slot) {
    const auto at = static_cast<std::size_t>(slot);
    return IsDated(summary.Dates[at]) && (summary.IncludeSuspect || !summary.Suspect.Suspect[at]);
}

// Sums up DayTable[0..DayCount] into summary.
void SummarizeDays(int chartDays, ReportSummary& summary, bool includeSuspect = false);

// Writes the report of DayTable[0..DayCount]; false when the stream reports an error.
bool WriteReport(const ReportRequest& request, std::FILE* out);

// Loads the day log from the current directory for a report and writes it; the exit
// status (a refused or failed load ends the program).
int RunReport(ReportFormat format, int days, int months, bool includeSuspect, std::FILE* out);

// Pieces the writers share (report_bulletin.cpp, report_html.cpp).
namespace report {

// Per-day averages and the share of the day in tenths, rounded half away from zero.
int64_t TenthsPerDay(int64_t sum, int32_t days);
int64_t ShareTenths(int64_t minutes, int32_t days);
// "51.4", "-3.0"; "12.5%".
struct NumberText {
    char Chars[32];
};
NumberText Whole(int64_t value);
NumberText Tenths(int64_t tenths);
NumberText Percent(int64_t tenths);
// "Dec 2026", or "All days" for the row of every day.
NumberText MonthName(const MonthTotals& month);

// The columns of the two month tables, shared by every format: the month, in the calls
// table the days counted, then each figure DayFields puts in the table, in its place,
// with its average a day and its share of the day where the field asks for them.
enum class ColumnKind : uint8_t { Month, Days, Sum, PerDay, Share };
struct MonthColumn {
    ColumnKind Kind;
    int8_t Field;  // in DayFields, for the figures' columns
    const char* Heading;
    int8_t Width;  // in the text formats, the month's counting its space on the left
};
template <int Columns>
struct MonthLayout {
    MonthColumn Of[Columns];
    const char* Headings[Columns];
    int Ends[Columns];  // each column's right end, from the line's start, in the text formats
};

consteval int MonthColumnCount(MonthTable table) {
    int count = table == MonthTable::Calls ? 2 : 1;
    for (const DayField& field : DayFields)
        if (field.Table == table) count += 1 + (field.PerDay ? 1 : 0) + (field.ShareOfDay ? 1 : 0);
    return count;
}

template <int Columns>
consteval MonthLayout<Columns> LayOutMonths(MonthTable table) {
    MonthLayout<Columns> layout{};
    int at = 0;
    const auto add = [&](MonthColumn column) {
        layout.Of[at] = column;
        layout.Headings[at] = column.Heading;
        layout.Ends[at] = (at == 0 ? 0 : layout.Ends[at - 1]) + column.Width;
        ++at;
    };
    add({ColumnKind::Month, -1, "Month", 9});
    if (table == MonthTable::Calls) add({ColumnKind::Days, -1, "Days", 6});
    for (int place = 1; at < Columns; ++place) {
        int found = -1;
        for (std::size_t i = 0; i < DayFieldCount; ++i)
            if (DayFields[i].Table == table && DayFields[i].Place == place) {
                if (found >= 0) throw "two figures in one place";
                found = static_cast<int>(i);
            }
        if (found < 0) throw "the places of a table's figures run 1, 2, 3 and on";
        const auto field = static_cast<int8_t>(found);
        add({ColumnKind::Sum, field, DayFields[found].Heading, DayFields[found].Width});
        if (DayFields[found].PerDay) add({ColumnKind::PerDay, field, "Per day", 8});
        if (DayFields[found].ShareOfDay) add({ColumnKind::Share, field, "Active", 8});
    }
    return layout;
}

inline constexpr int CallsColumns = MonthColumnCount(MonthTable::Calls);
inline constexpr int FilesColumns = MonthColumnCount(MonthTable::Files);
inline constexpr MonthLayout<CallsColumns> CallsLayout = LayOutMonths<CallsColumns>(MonthTable::Calls);
inline constexpr MonthLayout<FilesColumns> FilesLayout = LayOutMonths<FilesColumns>(MonthTable::Files);
inline constexpr const char* const (&CallsHeadings)[CallsColumns] = CallsLayout.Headings;
inline constexpr const char* const (&FilesHeadings)[FilesColumns] = FilesLayout.Headings;
// A month table row's cells, as text.
void CallsCells(const MonthTotals& month, NumberText (&cells)[CallsColumns]);
void FilesCells(const MonthTotals& month, NumberText (&cells)[FilesColumns]);

// Text and the bulletin list this many undated, suspect or repeated records, then
// "and N more"; the page lists them all.
inline constexpr int ListedInText = 8;

// The suspect-record rule, as the report's footer states it, in two lines.
extern const char* const SuspectRule[2];

// The date of a counted day, and whether it is today's (the date of today's record).
inline DayDate DateOfDay(const ReportDay& day) { return DateOfDayNumber(day.Number); }
bool IsToday(const ReportSummary& summary, const ReportDay& day);
// The figure of the busiest day's kind on a day.
inline int64_t FigureOf(const BusiestRow& row, const ReportDay& day) {
    return day.Sum.Of[static_cast<std::size_t>(row.Field)];
}

// The month charts' figures: calls and active minutes a day, in tenths, of a month.
int64_t CallsTenths(const MonthTotals& month);
int64_t MinutesTenths(const MonthTotals& month);

// Whether charted day i (0 the oldest) begins a month; the day charts mark those when
// they are long enough for the end dates alone to leave the reader lost.
inline constexpr int MonthTicksFrom = 41;
bool StartsMonth(const ReportSummary& summary, int day);
DayDate ChartDate(const ReportSummary& summary, int day);

bool WriteBulletin(const ReportRequest& request, const ReportSummary& summary, std::FILE* out);
bool WriteHtml(const ReportRequest& request, const ReportSummary& summary, std::FILE* out);

}  // namespace report
