// The day record's figures, one row each: the name export writes and chart takes, how
// a record reads, and how the report sums it and where its month tables show it. The
// command line, export, chart, the report and the tests all read this table, and a test
// holds the manual page's list to it, so adding a figure is one row and the page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/day_record.h"

// The report's two month tables.
enum class MonthTable : uint8_t { None, Calls, Files };

struct DayField {
    const char* Name;  // stable, lower-case: scripts and spreadsheets rely on these
    int32_t (*Value)(const DayRecord& record);  // as the editor reads it
    // What the report's sums add of a record; nullptr where the figure is not summed
    // (a share of the day, say, which does not add up).
    int32_t (*Summed)(const DayRecord& record);
    // Where the report shows the sum: its month table, the order there, the heading and
    // the width of its column in the text formats (heading and figures right-aligned).
    MonthTable Table;
    int8_t Place;
    const char* Heading;
    int8_t Width;
    bool PerDay;      // followed by its average a day
    bool ShareOfDay;  // and then by the share of the day it makes, in minutes
};

namespace day_fields {

template <auto Field>
int32_t As32(const DayRecord& record) {
    return Field(record);
}

inline int32_t PercentActive(const DayRecord& record) { return PercentOfDay(ActiveMinutes(record)); }

// Kilobytes count only where their count is above zero: the editor shows them nowhere
// else.
inline int32_t UploadedKBytes(const DayRecord& record) { return Uploads(record) > 0 ? UploadKBytes(record) : 0; }
inline int32_t DownloadedKBytes(const DayRecord& record) {
    return Downloads(record) > 0 ? DownloadKBytes(record) : 0;
}

}  // namespace day_fields

// In the order of the editor's columns, which is export's column order after the date;
// a new figure goes at the end.
inline constexpr auto DayFields = std::to_array<DayField>({
    {"minutes", day_fields::As32<ActiveMinutes>, day_fields::As32<ActiveMinutes>, MonthTable::Calls, 2, "Minutes", 9,
     true, true},
    {"calls", day_fields::As32<Calls>, day_fields::As32<Calls>, MonthTable::Calls, 1, "Calls", 8, true, false},
    {"percent_active", day_fields::PercentActive, nullptr, MonthTable::None, 0, nullptr, 0, false, false},
    {"new_users", day_fields::As32<NewUsers>, day_fields::As32<NewUsers>, MonthTable::Calls, 3, "New users", 10, false,
     false},
    {"critical_errors", day_fields::As32<CriticalErrors>, day_fields::As32<CriticalErrors>, MonthTable::Calls, 4,
     "Errors", 8, false, false},
    {"public_posts", day_fields::As32<PublicPosts>, day_fields::As32<PublicPosts>, MonthTable::Files, 1, "Public", 10,
     false, false},
    {"private_posts", day_fields::As32<PrivatePosts>, day_fields::As32<PrivatePosts>, MonthTable::Files, 2, "Private",
     10, false, false},
    {"net_posts", day_fields::As32<NetPosts>, day_fields::As32<NetPosts>, MonthTable::Files, 3, "Net", 10, false, false},
    {"uploads", day_fields::As32<Uploads>, day_fields::As32<Uploads>, MonthTable::Files, 4, "Uploads", 10, false, false},
    {"upload_kb", day_fields::As32<UploadKBytes>, day_fields::UploadedKBytes, MonthTable::Files, 5, "UL kB", 10, false,
     false},
    {"downloads", day_fields::As32<Downloads>, day_fields::As32<Downloads>, MonthTable::Files, 6, "Downloads", 10, false,
     false},
    {"download_kb", day_fields::As32<DownloadKBytes>, day_fields::DownloadedKBytes, MonthTable::Files, 7, "DL kB", 10,
     false, false},
});
inline constexpr std::size_t DayFieldCount = DayFields.size();

// The field's index in DayFields, or -1 when no field has that exact name.
int FindDayField(const char* name);

// The same, for a name the program itself refers to: a name not in the table does not
// compile.
consteval int DayFieldIndex(std::string_view name) {
    for (std::size_t i = 0; i < DayFieldCount; ++i)
        if (name == DayFields[i].Name) return static_cast<int>(i);
    throw "no day field of that name";
}
