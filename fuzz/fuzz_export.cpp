// Exporting and charting any table: whatever the records hold (dates of any length
// byte, quotes, commas, tabs, control bytes, bytes above 0x7F), the CSV is whole records
// ending in CR LF with every field in place, the TSV is lines ending in LF with no CR and
// every field between tabs, its dates the CSV's, the JSON parses to one object per day
// whose date is the CSV's and whose day is an ISO date or null, the SQL is one INSERT a
// day whose quoted date is the JSON's, and every chart line is printable (UTF-8 with the blocks,
// ASCII without) and fits the width unless more days were asked for than fit.
//
// Input: byte 0 the charted field (modulo the field count), byte 1 bit 0 ASCII and bits
// 1-7 the width less 20 (20 to 147 columns), bytes 2-3 the days drawn (little-endian,
// modulo 1097; 0: as many as fit); then today's 45-byte record and the day log's, whole
// records only, at most 1096 in all.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/day_record.h"
#include "editor/chart.h"
#include "editor/day_fields.h"
#include "editor/export.h"
#include "fuzz_input.h"

namespace {

template <typename Write>
std::string Capture(Write write) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) FuzzFailure("open_memstream");
    if (!write(out)) FuzzFailure("a write to memory failed");
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Splits RFC 4180 records, checking the quoting; returns the first field of each.
std::vector<std::string> CsvDates(const std::string& text, std::size_t fields) {
    std::vector<std::string> dates;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t count = 0;
        for (;;) {
            std::string field;
            if (text[at] == '"') {
                for (++at;; ++at) {
                    if (at >= text.size()) FuzzFailure("CSV: unterminated quote");
                    if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        ++at;
                    } else if (text[at] == '"') {
                        ++at;
                        break;
                    } else {
                        field += text[at];
                    }
                }
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                    if (text[at] == '"') FuzzFailure("CSV: quote in a bare field");
                    field += text[at++];
                }
            }
            if (count++ == 0) dates.push_back(field);
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (text.compare(at, 2, "\r\n") != 0) FuzzFailure("CSV: a record not ended by CR LF");
            at += 2;
            break;
        }
        if (count != fields) FuzzFailure("CSV: a record of " + std::to_string(count) + " fields");
    }
    return dates;
}

// Splits the TSV's lines at tabs; returns the first field of each.
std::vector<std::string> TsvDates(const std::string& text, std::size_t fields) {
    std::vector<std::string> dates;
    if (text.find('\r') != std::string::npos) FuzzFailure("TSV: a CR");
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) FuzzFailure("TSV: a line without its LF");
        const std::string line = text.substr(at, end - at);
        dates.push_back(line.substr(0, line.find('\t')));
        std::size_t count = 1;
        for (char c : line) count += c == '\t';
        if (count != fields) FuzzFailure("TSV: a line of " + std::to_string(count) + " fields");
        at = end + 1;
    }
    return dates;
}

// Columns a line takes: one per character.
std::size_t ColumnsOf(const std::string& line) {
    std::size_t columns = 0;
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    return columns;
}

