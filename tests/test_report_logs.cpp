// The report on whole logs, every figure checked against a reading of its own: a
// reader written here from the 45-byte record layout and the documented rules (dates,
// days as dates, the suspect rule), sharing no code with the report. Five logs: the
// demo BBS, a year boundary with a leap day and a date twice, undated and malformed
// dates, counters at their extremes, and a full table of 1095 days with 10 undated.
// One table of cases, each compared in text, in the bulletin as libvterm shows it, and
// in the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bulletin_screen.h"
#include "data/day_record.h"
#include "data_fixture.h"
#include "day_values.h"
#include "editor/report.h"
#include "report_output.h"

namespace {

// ---- The independent reading -------------------------------------------------------

int16_t Signed16(const DayRecord& r, std::size_t at) {
    // The low byte comes first. Narrowing through uint16_t to int16_t brings back the sign, so
    // bytes FF FF read as -1 and 00 80 as -32768.
    return static_cast<int16_t>(static_cast<uint16_t>(r.Bytes[at] | r.Bytes[at + 1] << 8));
}
// The same two bytes without a sign: FF FF gives 65535 here. The int32_t result has room for it,
// where int16_t would turn it negative. Used for the kilobyte figures.
int32_t Unsigned16(const DayRecord& r, std::size_t at) { return r.Bytes[at] | r.Bytes[at + 1] << 8; }

// The record's counts by offset, in the order the suspect reasons name them.
struct Count {
    const char* Name;
    std::size_t Offset;
};
// The kilobyte figures at 37 and 41 aren't in this table, so a huge size alone never makes a
// record suspect. Offset 19 is the one ReadIndependently singles out for its 1440-minute ceiling,
// so it must stay the offset of the active minutes.
const Count Counts[] = {{"active minutes", 19}, {"calls", 21},        {"new users", 23},
                        {"critical errors", 31}, {"public posts", 25}, {"private posts", 27},
                        {"net posts", 29},       {"uploads", 33},      {"downloads", 35}};

// Byte 0 is the length and the text follows it. The length is capped at 8, so a damaged length of
// 200 still reads only the date's own bytes and not the counts behind them. A length of 0 gives an
// empty text, which ReadDate refuses.
std::string DateText(const DayRecord& r) {
    return std::string(reinterpret_cast<const char*>(&r.Bytes[1]), std::min<std::size_t>(r.Bytes[0], 8));
}

// Month/day/year, one separator twice, blanks around; the day must exist.
std::optional<std::chrono::year_month_day> ReadDate(const std::string& text) {
    // The \2 demands the same separator again, so 6-10-26 passes and a mix such as 6-10/26
    // doesn't. The whole text must match: 12/31 lacks a year and 1/7/26/ has a separator too many,
    // so both are undated.
    static const std::regex form(R"(^ *([0-9]{1,2})([/.-])([0-9]{1,2})\2([0-9]{2}|[0-9]{4}) *$)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return std::nullopt;
    int year = std::stoi(m[4]);
    // Two digits pivot at 80: 80 to 99 become 1980 to 1999, and 00 to 79 become 2000 to 2079. The
    // digits are counted in the text, not judged by value, so a four-digit 0026 stays 26 and the
    // next line refuses it.
    if (m[4].length() == 2) year += year >= 80 ? 1900 : 2000;
    if (year < 1000) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(std::stoi(m[1]))),
                                           std::chrono::day(static_cast<unsigned>(std::stoi(m[3])))};
    // The pattern admits any one or two digits, so the calendar has the last word: 13/40/26 and
    // 02/30/26 match the form but are refused here.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string Us(const std::chrono::year_month_day& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                  static_cast<int>(d.year()));
    return text;
}

struct Sums {
    int64_t Calls = 0, Minutes = 0, NewUsers = 0, Errors = 0, Public = 0, Private = 0, Net = 0;
    int64_t Uploads = 0, UploadKB = 0, Downloads = 0, DownloadKB = 0;
    // Figures are added as they stand, negative ones too, so a damaged record can pull a total
    // down. Leaving such records out is up to the caller, which does so for the days but not for
    // the All days row.
    void Add(const DayRecord& r) {
        Minutes += Signed16(r, 19), Calls += Signed16(r, 21), NewUsers += Signed16(r, 23);
        Public += Signed16(r, 25), Private += Signed16(r, 27), Net += Signed16(r, 29);
        Errors += Signed16(r, 31), Uploads += Signed16(r, 33), Downloads += Signed16(r, 35);
        // A size counts only when its record has at least one upload. With Uploads at 0 and 65535
        // in the size field, nothing is added. Downloads follow the same rule.
        if (Signed16(r, 33) > 0) UploadKB += Unsigned16(r, 37);
        if (Signed16(r, 35) > 0) DownloadKB += Unsigned16(r, 41);
    }
};

