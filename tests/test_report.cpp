// The report on a small table of days whose sums were worked out by hand: dates in every
// form the reader takes and in forms it must refuse, a day twice, a damaged length
// byte, counts below zero and kilobytes that don't count; then the bulletin through
// libvterm at 80x25 and the HTML page through headless Chromium, against the text.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bulletin_screen.h"
#include "data/day_record.h"
#include "data_fixture.h"
#include "day_values.h"
#include "editor/report.h"
#include "editor/report_date.h"
#include "report_output.h"

namespace {

// Fills the global day table with known records, runs the report over it and holds the results
// against figures fixed in advance. The loaders write DayTable and DayCount, which the summary and
// the report take as their input without being passed them, so a test has to load before it
// summarizes or writes. The summary is compared with literal rows; after that the plain text
// serves as the reference for the bulletin, read back from an emulated terminal, and for the HTML,
// read back from a browser. The last test leaves the table alone and runs the built programs,
// comparing the report's totals with sums taken from the export.
DayValues Day(const std::string& date, int16_t calls, int16_t minutes = 0) {
    DayValues day;
    day.Date = date;
    day.Calls = calls;
    day.ActiveMinutes = minutes;
    return day;
}

// The table, today's record first. Undated: entries 5, 6, 7, 10, 12, 15 and 16.
void LoadFixture() {
    // The position in this vector becomes the table index, and the tests below name entries by
    // that index, so a new record belongs at the end or the expected indexes shift.
    std::vector<DayValues> days;
    DayValues today = Day("12/03/26", 10, 100);
    today.Downloads = 2;
    today.DownloadKBytes = 50;
    today.UploadKBytes = 999;  // no uploads: not counted
    days.push_back(today);
    // 1440 minutes is a whole day. Entry 13 repeats this date with one more minute, which tells
    // apart what is kept per record from what is added up per date.
    DayValues second = Day("12/02/26", 20, 1440);
    second.NewUsers = 1;
    second.Downloads = 5;
    second.DownloadKBytes = 100;
    days.push_back(second);
    // The negative minutes stay in the sums: December 2026 has 100 + 1440 - 40 + 1 = 1501.
    DayValues shortDate = Day("12/1/26", 5, -40);
    shortDate.PublicPosts = 3;
    days.push_back(shortDate);
    DayValues files = Day("11/30/26", 30, 200);
    files.Uploads = 2;
    files.UploadKBytes = 0x0001'FFFF;  // the low 16 bits: 65535
    files.PrivatePosts = 4;
    days.push_back(files);
    DayValues dots = Day("1.5.2026", 7);
    dots.NetPosts = 9;
    days.push_back(dots);
    days.push_back(Day("12/31", 100, 5));   // 5: no year
    days.push_back(Day("02/30/26", 1));     // 6: no such day
    days.push_back(Day("13/01/26", 2));     // 7: no such month
    days.push_back(Day("11/29/99", 3));     // 8: 1999
    DayValues old = Day(" 1/1/80", 4);      // 9: 1980, a blank before
    old.Downloads = 9;
    old.DownloadKBytes = 7;
    days.push_back(old);
    DayValues empty = Day("", 0);           // 10: no date at all
    empty.Downloads = -3;
    empty.DownloadKBytes = 500;  // downloads below zero: not counted
    days.push_back(empty);
    days.push_back(Day("02/29/24", 6));     // 11: a leap day
    days.push_back(Day("02/29/25", 0));     // 12: not a leap year
    days.push_back(Day("12/02/26", 1, 1));  // 13: the same day again
    // The date itself is good, so this entry must still count for November 2026, giving that month
    // its 2 days and 30 + 2 = 32 calls.
    DayValues damaged = Day("11/28/26", 2);  // 14: length 200, the 8 characters read
    damaged.DateLength = 200;
    days.push_back(damaged);
    days.push_back(Day("1/7/26/", 0));      // 15: a separator too many
    // The explicit length takes exactly the six bytes ESC, [, 2, J, 0x9B and 0x82.
    days.push_back(Day(std::string("\x1b[2J\x9b\x82", 6), 0));  // 16: escapes and C1
    for (std::size_t i = 0; i < days.size(); ++i) DayTable[i] = DayRecordOf(days[i]);
    // DayCount holds the highest index in use, not the number of records: 17 entries give 16.
    DayCount = static_cast<int16_t>(days.size() - 1);
}

ReportSummary Summary;

// Month and day take one or two digits, the same separator must stand in both places, and blanks
// around the date are ignored. Two-digit years turn over at 80: 79 reads as 2079 and 80 as 1980. A
// four-digit year is taken as written, yet 0026 is refused.
TEST(Report, ReadsDates) {
    const struct {
        std::string Text;
        int Year, Month, Day;  // 0: undated
    } cases[] = {
        {"12/24/26", 2026, 12, 24}, {"1/7/26", 2026, 1, 7},    {"01/07/79", 2079, 1, 7},
        {"01/07/80", 1980, 1, 7},   {"1-7-26", 2026, 1, 7},    {"1.7.2026", 2026, 1, 7},
        {" 1/7/26 ", 2026, 1, 7},   {"2/29/00", 2000, 2, 29},  {"2/29/2100", 0, 0, 0},
        {"2/29/1900", 0, 0, 0},     {"1/7/26/", 0, 0, 0},      {"1/7-26", 0, 0, 0},
        {"1/7/226", 0, 0, 0},       {"001/7/26", 0, 0, 0},     {"0/7/26", 0, 0, 0},
        {"1/0/26", 0, 0, 0},        {"4/31/26", 0, 0, 0},      {"1/7", 0, 0, 0},
        {"", 0, 0, 0},              {"Jan 7 26", 0, 0, 0},     {"26/1/7", 0, 0, 0},
        {"+1/7/26", 0, 0, 0},       {"1//26", 0, 0, 0},        {"1/7/0026", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The reader gets bytes and a length, so the empty text is passed as length 0.
        const DayDate date = ReadDayDate(reinterpret_cast<const uint8_t*>(c.Text.data()), c.Text.size());
        EXPECT_EQ(date.Year, c.Year);
        EXPECT_EQ(date.Month, c.Month);
        EXPECT_EQ(date.Day, c.Day);
    }
    // Day numbers run on over months, years and leap days.
    for (const DayDate date : {DayDate{1970, 1, 1}, DayDate{2024, 2, 29}, DayDate{1999, 12, 31}, DayDate{2026, 3, 1}})
        EXPECT_EQ(DateOfDayNumber(DayNumber(date)).Day, date.Day);
    // Day numbers count from 1 January 1970, which is day 0; the differences below hold whatever
    // the origin.
    EXPECT_EQ(DayNumber({1970, 1, 1}), 0);
    // The leap day lies between these two dates, so they are 2 apart and not 1.
    EXPECT_EQ(DayNumber({2024, 3, 1}) - DayNumber({2024, 2, 28}), 2);
    EXPECT_EQ(DayNumber({2026, 1, 1}) - DayNumber({2025, 12, 31}), 1);
}

TEST(Report, SumsMonthsAndFindsTheBusiestDays) {
    LoadFixture();
    // Counted as any other: the figures below are the sums by hand of every dated record.
    SummarizeDays(5, Summary, true);
    using Row = std::vector<std::string>;
    const auto callsRow = [](const MonthTotals& month) {
        report::NumberText cells[report::CallsColumns];
        report::CallsCells(month, cells);
        Row row;
        for (const auto& cell : cells) row.push_back(cell.Chars);
        return row;
    };
    const auto filesRow = [](const MonthTotals& month) {
        report::NumberText cells[report::FilesColumns];
        report::FilesCells(month, cells);
        Row row;
        for (const auto& cell : cells) row.push_back(cell.Chars);
        return row;
    };
    // Month, days, calls, per day, minutes, per day, share of the day, new users,
    // critical errors. December has four records on three dates (12/02 twice); All days
    // has nine dates and seven undated records.
    const std::vector<Row> calls = {
        {"Dec 2026", "3", "36", "12.0", "1501", "500.3", "34.7%", "1", "0"},
        {"Nov 2026", "2", "32", "16.0", "200", "100.0", "6.9%", "0", "0"},
        {"Jan 2026", "1", "7", "7.0", "0", "0.0", "0.0%", "0", "0"},
        {"Feb 2024", "1", "6", "6.0", "0", "0.0", "0.0%", "0", "0"},
        {"Nov 1999", "1", "3", "3.0", "0", "0.0", "0.0%", "0", "0"},
        {"Jan 1980", "1", "4", "4.0", "0", "0.0", "0.0%", "0", "0"},
        {"All days", "16", "191", "11.9", "1706", "106.6", "7.4%", "1", "0"},
    };
    // Month, public, private, net, uploads, kB, downloads, kB.
    const std::vector<Row> files = {
        {"Dec 2026", "3", "0", "0", "0", "0", "7", "150"},
        {"Nov 2026", "0", "4", "0", "2", "65535", "0", "0"},
        {"Jan 2026", "0", "0", "9", "0", "0", "0", "0"},
        {"Feb 2024", "0", "0", "0", "0", "0", "0", "0"},
        {"Nov 1999", "0", "0", "0", "0", "0", "0", "0"},
        {"Jan 1980", "0", "0", "0", "0", "0", "9", "7"},
        {"All days", "3", "4", "9", "2", "65535", "13", "157"},
    };
    ASSERT_EQ(Summary.MonthCount, 6);
    for (int m = 0; m <= Summary.MonthCount; ++m) {
        const MonthTotals& month = m == Summary.MonthCount ? Summary.AllDays : Summary.Months[static_cast<std::size_t>(m)];
        EXPECT_EQ(callsRow(month), calls[static_cast<std::size_t>(m)]);
        EXPECT_EQ(filesRow(month), files[static_cast<std::size_t>(m)]);
    }
    EXPECT_EQ(std::vector<int16_t>(Summary.Undated.begin(), Summary.Undated.begin() + Summary.UndatedCount),
              (std::vector<int16_t>{5, 6, 7, 10, 12, 15, 16}));
    // Days, not records: undated entry 5's 100 calls are none; 12/02's two records are one.
    const auto busiest = [](const BusiestDay& day) {
        return std::string(FormatDate(DateOfDayNumber(Summary.Days[static_cast<std::size_t>(day.Day)].Number)).Chars) +
               " " + std::to_string(day.Value) + " +" + std::to_string(day.Ties);
    };
    EXPECT_EQ(busiest(Summary.ByCalls), "11/30/2026 30 +0");
    EXPECT_EQ(busiest(Summary.ByMinutes), "12/02/2026 1441 +0");
    EXPECT_EQ(busiest(Summary.ByDownloads), "01/01/1980 9 +0");
    EXPECT_EQ(busiest(Summary.ByErrors), "01/01/1980 0 +8");  // nine days without an error: the earliest
    EXPECT_EQ(Summary.RepeatedDates, 1);
    EXPECT_EQ(std::string(FormatDate(Summary.First).Chars), "01/01/1980");
    EXPECT_EQ(std::string(FormatDate(Summary.Last).Chars), "12/03/2026");

    // 11/29 to 12/03: no record, 11/30, 12/01 with minutes below zero, 12/02 twice, today.
    ASSERT_EQ(Summary.ChartDays, 5);
    const struct {
        bool Recorded;
        int32_t Calls, Minutes;
    } chart[] = {{false, 0, 0}, {true, 30, 200}, {true, 5, -40}, {true, 21, 1441}, {true, 10, 100}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const ChartDay& day = Summary.Chart[static_cast<std::size_t>(i)];
        EXPECT_EQ(day.Recorded, chart[i].Recorded);
        EXPECT_EQ(day.Calls, chart[i].Calls);
        EXPECT_EQ(day.Minutes, chart[i].Minutes);
    }
    // Averages round half away from zero.
    EXPECT_STREQ(report::Tenths(report::TenthsPerDay(-15, 2)).Chars, "-7.5");
    EXPECT_STREQ(report::Tenths(report::TenthsPerDay(-1, 4)).Chars, "-0.3");
    EXPECT_STREQ(report::Percent(report::ShareTenths(-720, 1)).Chars, "-50.0%");
}

std::string Report(ReportFormat format, int days = 5, bool unicode = true, bool includeSuspect = true) {
    ReportRequest request;
    request.Format = format;
    request.Days = days;
    request.Unicode = unicode;
    request.IncludeSuspect = includeSuspect;
    return ReportOutput(request);
}

// Splits at line feeds and drops them. A carriage return stays at the end of its line, which the
// check for them in the text and the CSV reading both count on.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The bulletin is read as pages of a fixed number of rows, so its empty rows differ from those of
// the text; both sides pass through here before they are compared.
std::vector<std::string> WithoutBlanks(std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    return lines;
}

// Forty days, each in a month of its own, so the month tables go on over pages.
void LoadManyMonths() {
    for (int i = 0; i < 40; ++i) {
        // Counts back one month at a time: i = 0 is 12/1/26, i = 11 is 1/1/26, i = 12 is 12/1/25
        // and i = 39 is 9/1/23. All the years stay in the 2020s, which the pattern in the test
        // relies on.
        const int month = 12 - i % 12, year = 26 - i / 12;
        DayTable[static_cast<std::size_t>(i)] =
            DayRecordOf(Day(std::to_string(month) + "/1/" + std::to_string(year), static_cast<int16_t>(i)));
    }
    // The highest index again, for 40 records.
    DayCount = 39;
}

TEST(Report, MonthTablesGoOnOverPages) {
    LoadManyMonths();
    ReportRequest request;
    request.Format = ReportFormat::Ansi;
    request.Months = 40;
    const ShownBulletin shown = ShowBulletin(ReportOutput(request));
    for (const std::string& problem : shown.Problems) ADD_FAILURE() << problem;
    // Each table: 40 months and All days, under its headings on every page it takes.
    int months = 0, continued = 0;
    for (const auto& page : shown.Pages)
        for (int row = 1; row <= BulletinPageLines; ++row) {
            const std::string text = RowText(*page, row);
            if (std::regex_search(text, std::regex("^ [A-Z][a-z][a-z] 20[0-9][0-9] "))) ++months;
            if (text.ends_with("by month, continued")) {
                ++continued;
                EXPECT_EQ(row, 1);
                EXPECT_TRUE(RowText(*page, 2).starts_with(" Month")) << RowText(*page, 2);
            }
        }
    EXPECT_EQ(months, 120);  // the two tables and the month chart
    EXPECT_GE(continued, 2);
}

// Every page but the last is full: a table goes on over the page. Only a chart, kept
// whole, may leave the end of a page blank, and a heading, kept with its first row,
// at most three lines.
TEST(Report, BulletinFillsEveryPageButTheLast) {
    LoadManyMonths();
    for (const int months : {1, 12, 19, 25, 40})
        for (const int days : {30, 71}) {
            SCOPED_TRACE("months " + std::to_string(months) + ", days " + std::to_string(days));
            ReportRequest request;
            request.Format = ReportFormat::Ansi;
            request.Months = months;
            request.Days = days;
            const ShownBulletin shown = ShowBulletin(ReportOutput(request));
            for (const std::string& problem : shown.Problems) ADD_FAILURE() << problem;
            for (std::size_t p = 0; p + 1 < shown.Pages.size(); ++p) {
                int blank = 0;
                while (blank < BulletinPageLines && RowText(*shown.Pages[p], BulletinPageLines - blank).empty()) ++blank;
                const std::string next = RowText(*shown.Pages[p + 1], 1);
                const bool chart = next.starts_with(" Calls a day") || next.starts_with(" Active minutes a day") ||
                                   next.starts_with(" The last");
                EXPECT_TRUE(blank <= 3 || chart) << "page " << p + 1 << " ends " << blank << " lines early, before: " << next;
            }
        }
}

TEST(Report, BulletinShowsTheTextOnAPlainAnsiTerminal) {
    LoadFixture();
    for (const int days : {5, 30, 71, 400}) {
        SCOPED_TRACE("days " + std::to_string(days));
        const std::string bulletin = Report(ReportFormat::Ansi, days);
        const ShownBulletin shown = ShowBulletin(bulletin);
        for (const std::string& problem : shown.Problems) ADD_FAILURE() << problem;
        ASSERT_GE(shown.Pages.size(), 2u);
        std::vector<std::string> screen;
        for (const auto& page : shown.Pages)
            for (int row = 1; row <= BulletinPageLines; ++row) {
                // A table going on over a page repeats its headings there; text has no pages.
                if (RowText(*page, row).ends_with(", continued")) {
                    ++row;
                    continue;
                }
                screen.push_back(RowText(*page, row));
            }
        std::vector<std::string> text = Lines(Report(ReportFormat::Text, days));
        // The one date with control bytes: look-alikes on the bulletin, pictures in UTF-8.
        const std::string hostileText = "   entry 16: \"\u2190[2J\u00a2\u00e9\"";
        const std::string hostileScreen = "   entry 16: \"<[2Jce\"";
        ASSERT_EQ(std::count(text.begin(), text.end(), hostileText), 1);
        std::replace(text.begin(), text.end(), hostileText, hostileScreen);
        EXPECT_EQ(WithoutBlanks(screen), WithoutBlanks(text));
        for (const std::string& line : text) EXPECT_EQ(line.find('\r'), std::string::npos);
    }
    // The colours: the title bar bright white on blue, the bars of calls bright green.
    const ShownBulletin shown = ShowBulletin(Report(ReportFormat::Ansi));
    const VTermScreenCell title = shown.Pages[0]->CellAt(79, 1);
    EXPECT_TRUE(VTERM_COLOR_IS_INDEXED(&title.bg) && title.bg.indexed.idx == 4);
    EXPECT_TRUE(title.attrs.bold);
    bool greenBar = false;
    for (const auto& page : shown.Pages)
        for (int row = 1; row <= 24; ++row)
            for (int column = 1; column <= 80; ++column) {
                const VTermScreenCell cell = page->CellAt(column, row);
                if (cell.chars[0] == U'\u2588' && VTERM_COLOR_IS_INDEXED(&cell.fg) && cell.fg.indexed.idx == 2 &&
                    cell.attrs.bold)
                    greenBar = true;
            }
    EXPECT_TRUE(greenBar);
}

TEST(Report, TextUnderAsciiHasNoOtherByte) {
    LoadFixture();
    const std::string text = Report(ReportFormat::Text, 30, false);
    // The unsigned type matters: bytes from 0x80 up would be negative in a signed char, and the
    // message prints the byte as a number.
    for (const unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int{c};
    EXPECT_NE(text.find(TwoDigitYearRule), std::string::npos);
}

// The path of chromium, or empty when it is not installed.
std::string FindChromium() {
    for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(name, X_OK) == 0) return name;
    return {};
}

// Runs chromium headless on the page and returns what it printed.
std::string RunChromium(const std::string& chromium, const std::vector<std::string>& options,
                        const std::string& page, const ScratchDir& scratch) {
    // The sandbox can't start as root, and only there is it left off.
    std::string command = chromium + " --headless --disable-gpu --no-first-run --disable-background-networking" +
                          " --disable-component-update --disable-sync" + (geteuid() == 0 ? " --no-sandbox" : "") +
                          " --user-data-dir=" + scratch / "profile";
    for (const std::string& option : options) command += " " + option;
    command += " file://" + page + " 2>/dev/null";
    return CommandOutput(command);
}

// The table rows of a page as the browser built them: each row's cells' text, joined
// by spaces, entities decoded.
std::vector<std::string> TableRows(const std::string& dom) {
    std::vector<std::string> rows;
    // The shortest match keeps neighbouring cells apart. The dot doesn't match a line end, so a
    // row is found when it stands on one line and its tag has no attributes.
    const std::regex row("<tr>(.*?)</tr>"), cell("<t[hd][^>]*>(.*?)</t[hd]>");
    for (auto r = std::sregex_iterator(dom.begin(), dom.end(), row); r != std::sregex_iterator(); ++r) {
        // A copy with a name of its own, because the inner iterator points into this string for as
        // long as it runs.
        const std::string inside = (*r)[1];
        std::string joined;
        for (auto c = std::sregex_iterator(inside.begin(), inside.end(), cell); c != std::sregex_iterator(); ++c)
            joined += (joined.empty() ? "" : " ") + (*c)[1].str();
        rows.push_back(joined);
    }
    return rows;
}

// Turns runs of blanks into one and trims the ends, so a padded line of the text equals the cells
// that TableRows joined with single blanks.
std::string Squeezed(const std::string& line) {
    std::istringstream in(line);
    std::string word, joined;
    while (in >> word) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

TEST(Report, HtmlInChromiumHasTheTextsNumbers) {
    const std::string chromium = FindChromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    LoadFixture();
    ScratchDir scratch;
    const std::string page = scratch / "report.html";
    const std::string html = Report(ReportFormat::Html);
    WriteFileBytes(page, html);
    for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "@font-face"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;

    const std::string dom = RunChromium(chromium, {"--dump-dom"}, page, scratch);
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
    const std::vector<std::string> rows = TableRows(dom);
    // Every line of the text's two month tables, and the busiest days' figures, are rows
    // of the page's tables with the same words.
    const std::vector<std::string> text = Lines(Report(ReportFormat::Text));
    int compared = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string line = Squeezed(text[i]);
        if (!std::regex_match(line, std::regex("([A-Z][a-z][a-z] [0-9]{4}|All days|Month) .*"))) continue;
        if (line.find("\u2588") != std::string::npos || line == "Month Calls Minutes") continue;  // the month chart
        EXPECT_NE(std::find(rows.begin(), rows.end(), line), rows.end()) << line;
        ++compared;
    }
    EXPECT_EQ(compared, 2 * (1 + 6 + 1));
    for (const char* busiest : {"Most calls 30 11/30/2026", "Most active minutes 1441 12/02/2026",
                                "Most downloads 9 01/01/1980"})
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return row.starts_with(busiest); }))
            << busiest;
    // The hostile date arrives as text, never as markup.
    EXPECT_NE(dom.find("\u2190[2J\u00a2\u00e9"), std::string::npos);
    // The charted days' table: 11/29 has no record.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "11/29/2026 no record no record"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "12/02/2026 21 1441"), rows.end());

    const std::string png = scratch / "report.png";
    RunChromium(chromium, {"--hide-scrollbars", "--window-size=390,2000", "--screenshot=" + png}, page, scratch);
    const std::optional<std::string> picture = ReadFileBytes(png);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->substr(0, 8), "\x89PNG\r\n\x1a\n");
}

