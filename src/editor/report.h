// The report on the whole day log, for the BBS's callers and its web page: totals and
// averages by month, the busiest days, and the last days as charts of calls and active
// minutes; as an ANSI bulletin in code page 437, a self-contained HTML page or plain
// text. Read-only, as the export is: no lock, no file written.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "data/day_record.h"
#include "editor/report_date.h"

enum class ReportFormat { Ansi, Html, Text };

inline constexpr int ReportDefaultDays = 30;
inline constexpr int ReportDefaultMonths = 12;

struct ReportRequest {
    ReportFormat Format = ReportFormat::Text;
    int Days = ReportDefaultDays;      // charted: the days up to today's date
    int Months = ReportDefaultMonths;  // the newest months in the tables
    bool Unicode = true;               // text only: UTF-8, else ASCII
};

// A sum of days' figures as the editor reads them: signed counts, and kilobytes only
// where their count is above zero (the editor shows them nowhere else).
struct DayFigures {
    int64_t Calls = 0, Minutes = 0, NewUsers = 0;
    int64_t PublicPosts = 0, PrivatePosts = 0, NetPosts = 0;
    int64_t Uploads = 0, UploadKBytes = 0, Downloads = 0, DownloadKBytes = 0;
};

struct MonthTotals {
    int16_t Year = 0;  // 0 for the row of all days
    int8_t Month = 0;
    int32_t Days = 0;  // records counted
    DayFigures Sum;
};

// The day with the highest figure: the first in the editor's list order among equals.
struct BusiestDay {
    int16_t Index = 0;  // in the day table
    int32_t Value = 0;
};

struct ChartDay {
    bool Recorded = false;  // some record has this date
    int32_t Calls = 0, Minutes = 0;  // summed over the records that have it
};

// The busiest days, in the order and with the names every format lists them.
struct BusiestRow {
    const char* Name;
    const BusiestDay* Day;
};

inline constexpr std::size_t ReportCapacity = DayTableCapacity + 1;

struct ReportSummary {
    int16_t Records = 0;  // every record of the table, today's included
    MonthTotals AllDays;
    std::array<MonthTotals, ReportCapacity> Months;  // newest first
    int16_t MonthCount = 0;
    std::array<DayDate, ReportCapacity> Dates;  // of each table slot; undated ones 0
    std::array<int16_t, ReportCapacity> Undated;  // table slots, in list order
    int16_t UndatedCount = 0;
    DayDate First, Last;  // the earliest and latest dates read
    BusiestDay ByCalls, ByMinutes, ByDownloads;
    // The charted days, oldest first, ending on today's date (else the latest read);
    // none when no date could be read.
    DayDate ChartEnd;
    int16_t ChartDays = 0;
    std::array<ChartDay, ReportCapacity> Chart;
};

inline std::array<BusiestRow, 3> BusiestRows(const ReportSummary& summary) {
    return {{{"Most calls", &summary.ByCalls},
             {"Most active minutes", &summary.ByMinutes},
             {"Most downloads", &summary.ByDownloads}}};
}

// Sums up DayTable[0..DayCount] into summary.
void SummarizeDays(int chartDays, ReportSummary& summary);

// Writes the report of DayTable[0..DayCount]; false when the stream reports an error.
bool WriteReport(const ReportRequest& request, std::FILE* out);

// Loads the day log from the current directory for a report and writes it; the exit
// status (a refused or failed load ends the program).
int RunReport(ReportFormat format, int days, int months, std::FILE* out);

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

// The column headings of the two month tables, shared by every format.
inline constexpr int CallsColumns = 8;
inline constexpr int FilesColumns = 8;
extern const char* const CallsHeadings[CallsColumns];
extern const char* const FilesHeadings[FilesColumns];
// A month table row's cells, as text.
void CallsCells(const MonthTotals& month, NumberText (&cells)[CallsColumns]);
void FilesCells(const MonthTotals& month, NumberText (&cells)[FilesColumns]);

bool WriteBulletin(const ReportRequest& request, const ReportSummary& summary, std::FILE* out);
bool WriteHtml(const ReportRequest& request, const ReportSummary& summary, std::FILE* out);

}  // namespace report