bool PrintableUtf8(const std::string& line) {
    for (std::size_t at = 0; at < line.size();) {
        const auto lead = static_cast<unsigned char>(line[at]);
        if (lead >= 0x20 && lead < 0x7F) {
            ++at;
            continue;
        }
        const std::size_t length = lead > 0xF4 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || at + length > line.size()) return false;
        uint32_t code = lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(line[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < 0xA0) return false;
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input{data, size};
    ChartRequest request;
    request.Field = input.Next() % static_cast<int>(DayFields.size());
    const int flags = input.Next();
    request.Unicode = (flags & 1) == 0;
    request.Width = ChartMinWidth + (flags >> 1);
    const int low = input.Next();
    request.Days = (low | input.Next() << 8) % (DayTableCapacity + 2);
    int16_t records = 0;
    while (input.Left() >= DayRecordSize && records <= DayTableCapacity) {
        for (uint8_t& byte : DayTable[static_cast<std::size_t>(records)].Bytes) byte = input.Next();
        ++records;
    }
    if (records == 0) DayTable[0] = DayRecord{};
    DayCount = static_cast<int16_t>(records == 0 ? 0 : records - 1);

    const std::string csv = Capture([](std::FILE* out) { return WriteDays(ExportFormat::Csv, out); });
    const std::vector<std::string> dates = CsvDates(csv, DayFields.size() + 3);
    if (dates.size() != static_cast<std::size_t>(DayCount) + 2) FuzzFailure("CSV: not one record a day");

    const std::string tsv = Capture([](std::FILE* out) { return WriteDays(ExportFormat::Tsv, out); });
    if (TsvDates(tsv, DayFields.size() + 3) != dates) FuzzFailure("TSV and CSV dates differ");

    const std::string json = Capture([](std::FILE* out) { return WriteDays(ExportFormat::Json, out); });
    if (!nlohmann::json::accept(json)) FuzzFailure("JSON does not parse:\n" + json);
    const auto days = nlohmann::json::parse(json);
    if (!days.is_array() || days.size() != static_cast<std::size_t>(DayCount) + 1)
        FuzzFailure("JSON: not one object a day");
    for (std::size_t i = 0; i < days.size(); ++i) {
        // A date a spreadsheet would take for a formula has an apostrophe before it in
        // CSV and TSV, and only such a date.
        const std::string date = days[i]["date"];
        const bool formula = !date.empty() && std::string_view("=+-@\t\r").find(date[0]) != std::string_view::npos;
        if ((formula ? "'" + date : date) != dates[i + 1])
            FuzzFailure("JSON and CSV dates differ at " + std::to_string(i));
        const auto& day = days[i]["day"];
        if (!day.is_null() && !(day.is_string() && day.get<std::string>().size() == 10))
            FuzzFailure("JSON: a day that is no ISO date at " + std::to_string(i));
    }

    // SQL: after the table's three lines, one INSERT a day, its date the first literal.
    const std::string sql = Capture([](std::FILE* out) { return WriteDays(ExportFormat::Sql, out); });
    std::size_t at = 0;
    for (int line = 0; line < 3; ++line) at = sql.find('\n', at) + 1;
    constexpr std::string_view Insert = "INSERT INTO days VALUES ('";
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (sql.compare(at, Insert.size(), Insert) != 0) FuzzFailure("SQL: no INSERT for day " + std::to_string(i));
        std::string date;
        for (at += Insert.size(); at < sql.size(); ++at) {
            if (sql[at] == '\'' && at + 1 < sql.size() && sql[at + 1] == '\'') {
                date += '\'';
                ++at;
            } else if (sql[at] == '\'') {
                break;
            } else if (sql[at] == '\n') {
                FuzzFailure("SQL: a line end inside a date");
            } else {
                date += sql[at];
            }
        }
        if (date != days[i]["date"]) FuzzFailure("SQL and JSON dates differ at " + std::to_string(i));
        at = sql.find('\n', at) + 1;
    }
    if (sql.compare(at, std::string::npos, "COMMIT;\n") != 0) FuzzFailure("SQL: no COMMIT at the end");

    const std::string chart = Capture([&](std::FILE* out) { return DrawChart(request, out); });
    const int fitting = request.Width - ChartAxisColumns;
    const int drawn = std::min(request.Days > 0 ? request.Days : fitting, DayCount + 1);
    const std::size_t width = static_cast<std::size_t>(ChartAxisColumns + std::max(fitting, drawn));
    std::size_t start = 0;
    while (start < chart.size()) {
        const std::size_t end = chart.find('\n', start);
        if (end == std::string::npos) FuzzFailure("chart: a line without its end");
        const std::string line = chart.substr(start, end - start);
        for (unsigned char c : line)
            if (!request.Unicode && (c < 0x20 || c >= 0x7F)) FuzzFailure("chart: not ASCII: " + line);
        if (!PrintableUtf8(line)) FuzzFailure("chart: not printable UTF-8: " + line);
        if (ColumnsOf(line) > width)
            FuzzFailure("chart: wider than " + std::to_string(width) + " columns: " + line);
        start = end + 1;
    }
    return 0;
}
