// Export through both formats, read back by readers of the test's own: CSV by a small
// RFC 4180 reader, JSON by nlohmann's parser, and compared field by field with values
// written out here. The fixture's dates carry the bytes that would break each format
// (quotes, commas, CR, LF, backslashes, escapes, NUL, a length byte above 8).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/day_record.h"
#include "day_values.h"
#include "editor/export.h"

namespace {

struct ExpectedDay {
    std::string Date;  // UTF-8
    long Minutes, Calls, PercentActive, NewUsers, CriticalErrors, PublicPosts, PrivatePosts,
        NetPosts, Uploads, UploadKb, Downloads, DownloadKb;
    bool Today;
};

const std::vector<std::string> Names = {
    "date",         "minutes",       "calls",     "percent_active", "new_users",
    "critical_errors", "public_posts", "private_posts", "net_posts", "uploads",
    "upload_kb",    "downloads",     "download_kb", "today",
};

std::vector<std::string> AsTexts(const ExpectedDay& day) {
    std::vector<std::string> texts = {day.Date};
    for (long value : {day.Minutes, day.Calls, day.PercentActive, day.NewUsers, day.CriticalErrors,
                       day.PublicPosts, day.PrivatePosts, day.NetPosts, day.Uploads, day.UploadKb,
                       day.Downloads, day.DownloadKb})
        texts.push_back(std::to_string(value));
    texts.push_back(day.Today ? "true" : "false");
    return texts;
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
        {"12/24/26", 720, 99, 50, 4, 0, 0, 0, 0, 0, 0, 0, 0, true},
        {"\",\u266a\u25d9\\\u2190 \u00e9", -10000, -1, -694, 0, -32768, 0, 0, 0, 32767, 65535, 0, 0,
         false},
        {"a,b\"c", 756, 0, 52, 0, 0, 1, 2, 3, 0, 0, 7, 1234, false},
        {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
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
        EXPECT_EQ(csv[row + 1], AsTexts(expected[row]));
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
        const std::vector<std::string> texts = AsTexts(e);
        for (std::size_t field = 1; field + 1 < Names.size(); ++field) {
            ASSERT_TRUE(day[Names[field]].is_number_integer()) << Names[field];
            EXPECT_EQ(std::to_string(day[Names[field]].get<long>()), texts[field]) << Names[field];
        }
        EXPECT_EQ(day["today"], e.Today);
    }
}

}  // namespace
