// Decoding of the day and status records: each field from its own bytes, little-endian,
// signed or unsigned as stored, and nothing read from the bytes the program leaves alone.
#include <gtest/gtest.h>

#include <string>

#include "data/day_record.h"
#include "data_fixture.h"

namespace {

// A record whose every byte is 0xAA, with two bytes set at offset: a field that reads
// the wrong bytes, or the wrong byte order, gives a value other than the expected one.
DayRecord WithTwoBytes(std::size_t offset, uint8_t low, uint8_t high) {
    DayRecord record;
    record.Bytes.fill(0xAA);
    record.Bytes[offset] = low;
    record.Bytes[offset + 1] = high;
    return record;
}

TEST(DayRecordFields, DecodeFromTheirOwnOffsets) {
    struct Case {
        const char* Field;
        std::size_t Offset;
        uint8_t Low, High;
        int (*Read)(const DayRecord&);
        int Expected;
    };
    const Case cases[] = {
        {"ActiveMinutes", 19, 0x9F, 0x05, [](const DayRecord& r) -> int { return ActiveMinutes(r); }, 1439},
        {"ActiveMinutes negative", 19, 0xFF, 0xFF, [](const DayRecord& r) -> int { return ActiveMinutes(r); }, -1},
        {"Calls", 21, 0x34, 0x12, [](const DayRecord& r) -> int { return Calls(r); }, 0x1234},
        {"Calls lowest", 21, 0x00, 0x80, [](const DayRecord& r) -> int { return Calls(r); }, -32768},
        {"NewUsers", 23, 0xFE, 0xFF, [](const DayRecord& r) -> int { return NewUsers(r); }, -2},
        {"PublicPosts", 25, 0x07, 0x00, [](const DayRecord& r) -> int { return PublicPosts(r); }, 7},
        {"PrivatePosts", 27, 0x9C, 0xFF, [](const DayRecord& r) -> int { return PrivatePosts(r); }, -100},
        {"NetPosts", 29, 0xFF, 0x7F, [](const DayRecord& r) -> int { return NetPosts(r); }, 32767},
        {"CriticalErrors", 31, 0x03, 0x00, [](const DayRecord& r) -> int { return CriticalErrors(r); }, 3},
        {"Uploads", 33, 0x0C, 0x00, [](const DayRecord& r) -> int { return Uploads(r); }, 12},
        {"Downloads", 35, 0x00, 0x01, [](const DayRecord& r) -> int { return Downloads(r); }, 256},
        {"UploadKBytes unsigned", 37, 0xFF, 0xFF, [](const DayRecord& r) -> int { return UploadKBytes(r); }, 65535},
        {"DownloadKBytes", 41, 0x10, 0x27, [](const DayRecord& r) -> int { return DownloadKBytes(r); }, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Field);
        EXPECT_EQ(c.Read(WithTwoBytes(c.Offset, c.Low, c.High)), c.Expected);
    }
}

// Only the low 16 bits of the kilobyte fields are read: 70000 is 0x00011170.
TEST(DayRecordFields, KilobyteFieldsReadOnlyTheirLowHalf) {
    DayRecord record;
    record.Bytes[37] = 0x70;
    record.Bytes[38] = 0x11;
    record.Bytes[39] = 0x01;
    record.Bytes[40] = 0x00;
    record.Bytes[41] = 0xE8;
    record.Bytes[42] = 0x03;
    record.Bytes[43] = 0xFF;
    record.Bytes[44] = 0xFF;
    EXPECT_EQ(UploadKBytes(record), 4464);
    EXPECT_EQ(DownloadKBytes(record), 1000);
}

TEST(DayRecordFields, DateShowsAtMostTheEightStoredCharacters) {
    struct Case {
        uint8_t LengthByte;
        std::string Shown;
    };
    const Case cases[] = {
        {0, ""},
        {5, "12/31"},
        {8, "12/31/99"},
        {9, "12/31/99"},  // damaged: the record holds no ninth character
        {255, "12/31/99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.LengthByte));
        DayRecord record = DayRecordOf({.Date = "12/31/99", .DateLength = c.LengthByte, .Opaque = 0x40});
        EXPECT_EQ(DateLength(record), c.LengthByte);
        std::string shown(reinterpret_cast<const char*>(DateChars(record)), DateShownLength(record));
        EXPECT_EQ(shown, c.Shown);
    }
}

TEST(StatusRecordFields, DataPathAndTodayRecord) {
    DayRecord today = DayRecordOf({.Date = "today", .ActiveMinutes = 61, .Calls = -3, .Opaque = 0x20});
    std::string image = StatusImage("C:\\BBS\\GFILES\\", today);
    StatusRecord status;
    std::copy(image.begin(), image.end(), status.Bytes.begin());

    EXPECT_EQ(DataPathLength(status), 14);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(DataPathChars(status)), 14), "C:\\BBS\\GFILES\\");
    EXPECT_EQ(BytesOf(TodayRecord(status)), BytesOf(today));
    EXPECT_EQ(ActiveMinutes(TodayRecord(status)), 61);
    EXPECT_EQ(Calls(TodayRecord(status)), -3);
}

// The longest DataPath fills the length byte; its characters run up to offset 255.
TEST(StatusRecordFields, DataPathOfTwoHundredFiftyFiveCharacters) {
    std::string path(254, 'd');
    path += '/';
    StatusRecord status;
    std::string image = StatusImage(path, DayRecord{});
    std::copy(image.begin(), image.end(), status.Bytes.begin());
    EXPECT_EQ(DataPathLength(status), 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(DataPathChars(status)), 255), path);
}

}  // namespace
