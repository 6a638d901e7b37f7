// Export through every format, read back by readers of the test's own: CSV by a small
// RFC 4180 reader, TSV as awk and cut split it, JSON by nlohmann's parser, and compared
// field by field with values written out here. The fixture's dates carry the bytes that
// would break each format (quotes, commas, tabs, CR, LF, backslashes, NUL, a
// length byte above 8); every date byte but NUL comes back from the TSV.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "data/day_record.h"
#include "day_values.h"
#include "editor/day_fields.h"
#include "editor/export.h"
#include "screen/codepage.h"

namespace {

struct ExpectedDay {
    std::string Date;  // UTF-8
    long Minutes, Calls, PercentActive, NewUsers, CriticalErrors, PublicPosts, PrivatePosts,
        NetPosts, Uploads, UploadKb, Downloads, DownloadKb;
    bool Today;
    std::string Day;  // ISO 8601; empty: undated
};

// The header: the date, the table's fields, today, the day (test_day_fields holds the
// fields in place).
std::vector<std::string> HeaderNames() {
    std::vector<std::string> names = {"date"};
    for (const DayField& field : DayFields) names.push_back(field.Name);
    names.push_back("today");
    names.push_back("day");
    return names;
}
const std::vector<std::string> Names = HeaderNames();

// What the fixture expects of each column, by name.
std::map<std::string, std::string> AsTexts(const ExpectedDay& day) {
    const std::pair<const char*, long> figures[] = {
        {"minutes", day.Minutes},          {"calls", day.Calls},
        {"percent_active", day.PercentActive}, {"new_users", day.NewUsers},
        {"critical_errors", day.CriticalErrors}, {"public_posts", day.PublicPosts},
        {"private_posts", day.PrivatePosts}, {"net_posts", day.NetPosts},
        {"uploads", day.Uploads},          {"upload_kb", day.UploadKb},
        {"downloads", day.Downloads},      {"download_kb", day.DownloadKb},
    };
    std::map<std::string, std::string> texts = {
        {"date", day.Date}, {"today", day.Today ? "true" : "false"}, {"day", day.Day}};
    for (const auto& [name, value] : figures) texts[name] = std::to_string(value);
    return texts;
}

// A row holds every column of the header, each as the fixture expects it.
void ExpectRow(const std::vector<std::string>& row, const ExpectedDay& day) {
    ASSERT_EQ(row.size(), Names.size());
    const std::map<std::string, std::string> expected = AsTexts(day);
    for (std::size_t column = 0; column < row.size(); ++column) {
        if (const auto it = expected.find(Names[column]); it != expected.end()) {
            EXPECT_EQ(row[column], it->second) << Names[column];
        }
    }
}

// The table the editor would hold, and what each row must read as.
std::vector<ExpectedDay> LoadFixture() {
    DayValues today;
    today.Date = "12/24/26";
    today.ActiveMinutes = 720;
    today.Calls = 99;
    today.NewUsers = 4;
    DayValues hostile;
    // '"', ',', CR, LF, '\', ESC, NUL and 0x82, with a damaged length: 8 characters show.
    hostile.Date = std::string("\",\r\n\\\x1b", 6) + std::string(1, '\0') + "\x82" "XYZ";
    hostile.Date[5] = '\t';
    hostile.DateLength = 200;
    hostile.ActiveMinutes = -10000;
    hostile.Calls = -1;
    hostile.CriticalErrors = -32768;
    hostile.Uploads = 32767;
    hostile.UploadKBytes = 0x0101'FFFF;  // the low 16 bits: 65535
    hostile.DownloadKBytes = 0x0001'0000;  // the low 16 bits: 0
    DayValues plain;
    plain.Date = "a,b\"c";
    plain.ActiveMinutes = 756;
    plain.PublicPosts = 1;
    plain.PrivatePosts = 2;
    plain.NetPosts = 3;
    plain.Downloads = 7;
    plain.DownloadKBytes = 1234;
    DayValues undated;
    undated.Date = "";

    DayTable[0] = DayRecordOf(today);
    DayTable[1] = DayRecordOf(hostile);
    DayTable[2] = DayRecordOf(plain);
    DayTable[3] = DayRecordOf(undated);
    DayCount = 3;
    return {
        {"12/24/26", 720, 99, 50, 4, 0, 0, 0, 0, 0, 0, 0, 0, true, "2026-12-24"},
        {"\",\u266a\u25d9\\\u25cb \u00e9", -10000, -1, -694, 0, -32768, 0, 0, 0, 32767, 65535, 0, 0,
         false, ""},
        {"a,b\"c", 756, 0, 52, 0, 0, 1, 2, 3, 0, 0, 7, 1234, false, ""},
        {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, ""},
    };
}

std::string Export(ExportFormat format) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    EXPECT_TRUE(WriteDays(format, out));
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// RFC 4180: records end in CR LF; a field is bare, or quoted with "" for a quote, and
// may then hold commas and line ends. Fails the test on anything else.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '"') {
            ++at;
            for (;;) {
                if (at >= text.size()) {
                    ADD_FAILURE() << "unterminated quoted field";
                    return records;
                }
                if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                    field += '"';
                    at += 2;
                } else if (text[at] == '"') {
                    ++at;
                    break;
                } else {
                    field += text[at++];
                }
            }
        } else {
            while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                if (text[at] == '"') ADD_FAILURE() << "quote inside a bare field at " << at;
                field += text[at++];
            }
        }
        record.push_back(field);
        field.clear();
        if (at < text.size() && text[at] == ',') {
            ++at;
        } else if (text.compare(at, 2, "\r\n") == 0) {
            records.push_back(record);
            record.clear();
            at += 2;
        } else {
            ADD_FAILURE() << "a field ends in something other than a comma or CR LF at " << at;
            return records;
        }
    }
    if (!record.empty()) ADD_FAILURE() << "the last record has no CR LF";
    return records;
}