// Gives sum / days with one decimal, worked in whole tenths. A sum of 7 over 3 days is n = 70,
// half = 1, 71 / 3 = 23, so "2.3". For a percentage the caller passes scale 1000 and minutes as
// the divisor: 720 of 1440 gives 500, so "50.0".
std::string Tenths(int64_t sum, int64_t days, int64_t scale = 10) {
    if (days == 0) return "0.0";
    // Half away from zero, in exact integers.
    const int64_t n = sum * scale, half = days / 2;
    // Integer division drops toward zero, so a negative sum is negated, rounded as a positive one
    // and negated back. Otherwise adding half would round it the wrong way.
    const int64_t t = n >= 0 ? (n + half) / days : -((-n + half) / days);
    char text[32];
    // The sign is printed apart from the digits because t / 10 is 0 for small negatives: t = -1
    // must read "-0.1", and an integer zero can't carry the minus.
    std::snprintf(text, sizeof text, "%s%lld.%lld", t < 0 ? "-" : "", static_cast<long long>((t < 0 ? -t : t) / 10),
                  static_cast<long long>((t < 0 ? -t : t) % 10));
    return text;
}

struct Expected {
    std::vector<std::string> CallsRows, FilesRows;  // words joined by one space
    std::vector<std::string> Busiest;               // "Most calls 119 03/31/2026 +1"
    std::vector<std::string> Tied;                  // each one's other days, "02/07/2026, 03/01/2026"
    int TextTicks = 0, PageTicks = 0;               // months begun in the charts
    int Undated = 0, Suspect = 0, Repeated = 0, Dates = 0;
    // Positions in the table, ascending, where 0 is today's record and 1 is the log's first. That
    // is also how the numbers in check's output are read, so the two lists can be compared
    // directly.
    std::vector<int> SuspectSlots;
    int64_t CallsScale = 0, MinutesScale = 0;          // the page's charts
    int64_t TextCallsScale = 0, TextMinutesScale = 0;  // the last 70 days drawn
};

