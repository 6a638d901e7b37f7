// The report's figures: every record into All days; the dated ones grouped into days by
// date, and those counted (not suspect, unless asked for) into the days' sums, the
// months, the busiest days and the charted days; then the format's writer, on the
// program's own stream buffer.
#include "editor/report.h"

#include <algorithm>
#include <cstring>

#include "editor/output_command.h"
#include "screen/locale_probe.h"

namespace {

// Adds to what the sum already holds, so callers start from a zeroed DayFigures. A figure whose
// Summed is null is passed over and keeps its 0.
void AddDay(DayFigures& sum, const DayRecord& record) {
    for (std::size_t i = 0; i < DayFieldCount; ++i)
        if (DayFields[i].Summed != nullptr) sum.Of[i] += DayFields[i].Summed(record);
}

int64_t SumOf(const DayFigures& sum, int field) { return sum.Of[static_cast<std::size_t>(field)]; }

// Rounds half away from zero by adding half the denominator to the magnitude before the truncating
// division: 7 / 2 gives (7 + 1) / 2 = 4, and -7 / 2 gives -4. A denominator of zero or less yields
// 0, so an average over no days prints as zero instead of dividing by zero.
int64_t RoundedDivide(int64_t numerator, int64_t denominator) {
    if (denominator <= 0) return 0;
    const int64_t half = denominator / 2;
    return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

// The dated slots grouped into days, oldest first; months from the counted days.
void GroupDays(ReportSummary& summary) {
    int16_t dated = 0;
    // Slot 0 holds today's record and DayCount is the last slot in use, hence the inclusive end.
    // Only the first `dated` entries of Slots are meaningful afterwards.
    for (int16_t slot = 0; slot <= DayCount; ++slot)
        if (IsDated(summary.Dates[static_cast<std::size_t>(slot)]))
            summary.Slots[static_cast<std::size_t>(dated++)] = slot;
    const auto numberOf = [&](int16_t slot) { return DayNumber(summary.Dates[static_cast<std::size_t>(slot)]); };
    // By date, then in list order; std::sort, as a stable sort may take memory.
    std::sort(summary.Slots.begin(), summary.Slots.begin() + dated, [&](int16_t a, int16_t b) {
        const int32_t x = numberOf(a), y = numberOf(b);
        return x != y ? x < y : a < b;
    });
    // The counters restart here because WriteReport keeps its summary between calls; entries past
    // a counter are stale and must not be read.
    summary.DayCount = 0;
    summary.RepeatedDates = 0;
    for (int16_t at = 0; at < dated; ++at) {
        const int16_t slot = summary.Slots[static_cast<std::size_t>(at)];
        const int32_t number = numberOf(slot);
        // Equal dates are adjacent after the sort, so comparing with the newest day is enough to
        // open a new one. Day numbers 100, 100, 101 give a day with First 0 and Records 2, then
        // one with First 2 and Records 1.
        if (summary.DayCount == 0 || summary.Days[static_cast<std::size_t>(summary.DayCount - 1)].Number != number)
            summary.Days[static_cast<std::size_t>(summary.DayCount++)] = ReportDay{number, at, 0, 0, {}};
        ReportDay& day = summary.Days[static_cast<std::size_t>(summary.DayCount - 1)];
        // Testing for exactly 2 counts a repeated date once, however many more records follow.
        if (++day.Records == 2) ++summary.RepeatedDates;
        // A suspect record that is not summed has already raised Records; the gap between Records
        // and Counted is what ChartDays later turns into LeftOut.
        if (!Counted(summary, slot)) continue;
        ++day.Counted;
        AddDay(day.Sum, DayTable[static_cast<std::size_t>(slot)]);
    }
    // Months newest first: the days run oldest first, so each month's are together.
    summary.MonthCount = 0;
    for (int16_t d = static_cast<int16_t>(summary.DayCount - 1); d >= 0; --d) {
        const ReportDay& day = summary.Days[static_cast<std::size_t>(d)];
        // A date with only left-out records adds no day to its month, so it does not lower the
        // averages, and a month made up of such dates gets no row.
        if (day.Counted == 0) continue;
        const DayDate date = DateOfDayNumber(day.Number);
        MonthTotals* month = summary.MonthCount > 0 ? &summary.Months[static_cast<std::size_t>(summary.MonthCount - 1)] : nullptr;
        if (month == nullptr || month->Year != date.Year || month->Month != date.Month) {
            month = &summary.Months[static_cast<std::size_t>(summary.MonthCount++)];
            *month = {date.Year, date.Month, 0, {}};
        }
        // Counts the date once even when several of its records are summed below, which keeps the
        // averages per date and not per record.
        ++month->Days;
        for (int16_t at = day.First; at < day.First + day.Records; ++at)
            if (const int16_t slot = summary.Slots[static_cast<std::size_t>(at)]; Counted(summary, slot))
                AddDay(month->Sum, DayTable[static_cast<std::size_t>(slot)]);
    }
}

// Values 5, 9, 9, 7, 9 give the second day with Value 9 and Ties 2: the strict comparison keeps
// the earliest day, and a new highest value sets Ties back to 0.
BusiestDay FindBusiest(const ReportSummary& summary, int field) {
    BusiestDay best;
    for (int16_t d = 0; d < summary.DayCount; ++d) {
        const ReportDay& day = summary.Days[static_cast<std::size_t>(d)];
        if (day.Counted == 0) continue;
        const int64_t value = SumOf(day.Sum, field);
        // The test on best.Day lets the first counted day in whatever its value, even one below
        // the initial 0.
        if (best.Day < 0 || value > best.Value)
            best = {d, value, 0};
        else if (value == best.Value)
            ++best.Ties;
    }
    return best;
}

void ChartDays(int chartDays, ReportSummary& summary) {
    summary.ChartEnd = IsDated(summary.Dates[0]) ? summary.Dates[0] : summary.Last;
    summary.ChartDays = 0;
    if (!IsDated(summary.ChartEnd)) return;
    // The upper bound is the size of Chart, so a larger request is cut to what the array holds.
    summary.ChartDays = static_cast<int16_t>(std::clamp<int>(chartDays, 1, ReportCapacity));
    std::fill_n(summary.Chart.begin(), summary.ChartDays, ChartDay{});
    // The end date is itself charted, hence the + 1: an end numbered 1000 with 30 days starts at
    // 971, giving offsets 0 to 29.
    const int32_t first = DayNumber(summary.ChartEnd) - summary.ChartDays + 1;
    for (int16_t d = 0; d < summary.DayCount; ++d) {
        const ReportDay& day = summary.Days[static_cast<std::size_t>(d)];
        const int32_t offset = day.Number - first;
        // Besides older days, this drops days dated after today's record.
        if (offset < 0 || offset >= summary.ChartDays) continue;
        ChartDay& chart = summary.Chart[static_cast<std::size_t>(offset)];
        // Recorded and LeftOut can both be true, when a date has summed and left-out records
        // together.
        chart.Recorded = day.Counted > 0;
        chart.LeftOut = day.Counted < day.Records;
        chart.Calls = static_cast<int32_t>(SumOf(day.Sum, CallsField));
        chart.Minutes = static_cast<int32_t>(SumOf(day.Sum, MinutesField));
    }
}

}  // namespace

// The order matters: Dates and Suspect must be filled before GroupDays, since Counted reads both;
// FindBusiest and ChartDays then work from the finished Days, and ChartDays may fall back on Last.
void SummarizeDays(int chartDays, ReportSummary& summary, bool includeSuspect) {
    summary.Records = static_cast<int16_t>(DayCount + 1);
    summary.IncludeSuspect = includeSuspect;
    summary.AllDays = MonthTotals{};
    summary.UndatedCount = 0;
    summary.First = summary.Last = DayDate{};
    FindSuspectRecords(DayTable, DayCount, summary.Suspect);
    for (int16_t index = 0; index <= DayCount; ++index) {
        const DayRecord& record = DayTable[static_cast<std::size_t>(index)];
        const DayDate date = ReadDayDate(record);
        summary.Dates[static_cast<std::size_t>(index)] = date;
        // Stands before the date test so that undated and suspect records still reach All days.
        AddDay(summary.AllDays.Sum, record);
        if (!IsDated(date)) {
            summary.Undated[static_cast<std::size_t>(summary.UndatedCount++)] = index;
            continue;
        }
        if (!IsDated(summary.First) || DayNumber(date) < DayNumber(summary.First)) summary.First = date;
        if (!IsDated(summary.Last) || DayNumber(summary.Last) < DayNumber(date)) summary.Last = date;
    }
    GroupDays(summary);
    // All days: every date once, and every undated record as a day of its own.
    summary.AllDays.Days = summary.DayCount + summary.UndatedCount;
    summary.ByCalls = FindBusiest(summary, CallsField);
    summary.ByMinutes = FindBusiest(summary, MinutesField);
    summary.ByErrors = FindBusiest(summary, ErrorsField);
    summary.ByDownloads = FindBusiest(summary, DownloadsField);
    ChartDays(chartDays, summary);
}

namespace report {

const char* const SuspectRule[2] = {
    "Suspect: a count below zero, active minutes over 1440, or a count over the",
    "log's usual: its median + 10 x the median distance from it (at least 1)."};

// When today's record has no readable date, no day is marked as today.
bool IsToday(const ReportSummary& summary, const ReportDay& day) {
    return IsDated(summary.Dates[0]) && DayNumber(summary.Dates[0]) == day.Number;
}

int64_t CallsTenths(const MonthTotals& month) { return TenthsPerDay(SumOf(month.Sum, CallsField), month.Days); }
int64_t MinutesTenths(const MonthTotals& month) { return TenthsPerDay(SumOf(month.Sum, MinutesField), month.Days); }

// The inverse of the offset in ChartDays; it needs a dated ChartEnd, so callers check that
// ChartDays is above zero or otherwise know a date was read.
DayDate ChartDate(const ReportSummary& summary, int day) {
    return DateOfDayNumber(DayNumber(summary.ChartEnd) - summary.ChartDays + 1 + day);
}

bool StartsMonth(const ReportSummary& summary, int day) { return ChartDate(summary, day).Day == 1; }

int64_t TenthsPerDay(int64_t sum, int32_t days) { return RoundedDivide(sum * 10, days); }
// 180 minutes in one day give 180000 / 1440 = 125 tenths, shown as 12.5%. Widening days first
// keeps the product out of 32-bit arithmetic.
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
    // The sign is written separately because -5 / 10 is 0 and would lose it; -5 tenths must read
    // -0.5.
    const int64_t magnitude = tenths < 0 ? -tenths : tenths;
    std::snprintf(text.Chars, sizeof text.Chars, "%s%lld.%lld", tenths < 0 ? "-" : "",
                  static_cast<long long>(magnitude / 10), static_cast<long long>(magnitude % 10));
    return text;
}

NumberText Percent(int64_t tenths) {
    NumberText text = Tenths(tenths);
    // strncat's limit excludes the terminator it adds, hence the - 1.
    std::strncat(text.Chars, "%", sizeof text.Chars - std::strlen(text.Chars) - 1);
    return text;
}

NumberText MonthName(const MonthTotals& month) {
    static constexpr const char* Names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    NumberText text{};
    // Year 0 has to be caught first: that row's Month is 0, which would index Names at -1.
    if (month.Year == 0)
        std::snprintf(text.Chars, sizeof text.Chars, "All days");
    else
        std::snprintf(text.Chars, sizeof text.Chars, "%s %04d", Names[month.Month - 1], month.Year);
    return text;
}

namespace {

// Columns is deduced from both arrays, so a row whose length differs from its layout does not
// compile.
template <int Columns>
void MonthCells(const MonthLayout<Columns>& layout, const MonthTotals& month, NumberText (&cells)[Columns]) {
    for (int i = 0; i < Columns; ++i) {
        const MonthColumn& column = layout.Of[i];
        // The month and days columns carry Field -1, which must not be used as an index.
        const int64_t sum = column.Field >= 0 ? SumOf(month.Sum, column.Field) : 0;
        switch (column.Kind) {
        case ColumnKind::Month: cells[i] = MonthName(month); break;
        case ColumnKind::Days: cells[i] = Whole(month.Days); break;
        case ColumnKind::Sum: cells[i] = Whole(sum); break;
        case ColumnKind::PerDay: cells[i] = Tenths(TenthsPerDay(sum, month.Days)); break;
        case ColumnKind::Share: cells[i] = Percent(ShareTenths(sum, month.Days)); break;
        }
    }
}

}  // namespace

void CallsCells(const MonthTotals& month, NumberText (&cells)[CallsColumns]) { MonthCells(CallsLayout, month, cells); }
void FilesCells(const MonthTotals& month, NumberText (&cells)[FilesColumns]) { MonthCells(FilesLayout, month, cells); }

}  // namespace report

