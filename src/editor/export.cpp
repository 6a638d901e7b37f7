// The export formats. CSV follows RFC 4180 (CR LF line ends; a field holding a comma,
// a quote, CR or LF is quoted, its quotes doubled); TSV is for awk and cut (tab between
// fields, LF line ends, nothing quoted or escaped); JSON strings escape the quote, the
// backslash and every control character. Dates are code page 437, written as UTF-8, so
// no byte of a date, whatever the file holds, can end a field or a line: bytes 9 and
// 10 are the PC's glyphs for them, U+25CB and U+25D9, never a tab or a line feed. In
// CSV and TSV a date that a spreadsheet would take for a formula is written as text.
// Last comes the day, the date as the report reads it, in ISO 8601 (2026-01-02), so
// that days sort; empty (null in JSON and SQL) when the date can't be read. SQL is one
// transaction that replaces the table "days", its columns typed, one INSERT per day.
#include "editor/export.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "data/day_record.h"
#include "editor/day_fields.h"
#include "editor/output_command.h"
#include "editor/report_date.h"
#include "screen/codepage.h"

namespace {

// One output line: a date of 8 characters grows at most to 8 * 3 bytes of UTF-8, and
// escaped to 8 * 6 bytes; twelve numbers of up to 6 characters and the names fit too.
struct Line {
    std::array<char, 512> Chars{};
    std::size_t Length = 0;
};

void Append(Line& line, std::string_view text) {
    const std::size_t room = line.Chars.size() - line.Length;
    const std::size_t taken = text.size() < room ? text.size() : room;
    if (taken > 0) std::memcpy(line.Chars.data() + line.Length, text.data(), taken);
    line.Length += taken;
}

void AppendNumber(Line& line, int32_t value) {
    char digits[12];
    const int length = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
    Append(line, {digits, static_cast<std::size_t>(length)});
}

// The date as stored, at most the 8 characters the record holds, in UTF-8.
struct Utf8Date {
    std::array<char, DateMaxLength * MaxGlyphUtf8 + 1> Chars{};  // and a leading apostrophe
    std::size_t Length = 0;
};

Utf8Date DateOf(const DayRecord& record) {
    Utf8Date date;
    const uint8_t* chars = DateChars(record);
    for (std::size_t i = 0; i < DateShownLength(record); ++i)
        date.Length += static_cast<std::size_t>(Cp437ToUtf8(chars[i], date.Chars.data() + date.Length));
    return date;
}

std::string_view ViewOf(const Utf8Date& date) { return {date.Chars.data(), date.Length}; }

void AppendCsvField(Line& line, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        Append(line, text);
        return;
    }
    Append(line, "\"");
    for (char c : text) Append(line, c == '"' ? std::string_view("\"\"") : std::string_view(&c, 1));
    Append(line, "\"");
}

void AppendJsonString(Line& line, std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    Append(line, "\"");
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', c};
            Append(line, {escaped, 2});
        } else if (byte < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', Hex[byte >> 4], Hex[byte & 15]};
            Append(line, {escaped, 6});
        } else {
            Append(line, {&c, 1});
        }
    }
    Append(line, "\"");
}

constexpr std::string_view DateName = "date";
constexpr std::string_view TodayName = "today";
constexpr std::string_view DayName = "day";

// The day in ISO 8601, or nothing when the date can't be read.
struct IsoDay {
    char Chars[16];
    std::size_t Length = 0;
};

IsoDay DayOf(const DayRecord& record) {
    IsoDay day;
    const DayDate date = ReadDayDate(record);
    if (IsDated(date))
        day.Length = static_cast<std::size_t>(std::snprintf(day.Chars, sizeof day.Chars, "%04d-%02d-%02d",
                                                            static_cast<int>(date.Year), static_cast<int>(date.Month),
                                                            static_cast<int>(date.Day)));
    return day;
}

std::string_view ViewOf(const IsoDay& day) { return {day.Chars, day.Length}; }

bool Put(std::FILE* out, const Line& line) {
    return std::fwrite(line.Chars.data(), 1, line.Length, out) == line.Length;
}

// How a delimited format separates and ends its fields and writes a date.
struct Delimited {
    std::string_view Separator;
    std::string_view LineEnd;
    void (*AppendDate)(Line& line, std::string_view date);
};

constexpr Delimited Csv = {",", "\r\n", AppendCsvField};
// A date's UTF-8 holds no tab and no line feed (see above), so it goes as it is.
constexpr Delimited Tsv = {"\t", "\n", Append};

// A spreadsheet takes a cell that begins with one of these for a formula, and a
// formula can run a program; such a date gets a leading apostrophe, which spreadsheets
// show as text and leave out. Tab and CR can't begin a date's UTF-8 (they are glyphs
// there), but are listed with the others all the same.
Utf8Date SpreadsheetSafe(const Utf8Date& date) {
    constexpr std::string_view FormulaStarts = "=+-@\t\r";
    if (date.Length == 0 || FormulaStarts.find(date.Chars[0]) == std::string_view::npos) return date;
    Utf8Date safe;
    safe.Chars[0] = '\'';
    std::memcpy(safe.Chars.data() + 1, date.Chars.data(), std::min(date.Length, safe.Chars.size() - 1));
    safe.Length = std::min(date.Length + 1, safe.Chars.size());
    return safe;
}