std::string RunCommandLine(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        // pclose gives the wait status, which is 0 only when the command exited with 0.
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return output;
}

// The real program on the sample BBS: the All days rows are export's columns summed,
// kilobytes only where their count is above zero.
TEST(Report, SampleTotalsAgreeWithExport) {
    ScratchDir scratch;
    const std::string bbs = scratch / "bbs";
    RunCommandLine(std::string(SAMPLE_TOOL_BINARY) + " " + bbs + " >/dev/null");
    const std::vector<std::string> csv = Lines(RunCommandLine(std::string(DEDIZIRU_BINARY) + " -C " + bbs + " export"));
    ASSERT_GT(csv.size(), 300u);
    std::vector<std::string> names;
    std::vector<int64_t> sums;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        std::vector<std::string> fields;
        const std::string text = csv[i].substr(0, csv[i].size() - 1);  // without the CR
        std::stringstream line(text);
        for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
        if (!text.empty() && text.back() == ',') fields.emplace_back();  // an undated day's empty last field
        if (i == 0) {
            names = fields;
            sums.assign(names.size(), 0);
            continue;
        }
        ASSERT_EQ(fields.size(), names.size()) << csv[i];
        // The figures: after the date, before today and the day.
        for (std::size_t f = 1; f + 2 < fields.size(); ++f) {
            const int64_t value = std::stoll(fields[f]);
            const bool kilobytes = names[f] == "upload_kb" || names[f] == "download_kb";
            if (!kilobytes || std::stoll(fields[f - 1]) > 0) sums[f] += value;
        }
    }
    const auto sum = [&](const char* name) {
        return std::to_string(sums[static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin())]);
    };
    const std::string days = std::to_string(csv.size() - 1);
    const std::vector<std::string> text = Lines(RunCommandLine(std::string(DEDIZIRU_BINARY) + " -C " + bbs + " report"));
    std::vector<std::string> allDays;
    for (const std::string& line : text)
        if (line.starts_with(" All days")) allDays.push_back(Squeezed(line));
    ASSERT_EQ(allDays.size(), 2u);
    const std::string calls = allDays[0], files = allDays[1];
    EXPECT_TRUE(calls.starts_with("All days " + days + " " + sum("calls") + " ")) << calls;
    EXPECT_NE(calls.find(" " + sum("minutes") + " "), std::string::npos) << calls;
    EXPECT_TRUE(calls.ends_with(" " + sum("new_users") + " " + sum("critical_errors"))) << calls;
    EXPECT_EQ(files, "All days " + sum("public_posts") + " " + sum("private_posts") + " " + sum("net_posts") + " " +
                         sum("uploads") + " " + sum("upload_kb") + " " + sum("downloads") + " " + sum("download_kb"));
}

}  // namespace
