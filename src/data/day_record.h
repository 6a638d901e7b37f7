// The two record images the program reads from disk and the in-memory day table.
// Records are kept as raw 45-byte images and copied whole, so bytes the program never
// interprets reach the rewritten day log unchanged; fields are decoded explicitly,
// little-endian, by the accessors below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t DayRecordSize = 45;
inline constexpr std::size_t StatusRecordSize = 5666;
inline constexpr std::size_t TodayRecordOffset = 5417;
inline constexpr std::size_t DateMaxLength = 8;
inline constexpr int16_t DayTableCapacity = 1095;  // day log entries beside today's record

struct DayRecord {
    std::array<uint8_t, DayRecordSize> Bytes{};
};

struct StatusRecord {
    std::array<uint8_t, StatusRecordSize> Bytes{};
};

// Date: the stored length byte (0 to 255; above 8 means a damaged record) and the
// characters to show, never more than the 8 the record holds.
uint8_t DateLength(const DayRecord& record);
std::size_t DateShownLength(const DayRecord& record);
const uint8_t* DateChars(const DayRecord& record);
void SetDateLength(DayRecord& record, uint8_t length);

int16_t ActiveMinutes(const DayRecord& record);
int16_t Calls(const DayRecord& record);
int16_t NewUsers(const DayRecord& record);
int16_t PublicPosts(const DayRecord& record);
int16_t PrivatePosts(const DayRecord& record);
int16_t NetPosts(const DayRecord& record);
int16_t CriticalErrors(const DayRecord& record);
int16_t Uploads(const DayRecord& record);
int16_t Downloads(const DayRecord& record);
uint16_t UploadKBytes(const DayRecord& record);    // low 16 bits only
uint16_t DownloadKBytes(const DayRecord& record);  // low 16 bits only

// DataPath: a length byte and up to 255 characters, used verbatim as a name prefix.
uint8_t DataPathLength(const StatusRecord& record);
const uint8_t* DataPathChars(const StatusRecord& record);
DayRecord TodayRecord(const StatusRecord& record);

using DayTableArray = std::array<DayRecord, DayTableCapacity + 1>;

extern StatusRecord Status;
extern DayTableArray DayTable;
extern int16_t DayCount;

// Minutes as a share of the day's 1440, in per cent, each step rounded to 40
// significant bits and the result rounded half away from zero: the per-cent column of
// the screen, the export and the chart.
int32_t PercentOfDay(int16_t minutes);