bool WriteDelimited(const Delimited& format, std::FILE* out) {
    Line header;
    Append(header, DateName);
    for (const DayField& field : DayFields) {
        Append(header, format.Separator);
        Append(header, field.Name);
    }
    Append(header, format.Separator);
    Append(header, TodayName);
    Append(header, format.Separator);
    Append(header, DayName);
    Append(header, format.LineEnd);
    bool written = Put(out, header);
    for (int16_t index = 0; index <= DayCount && written; ++index) {
        const DayRecord& record = DayTable[static_cast<std::size_t>(index)];
        Line line;
        format.AppendDate(line, ViewOf(SpreadsheetSafe(DateOf(record))));
        for (const DayField& field : DayFields) {
            Append(line, format.Separator);
            AppendNumber(line, field.Value(record));
        }
        Append(line, format.Separator);
        Append(line, index == 0 ? "true" : "false");
        Append(line, format.Separator);
        Append(line, ViewOf(DayOf(record)));
        Append(line, format.LineEnd);
        written = Put(out, line);
    }
    return written;
}

bool WriteJson(std::FILE* out) {
    bool written = std::fputs("[\n", out) >= 0;
    for (int16_t index = 0; index <= DayCount && written; ++index) {
        const DayRecord& record = DayTable[static_cast<std::size_t>(index)];
        Line line;
        Append(line, "{\"");
        Append(line, DateName);
        Append(line, "\":");
        AppendJsonString(line, ViewOf(DateOf(record)));
        for (const DayField& field : DayFields) {
            Append(line, ",\"");
            Append(line, field.Name);
            Append(line, "\":");
            AppendNumber(line, field.Value(record));
        }
        Append(line, ",\"");
        Append(line, TodayName);
        Append(line, index == 0 ? "\":true" : "\":false");
        Append(line, ",\"");
        Append(line, DayName);
        Append(line, "\":");
        if (const IsoDay day = DayOf(record); day.Length > 0)
            AppendJsonString(line, ViewOf(day));
        else
            Append(line, "null");
        Append(line, "}");
        Append(line, index < DayCount ? ",\n" : "\n");
        written = Put(out, line);
    }
    return written && std::fputs("]\n", out) >= 0;
}

// A string literal of SQL: its quotes doubled. A date's UTF-8 holds no control byte.
void AppendSqlString(Line& line, std::string_view text) {
    Append(line, "'");
    for (char c : text) Append(line, c == '\'' ? std::string_view("''") : std::string_view(&c, 1));
    Append(line, "'");
}

constexpr std::string_view SqlTable = "days";

bool WriteSql(std::FILE* out) {
    Line create;
    Append(create, "BEGIN TRANSACTION;\nDROP TABLE IF EXISTS ");
    Append(create, SqlTable);
    Append(create, ";\nCREATE TABLE ");
    Append(create, SqlTable);
    Append(create, " (");
    Append(create, DateName);
    Append(create, " TEXT");
    for (const DayField& field : DayFields) {
        Append(create, ", ");
        Append(create, field.Name);
        Append(create, " INTEGER");
    }
    Append(create, ", ");
    Append(create, TodayName);
    Append(create, " INTEGER, ");
    Append(create, DayName);
    Append(create, " TEXT);\n");
    bool written = Put(out, create);
    for (int16_t index = 0; index <= DayCount && written; ++index) {
        const DayRecord& record = DayTable[static_cast<std::size_t>(index)];
        Line line;
        Append(line, "INSERT INTO ");
        Append(line, SqlTable);
        Append(line, " VALUES (");
        AppendSqlString(line, ViewOf(DateOf(record)));
        for (const DayField& field : DayFields) {
            Append(line, ", ");
            AppendNumber(line, field.Value(record));
        }
        Append(line, index == 0 ? ", 1, " : ", 0, ");
        if (const IsoDay day = DayOf(record); day.Length > 0)
            AppendSqlString(line, ViewOf(day));
        else
            Append(line, "NULL");
        Append(line, ");\n");
        written = Put(out, line);
    }
    return written && std::fputs("COMMIT;\n", out) >= 0;
}

}  // namespace

bool WriteDays(ExportFormat format, std::FILE* out) {
    switch (format) {
        case ExportFormat::Csv: return WriteDelimited(Csv, out);
        case ExportFormat::Tsv: return WriteDelimited(Tsv, out);
        case ExportFormat::Json: return WriteJson(out);
        case ExportFormat::Sql: return WriteSql(out);
    }
    return false;
}

int RunExport(ExportFormat format, std::FILE* out) {
    return RunOutputCommand(
        "export", [](std::FILE* stream, const void* chosen) { return WriteDays(*static_cast<const ExportFormat*>(chosen), stream); },
        &format, out);
}