// Builds each line and figure the report should show from the raw records. The table must hold
// today's record in slot 0, and at least one dated record must be trusted, since the medians and
// the busiest days need a value to work on. chartDays is the length of the page's charts; text
// draws at most the last 70 of them.
Expected ReadIndependently(const std::vector<DayRecord>& table, int months, int chartDays) {
    Expected e;
    const std::size_t n = table.size();
    // Suspect: below zero, over 1440 minutes, or over median + 10 * max(MAD, 1) from 20 on.
    std::vector<bool> suspect(n, false);
    // Each count is judged against its own median over the whole table, undated records included.
    // One count out of bounds is enough to mark the record.
    for (const Count& c : Counts) {
        std::vector<int64_t> values;
        for (const DayRecord& r : table) values.push_back(Signed16(r, c.Offset));
        // Takes its vector by value, so sorting leaves the caller's values in table order, which
        // the loop below relies on to match values[i] with suspect[i]. For an even number of
        // values it picks the lower middle one: index 1 of 4.
        const auto lowerMedian = [](std::vector<int64_t> v) {
            std::sort(v.begin(), v.end());
            return v[(v.size() - 1) / 2];
        };
        const int64_t median = lowerMedian(values);
        std::vector<int64_t> distances;
        for (int64_t v : values) distances.push_back(v > median ? v - median : median - v);
        // The floor of 1 matters for counts that are nearly always the same. With a median of 0
        // and a median distance of 0 the limit is 10, not 0, so a day with 10 critical errors is
        // believed and one with 11 isn't.
        const int64_t limit = median + 10 * std::max<int64_t>(lowerMedian(distances), 1);
        for (std::size_t i = 0; i < n; ++i) {
            const int64_t v = values[i];
            // The first two tests hold for a log of any size. The median test waits for 20
            // records, today's included, because a few values say little about what is usual.
            if (v < 0 || (c.Offset == 19 && v > 1440) || (n >= 20 && v > limit)) suspect[i] = true;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (suspect[i]) e.SuspectSlots.push_back(static_cast<int>(i));
    e.Suspect = static_cast<int>(e.SuspectSlots.size());

    // Days: dates, each summed over its trusted records; all dates for All days.
    using Day = std::chrono::sys_days;
    // Ordered by date, which the code below relies on: the busiest day keeps the earliest of
    // equals, tied days come out in order, and rbegin is the newest date.
    std::map<Day, std::pair<int, Sums>> days;  // records with the date, trusted sums
    // Kept apart from days because a date whose records are all suspect still counts among the
    // dates, yet has no place in the months, the busiest days or the chart scales.
    std::map<Day, bool> trustedDay;
    Sums all;
    for (std::size_t i = 0; i < n; ++i) {
        // Added before any check, so the All days row also holds undated and suspect records, and
        // can exceed the sum of the months.
        all.Add(table[i]);
        const auto date = ReadDate(DateText(table[i]));
        if (!date) {
            ++e.Undated;
            continue;
        }
        // The first record of a date creates an entry with a count and sums of zero. Later ones
        // join it, which is how a date that occurs twice becomes one day.
        auto& day = days[Day(*date)];
        ++day.first;
        if (!suspect[i]) {
            day.second.Add(table[i]);
            trustedDay[Day(*date)] = true;
        }
    }
    e.Dates = static_cast<int>(days.size());
    // Counts dates, not surplus records: a date with three records adds 1.
    for (const auto& [date, day] : days) e.Repeated += day.first > 1 ? 1 : 0;

    struct Month {
        int Days = 0;
        Sums Sum;
    };
    // The year comes first in the key, so walking the map backwards gives the newest month first
    // across a year boundary: Mar 2024, Feb 2024, Jan 2024, Dec 2023.
    std::map<std::pair<int, unsigned>, Month> byMonth;
    for (const auto& [date, day] : days) {
        if (!trustedDay.count(date)) continue;
        const std::chrono::year_month_day ymd{date};
        Month& m = byMonth[{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month())}];
        ++m.Days;
        const Sums& s = day.second;
        // The first element spells out std::pair so that the braced ones after it take its type.
        // Each pair holds the address of a month's figure and the day's amount to add to it.
        for (auto [to, from] : {std::pair{&m.Sum.Calls, s.Calls}, {&m.Sum.Minutes, s.Minutes}, {&m.Sum.NewUsers, s.NewUsers},
                                {&m.Sum.Errors, s.Errors}, {&m.Sum.Public, s.Public}, {&m.Sum.Private, s.Private},
                                {&m.Sum.Net, s.Net}, {&m.Sum.Uploads, s.Uploads}, {&m.Sum.UploadKB, s.UploadKB},
                                {&m.Sum.Downloads, s.Downloads}, {&m.Sum.DownloadKB, s.DownloadKB}})
            *to += from;
    }
    static const char* const Names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto rows = [&](const std::string& name, int64_t d, const Sums& s) {
        const auto w = [](int64_t v) { return std::to_string(v); };
        // The percentage is the share of the month's minutes in use: minutes over d * 1440, in
        // tenths of a percent. Its divisor counts only days that have a trusted record, not the
        // calendar days of the month.
        e.CallsRows.push_back(name + " " + w(d) + " " + w(s.Calls) + " " + Tenths(s.Calls, d) + " " + w(s.Minutes) + " " +
                              Tenths(s.Minutes, d) + " " + Tenths(s.Minutes, d * 1440, 1000) + "% " + w(s.NewUsers) +
                              " " + w(s.Errors));
        e.FilesRows.push_back(name + " " + w(s.Public) + " " + w(s.Private) + " " + w(s.Net) + " " + w(s.Uploads) + " " +
                              w(s.UploadKB) + " " + w(s.Downloads) + " " + w(s.DownloadKB));
    };
    int shown = 0;
    for (auto m = byMonth.rbegin(); m != byMonth.rend() && shown < months; ++m, ++shown)
        rows(std::string(Names[m->first.second - 1]) + " " + std::to_string(m->first.first), m->second.Days,
             m->second.Sum);
    // Each undated record counts as a day of its own, while a repeated date counts once. So 43
    // records with 30 dates and 8 undated ones are averaged over 38 days.
    rows("All days", e.Dates + e.Undated, all);

    const struct {
        const char* Name;
        int64_t Sums::*Figure;
    } busiest[] = {{"Most calls", &Sums::Calls},
                   {"Most active minutes", &Sums::Minutes},
                   {"Most critical errors", &Sums::Errors},
                   {"Most downloads", &Sums::Downloads}};
    for (const auto& b : busiest) {
        std::optional<Day> best;
        int64_t value = 0;
        int ties = 0;
        for (const auto& [date, day] : days) {
            if (!trustedDay.count(date)) continue;
            const int64_t v = day.second.*b.Figure;
            // Only a greater value replaces the best, so the earliest of equal days is named.
            // Values 3, 5, 5, 4 give the second day and one tie. The test on best admits the first
            // trusted day even when its value is 0.
            if (!best || v > value)
                best = date, value = v, ties = 0;
            else if (v == value)
                ++ties;
        }
        e.Busiest.push_back(std::string(b.Name) + " " + std::to_string(value) + " " +
                            Us(std::chrono::year_month_day{*best}) + " +" + std::to_string(ties));
        std::string tied;
        // No trusted day before the best can have its value, or it would have been the best
        // itself, so only later dates are looked at.
        for (const auto& [date, day] : days)
            if (date > *best && trustedDay.count(date) && day.second.*b.Figure == value)
                tied += (tied.empty() ? "" : ", ") + Us(std::chrono::year_month_day{date});
        // Pushed even when empty, so Tied keeps the same order and length as Busiest.
        e.Tied.push_back(tied);
    }

    // The charts end on today's date, else the newest read.
    std::optional<Day> end;
    // Today's record sets the end even if it is suspect or the log holds later dates. With no
    // readable date at all, the scales and ticks stay 0.
    if (const auto today = ReadDate(DateText(table[0]))) end = Day(*today);
    else if (!days.empty()) end = days.rbegin()->first;
    if (end) {
        for (int i = 0; i < chartDays; ++i) {
            const Day date = *end - std::chrono::days(i);
            // Tested before the day is looked up, so a month's first day gets its tick even when
            // the log has no record for it.
            if (std::chrono::year_month_day{date}.day() == std::chrono::day(1)) {
                if (chartDays >= 41) ++e.PageTicks;
                // With 120 days ending on 03/12/2024, the firsts of March, February, January and
                // December lie 11, 40, 71 and 102 days back. The page gets 4 ticks and text only
                // the first 2. A chart of fewer than 41 days gets none.
                if (i < 70 && std::min(chartDays, 70) >= 41) ++e.TextTicks;
            }
            const auto day = days.find(date);
            // A day with only suspect records is passed over, so one damaged count can't stretch a
            // scale and flatten the other days.
            if (day == days.end() || !trustedDay.count(date)) continue;
            e.CallsScale = std::max(e.CallsScale, day->second.second.Calls);
            e.MinutesScale = std::max(e.MinutesScale, day->second.second.Minutes);
            if (i < 70) {
                e.TextCallsScale = std::max(e.TextCallsScale, day->second.second.Calls);
                e.TextMinutesScale = std::max(e.TextMinutesScale, day->second.second.Minutes);
            }
        }
    }
    return e;
}

// ---- The logs -----------------------------------------------------------------------

uint32_t Next(uint32_t& seed) { return (seed = seed * 1103515245u + 12345u) >> 16; }

// "01/07/26", or short, "1/7/26".
std::string Mdy(std::chrono::sys_days day, bool shortForm = false) {
    const std::chrono::year_month_day d{day};
    char text[16];
    std::snprintf(text, sizeof text, shortForm ? "%u/%u/%02d" : "%02u/%02u/%02d", static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()), static_cast<int>(d.year()) % 100);
    return text;
}

