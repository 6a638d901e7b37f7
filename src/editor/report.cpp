// The report's figures: every record summed into its month and into all days, the
// busiest days, and the charted days by date; then the format's writer, on the
// program's own stream buffer.
#include "editor/report.h"

#include <algorithm>
#include <cstring>

#include "editor/output_command.h"
#include "screen/locale_probe.h"

namespace {

void AddDay(DayFigures& sum, const DayRecord& record) {
    sum.Calls += Calls(record);
    sum.Minutes += ActiveMinutes(record);
    sum.NewUsers += NewUsers(record);
    sum.PublicPosts += PublicPosts(record);
    sum.PrivatePosts += PrivatePosts(record);
    sum.NetPosts += NetPosts(record);
    sum.Uploads += Uploads(record);
    sum.Downloads += Downloads(record);
    if (Uploads(record) > 0) sum.UploadKBytes += UploadKBytes(record);
    if (Downloads(record) > 0) sum.DownloadKBytes += DownloadKBytes(record);
}

void Consider(BusiestDay& best, int16_t index, int32_t value) {
    if (index == 0 || value > best.Value) best = {index, value};
}

bool Before(const DayDate& a, const DayDate& b) { return DayNumber(a) < DayNumber(b); }

int64_t RoundedDivide(int64_t numerator, int64_t denominator) {
    if (denominator <= 0) return 0;
    const int64_t half = denominator / 2;
    return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

}  // namespace

void SummarizeDays(int chartDays, ReportSummary& summary) {
    summary.Records = static_cast<int16_t>(DayCount + 1);
    summary.AllDays = MonthTotals{};
    summary.MonthCount = 0;
    summary.UndatedCount = 0;
    summary.First = summary.Last = DayDate{};
    summary.ByCalls = summary.ByMinutes = summary.ByDownloads = BusiestDay{};
    int16_t lastMonth = -1;  // the month the previous record went to: logs run in order
    for (int16_t index = 0; index <= DayCount; ++index) {
        const DayRecord& record = DayTable[static_cast<std::size_t>(index)];
        const DayDate date = ReadDayDate(record);
        summary.Dates[static_cast<std::size_t>(index)] = date;
        ++summary.AllDays.Days;
        AddDay(summary.AllDays.Sum, record);
        Consider(summary.ByCalls, index, Calls(record));
        Consider(summary.ByMinutes, index, ActiveMinutes(record));
        Consider(summary.ByDownloads, index, Downloads(record));
        if (!IsDated(date)) {
            summary.Undated[static_cast<std::size_t>(summary.UndatedCount++)] = index;
            continue;
        }
        if (!IsDated(summary.First) || Before(date, summary.First)) summary.First = date;
        if (!IsDated(summary.Last) || Before(summary.Last, date)) summary.Last = date;
        const auto sameMonth = [&](int16_t m) {
            const MonthTotals& month = summary.Months[static_cast<std::size_t>(m)];
            return month.Year == date.Year && month.Month == date.Month;
        };
        if (lastMonth < 0 || !sameMonth(lastMonth)) {
            lastMonth = -1;
            for (int16_t m = 0; m < summary.MonthCount && lastMonth < 0; ++m)
                if (sameMonth(m)) lastMonth = m;
        }
        if (lastMonth < 0) {
            lastMonth = summary.MonthCount++;
            summary.Months[static_cast<std::size_t>(lastMonth)] = {date.Year, date.Month, 0, {}};
        }
        MonthTotals& month = summary.Months[static_cast<std::size_t>(lastMonth)];
        ++month.Days;
        AddDay(month.Sum, record);
    }
    std::sort(summary.Months.begin(), summary.Months.begin() + summary.MonthCount,
              [](const MonthTotals& a, const MonthTotals& b) {
                  return a.Year != b.Year ? a.Year > b.Year : a.Month > b.Month;
              });

    summary.ChartEnd = IsDated(summary.Dates[0]) ? summary.Dates[0] : summary.Last;
    summary.ChartDays = 0;
    if (!IsDated(summary.ChartEnd)) return;
    summary.ChartDays = static_cast<int16_t>(std::clamp<int>(chartDays, 1, ReportCapacity));
    std::fill_n(summary.Chart.begin(), summary.ChartDays, ChartDay{});
    const int32_t first = DayNumber(summary.ChartEnd) - summary.ChartDays + 1;
    for (int16_t index = 0; index <= DayCount; ++index) {
        const DayDate& date = summary.Dates[static_cast<std::size_t>(index)];
        if (!IsDated(date)) continue;
        const int32_t offset = DayNumber(date) - first;
        if (offset < 0 || offset >= summary.ChartDays) continue;
        ChartDay& day = summary.Chart[static_cast<std::size_t>(offset)];
        const DayRecord& record = DayTable[static_cast<std::size_t>(index)];
        day.Recorded = true;
        day.Calls += Calls(record);
        day.Minutes += ActiveMinutes(record);
    }
}

namespace report {

int64_t TenthsPerDay(int64_t sum, int32_t days) { return RoundedDivide(sum * 10, days); }
int64_t ShareTenths(int64_t minutes, int32_t days) {
    return RoundedDivide(minutes * 1000, int64_t{days} * 1440);
}

NumberText Whole(int64_t value) {
    NumberText text{};
    std::snprintf(text.Chars, sizeof text.Chars, "%lld", static_cast<long long>(value));
    return text;
}

NumberText Tenths(int64_t tenths) {
    NumberText text{};
    const int64_t magnitude = tenths < 0 ? -tenths : tenths;
    std::snprintf(text.Chars, sizeof text.Chars, "%s%lld.%lld", tenths < 0 ? "-" : "",
                  static_cast<long long>(magnitude / 10), static_cast<long long>(magnitude % 10));
    return text;
}

NumberText Percent(int64_t tenths) {
    NumberText text = Tenths(tenths);
    std::strncat(text.Chars, "%", sizeof text.Chars - std::strlen(text.Chars) - 1);
    return text;
}

NumberText MonthName(const MonthTotals& month) {
    static constexpr const char* Names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    NumberText text{};
    if (month.Year == 0)
        std::snprintf(text.Chars, sizeof text.Chars, "All days");
    else
        std::snprintf(text.Chars, sizeof text.Chars, "%s %04d", Names[month.Month - 1], month.Year);
    return text;
}

const char* const CallsHeadings[CallsColumns] = {"Month",   "Days",    "Calls",  "Per day",
                                                 "Minutes", "Per day", "Active", "New users"};
const char* const FilesHeadings[FilesColumns] = {"Month",   "Public", "Private",   "Net",
                                                 "Uploads", "UL kB",  "Downloads", "DL kB"};

void CallsCells(const MonthTotals& month, NumberText (&cells)[CallsColumns]) {
    const DayFigures& sum = month.Sum;
    cells[0] = MonthName(month);
    cells[1] = Whole(month.Days);
    cells[2] = Whole(sum.Calls);
    cells[3] = Tenths(TenthsPerDay(sum.Calls, month.Days));
    cells[4] = Whole(sum.Minutes);
    cells[5] = Tenths(TenthsPerDay(sum.Minutes, month.Days));
    cells[6] = Percent(ShareTenths(sum.Minutes, month.Days));
    cells[7] = Whole(sum.NewUsers);
}

void FilesCells(const MonthTotals& month, NumberText (&cells)[FilesColumns]) {
    const DayFigures& sum = month.Sum;
    cells[0] = MonthName(month);
    cells[1] = Whole(sum.PublicPosts);
    cells[2] = Whole(sum.PrivatePosts);
    cells[3] = Whole(sum.NetPosts);
    cells[4] = Whole(sum.Uploads);
    cells[5] = Whole(sum.UploadKBytes);
    cells[6] = Whole(sum.Downloads);
    cells[7] = Whole(sum.DownloadKBytes);
}

}  // namespace report

bool WriteReport(const ReportRequest& request, std::FILE* out) {
    // Large: kept out of the stack, and made only by a run that reports, not at every start.
    static ReportSummary Summary;
    SummarizeDays(request.Days, Summary);
    return request.Format == ReportFormat::Html ? report::WriteHtml(request, Summary, out)
                                                : report::WriteBulletin(request, Summary, out);
}

int RunReport(ReportFormat format, int days, int months, std::FILE* out) {
    ReportRequest asked;
    asked.Format = format;
    asked.Days = days > 0 ? days : ReportDefaultDays;
    asked.Months = months > 0 ? months : ReportDefaultMonths;
    return RunOutputCommand(
        "report",
        [](std::FILE* stream, const void* arguments) {
            ReportRequest request = *static_cast<const ReportRequest*>(arguments);
            // Text: UTF-8 only in a UTF-8 locale.
            request.Unicode = request.Format != ReportFormat::Text || LocaleIsUtf8();
            return WriteReport(request, stream);
        },
        &asked, out);
}