TEST(Export, HostileDatesSurviveBothFormats) {
    const std::vector<ExpectedDay> expected = LoadFixture();

    const auto csv = ReadCsv(Export(ExportFormat::Csv));
    ASSERT_EQ(csv.size(), expected.size() + 1);
    EXPECT_EQ(csv[0], Names);
    for (std::size_t row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE("CSV row " + std::to_string(row));
        ExpectRow(csv[row + 1], expected[row]);
    }

    const std::string json = Export(ExportFormat::Json);
    ASSERT_TRUE(nlohmann::json::accept(json)) << json;
    const auto days = nlohmann::ordered_json::parse(json);
    ASSERT_TRUE(days.is_array());
    ASSERT_EQ(days.size(), expected.size());
    for (std::size_t row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE("JSON object " + std::to_string(row));
        const auto& day = days[row];
        std::vector<std::string> keys;
        for (const auto& item : day.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, Names);
        const ExpectedDay& e = expected[row];
        EXPECT_EQ(day["date"], e.Date);
        const std::map<std::string, std::string> texts = AsTexts(e);
        for (std::size_t field = 1; field + 2 < Names.size(); ++field) {
            ASSERT_TRUE(day[Names[field]].is_number_integer()) << Names[field];
            if (const auto it = texts.find(Names[field]); it != texts.end()) {
                EXPECT_EQ(std::to_string(day[Names[field]].get<long>()), it->second) << Names[field];
            }
        }
        EXPECT_EQ(day["today"], e.Today);
        if (e.Day.empty()) {
            EXPECT_TRUE(day["day"].is_null()) << day["day"];
        } else {
            EXPECT_EQ(day["day"], e.Day);
        }
    }
}

// The day column is the date as the report reads it, so that days sort: month, day,
// year, a two-digit year from 80 on in the 1900s; empty when it can't be read.
TEST(Export, TheDayColumnSorts) {
    const struct {
        const char* Date;
        const char* Day;
    } cases[] = {
        {"12/24/26", "2026-12-24"}, {"1/7/26", "2026-01-07"}, {"1.2.2026", "2026-01-02"},
        {"12/31/79", "2079-12-31"}, {"01/01/80", "1980-01-01"}, {"02/29/24", "2024-02-29"},
        {"02/29/25", ""},           {"13/01/26", ""},           {"12/24", ""},
        {"today", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Date);
        DayTable[0] = DayRecordOf({.Date = c.Date});
        DayCount = 0;
        const auto csv = ReadCsv(Export(ExportFormat::Csv));
        ASSERT_EQ(csv.size(), 2u);
        EXPECT_EQ(csv[1].back(), c.Day);
        const auto json = nlohmann::json::parse(Export(ExportFormat::Json));
        if (*c.Day == '\0') {
            EXPECT_TRUE(json[0]["day"].is_null());
        } else {
            EXPECT_EQ(json[0]["day"], c.Day);
        }
    }
}

