// The report as one self-contained HTML page: no script, no outside file, no web font
// (the page's own policy forbids them), the month tables as tables, the charts as
// inline SVG with a description and the charted figures in a table beside them. A
// narrow screen scrolls the wide tables sideways; print and a dark scheme have their
// own colours. Every date from the records is escaped.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "editor/report.h"
#include "screen/codepage.h"

namespace report {
namespace {

// Writes the whole page front to back into an open stream, with nothing held for later correction.
// WriteHtml sets the order of the sections, and all output goes through Put, which shares one
// Writer and falls silent after the first failed write, so the section writers need no error
// checks. Figures come from the finished ReportSummary; only the text of undated records is
// fetched from DayTable, by slot index. Text from a record must go through PutRecordDate, since
// Put escapes nothing.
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
    ".scroll{overflow-x:auto}\n"
    "table{border-collapse:collapse;font-variant-numeric:tabular-nums}\n"
    "th,td{padding:.3rem .6rem;border-bottom:1px solid var(--rule);text-align:right;white-space:nowrap}\n"
    "th:first-child,td:first-child{text-align:left}\n"
    "thead th{background:var(--head);font-weight:600}\n"
    "tfoot th,tfoot td{font-weight:700;border-top:2px solid var(--fg)}\n"
    "tbody th{font-weight:400}.days td:last-child,.days th:last-child{text-align:left}\n"
    "figure{margin:1rem 0}figcaption{font-weight:600;margin-bottom:.3rem}\n"
    "svg{display:block;width:100%;max-width:48rem;height:auto}\n"
    ".calls{fill:var(--calls)}.minutes{fill:var(--minutes)}\n"
    ".axis{stroke:var(--muted);stroke-width:1}.label{fill:var(--muted);font-size:12px}\n"
    ".note{color:var(--muted)}\n"
    "footer{color:var(--muted);font-size:.9rem;margin-top:2rem;padding-top:.5rem;"
    "border-top:1px solid var(--rule)}\n"
    "@media (max-width:40rem){body{font-size:15px;padding:.6rem}th,td{padding:.25rem .4rem}}\n"
    "@media print{:root{--bg:#fff;--fg:#000;--muted:#333;--rule:#999;--head:#e8e8e8;"
    "--calls:#222;--minutes:#666}body{max-width:none;font-size:10pt}.scroll{overflow:visible}"
    "section,figure,tr{break-inside:avoid}}\n"
    "</style>\n";

// The output stream and whether everything so far was accepted. Written only ever turns from true
// to false, so one look at the end covers the whole page. The stream is borrowed: nothing here
// closes it.
struct Writer {
    std::FILE* Out;
    bool Written = true;
};

void Put(Writer& w, std::string_view text) {
    // A short write counts as failure, and the test of Written first keeps later pieces from
    // landing after a hole in the page.
    if (w.Written && !text.empty()) w.Written = std::fwrite(text.data(), 1, text.size(), w.Out) == text.size();
}

// A record's date, its glyphs as UTF-8 and HTML's five special characters escaped.
void PutRecordDate(Writer& w, const DayRecord& record) {
    const uint8_t* chars = DateChars(record);
    for (std::size_t i = 0; i < DateShownLength(record); ++i) {
        char glyph[MaxGlyphUtf8];
        // The glyph comes back as one to three bytes without a terminating zero, so its length has
        // to travel with it.
        const int length = Cp437ToUtf8(chars[i], glyph);
        // Only a one-byte glyph can be one of the special characters; longer ones switch on 0 and
        // reach the default, which writes all their bytes.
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

// The temporary that holds the digits lives until the end of the full expression, so the view into
// it stays valid throughout Put.
void PutNumber(Writer& w, int64_t value) { Put(w, Whole(value).Chars); }

void PutDate(Writer& w, const DayDate& date) { Put(w, FormatDate(date).Chars); }

// The day of a table slot: its date, or the text it holds and why it is undated.
void PutDayOf(Writer& w, const ReportSummary& summary, int16_t index) {
    // The index is both a slot of DayTable and the place of its date in summary.Dates; slot 0 is
    // today's record.
    const DayDate& date = summary.Dates[static_cast<std::size_t>(index)];
    if (IsDated(date)) {
        PutDate(w, date);
        if (index == 0) Put(w, " (today)");
        return;
    }
    Put(w, "\u201C");
    // An undated record has no DayDate to format, so its own text is shown in quotes, and the
    // entry number below tells apart records with the same text.
    PutRecordDate(w, DayTable[static_cast<std::size_t>(index)]);
    Put(w, "\u201D");
    if (index == 0) {
        Put(w, " (today, undated)");
    } else {
        Put(w, " (undated, entry ");
        PutNumber(w, index);
        Put(w, ")");
    }
}

// Writes one section with a table of months and a closing row for all days. Columns is deduced
// from both the headings and the cellsOf signature, so a heading list that doesn't fit its cell
// function fails to compile. The id, title and headings are written unescaped and must be plain
// text free of markup characters.
template <int Columns>
void WriteMonthTable(Writer& w, const ReportRequest& request, const ReportSummary& summary,
                     const char* id, const char* title, const char* const (&headings)[Columns],
                     void (*cellsOf)(const MonthTotals&, NumberText (&)[Columns])) {
    Put(w, "<section aria-labelledby=\"");
    // The same id goes on the heading below, which is how the section gets its accessible name; it
    // must be unique in the page.
    Put(w, id);
    Put(w, "\">\n<h2 id=\"");
    Put(w, id);
    Put(w, "\">");
    Put(w, title);
    Put(w, "</h2>\n<div class=\"scroll\"><table>\n<thead><tr>");
    for (const char* heading : headings) {
        Put(w, "<th scope=\"col\">");
        Put(w, heading);
        Put(w, "</th>");
    }
    Put(w, "</tr></thead>\n<tbody>\n");
    NumberText cells[Columns];
    const int months = std::min<int>(summary.MonthCount, request.Months);
    // One pass more than there are months: with 2 months, passes 0 and 1 write them and pass 2
    // moves to the table foot for the totals. With no months the body stays empty and the totals
    // row is still written.
    for (int m = 0; m <= months; ++m) {
        const bool all = m == months;
        if (all) Put(w, "</tbody>\n<tfoot>\n");
        // The totals come from AllDays and are not summed from the rows above, so they can exceed
        // them when request.Months cuts the list short or some records are undated. The cells
        // array is reused, so cellsOf has to fill every cell on each pass.
        cellsOf(all ? summary.AllDays : summary.Months[static_cast<std::size_t>(m)], cells);
        Put(w, "<tr><th scope=\"row\">");
        Put(w, cells[0].Chars);
        Put(w, "</th>");
        for (int i = 1; i < Columns; ++i) {
            Put(w, "<td>");
            Put(w, cells[i].Chars);
            Put(w, "</td>");
        }
        Put(w, "</tr>\n");
    }
    Put(w, "</tfoot>\n</table></div>\n</section>\n");
}

// Writes one row for each entry of BusiestRows. Each entry must point to a valid Day, whose Index
// is a table slot, because PutDayOf uses it to find the date or the undated text.
void WriteBusiest(Writer& w, const ReportSummary& summary) {
    Put(w, "<section aria-labelledby=\"busiest\">\n<h2 id=\"busiest\">Busiest days</h2>\n"
           "<div class=\"scroll\"><table class=\"days\">\n<thead><tr><th scope=\"col\">Record</th>"
           "<th scope=\"col\">Figure</th><th scope=\"col\">Day</th></tr></thead>\n<tbody>\n");
    for (const BusiestRow& row : BusiestRows(summary)) {
        Put(w, "<tr><th scope=\"row\">");
        Put(w, row.Name);
        Put(w, "</th><td>");
        PutNumber(w, row.Day->Value);
        Put(w, "</td><td>");
        PutDayOf(w, summary, row.Day->Index);
        Put(w, "</td></tr>\n");
    }
    Put(w, "</tbody>\n</table></div>\n</section>\n");
}

void WriteUndated(Writer& w, const ReportSummary& summary) {
    // Without undated records the whole section, heading included, is left out.
    if (summary.UndatedCount == 0) return;
    Put(w, "<section aria-labelledby=\"undated\">\n<h2 id=\"undated\">Undated: ");
    PutNumber(w, summary.UndatedCount);
    Put(w, summary.UndatedCount == 1 ? " record" : " records");
    Put(w, ", counted in All days only</h2>\n<ul>\n");
    for (int i = 0; i < summary.UndatedCount; ++i) {
        const int16_t index = summary.Undated[static_cast<std::size_t>(i)];
        Put(w, "<li>");
        if (index == 0) {
            Put(w, "today");
        } else {
            Put(w, "entry ");
            PutNumber(w, index);
        }
        Put(w, ": \u201C");
        PutRecordDate(w, DayTable[static_cast<std::size_t>(index)]);
        Put(w, "\u201D</li>\n");
    }
    Put(w, "</ul>\n</section>\n");
}

// Chart geometry in the SVG's own units: the plot between the value labels on the left
// and the dates below; the bars share its width.
constexpr int ChartWidth = 720, PlotLeft = 56, PlotTop = 10, PlotHeight = 140, PlotBottom = PlotTop + PlotHeight;
// 150 for the plot's bottom plus 26 for the dates gives 176; the date text stands on 170, six
// units above the lower edge.
constexpr int ChartHeight = PlotBottom + 26;

// Writes a coordinate with two decimals. The decimal sign of printf follows the C locale in force,
// and SVG needs a point there, so the numeric locale must be one that uses it.
void PutUnits(Writer& w, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    Put(w, text);
}

// Draws one bar chart, of minutes or of calls. It needs ChartDays above zero and a dated ChartEnd,
// which WriteCharts checks first: the slot width divides by the day count. Chart[0] is the oldest
// day and Chart[days - 1] is ChartEnd.
void WriteChart(Writer& w, const ReportSummary& summary, const char* id, const char* title,
                const char* unit, bool minutes) {
    const int days = summary.ChartDays;
    const auto valueOf = [&](int i) {
        const ChartDay& day = summary.Chart[static_cast<std::size_t>(i)];
        return minutes ? day.Minutes : day.Calls;
    };
    // Starting at zero keeps negative figures from setting the scale, and the strict comparison
    // keeps the earliest of equal days: 5, 9, 9 gives best = 1.
    int32_t largest = 0;
    int best = 0;
    for (int i = 0; i < days; ++i)
        if (valueOf(i) > largest) largest = valueOf(i), best = i;
    const int32_t end = DayNumber(summary.ChartEnd);
    // Both ends are counted, hence the + 1: 30 days ending on day number 100 start on 71. Slot i
    // is therefore the day end - days + 1 + i.
    const DayDate first = DateOfDayNumber(end - days + 1);

    Put(w, "<figure>\n<figcaption id=\"");
    Put(w, id);
    Put(w, "-title\">");
    Put(w, title);
    Put(w, "</figcaption>\n<svg role=\"img\" aria-labelledby=\"");
    Put(w, id);
    Put(w, "-title ");
    Put(w, id);
    // The title and description ids are built from the same id, so the two charts need different
    // ones for their labels to point to the right text.
    Put(w, "-desc\" viewBox=\"0 0 ");
    PutNumber(w, ChartWidth);
    Put(w, " ");
    PutNumber(w, ChartHeight);
    Put(w, "\" xmlns=\"http://www.w3.org/2000/svg\">\n<desc id=\"");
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
        PutDate(w, DateOfDayNumber(end - days + 1 + best));
    } else {
        Put(w, "; no day above zero");
    }
    Put(w, ". Every day's figure is in the table below.</desc>\n");

    // Each day gets an equal share of the 664 units right of PlotLeft; 30 days give about 22.13
    // each. The cast keeps the division from dropping the fraction, which would leave the last
    // days short of the right edge.
    const double slot = static_cast<double>(ChartWidth - PlotLeft) / days;
    for (int i = 0; i < days; ++i) {
        const ChartDay& day = summary.Chart[static_cast<std::size_t>(i)];
        const int32_t value = valueOf(i);
        // Recorded, not the value, decides the base line, so a day with a record and zero calls
        // still differs from a day without a record.
        if (day.Recorded) {
            // The base line under a day with a record; a gap shows a day without one.
            Put(w, "<line class=\"axis\" x1=\"");
            PutUnits(w, PlotLeft + i * slot);
            Put(w, "\" x2=\"");
            PutUnits(w, PlotLeft + (i + 1) * slot);
            Put(w, "\" y1=\"");
            PutNumber(w, PlotBottom);
            Put(w, "\" y2=\"");
            PutNumber(w, PlotBottom);
            Put(w, "\"/>");
        }
        if (value > 0 && largest > 0) {
            // The largest value fills the full 140 units. A small one is raised to at least 1 so
            // that it stays visible: 3 out of 1000 would be 0.42 units high.
            const double height = std::max(1.0, static_cast<double>(value) * PlotHeight / largest);
            Put(w, "<rect class=\"");
            Put(w, minutes ? "minutes" : "calls");
            Put(w, "\" x=\"");
            // The bar takes the middle 70% of its slot, with 15% free on each side, so
            // neighbouring bars never touch.
            PutUnits(w, PlotLeft + i * slot + slot * 0.15);
            Put(w, "\" width=\"");
            PutUnits(w, slot * 0.7);
            Put(w, "\" y=\"");
            // SVG's y grows downwards, so a bar starts at its top edge: a day at half the largest
            // value is 70 high and starts at y = 80.
            PutUnits(w, PlotBottom - height);
            Put(w, "\" height=\"");
            PutUnits(w, height);
            Put(w, "\"><title>");
            PutDate(w, DateOfDayNumber(end - days + 1 + i));
            Put(w, ": ");
            PutNumber(w, value);
            Put(w, " ");
            Put(w, unit);
            Put(w, "</title></rect>");
        }
        Put(w, "\n");
    }
    Put(w, "<line class=\"axis\" x1=\"");
    // The value axis stands 4 units left of the plot, clear of the first day's base line; its
    // labels end 4 units further left.
    PutNumber(w, PlotLeft - 4);
    Put(w, "\" x2=\"");
    PutNumber(w, PlotLeft - 4);
    Put(w, "\" y1=\"");
    PutNumber(w, PlotTop);
    Put(w, "\" y2=\"");
    PutNumber(w, PlotBottom);
    Put(w, "\"/>\n<text class=\"label\" text-anchor=\"end\" x=\"");
    PutNumber(w, PlotLeft - 8);
    Put(w, "\" y=\"");
    // The y of SVG text is its base line, so the 10 units bring the label down beside the top of
    // the axis instead of above it.
    PutNumber(w, PlotTop + 10);
    Put(w, "\">");
    PutNumber(w, largest);
    Put(w, "</text>\n<text class=\"label\" text-anchor=\"end\" x=\"");
    PutNumber(w, PlotLeft - 8);
    Put(w, "\" y=\"");
    PutNumber(w, PlotBottom);
    Put(w, "\">0</text>\n<text class=\"label\" x=\"");
    PutNumber(w, PlotLeft);
    Put(w, "\" y=\"");
    PutNumber(w, ChartHeight - 6);
    Put(w, "\">");
    PutDate(w, first);
    Put(w, "</text>\n");
    // With one day, first and ChartEnd are the same date, and a second label would only repeat it.
    if (days > 1) {
        Put(w, "<text class=\"label\" text-anchor=\"end\" x=\"");
        PutNumber(w, ChartWidth);
        Put(w, "\" y=\"");
        PutNumber(w, ChartHeight - 6);
        Put(w, "\">");
        PutDate(w, summary.ChartEnd);
        Put(w, "</text>\n");
    }
    Put(w, "</svg>\n</figure>\n");
}

// Writes the heading, the two charts and then the table of the same days, which the description
// inside each chart refers to.
void WriteCharts(Writer& w, const ReportSummary& summary) {
    Put(w, "<section aria-labelledby=\"last-days\">\n<h2 id=\"last-days\">");
    // This return keeps WriteChart from dividing by zero and DayNumber from being given an undated
    // ChartEnd.
    if (summary.ChartDays == 0) {
        Put(w, "The last days</h2>\n<p>No date could be read, so no day can be charted.</p>\n</section>\n");
        return;
    }
    Put(w, "The last ");
    PutNumber(w, summary.ChartDays);
    Put(w, summary.ChartDays == 1 ? " day to " : " days to ");
    PutDate(w, summary.ChartEnd);
    Put(w, "</h2>\n");
    WriteChart(w, summary, "calls-chart", "Calls a day", "calls", false);
    WriteChart(w, summary, "minutes-chart", "Active minutes a day", "minutes", true);
    Put(w, "<p class=\"note\">Below zero is drawn as zero; a gap in the base line is a day without a record.</p>\n"
           "<div class=\"scroll\"><table id=\"last-days-table\">\n<caption class=\"note\">The charted days</caption>\n"
           "<thead><tr><th scope=\"col\">Day</th><th scope=\"col\">Calls</th>"
           "<th scope=\"col\">Active minutes</th></tr></thead>\n<tbody>\n");
    const int32_t end = DayNumber(summary.ChartEnd);
    // The newest day comes first, the reverse of the charts. The date still follows from the slot:
    // i = ChartDays - 1 gives end itself, and i = 0 the oldest day.
    for (int i = summary.ChartDays - 1; i >= 0; --i) {
        const ChartDay& day = summary.Chart[static_cast<std::size_t>(i)];
        Put(w, "<tr><th scope=\"row\">");
        PutDate(w, DateOfDayNumber(end - summary.ChartDays + 1 + i));
        Put(w, "</th>");
        // The figures are printed as stored, so a negative one shows here though the chart draws
        // no bar for it; a day without a record gets words, so it can't be taken for a zero.
        if (day.Recorded) {
            Put(w, "<td>");
            PutNumber(w, day.Calls);
            Put(w, "</td><td>");
            PutNumber(w, day.Minutes);
            Put(w, "</td>");
        } else {
            Put(w, "<td>no record</td><td>no record</td>");
        }
        Put(w, "</tr>\n");
    }
    Put(w, "</tbody>\n</table></div>\n</section>\n");
}

}  // namespace

// Writes the page to out and returns false if any write fell short. The stream is neither flushed
// nor closed here, so an error that shows only when buffered data is flushed has to be caught by
// the caller.
bool WriteHtml(const ReportRequest& request, const ReportSummary& summary, std::FILE* out) {
    Writer w{out};
    Put(w, PageStart);
    // PageStart ends inside the head, so the title has to come next, before the head is closed.
    Put(w, "<title>Day statistics");
    // First stands for the whole range: when it is dated, Last is printed without a test of its
    // own. Otherwise the title and the header leave the range out.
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
    PutNumber(w, summary.Records);
    Put(w, summary.Records == 1 ? " day in the log, today's included" : " days in the log, today's included");
    if (summary.UndatedCount > 0) {
        Put(w, "; ");
        PutNumber(w, summary.UndatedCount);
        Put(w, " undated");
    }
    Put(w, "</p>\n</header>\n<main>\n");
    // The first id of each call must differ from the fixed ones in the other sections, such as
    // "busiest", "undated" and "last-days".
    WriteMonthTable(w, request, summary, "calls", "Calls and time, by month", CallsHeadings, CallsCells);
    WriteBusiest(w, summary);
    WriteMonthTable(w, request, summary, "files", "Messages and files, by month", FilesHeadings, FilesCells);
    WriteUndated(w, summary);
    WriteCharts(w, summary);
    Put(w, "</main>\n<footer>\n<p>");
    Put(w, TwoDigitYearRule);
    Put(w, "</p>\n<p>Kilobytes count only on days whose uploads or downloads are above zero.</p>\n"
           "</footer>\n</body>\n</html>\n");
    return w.Written;
}

}  // namespace report