// Each call moves the caller's seed on by one step per figure, so a table depends on its starting
// seed and on the order of its calls. Adding a call or reordering the draws changes the records
// that follow.
DayValues Ordinary(const std::string& date, uint32_t& seed) {
    DayValues v;
    v.Date = date;
    v.ActiveMinutes = static_cast<int16_t>(200 + Next(seed) % 900);
    v.Calls = static_cast<int16_t>(20 + Next(seed) % 60);
    v.NewUsers = static_cast<int16_t>(Next(seed) % 4);
    v.CriticalErrors = static_cast<int16_t>(Next(seed) % 7 == 0 ? 1 : 0);
    v.PublicPosts = static_cast<int16_t>(Next(seed) % 40);
    v.PrivatePosts = static_cast<int16_t>(Next(seed) % 15);
    v.NetPosts = static_cast<int16_t>(Next(seed) % 100);
    v.Uploads = static_cast<int16_t>(Next(seed) % 5);
    v.Downloads = static_cast<int16_t>(Next(seed) % 30);
    // Drawn even when Uploads came out as 0, so ordinary logs also hold sizes that the sums must
    // leave out.
    v.UploadKBytes = Next(seed) % 30000;
    v.DownloadKBytes = Next(seed) % 60000;
    return v;
}

using namespace std::chrono;