bool WriteReport(const ReportRequest& request, std::FILE* out) {
    // Large: kept out of the stack, and made only by a run that reports, not at every start.
    static ReportSummary Summary;
    SummarizeDays(request.Days, Summary, request.IncludeSuspect);
    // Ansi and Text share one writer, which receives the format in the request.
    return request.Format == ReportFormat::Html ? report::WriteHtml(request, Summary, out)
                                                : report::WriteBulletin(request, Summary, out);
}

int RunReport(ReportFormat format, int days, int months, bool includeSuspect, std::FILE* out) {
    ReportRequest asked;
    asked.Format = format;
    // Zero or a negative number selects the default, here and for the months.
    asked.Days = days > 0 ? days : ReportDefaultDays;
    asked.Months = months > 0 ? months : ReportDefaultMonths;
    asked.IncludeSuspect = includeSuspect;
    // The writer is a plain function pointer, so the lambda can capture nothing and the options
    // travel through `arguments`. Passing the address of the local `asked` works because the
    // writer runs before RunOutputCommand returns.
    return RunOutputCommand(
        "report",
        [](std::FILE* stream, const void* arguments) {
            // Copied because the arguments arrive as const and Unicode is still to be set.
            ReportRequest request = *static_cast<const ReportRequest*>(arguments);
            // Text: UTF-8 only in a UTF-8 locale.
            request.Unicode = request.Format != ReportFormat::Text || LocaleIsUtf8();
            return WriteReport(request, stream);
        },
        &asked, out);
}