// What sqlite3 makes of the SQL: the one table, typed columns, a row per day with the
// hostile dates as stored and the undated day NULL; run twice, it replaces the table.
TEST(Export, SqlIsReadBySqlite) {
    const std::vector<ExpectedDay> expected = LoadFixture();
    char directory[] = "/tmp/dediziru-sql-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string base = directory;
    const std::string script = base + "/days.sql", database = base + "/stats.db", out = base + "/out";
    {
        std::FILE* file = std::fopen(script.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string sql = Export(ExportFormat::Sql);
        std::fwrite(sql.data(), 1, sql.size(), file);
        std::fclose(file);
    }
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(std::system(("sqlite3 " + database + " < " + script).c_str()), 0);
    const std::string query =
        "sqlite3 -json " + database +
        " \"SELECT *, typeof(calls) AS calls_type, typeof(day) AS day_type FROM days ORDER BY rowid\" > " + out;
    ASSERT_EQ(std::system(query.c_str()), 0);
    std::FILE* file = std::fopen(out.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    std::fclose(file);
    std::system(("rm -rf " + base).c_str());
    const auto rows = nlohmann::json::parse(text);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const ExpectedDay& e = expected[row];
        EXPECT_EQ(rows[row]["date"], e.Date);
        EXPECT_EQ(rows[row]["calls"], e.Calls);
        EXPECT_EQ(rows[row]["critical_errors"], e.CriticalErrors);
        EXPECT_EQ(rows[row]["upload_kb"], e.UploadKb);
        EXPECT_EQ(rows[row]["today"], e.Today ? 1 : 0);
        EXPECT_EQ(rows[row]["calls_type"], "integer");
        if (e.Day.empty()) {
            EXPECT_TRUE(rows[row]["day"].is_null());
            EXPECT_EQ(rows[row]["day_type"], "null");
        } else {
            EXPECT_EQ(rows[row]["day"], e.Day);
        }
    }
}

// awk -F'\t' and cut: lines end in LF, fields are split at every tab, nothing is
// quoted. Fails the test on a CR or a last line without its LF.
std::vector<std::vector<std::string>> ReadTsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    if (text.find('\r') != std::string::npos) ADD_FAILURE() << "a CR in the TSV";
    if (!text.empty() && text.back() != '\n') ADD_FAILURE() << "the last line has no LF";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> record;
        for (std::size_t field = at;;) {
            const std::size_t tab = text.find('\t', field);
            if (tab == std::string::npos || tab > end) {
                record.push_back(text.substr(field, end - field));
                break;
            }
            record.push_back(text.substr(field, tab - field));
            field = tab + 1;
        }
        records.push_back(record);
        at = end + 1;
    }
    return records;
}

TEST(Export, TsvIsForAwkAndCut) {
    const std::vector<ExpectedDay> expected = LoadFixture();
    const auto tsv = ReadTsv(Export(ExportFormat::Tsv));
    ASSERT_EQ(tsv.size(), expected.size() + 1);
    EXPECT_EQ(tsv[0], Names);
    for (std::size_t row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE("TSV row " + std::to_string(row));
        ExpectRow(tsv[row + 1], expected[row]);
    }
}

// The code page 437 bytes of a UTF-8 date, each character through the code page.
std::string Cp437Of(const std::string& utf8) {
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) code = code << 6 | (utf8[at + i] & 0x3F);
        at += static_cast<std::size_t>(length);
        bytes += static_cast<char>(UnicodeToCp437(code));
    }
    return bytes;
}

// Every byte 1 to 255 in a date, eight a day, comes back from the TSV as it was stored;
// NUL shows as a blank, so it can't.
TEST(Export, TsvDatesRoundTrip) {
    std::vector<std::string> stored;
    DayCount = 31;
    for (int day = 0; day <= DayCount; ++day) {
        std::string date;
        for (int i = 1; i <= 8; ++i) date += static_cast<char>(std::min(day * 8 + i, 255));
        DayValues values;
        values.Date = date;
        values.Calls = static_cast<int16_t>(day - 16);
        DayTable[static_cast<std::size_t>(day)] = DayRecordOf(values);
        stored.push_back(date);
    }
    const auto tsv = ReadTsv(Export(ExportFormat::Tsv));
    ASSERT_EQ(tsv.size(), stored.size() + 1);
    for (std::size_t day = 0; day < stored.size(); ++day) {
        SCOPED_TRACE("day " + std::to_string(day));
        ASSERT_EQ(tsv[day + 1].size(), Names.size());
        EXPECT_EQ(Cp437Of(tsv[day + 1][0]), stored[day]);
        EXPECT_EQ(tsv[day + 1][2], std::to_string(static_cast<int>(day) - 16));
    }
}

// A date a spreadsheet would take for a formula (=, +, -, @ first) is the first cell of
// its CSV and TSV row: it gets a leading apostrophe there, which a spreadsheet shows as
// text. Anything else, and JSON, is as stored.
TEST(Export, FormulaDatesAreWrittenAsText) {
    struct Case {
        std::string Date;
        std::string Cell;  // in CSV and TSV
    };
    const Case cases[] = {
        {"=cmd|x!A", "'=cmd|x!A"}, {"@SUM(1)", "'@SUM(1)"}, {"+1+1", "'+1+1"},   {"-2+3", "'-2+3"},
        {"=\"a,b\"", "'=\"a,b\""}, {"12/24/26", "12/24/26"},  {"a=1", "a=1"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Date);
        DayTable[0] = DayRecordOf({.Date = "12/24/26"});
        DayTable[1] = DayRecordOf({.Date = c.Date});
        DayCount = 1;
        EXPECT_EQ(ReadCsv(Export(ExportFormat::Csv))[2][0], c.Cell);
        EXPECT_EQ(ReadTsv(Export(ExportFormat::Tsv))[2][0], c.Cell);
        EXPECT_EQ(nlohmann::json::parse(Export(ExportFormat::Json))[1]["date"], c.Date);
    }
}

}  // namespace