// Today's record first, then the log oldest first, as a BBS writes it.
std::vector<DayRecord> YearBoundary() {
    uint32_t seed = 24;
    std::vector<DayRecord> t;
    const sys_days first = sys_days(year(2023) / 12 / 10), today = sys_days(year(2024) / 3 / 12);
    t.push_back(DayRecordOf(Ordinary(Mdy(today), seed)));
    // Stops before today, whose record is already in slot 0. Stepping by sys_days passes through
    // 02/29/2024 without any special case.
    for (sys_days d = first; d < today; d += days(1)) {
        t.push_back(DayRecordOf(Ordinary(Mdy(d), seed)));
        if (d == sys_days(year(2024) / 1 / 20)) {  // the same date again, summed with it
            DayValues again = Ordinary(Mdy(d), seed);
            // The day's first record has 20 to 79 calls, so the date must show 65 to 124. A report
            // that kept just one of the two records would miss that.
            again.Calls = 45;
            t.push_back(DayRecordOf(again));
        }
    }
    return t;
}

std::vector<DayRecord> OddDates() {
    uint32_t seed = 7;
    std::vector<DayRecord> t;
    t.push_back(DayRecordOf(Ordinary("06/30/26", seed)));
    for (int day = 1; day <= 29; ++day) t.push_back(DayRecordOf(Ordinary(Mdy(sys_days(year(2026) / 6 / day)), seed)));
    // Undated, and with counts that would win every busiest day if they were dated.
    for (const std::string& text : {std::string("<\x1b[2Jc2J"), std::string("13/40/26"), std::string("  /  /  "),
                                   std::string("12/31"), std::string("02/30/26"), std::string(""), std::string("1/7/26/"),
                                   std::string("\x9b\x31m\x07&<>\"'")}) {
        DayValues v = Ordinary(text, seed);
        // These are the highest figures Ordinary can draw, such as 20 + 59 calls and 200 + 899
        // minutes. They still belong in the All days row.
        v.Calls = 79, v.ActiveMinutes = 1099, v.Downloads = 29, v.CriticalErrors = 1;
        t.push_back(DayRecordOf(v));
    }
    // Read as dates: blanks around, a short form, dots, four digits.
    for (const char* text : {" 6/7/26", "6/8/26 ", "6.9.2026", "6-10-26"}) t.push_back(DayRecordOf(Ordinary(text, seed)));
    DayValues damaged = Ordinary("06/11/26", seed);
    damaged.DateLength = 200;  // the 8 characters read
    t.push_back(DayRecordOf(damaged));
    return t;
}

// Holds 31 records, enough for the median test to apply. Today's is in slot 0, so the record
// altered for day 3 is also slot 3.
std::vector<DayRecord> Extremes() {
    uint32_t seed = 99;
    std::vector<DayRecord> t;
    t.push_back(DayRecordOf(Ordinary("01/31/99", seed)));
    for (int day = 1; day <= 30; ++day) {
        DayValues v = Ordinary(Mdy(sys_days(year(1999) / 1 / day)), seed);
        // Only the named figures are changed; the rest of the record, and days without a case,
        // keep what Ordinary drew.
        switch (day) {
        case 2: v.Calls = 32767; break;                   // far above
        case 3: v.ActiveMinutes = -32768; break;          // below zero
        case 4: v.ActiveMinutes = 1440; break;            // a full day, believed
        case 5: v.ActiveMinutes = 1441; break;            // more than a day
        case 6: v.Uploads = 3, v.UploadKBytes = 0xFFFF'FFFF; break;  // 65535 counted
        case 7: v.Uploads = 0, v.UploadKBytes = 65535; break;        // not counted
        case 8: v.Downloads = -1, v.DownloadKBytes = 9; break;       // suspect, not counted
        case 9: v.CriticalErrors = 11; break;             // over 0 + 10 x 1
        case 10: v.CriticalErrors = 10; break;            // just believed
        // Breaks two rules in one record, over the limit and below zero, which must still make one
        // suspect record and not two.
        case 11: v.NewUsers = 32767, v.NetPosts = -32768; break;
        case 12: v.Downloads = 29; break;                 // ties for the most downloads
        case 13: v.Downloads = 29; break;
        }
        t.push_back(DayRecordOf(v));
    }
    return t;
}

