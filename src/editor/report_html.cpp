// The report as one self-contained HTML page: no script, no outside file, no web font
// (the page's own policy forbids them), the month tables as tables, the charts as
// inline SVG with a description and the charted figures in a table beside them, their
// labels in the page's own text so they keep their size on a phone. On a narrow screen
// the month tables stack each month's figures, labelled, so nothing scrolls sideways;
// print and a dark scheme have their own colours. Every date from the records is
// escaped, its blanks kept.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "editor/report.h"
#include "screen/codepage.h"

namespace report {
namespace {

// Streams a finished summary to a file as HTML, front to back: PageStart opens the head and
// carries the styles, then WriteHtml adds the title and header, runs one function per section and
// closes the page. All text goes through Put, which stops at the first failed write, so the
// section functions check no errors and WriteHtml returns the outcome. StartSection leaves its
// heading open, and whoever calls it has to see both heading and section closed. Class names
// written below have to match the selectors in PageStart. Put does not escape: only the records'
// own date texts are escaped, the rest goes out as markup.
constexpr std::string_view PageStart =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
    "<meta name=\"generator\" content=\"dediziru report\">\n"
    "<style>\n"
    ":root{color-scheme:light dark;--bg:#fff;--fg:#1d2125;--muted:#5a636d;--rule:#d3d9df;"
    "--head:#eef1f4;--calls:#1d7f3a;--minutes:#1f5fbf}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#111418;--fg:#e4e8ec;--muted:#9aa4ae;"
    "--rule:#343b43;--head:#1b2027;--calls:#48c06a;--minutes:#5b9cf0}}\n"
    "body{margin:0 auto;max-width:60rem;padding:1rem;font:16px/1.45 system-ui,sans-serif;"
    "background:var(--bg);color:var(--fg)}\n"
    "h1{font-size:1.5rem;margin:.3rem 0}h2{font-size:1.15rem;margin:1.8rem 0 .5rem}\n"
    "header p,footer p{margin:.2rem 0}\n"
    "table{border-collapse:collapse;font-variant-numeric:tabular-nums}\n"
    "th,td{padding:.3rem .6rem;border-bottom:1px solid var(--rule);text-align:right;white-space:nowrap}\n"
    "th:first-child,td:first-child{text-align:left}\n"
    "thead th{background:var(--head);font-weight:600}\n"
    "tfoot th,tfoot td{font-weight:700;border-top:2px solid var(--fg)}\n"
    "tbody th{font-weight:400}.days td:last-child,.days th:last-child{text-align:left;white-space:normal}\n"
    ".raw{white-space:pre}details{display:inline}summary{cursor:pointer}\n"
    ".bars{width:100%}.bars td,.bars thead th{width:45%;text-align:left}.bars .value{display:inline-block;min-width:3.6em;"
    "text-align:right;margin-right:.4em}.bar{display:inline-block;height:.8em;vertical-align:-.05em}\n"
    "figure{margin:1rem 0}figcaption{font-weight:600;margin-bottom:.3rem}\n"
    ".chart{display:grid;grid-template-columns:auto 1fr;column-gap:.4rem;max-width:48rem}\n"
    ".chart svg{display:block;width:100%;height:9rem;border-left:1px solid var(--muted)}\n"
    ".scale{display:flex;flex-direction:column;justify-content:space-between;text-align:right}\n"
    ".scale,.ticks,.ends{color:var(--muted);font-size:12px;line-height:1.3}\n"
    ".ticks,.ends{grid-column:2}.ticks{position:relative;height:1.3em;overflow:hidden}\n"
    ".ticks span{position:absolute;display:none;padding-left:2px}.ticks .w{display:block}\n"
    ".ends{display:flex;justify-content:space-between;gap:1rem}\n"
    ".calls{fill:var(--calls);background:var(--calls)}.minutes{fill:var(--minutes);background:var(--minutes)}\n"
    ".axis{stroke:var(--muted);stroke-width:1;vector-effect:non-scaling-stroke}"
    ".tick{stroke:var(--rule);stroke-width:1;vector-effect:non-scaling-stroke}\n"
    ".note{color:var(--muted)}\n"
    "footer{color:var(--muted);font-size:.9rem;margin-top:2rem;padding-top:.5rem;"
    "border-top:1px solid var(--rule)}\n"
    "@media (max-width:40rem){body{font-size:15px;padding:.6rem}th,td{padding:.25rem .4rem}"
    ".ticks .w{display:none}.ticks .n{display:block}"
    ".months thead{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:nowrap}"
    ".months,.months tbody,.months tfoot{display:block}"
    ".months tr{display:grid;grid-template-columns:1fr 1fr;column-gap:1.2rem;padding:.35rem 0;"
    "border-bottom:1px solid var(--rule)}"
    ".months th,.months td{border:0;padding:.05rem 0}.months th{grid-column:1/-1;font-weight:600}"
    ".months td{display:flex;justify-content:space-between}"
    ".months td::before{content:attr(data-label);color:var(--muted);font-weight:400;margin-right:.5rem}"
    ".months tfoot tr{border-top:2px solid var(--fg)}}\n"
    "@media print{:root{--bg:#fff;--fg:#000;--muted:#333;--rule:#999;--head:#e8e8e8;"
    "--calls:#222;--minutes:#666}body{max-width:none;font-size:10pt}"
    "section,figure,tr{break-inside:avoid}}\n"
    "</style>\n";

struct Writer {
    std::FILE* Out;
    bool Written = true;
};

// A short write turns Written false for good. After that nothing more is sent, so the output ends
// where the error struck and no later piece follows a gap.
void Put(Writer& w, std::string_view text) {
    if (w.Written && !text.empty()) w.Written = std::fwrite(text.data(), 1, text.size(), w.Out) == text.size();
}

// A record's date, its glyphs as UTF-8 and HTML's five special characters escaped.
void PutRecordDate(Writer& w, const DayRecord& record) {
    const uint8_t* chars = DateChars(record);
    for (std::size_t i = 0; i < DateShownLength(record); ++i) {
        char glyph[MaxGlyphUtf8];
        const int length = Cp437ToUtf8(chars[i], glyph);
        // Only a glyph of one byte can be one of the five; a longer one is switched as 0 and goes
        // to default, so its first byte is not taken for a character of its own. The date is
        // converted byte by byte because each byte is one glyph in code page 437.
        switch (length == 1 ? glyph[0] : 0) {
        case '&': Put(w, "&amp;"); break;
        case '<': Put(w, "&lt;"); break;
        case '>': Put(w, "&gt;"); break;
        case '"': Put(w, "&quot;"); break;
        case '\'': Put(w, "&#39;"); break;
        default: Put(w, {glyph, static_cast<std::size_t>(length)});
        }
    }
}

void PutNumber(Writer& w, int64_t value) { Put(w, Whole(value).Chars); }

void PutDate(Writer& w, const DayDate& date) { Put(w, FormatDate(date).Chars); }

// A record's date as it stands, in quotes; its blanks kept.
void PutQuotedDate(Writer& w, const DayRecord& record) {
    // HTML would fold a run of blanks into one; the raw class, styled white-space:pre in
    // PageStart, shows them as the record has them.
    Put(w, "\u201C<span class=\"raw\">");
    PutRecordDate(w, record);
    Put(w, "</span>\u201D");
}

void PutEntry(Writer& w, int16_t slot) {
    if (slot == 0) {
        Put(w, "today");
        return;
    }
    Put(w, "entry ");
    PutNumber(w, slot);
}

// "1 call", "2 calls".
void PutCount(Writer& w, int64_t count, const char* one, const char* many) {
    // Only a count of exactly 1 takes the singular, so 0 gives "0 records". The words may carry a
    // verb: WriteRepeated passes "date has" and "dates have".
    PutNumber(w, count);
    Put(w, " ");
    Put(w, count == 1 ? one : many);
}

// The heading stays open so that a caller can add a count or a date to it; the closing h2 and, at
// the end, the closing section are left to the caller. The id ties the section to its heading, so
// it must be used only once in the page.
void StartSection(Writer& w, const char* id, const char* title) {
    Put(w, "<section aria-labelledby=\"");
    Put(w, id);
    Put(w, "\">\n<h2 id=\"");
    Put(w, id);
    Put(w, "\">");
    Put(w, title);
}

// Writes the months as body rows and the summary's AllDays as the foot row, in one loop of months
// + 1 turns. cellsOf has to fill every column, because one array serves all rows and a column it
// skipped would show the row before. With no month the body is empty and the foot stands alone.
template <int Columns>
void WriteMonthTable(Writer& w, const ReportRequest& request, const ReportSummary& summary,
                     const char* id, const char* title, const char* const (&headings)[Columns],
                     void (*cellsOf)(const MonthTotals&, NumberText (&)[Columns])) {
    StartSection(w, id, title);
    Put(w, "</h2>\n<table class=\"months\">\n<thead><tr>");
    for (const char* heading : headings) {
        Put(w, "<th scope=\"col\">");
        Put(w, heading);
        Put(w, "</th>");
    }
    Put(w, "</tr></thead>\n<tbody>\n");
    NumberText cells[Columns];
    const int months = std::min<int>(summary.MonthCount, request.Months);
    for (int m = 0; m <= months; ++m) {
        const bool all = m == months;
        if (all) Put(w, "</tbody>\n<tfoot>\n");
        cellsOf(all ? summary.AllDays : summary.Months[static_cast<std::size_t>(m)], cells);
        Put(w, "<tr><th scope=\"row\">");
        Put(w, cells[0].Chars);
        Put(w, "</th>");
        for (int i = 1; i < Columns; ++i) {
            // The label shows where a narrow screen stacks the row's cells, away from
            // the heading it names: "Per day" says of what.
            Put(w, "<td data-label=\"");
            // Compared as text, since two char pointers would compare addresses. A "Per day"
            // column takes its name from the one to its left and must stay beside it: after
            // "Calls" it is labelled "Calls a day". i starts at 1, so there is a column to the
            // left.
            if (std::string_view(headings[i]) == "Per day") {
                Put(w, headings[i - 1]);
                Put(w, " a day");
            } else {
                Put(w, headings[i]);
            }
            Put(w, "\">");
            Put(w, cells[i].Chars);
            Put(w, "</td>");
        }
        Put(w, "</tr>\n");
    }
    Put(w, "</tfoot>\n</table>\n</section>\n");
}

void WriteBusiest(Writer& w, const ReportSummary& summary) {
    StartSection(w, "busiest", "Busiest days");
    Put(w, "</h2>\n<table class=\"days\">\n<thead><tr><th scope=\"col\">Record</th>"
           "<th scope=\"col\">Figure</th><th scope=\"col\">Day</th></tr></thead>\n<tbody>\n");
    for (const BusiestRow& row : BusiestRows(summary)) {
        Put(w, "<tr><th scope=\"row\">");
        Put(w, row.Name);
        Put(w, "</th>");
        if (row.Day->Day < 0) {
            Put(w, "<td>none</td><td>no day counted</td></tr>\n");
            continue;
        }
        const ReportDay& day = summary.Days[static_cast<std::size_t>(row.Day->Day)];
        Put(w, "<td>");
        PutNumber(w, row.Day->Value);
        Put(w, "</td><td>");
        PutDate(w, DateOfDay(day));
        if (IsToday(summary, day)) Put(w, " (today)");
        if (row.Day->Ties > 0) {
            // Every day with the figure, after the first.
            Put(w, " <details><summary>and ");
            PutCount(w, row.Day->Ties, "more day", "more days");
            Put(w, "</summary>");
            bool first = true;
            // Starts behind the day already shown, which must be the first with the figure for the
            // list to match Ties.
            for (int16_t d = static_cast<int16_t>(row.Day->Day + 1); d < summary.DayCount; ++d) {
                const ReportDay& other = summary.Days[static_cast<std::size_t>(d)];
                // A day with no counted record is passed over even if its figure equals the best.
                if (other.Counted == 0 || FigureOf(row, other) != row.Day->Value) continue;
                Put(w, first ? "" : ", ");
                first = false;
                PutDate(w, DateOfDay(other));
            }
            Put(w, "</details>");
        }
        Put(w, "</td></tr>\n");
    }
    Put(w, "</tbody>\n</table>\n</section>\n");
}

// Calls and active minutes a day of each month in the tables, as bars beside the figures.
void WriteMonthChart(Writer& w, const ReportRequest& request, const ReportSummary& summary) {
    const int months = std::min<int>(summary.MonthCount, request.Months);
    // Returns before any markup is written, so without months the page has no empty section or
    // table.
    if (months == 0) return;
    // Index 0 is calls and 1 is minutes, here, in values and in the class names below. Each has
    // its own maximum, so the longest bar in either column has the same length, and bars can't be
    // compared across the columns.
    int64_t most[2] = {0, 0};
    for (int m = 0; m < months; ++m) {
        most[0] = std::max(most[0], CallsTenths(summary.Months[static_cast<std::size_t>(m)]));
        most[1] = std::max(most[1], MinutesTenths(summary.Months[static_cast<std::size_t>(m)]));
    }
    StartSection(w, "month-chart", "Calls and active minutes a day, by month");
    Put(w, "</h2>\n<table class=\"bars\">\n<thead><tr><th scope=\"col\">Month</th><th scope=\"col\">Calls a day</th>"
           "<th scope=\"col\">Active minutes a day</th></tr></thead>\n<tbody>\n");
    for (int m = 0; m < months; ++m) {
        const MonthTotals& month = summary.Months[static_cast<std::size_t>(m)];
        Put(w, "<tr><th scope=\"row\">");
        Put(w, MonthName(month).Chars);
        Put(w, "</th>");
        const int64_t values[2] = {CallsTenths(month), MinutesTenths(month)};
        for (int i = 0; i < 2; ++i) {
            Put(w, "<td><span class=\"value\">");
            Put(w, Tenths(values[i]).Chars);
            Put(w, "</span>");
            if (values[i] > 0 && most[i] > 0) {
                // At most 55% of the cell, so the figure beside the longest bar still fits.
                char width[32];
                // The values are tenths, which cancel out in the quotient: 50 of 125 gives 55 *
                // 0.4 = 22.0%. The test above keeps a zero maximum out of the division and gives
                // no bar to zero or negative values.
                std::snprintf(width, sizeof width, "%.1f%%", 55.0 * static_cast<double>(values[i]) / static_cast<double>(most[i]));
                Put(w, "<span class=\"bar ");
                Put(w, i == 0 ? "calls" : "minutes");
                Put(w, "\" style=\"width:");
                Put(w, width);
                Put(w, "\"></span>");
            }
            Put(w, "</td>");
        }
        Put(w, "</tr>\n");
    }
    Put(w, "</tbody>\n</table>\n</section>\n");
}

// A list after its heading; a long one folded, all of it there to unfold.
void OpenList(Writer& w, int count) {
    // EndList has to be given the same count, since it repeats this test to know whether a details
    // element is open. Exactly ListedInText items are still shown unfolded.
    if (count > ListedInText) {
        Put(w, "<details><summary>All ");
        PutNumber(w, count);
        Put(w, "</summary>\n");
    }
    Put(w, "<ul>\n");
}

// The heading is put together from three parts: "Undated: ", "3 records" and why, which brings its
// own comma, give "Undated: 3 records, counted in All days only". WriteRepeated counts dates and
// not records, so it builds its heading itself.
void StartList(Writer& w, const char* id, const char* title, int count, const char* why) {
    StartSection(w, id, title);
    PutCount(w, count, "record", "records");
    Put(w, why);
    Put(w, "</h2>\n");
    OpenList(w, count);
}

void EndList(Writer& w, int count) {
    Put(w, count > ListedInText ? "</ul>\n</details>\n</section>\n" : "</ul>\n</section>\n");
}

void WriteUndated(Writer& w, const ReportSummary& summary) {
    if (summary.UndatedCount == 0) return;
    StartList(w, "undated", "Undated: ", summary.UndatedCount, ", counted in All days only");
    for (int i = 0; i < summary.UndatedCount; ++i) {
        // The summary holds only the slot; the text is read from DayTable now, so the table must
        // be unchanged since the summary was made.
        const int16_t slot = summary.Undated[static_cast<std::size_t>(i)];
        Put(w, "<li>");
        PutEntry(w, slot);
        Put(w, ": ");
        PutQuotedDate(w, DayTable[static_cast<std::size_t>(slot)]);
        Put(w, "</li>\n");
    }
    EndList(w, summary.UndatedCount);
}

void WriteSuspect(Writer& w, const ReportSummary& summary) {
    if (summary.Suspect.Count == 0) return;
    StartList(w, "suspect", "Suspect: ", summary.Suspect.Count,
              summary.IncludeSuspect ? ", counted as any other (--include-suspect)" : ", counted in All days only");
    for (int i = 0; i < summary.Suspect.Count; ++i) {
        const int16_t slot = summary.Suspect.Slots[static_cast<std::size_t>(i)];
        const DayRecord& record = DayTable[static_cast<std::size_t>(slot)];
        Put(w, "<li>");
        PutEntry(w, slot);
        Put(w, ", ");
        // The date as read is shown if there is one; otherwise the record's own text, escaped and
        // in quotes, tells the reader what could not be read.
        if (const DayDate& date = summary.Dates[static_cast<std::size_t>(slot)]; IsDated(date))
            PutDate(w, date);
        else
            PutQuotedDate(w, record);
        Put(w, ": ");
        Put(w, DescribeSuspect(summary.Suspect, record, slot).Chars);
        Put(w, "</li>\n");
    }
    EndList(w, summary.Suspect.Count);
}

void WriteRepeated(Writer& w, const ReportSummary& summary) {
    if (summary.RepeatedDates == 0) return;
    // The title is empty because the count comes first in this heading.
    StartSection(w, "repeated", "");
    PutCount(w, summary.RepeatedDates, "date has", "dates have");
    Put(w, " more than one record, summed as one day</h2>\n");
    OpenList(w, summary.RepeatedDates);
    // Every day with two or more records is listed, however many there are; the bulletin stops
    // after ListedInText of them.
    for (int16_t d = 0; d < summary.DayCount; ++d) {
        const ReportDay& day = summary.Days[static_cast<std::size_t>(d)];
        if (day.Records < 2) continue;
        Put(w, "<li>");
        PutDate(w, DateOfDay(day));
        Put(w, ":");
        for (int16_t at = day.First; at < day.First + day.Records; ++at) {
            Put(w, at == day.First ? " " : ", ");
            PutEntry(w, summary.Slots[static_cast<std::size_t>(at)]);
        }
        Put(w, "</li>\n");
    }
    EndList(w, summary.RepeatedDates);
}

// The plot's own units: one per day across, PlotHeight up; CSS stretches it to the
// page's width and a fixed height.
constexpr int PlotHeight = 140;

void PutUnits(Writer& w, double value) {
    char text[32];
    // Two decimals, with a point: SVG and CSS accept no decimal comma, so this relies on the C
    // locale's number format.
    std::snprintf(text, sizeof text, "%.2f", value);
    Put(w, text);
}

void PutLine(Writer& w, const char* kind, double x1, double x2, int y1, int y2) {
    Put(w, "<line class=\"");
    Put(w, kind);
    Put(w, "\" x1=\"");
    PutUnits(w, x1);
    Put(w, "\" x2=\"");
    PutUnits(w, x2);
    Put(w, "\" y1=\"");
    PutNumber(w, y1);
    Put(w, "\" y2=\"");
    PutNumber(w, y2);
    Put(w, "\"/>");
}

// The month ticks' labels: each month is named where there is room for it, fewer on a
// narrow screen; January by its year.
void PutTicks(Writer& w, const ReportSummary& summary) {
    const int days = summary.ChartDays;
    int months = 0;
    for (int i = 0; i < days; ++i) months += StartsMonth(summary, i) ? 1 : 0;
    // Every month, every quarter or every year, as the labels' room allows: a label
    // needs about 35 px, the plot is about 700 px wide, or 300 on a phone.
    const auto every = [&](int labels) { return months <= labels ? 1 : months <= labels * 3 ? 3 : 12; };
    const int wide = every(20), narrow = every(8);
    Put(w, "<div class=\"ticks\" aria-hidden=\"true\">");
    for (int i = 0; i < days; ++i) {
        if (!StartsMonth(summary, i)) continue;
        const DayDate date = ChartDate(summary, i);
        // Months count from January as 0: a step of 3 keeps January, April, July and October, and
        // 12 keeps January alone. January passes with each of the three steps, so a year's start
        // keeps its label on wide and narrow screens.
        const bool w1 = (date.Month - 1) % wide == 0, n1 = (date.Month - 1) % narrow == 0;
        if (!w1 && !n1) continue;
        Put(w, "<span class=\"");
        // PageStart hides the spans, then shows w on a wide screen and n on a narrow one. A span
        // with both stays visible on the narrow one because the rule that shows n comes after the
        // one that hides w there; their order matters.
        Put(w, w1 && n1 ? "w n" : w1 ? "w" : "n");
        Put(w, "\" style=\"left:");
        // A share of the plot's width, the same place that x = i has in a viewBox days wide: with
        // i at 90 of 360 days the label stands at 25.00%.
        PutUnits(w, 100.0 * i / days);
        Put(w, "%\">");
        const NumberText name = MonthName({date.Year, date.Month, 0, {}});
        Put(w, date.Month == 1 ? std::string_view(name.Chars + 4) : std::string_view(name.Chars, 3));
        Put(w, "</span>");
    }
    Put(w, "</div>\n");
}

void WriteChart(Writer& w, const ReportSummary& summary, const char* id, const char* title,
                const char* oneUnit, const char* unit, bool minutes) {
    const int days = summary.ChartDays;
    const auto valueOf = [&](int i) {
        const ChartDay& day = summary.Chart[static_cast<std::size_t>(i)];
        return minutes ? day.Minutes : day.Calls;
    };
    int32_t largest = 0;
    int best = 0;
    // Only a strictly larger value replaces the best, so of equal days the earliest is named. With
    // no value above zero largest stays 0 and best means nothing, which is why the description
    // tests largest first.
    for (int i = 0; i < days; ++i)
        if (valueOf(i) > largest) largest = valueOf(i), best = i;
    const DayDate first = ChartDate(summary, 0);

    Put(w, "<figure>\n<figcaption id=\"");
    Put(w, id);
    Put(w, "-title\">");
    Put(w, title);
    Put(w, "</figcaption>\n<div class=\"chart\">\n<div class=\"scale\" aria-hidden=\"true\"><span>");
    PutNumber(w, largest);
    Put(w, "</span><span>0</span></div>\n<svg role=\"img\" aria-labelledby=\"");
    Put(w, id);
    Put(w, "-title ");
    Put(w, id);
    Put(w, "-desc\" viewBox=\"0 0 ");
    PutNumber(w, days);
    Put(w, " ");
    PutNumber(w, PlotHeight);
    // With preserveAspectRatio none the drawing fills its box in both directions, however many
    // days it holds; the non-scaling strokes in PageStart keep its lines from being stretched with
    // it.
    Put(w, "\" preserveAspectRatio=\"none\" xmlns=\"http://www.w3.org/2000/svg\">\n<desc id=\"");
    Put(w, id);
    Put(w, "-desc\">");
    Put(w, title);
    Put(w, " from ");
    PutDate(w, first);
    Put(w, " to ");
    PutDate(w, summary.ChartEnd);
    if (largest > 0) {
        Put(w, "; the most, ");
        PutNumber(w, largest);
        Put(w, ", on ");
        PutDate(w, ChartDate(summary, best));
    } else {
        Put(w, "; no day above zero");
    }
    Put(w, ". Every day's figure is in the table below.</desc>\n");

    const bool ticks = days >= MonthTicksFrom;
    for (int i = 0; i < days; ++i) {
        const ChartDay& day = summary.Chart[static_cast<std::size_t>(i)];
        const int32_t value = valueOf(i);
        if (ticks && StartsMonth(summary, i)) PutLine(w, "tick", i, i, 0, PlotHeight);
        // The base line under a day with a record; a gap shows a day without one.
        if (day.Recorded) PutLine(w, "axis", i, i + 1, PlotHeight, PlotHeight);
        if (value > 0 && largest > 0) {
            // Scaled so that the largest value is 140 units high, and at least 1 so that a small
            // one doesn't vanish. y counts down from the top, so the bar begins at PlotHeight -
            // height: 50 of 200 is 35 high and starts at 105.
            const double height = std::max(1.0, static_cast<double>(value) * PlotHeight / largest);
            Put(w, "<rect class=\"");
            Put(w, minutes ? "minutes" : "calls");
            Put(w, "\" x=\"");
            // The bar takes the middle 0.70 of its day's unit, with 0.15 free on each side, so
            // neighbours stay apart.
            PutUnits(w, i + 0.15);
            Put(w, "\" width=\"0.70\" y=\"");
            PutUnits(w, PlotHeight - height);
            Put(w, "\" height=\"");
            PutUnits(w, height);
            Put(w, "\"><title>");
            PutDate(w, ChartDate(summary, i));
            Put(w, ": ");
            PutCount(w, value, oneUnit, unit);
            Put(w, "</title></rect>");
        }
        Put(w, "\n");
    }
    Put(w, "</svg>\n");
    if (ticks) PutTicks(w, summary);
    Put(w, "<div class=\"ends\" aria-hidden=\"true\"><span>");
    PutDate(w, first);
    Put(w, "</span>");
    if (days > 1) {
        Put(w, "<span>");
        PutDate(w, summary.ChartEnd);
        Put(w, "</span>");
    }
    Put(w, "</div>\n</div>\n</figure>\n");
}

void WriteCharts(Writer& w, const ReportSummary& summary) {
    StartSection(w, "last-days", "");
    // This path closes the heading and the section itself and leaves before a first or last date
    // is asked for.
    if (summary.ChartDays == 0) {
        Put(w, "The last days</h2>\n<p>No date could be read, so no day can be charted.</p>\n</section>\n");
        return;
    }
    Put(w, "The last ");
    PutNumber(w, summary.ChartDays);
    Put(w, summary.ChartDays == 1 ? " day to " : " days to ");
    PutDate(w, summary.ChartEnd);
    Put(w, "</h2>\n");
    WriteChart(w, summary, "calls-chart", "Calls a day", "call", "calls", false);
    WriteChart(w, summary, "minutes-chart", "Active minutes a day", "minute", "minutes", true);
    Put(w, "<p class=\"note\">Below zero is drawn as zero; a gap in the base line is a day without a counted "
           "record.</p>\n<table id=\"last-days-table\">\n<caption class=\"note\">The charted days</caption>\n"
           "<thead><tr><th scope=\"col\">Day</th><th scope=\"col\">Calls</th>"
           "<th scope=\"col\">Active minutes</th></tr></thead>\n<tbody>\n");
    // Newest day first, the reverse of the chart. The figures are written as they are, so a day
    // below zero shows its negative number here while it has no bar above.
    for (int i = summary.ChartDays - 1; i >= 0; --i) {
        const ChartDay& day = summary.Chart[static_cast<std::size_t>(i)];
        Put(w, "<tr><th scope=\"row\">");
        PutDate(w, ChartDate(summary, i));
        Put(w, "</th>");
        // Recorded is asked first: a day flagged both Recorded and LeftOut shows its figures, and
        // "suspect" stands only where nothing was counted.
        if (day.Recorded) {
            Put(w, "<td>");
            PutNumber(w, day.Calls);
            Put(w, "</td><td>");
            PutNumber(w, day.Minutes);
            Put(w, "</td>");
        } else if (day.LeftOut) {
            Put(w, "<td>suspect</td><td>suspect</td>");
        } else {
            Put(w, "<td>no record</td><td>no record</td>");
        }
        Put(w, "</tr>\n");
    }
    Put(w, "</tbody>\n</table>\n</section>\n");
}

}  // namespace

bool WriteHtml(const ReportRequest& request, const ReportSummary& summary, std::FILE* out) {
    Writer w{out};
    Put(w, PageStart);
    Put(w, "<title>Day statistics");
    // If First is undated there is no range to name, and the dates are left out both here and in
    // the header below.
    if (IsDated(summary.First)) {
        Put(w, ", ");
        PutDate(w, summary.First);
        Put(w, " to ");
        PutDate(w, summary.Last);
    }
    Put(w, "</title>\n</head>\n<body>\n<header>\n<h1>Day statistics</h1>\n<p>");
    if (IsDated(summary.First)) {
        PutDate(w, summary.First);
        Put(w, " to ");
        PutDate(w, summary.Last);
        Put(w, ": ");
    }
    PutCount(w, summary.Records, "record", "records");
    Put(w, " in the log, today's included: ");
    PutCount(w, summary.DayCount, "date", "dates");
    if (summary.UndatedCount > 0) {
        Put(w, ", ");
        PutNumber(w, summary.UndatedCount);
        Put(w, " undated");
    }
    if (summary.Suspect.Count > 0) {
        Put(w, ", ");
        PutNumber(w, summary.Suspect.Count);
        Put(w, " suspect");
    }
    Put(w, "</p>\n</header>\n<main>\n");
    WriteMonthTable(w, request, summary, "calls", "Calls and time, by month", CallsHeadings, CallsCells);
    WriteBusiest(w, summary);
    WriteMonthTable(w, request, summary, "files", "Messages and files, by month", FilesHeadings, FilesCells);
    WriteMonthChart(w, request, summary);
    WriteUndated(w, summary);
    WriteSuspect(w, summary);
    WriteRepeated(w, summary);
    WriteCharts(w, summary);
    Put(w, "</main>\n<footer>\n<p>");
    Put(w, TwoDigitYearRule);
    Put(w, "</p>\n<p>Kilobytes count only on days whose uploads or downloads are above zero.</p>\n<p>");
    // The rule's two parts are joined by a blank into one paragraph, where the bulletin gives each
    // its own line. A further part would have to be added here by hand, while the bulletin's loop
    // would pick it up.
    Put(w, SuspectRule[0]);
    Put(w, " ");
    Put(w, SuspectRule[1]);
    Put(w, "</p>\n</footer>\n</body>\n</html>\n");
    // True if fwrite took every piece. The stream is neither flushed nor closed here, so an error
    // that shows only when its buffer is written out is left for the caller to find.
    return w.Written;
}

}  // namespace report
