// The column chart. A column's height is its share of the largest value drawn, in
// eighths of a row with Unicode blocks or in whole rows of '#', rounded to the nearest;
// a value above zero is never drawn as nothing, and a negative one (the counts are
// signed) is drawn as zero and counted in a footnote.
#include "editor/chart.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "data/day_record.h"
#include "editor/day_fields.h"
#include "editor/output_command.h"
#include "screen/codepage.h"
#include "screen/locale_probe.h"
#include "screen/terminal_settings.h"

namespace {

// The glyphs of each kind of output: U+2581..U+2587 are one to seven eighths of a block,
// U+2588 the full block; the axis in box-drawing lines.
struct ChartGlyphs {
    int Steps;  // height units per row
    std::array<std::string_view, 8> Blocks;  // [k]: k units of a row, [0] blank
    std::string_view Full, TopAxis, Axis, Corner, Base;
};
constexpr ChartGlyphs UnicodeGlyphs = {
    8,
    {" ", "\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587"},
    "\u2588", "\u2524", "\u2502", "\u2514", "\u2500",
};
constexpr ChartGlyphs AsciiGlyphs = {1, {" "}, "#", "|", "|", "+", "-"};

// A line: up to 1096 columns of three-byte glyphs after the axis.
struct Line {
    std::array<char, 4096> Chars{};
    std::size_t Length = 0;
};

void Append(Line& line, std::string_view text) {
    const std::size_t room = line.Chars.size() - line.Length;
    const std::size_t taken = std::min(text.size(), room);
    if (taken > 0) std::memcpy(line.Chars.data() + line.Length, text.data(), taken);
    line.Length += taken;
}

void AppendSpaces(Line& line, int count) {
    for (int i = 0; i < count; ++i) Append(line, " ");
}

bool Put(std::FILE* out, Line& line) {
    Append(line, "\n");
    return std::fwrite(line.Chars.data(), 1, line.Length, out) == line.Length;
}

// A date as shown, one column per character: its glyphs in UTF-8, or their ASCII
// look-alikes, so no byte of it reaches the output as a control.
void AppendDate(Line& line, const DayRecord& record, bool unicode) {
    const uint8_t* chars = DateChars(record);
    for (std::size_t i = 0; i < DateShownLength(record); ++i) {
        char glyph[MaxGlyphUtf8];
        int length = 1;
        if (unicode)
            length = Cp437ToUtf8(chars[i], glyph);
        else
            glyph[0] = Cp437AsciiFallback(chars[i]);
        Append(line, {glyph, static_cast<std::size_t>(length)});
    }
}

int DateWidth(const DayRecord& record) { return static_cast<int>(DateShownLength(record)); }

// Height units of value against the largest: nearest, at least one above zero.
int64_t UnitsOf(int32_t value, int32_t largest, int units) {
    if (value <= 0 || largest <= 0) return 0;
    const int64_t scaled = (int64_t{value} * units + largest / 2) / largest;
    return std::max<int64_t>(scaled, 1);
}

// The day of a column: the last days - 1 records of the day log, oldest first, as the
// BBS appends each day at its end, then today's record on the right.
const DayRecord& DayOfColumn(int column, int days) {
    if (column == days - 1) return DayTable[0];
    return DayTable[static_cast<std::size_t>(DayCount - days + 2 + column)];
}

// The first of the texts that fits width columns (all are ASCII), else the last one cut
// to the width: shortened, never wrapped.
template <std::size_t N>
bool PutFitted(std::FILE* out, const std::array<std::array<char, 96>, N>& texts, int width) {
    Line line;
    for (const auto& text : texts) {
        const std::string_view view(text.data());
        if (static_cast<int>(view.size()) <= width || &text == &texts.back()) {
            Append(line, view.substr(0, static_cast<std::size_t>(width)));
            break;
        }
    }
    return Put(out, line);
}

// The dates of the first and last columns under them: the first at the left, the last
// ending under its column, on one line where both fit with a space between. Dates are
// at most 8 columns, so either line fits a width of 15 or more.
bool PutDates(std::FILE* out, int days, bool unicode) {
    const DayRecord& first = DayOfColumn(0, days);
    const DayRecord& last = DayOfColumn(days - 1, days);
    Line line;
    AppendSpaces(line, ChartAxisColumns);
    AppendDate(line, first, unicode);
    if (days == 1) return Put(out, line);
    const int lastStart = days - DateWidth(last);
    if (lastStart > DateWidth(first)) {
        AppendSpaces(line, lastStart - DateWidth(first));
        AppendDate(line, last, unicode);
        return Put(out, line);
    }
    if (!Put(out, line)) return false;
    Line second;
    AppendSpaces(second, ChartAxisColumns + std::max(lastStart, 0));
    AppendDate(second, last, unicode);
    return Put(out, second);
}

}  // namespace