std::vector<DayRecord> FullTable() {
    uint32_t seed = 1095;
    std::vector<DayRecord> t;
    const sys_days today = sys_days(year(2026) / 12 / 31);
    t.push_back(DayRecordOf(Ordinary(Mdy(today), seed)));
    for (int i = 1095; i >= 1; --i) {
        // True for i = 109, 218 and so on up to 1090, which makes ten. With today's record the
        // table has 1096 records and 1086 dates.
        const bool undated = i % 109 == 0 && i / 109 <= 10;
        // Every third date is written short, such as 1/7/26, so both forms must be read as dates
        // throughout the log.
        t.push_back(DayRecordOf(Ordinary(undated ? "xx/yy/zz" : Mdy(today - days(i), i % 3 == 0), seed)));
    }
    return t;
}

std::vector<DayRecord> DemoBbs(const ScratchDir& scratch) {
    const std::string bbs = scratch / "bbs";
    EXPECT_EQ(std::system((std::string(SAMPLE_TOOL_BINARY) + " " + bbs + " >/dev/null").c_str()), 0);
    const std::string status = ReadFileBytes(bbs + "/STATUS.DAT").value_or("");
    const std::string log = ReadFileBytes(bbs + "/gfiles/Hist.dat").value_or("");
    // One slot more than the log, for today's record, which comes from STATUS.DAT instead. The
    // division drops an incomplete record at the log's end.
    std::vector<DayRecord> t(1 + log.size() / DayRecordSize);
    std::copy_n(status.begin() + TodayRecordOffset, DayRecordSize, t[0].Bytes.begin());
    // Slot i takes log record i - 1: slot 1 starts at byte 0 and slot 3 at byte 90.
    for (std::size_t i = 1; i < t.size(); ++i)
        std::copy_n(log.begin() + static_cast<std::ptrdiff_t>((i - 1) * DayRecordSize), DayRecordSize, t[i].Bytes.begin());
    return t;
}

// ---- The three formats, read back ---------------------------------------------------

std::string Report(ReportFormat format, int days, int months) {
    // The request carries no records. The tests put them in DayTable and DayCount first, so those
    // must be set before this is called.
    ReportRequest request;
    request.Format = format;
    request.Days = days;
    request.Months = months;
    return ReportOutput(request);
}

// Column widths differ between the formats. Reducing each run of blanks to one space, and dropping
// those at the ends, lets one expected row serve for all three.
std::string Squeezed(const std::string& line) {
    std::istringstream in(line);
    std::string word, joined;
    while (in >> word) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// What a format shows, as the lines the independent reading is compared with.
struct Shown {
    std::vector<std::string> Lines;  // squeezed
    std::string Title;               // the counts under the title
};

Shown FromText(const std::string& text) {
    Shown shown;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) shown.Lines.push_back(Squeezed(line));
    return shown;
}

Shown FromBulletin(const std::string& bulletin) {
    Shown shown;
    const ShownBulletin screens = ShowBulletin(bulletin);
    // A problem fails the test without ending it, so the figures are still compared.
    for (const std::string& problem : screens.Problems) ADD_FAILURE() << problem;
    for (const auto& page : screens.Pages)
        for (int row = 1; row <= BulletinPageLines; ++row) shown.Lines.push_back(Squeezed(RowText(*page, row)));
    return shown;
}

// The page's table rows, cells joined by a space, markup inside a cell dropped; the
// busiest days' first date and its "and N more days".
Shown FromHtml(const std::string& html) {
    Shown shown;
    // The dot doesn't match a line end, so a table row is found only if it stands on one line. The
    // lazy .*? stops at the nearest closing tag instead of running on into later rows.
    const std::regex row("<tr>(.*?)</tr>"), cell("<t[hd][^>]*>(.*?)</t[hd]>"), tag("<[^>]*>");
    for (auto r = std::sregex_iterator(html.begin(), html.end(), row); r != std::sregex_iterator(); ++r) {
        const std::string inside = (*r)[1];
        std::string joined;
        for (auto c = std::sregex_iterator(inside.begin(), inside.end(), cell); c != std::sregex_iterator(); ++c) {
            std::string text = (*c)[1].str();
            // Only the summary of a list of tied days: "and 4 more days".
            text = std::regex_replace(text, std::regex("</summary>.*?</details>"), "");
            joined += (joined.empty() ? "" : " ") + std::regex_replace(text, tag, "");
        }
        shown.Lines.push_back(Squeezed(joined));
    }
    return shown;
}

