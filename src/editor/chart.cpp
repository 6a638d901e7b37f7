// The column chart. A column's height is its share of the largest value drawn, in
// eighths of a row with Unicode blocks or in whole rows of '#', rounded to the nearest;
// a value above zero is never drawn as nothing, and a negative one (the counts are
// signed) is drawn as zero and counted in a footnote.
#include "editor/chart.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "data/day_record.h"
#include "data/exit_path.h"
#include "screen/locale_probe.h"
#include "data/load.h"
#include "editor/day_fields.h"
#include "screen/codepage.h"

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

// The dates of the first and last columns under them: the first at the left, the last
// ending under its column, on one line where both fit with a space between.
bool PutDates(std::FILE* out, int days, bool unicode) {
    const DayRecord& first = DayTable[0];
    const DayRecord& last = DayTable[static_cast<std::size_t>(days - 1)];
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
    const int days = std::clamp(request.Days, 1, DayCount + 1);
    int32_t largest = 0;
    int negative = 0;
    for (int i = 0; i < days; ++i) {
        const int32_t value = field.Value(DayTable[static_cast<std::size_t>(i)]);
        largest = std::max(largest, value);
        if (value < 0) ++negative;
    }

    Line title;
    char text[96];
    std::snprintf(text, sizeof text, "%s, %d of %d days, today's on the left", field.Name, days,
                  DayCount + 1);
    Append(title, text);
    if (!Put(out, title)) return false;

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
            const int32_t value = field.Value(DayTable[static_cast<std::size_t>(i)]);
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
        Line note;
        std::snprintf(text, sizeof text, "%d %s below zero, drawn as zero.", negative,
                      negative == 1 ? "day is" : "days are");
        Append(note, text);
        if (!Put(out, note)) return false;
    }
    return true;
}

namespace {

// Columns of the terminal on fd, as the editor finds its size: the terminal's own
// size, else COLUMNS; a file or a pipe gets the width a mail or a printout takes.
int OutputColumns(int fd) {
    if (!isatty(fd)) return ChartDefaultWidth;
    struct winsize size {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(columns, &end, 10);
        if (errno == 0 && end != columns && *end == '\0' && value > 0 && value <= 4096)
            return static_cast<int>(value);
    }
    return ChartDefaultWidth;
}

}  // namespace

int RunChart(int field, int days, std::FILE* out) {
    SetReportDescriptor(STDERR_FILENO);
    LoadDayLog(LoadPurpose::Report);
    // A buffer of the program's own, so the stream allocates none.
    static char buffer[8192];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    ChartRequest request;
    request.Field = field;
    request.Days = days > 0 ? days : OutputColumns(fileno(out)) - ChartAxisColumns;
    request.Unicode = LocaleIsUtf8();  // block glyphs only in a UTF-8 locale
    if (DrawChart(request, out) && std::fflush(out) == 0) return 0;
    std::fprintf(stderr, "dediziru: the chart could not be written: %s\n", std::strerror(errno));
    return 1;
}
