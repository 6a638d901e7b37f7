// Day records and STATUS.DAT images built from named values, shared by every test
// that needs records on disk or in the table, and a console that shows nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/day_record.h"

// Field values of one day record; unnamed fields are 0 or empty.
struct DayValues {
    std::string Date = "";  // stored characters; only the first 8 fit the record
    int DateLength = -1;    // stored length byte; -1 means the length of Date
    int16_t ActiveMinutes = 0;
    int16_t Calls = 0;
    int16_t NewUsers = 0;
    int16_t PublicPosts = 0;
    int16_t PrivatePosts = 0;
    int16_t NetPosts = 0;
    int16_t CriticalErrors = 0;
    int16_t Uploads = 0;
    int16_t Downloads = 0;
    uint32_t UploadKBytes = 0;    // all four stored bytes
    uint32_t DownloadKBytes = 0;  // all four stored bytes
    // When non-zero, every byte the program never reads (9 to 18, 39, 40, 43, 44 and
    // the date bytes past its length) is set to Opaque + its offset, so a byte that
    // moves or changes shows.
    uint8_t Opaque = 0;
};

// The 45-byte image with those values, little-endian; written out here from the
// record's layout, not with the program's own decoders.
DayRecord DayRecordOf(const DayValues& values);

// Byte images: one record, several records back to back.
std::string BytesOf(const DayRecord& record);
std::string BytesOf(const std::vector<DayRecord>& records);

// A STATUS.DAT image: DataPath as length byte and characters, today's record at 5417,
// every other byte 0, padded or cut to size bytes.
std::string StatusImage(const std::string& dataPath, const DayRecord& today,
                        std::size_t size = 5666);

// A fresh console on a backend that shows nothing, has no keys and never breaks,
// already in full screen: every cell a blank in the start-up attribute, cursor at
// (1,1), the whole screen as window. Console writes then go to the grid only.
// The console's break and no-terminal ends go through the exit path, which closes the
// console first, as the program's entry sets them up.
void ConnectConsoleToExitPath();

void StartHeadlessConsole();