bool DrawChart(const ChartRequest& request, std::FILE* out) {
    const ChartGlyphs& glyphs = request.Unicode ? UnicodeGlyphs : AsciiGlyphs;
    const DayField& field = DayFields[static_cast<std::size_t>(request.Field)];
    const int fitting = std::max(request.Width, ChartMinWidth) - ChartAxisColumns;
    const int days = std::clamp(request.Days > 0 ? request.Days : fitting, 1, DayCount + 1);
    // More days asked for than fit make the lines wider; the labels may then use that.
    const int width = ChartAxisColumns + std::max(fitting, days);
    int32_t largest = 0;
    int negative = 0;
    for (int i = 0; i < days; ++i) {
        const int32_t value = field.Value(DayOfColumn(i, days));
        largest = std::max(largest, value);
        if (value < 0) ++negative;
    }

    std::array<std::array<char, 96>, 4> titles{};
    const int total = DayCount + 1;
    std::snprintf(titles[0].data(), 96, "%s, last %d of %d days, today's on the right", field.Name,
                  days, total);
    std::snprintf(titles[1].data(), 96, "%s, last %d of %d days", field.Name, days, total);
    std::snprintf(titles[2].data(), 96, "%s, last %d days", field.Name, days);
    std::snprintf(titles[3].data(), 96, "%s", field.Name);
    if (!PutFitted(out, titles, width)) return false;

    char text[96];

    const int units = ChartRows * glyphs.Steps;
    for (int row = ChartRows; row >= 1; --row) {
        Line line;
        if (row == ChartRows) {
            std::snprintf(text, sizeof text, "%5d ", static_cast<int>(largest));
            Append(line, text);
            Append(line, glyphs.TopAxis);
        } else {
            AppendSpaces(line, ChartAxisColumns - 1);
            Append(line, glyphs.Axis);
        }
        // Trailing blanks are left off, so a mail or a report carries no padding.
        std::size_t end = line.Length;
        for (int i = 0; i < days; ++i) {
            const int32_t value = field.Value(DayOfColumn(i, days));
            const int64_t below = int64_t{row - 1} * glyphs.Steps;
            const int64_t height = UnitsOf(value, largest, units) - below;
            if (height >= glyphs.Steps)
                Append(line, glyphs.Full);
            else if (height > 0)
                Append(line, glyphs.Blocks[static_cast<std::size_t>(height)]);
            else
                Append(line, " ");
            if (height > 0) end = line.Length;
        }
        line.Length = end;
        if (!Put(out, line)) return false;
    }

    Line base;
    AppendSpaces(base, ChartAxisColumns - 1);
    Append(base, glyphs.Corner);
    for (int i = 0; i < days; ++i) Append(base, glyphs.Base);
    if (!Put(out, base) || !PutDates(out, days, request.Unicode)) return false;

    if (negative > 0) {
        std::array<std::array<char, 96>, 3> notes{};
        std::snprintf(notes[0].data(), 96, "%d %s below zero, drawn as zero.", negative,
                      negative == 1 ? "day is" : "days are");
        std::snprintf(notes[1].data(), 96, "%d below zero, drawn as 0", negative);
        std::snprintf(notes[2].data(), 96, "%d below zero", negative);
        if (!PutFitted(out, notes, width)) return false;
    }
    return true;
}

namespace {

// Columns of the output on fd: a terminal's own size, else COLUMNS (what a shell or a
// script says a pipe or a file should get), else the width of a mail or a printout.
int OutputColumns(int fd) {
    struct winsize size {};
    if (isatty(fd) && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const int columns = ColumnsSetting(); columns > 0) return columns;
    return ChartDefaultWidth;
}

}  // namespace

int RunChart(int field, int days, std::FILE* out) {
    const ChartRequest asked{.Field = field, .Days = days};
    return RunOutputCommand(
        "chart",
        [](std::FILE* stream, const void* arguments) {
            ChartRequest request = *static_cast<const ChartRequest*>(arguments);
            request.Width = OutputColumns(fileno(stream));
            request.Unicode = LocaleIsUtf8();  // block glyphs only in a UTF-8 locale
            return DrawChart(request, stream);
        },
        &asked, out);
}
