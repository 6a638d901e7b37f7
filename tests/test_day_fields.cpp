// The day's fields are one table: export's columns, chart's names, --help and the
// manual page all come from it or are checked against it, and the names scripts use
// never change place.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/day_fields.h"

namespace {

std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (const DayField& field : DayFields) names.push_back(field.Name);
    return names;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The names the FIELDS section of the manual page gives between date and today, in
// the page's order: each entry's .B or .BR line, its names apart from the ", " between.
std::vector<std::string> ManualPageNames() {
    std::ifstream page(std::string(DEDIZIRU_SOURCE_DIR) + "/doc/dediziru.1");
    std::vector<std::string> names;
    bool inFields = false, entry = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".SH")) inFields = line == ".SH FIELDS";
        if (!inFields) continue;
        if (line.starts_with(".TP")) {
            entry = true;
            continue;
        }
        if (!entry) continue;
        entry = false;
        std::string text;
        if (line.starts_with(".B "))
            text = line.substr(3);
        else if (line.starts_with(".BR "))
            text = line.substr(4);
        for (char& c : text)
            if (c == '"' || c == ',') c = ' ';
        for (const std::string& word : Words(text)) names.push_back(word);
    }
    return names;
}

std::string OutputOf(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return output;
}

}  // namespace

// Scripts and spreadsheets read these columns by name and by place: a new field goes
// after them, and none of them is renamed or moved.
TEST(DayFields, PublishedNamesKeepTheirPlaces) {
    const std::vector<std::string> published = {
        "minutes",      "calls",     "percent_active", "new_users", "critical_errors", "public_posts",
        "private_posts", "net_posts", "uploads",        "upload_kb", "downloads",       "download_kb",
    };
    const std::vector<std::string> names = TableNames();
    ASSERT_GE(names.size(), published.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + published.size()), published);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(FindDayField(names[i].c_str()), static_cast<int>(i));
    EXPECT_EQ(FindDayField("date"), -1);
    EXPECT_EQ(FindDayField("Calls"), -1);
}

TEST(DayFields, TheManualPageListsEveryFieldInOrder) {
    std::vector<std::string> expected = TableNames();
    expected.insert(expected.begin(), "date");
    expected.push_back("today");
    expected.push_back("day");
    EXPECT_EQ(ManualPageNames(), expected);
}

// --help's list is the table's names, as words on lines within 79 columns.
TEST(DayFields, HelpListsEveryFieldInOrder) {
    const std::string help = OutputOf(std::string(DEDIZIRU_BINARY) + " --help");
    const std::string heading = "Fields (export's columns after the date; chart takes any of them):\n";
    const std::size_t start = help.find(heading);
    ASSERT_NE(start, std::string::npos) << help;
    const std::size_t end = help.find("  Export also writes date", start);
    ASSERT_NE(end, std::string::npos) << help;
    const std::string list = help.substr(start + heading.size(), end - start - heading.size());
    EXPECT_EQ(Words(list), TableNames());
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("  ")) << line;
        EXPECT_LE(line.size(), 79u) << line;
    }
}