// The whole line must be equal, so a row with an extra or missing column doesn't count as found.
bool Has(const Shown& shown, const std::string& line) {
    return std::find(shown.Lines.begin(), shown.Lines.end(), line) != shown.Lines.end();
}

// "Most calls 119 03/31/2026 +1" as each format words it.
std::string BusiestAs(const std::string& expected, ReportFormat format) {
    // Takes the expected line apart again. "Most calls 119 03/31/2026 +1" becomes "Most calls 119
    // on 03/31/2026 and 1 more day" in text and the bulletin. The page has no "on", because there
    // the value and the date are separate cells.
    std::smatch m;
    std::regex_match(expected, m, std::regex("(.*) (-?[0-9]+) ([0-9/]+) \\+([0-9]+)"));
    const int ties = std::stoi(m[4]);
    const std::string more = ties == 0 ? "" : " and " + m[4].str() + (ties == 1 ? " more day" : " more days");
    if (format == ReportFormat::Html) return m[1].str() + " " + m[2].str() + " " + m[3].str() + more;
    return m[1].str() + " " + m[2].str() + " on " + m[3].str() + more;
}

TEST(ReportLogs, EveryFigureMatchesAnIndependentReading) {
    ScratchDir scratch;
    const struct {
        const char* Name;
        std::vector<DayRecord> Table;
        int Days, Months;
    } logs[] = {
        {"the demo BBS", DemoBbs(scratch), 365, 12},
        {"a year boundary with a leap day", YearBoundary(), 120, 12},
        {"undated and malformed dates", OddDates(), 30, 12},
        {"counters at their extremes", Extremes(), 31, 12},
        {"1095 days, 10 undated", FullTable(), 1096, 40},
    };
    for (const auto& log : logs) {
        const int days = std::min<int>(log.Days, static_cast<int>(ReportCapacity));
        const Expected e = ReadIndependently(log.Table, log.Months, days);
        // Only the first log exists as files that the program can open; the others are built in
        // memory.
        if (&log == &logs[0]) {
            // check names the same records by the same rule.
            FILE* pipe = popen((std::string(DEDIZIRU_BINARY) + " -C " + (scratch / "bbs") + " check").c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            std::vector<int> named;
            char line[512];
            const std::regex finding("(today's record|record ([0-9]+)), .*: suspect figures: .*\n");
            // Today's record leaves the second group unmatched and is noted as 0, any other by its
            // number, which gives the slots of SuspectSlots. Sorting afterwards makes the order in
            // which check prints them irrelevant.
            while (std::fgets(line, sizeof line, pipe) != nullptr) {
                std::cmatch m;
                if (std::regex_search(line, m, finding)) named.push_back(m[2].matched ? std::stoi(m[2]) : 0);
            }
            pclose(pipe);
            std::sort(named.begin(), named.end());
            EXPECT_EQ(named, e.SuspectSlots);
        }
        for (std::size_t i = 0; i < log.Table.size(); ++i) DayTable[i] = log.Table[i];
        // Counts the log without today's record, so the slots in use are 0 to DayCount. Records
        // left from a longer log before this one lie beyond it.
        DayCount = static_cast<int16_t>(log.Table.size() - 1);
        for (const ReportFormat format : {ReportFormat::Text, ReportFormat::Ansi, ReportFormat::Html}) {
            const char* formatName = format == ReportFormat::Text ? "text" : format == ReportFormat::Ansi ? "ansi" : "html";
            SCOPED_TRACE(std::string(log.Name) + ", " + formatName);
            const std::string out = Report(format, days, log.Months);
            const Shown shown = format == ReportFormat::Text   ? FromText(out)
                                : format == ReportFormat::Ansi ? FromBulletin(out)
                                                               : FromHtml(out);
            for (const std::string& row : e.CallsRows) EXPECT_TRUE(Has(shown, row)) << row;
            for (const std::string& row : e.FilesRows) EXPECT_TRUE(Has(shown, row)) << row;
            for (const std::string& busiest : e.Busiest)
                EXPECT_TRUE(Has(shown, BusiestAs(busiest, format))) << BusiestAs(busiest, format);
            // The counts under the title.
            std::string counts = std::to_string(log.Table.size()) + " records in the log, today's included: " +
                                 std::to_string(e.Dates) + " dates";
            if (e.Undated > 0) counts += ", " + std::to_string(e.Undated) + " undated";
            if (e.Suspect > 0) counts += ", " + std::to_string(e.Suspect) + " suspect";
            EXPECT_NE(out.find(counts), std::string::npos) << counts;
            // The lists' headings, and the charts' scales from trusted days only.
            const std::string suspect = "Suspect: " + std::to_string(e.Suspect) + (e.Suspect == 1 ? " record" : " records");
            if (e.Suspect > 0) {
                EXPECT_NE(out.find(suspect), std::string::npos) << suspect;
            }
            if (e.Repeated > 0) {
                const std::string repeated = std::to_string(e.Repeated) + (e.Repeated == 1 ? " date has" : " dates have");
                EXPECT_NE(out.find(repeated), std::string::npos) << repeated;
            }
            // Every tied day on the page; a tick where each month begins.
            const auto count = [](const std::string& text, const std::string& piece) {
                int n = 0;
                for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
                return n;
            };
            if (format == ReportFormat::Html) {
                for (const std::string& tied : e.Tied) {
                    if (!tied.empty()) {
                        EXPECT_NE(out.find("</summary>" + tied + "</details>"), std::string::npos) << tied;
                    }
                }
                // Twice, because the calls chart and the minutes chart each mark the same months.
                EXPECT_EQ(count(out, "<line class=\"tick\""), 2 * e.PageTicks);
            } else {
                std::string lines;
                for (const std::string& line : shown.Lines) lines += line + "\n";
                // Counted in the lines as read back, so text and the bulletin are held to the same
                // number.
                EXPECT_EQ(count(lines, "\u2534"), 2 * e.TextTicks);
            }
            if (format == ReportFormat::Html) {
                for (const int64_t scale : {e.CallsScale, e.MinutesScale}) {
                    const std::string label = "<div class=\"scale\" aria-hidden=\"true\"><span>" + std::to_string(scale) + "</span>";
                    EXPECT_NE(out.find(label), std::string::npos) << label;
                }
            } else {
                // Squeezing has removed the padding before the label, so a scale of 119 must start
                // its line as "119 ┤". The two scales are looked for separately, and neither may
                // come from a suspect day.
                for (const int64_t scale : {e.TextCallsScale, e.TextMinutesScale})
                    EXPECT_TRUE(std::any_of(shown.Lines.begin(), shown.Lines.end(), [&](const std::string& line) {
                        return line == std::to_string(scale) + " \u2524" ||
                               line.starts_with(std::to_string(scale) + " \u2524");
                    })) << "scale " << scale;
            }
        }
    }
}

// The page lists every undated and suspect record; text and the bulletin 8 of each,
// then how many more.
TEST(ReportLogs, ListsAreCutInTextAndWholeOnThePage) {
    const std::vector<DayRecord> table = FullTable();
    for (std::size_t i = 0; i < table.size(); ++i) DayTable[i] = table[i];
    DayCount = static_cast<int16_t>(table.size() - 1);
    const std::string text = Report(ReportFormat::Text, 30, 12), html = Report(ReportFormat::Html, 30, 12);
    // Ten undated records less the eight that are listed.
    EXPECT_NE(text.find("   and 2 more\n"), std::string::npos);
    std::size_t items = 0;
    const std::size_t undated = html.find("<h2 id=\"undated\">");
    ASSERT_NE(undated, std::string::npos);
    // Counts the items between the heading and the end of the first list after it, so other lists
    // on the page don't add to the number. When no item is left, find gives npos, which is below
    // no position, and the loop ends.
    for (std::size_t at = html.find("<li>", undated); at < html.find("</ul>", undated); at = html.find("<li>", at + 1))
        ++items;
    EXPECT_EQ(items, 10u);
}

// A date that can't be read is shown as it stands, its blanks kept on the page too.
TEST(ReportLogs, UndatedTextKeepsItsBlanks) {
    const std::vector<DayRecord> table = OddDates();
    for (std::size_t i = 0; i < table.size(); ++i) DayTable[i] = table[i];
    DayCount = static_cast<int16_t>(table.size() - 1);
    // Searched in the raw output, since Squeezed would reduce the very blanks this test is about.
    EXPECT_NE(Report(ReportFormat::Text, 30, 12).find(": \"  /  /  \"\n"), std::string::npos);
    const std::string html = Report(ReportFormat::Html, 30, 12);
    EXPECT_NE(html.find("<span class=\"raw\">  /  /  </span>"), std::string::npos);
    // A browser runs blanks together unless the style says otherwise, so the right text in the
    // span isn't enough without this rule.
    EXPECT_NE(html.find(".raw{white-space:pre}"), std::string::npos);
}

}  // namespace
