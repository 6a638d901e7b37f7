// Made-up day records: the field encoder and the generator behind the demo BBS and the
// benchmark.
#include "sample_days.h"

#include <algorithm>

void PutField16(DayRecord& record, std::size_t offset, int32_t value) {
    record.Bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    record.Bytes[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void PutField32(DayRecord& record, std::size_t offset, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        record.Bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutDate(DayRecord& record, std::string_view date) {
    record.Bytes[0] = static_cast<uint8_t>(date.size());
    std::copy_n(date.begin(), std::min<std::size_t>(date.size(), 8), record.Bytes.begin() + 1);
}

uint32_t NextSample(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

DayRecord MakeSampleDay(std::string_view date, uint32_t& seed) {
    DayRecord r;
    PutDate(r, date);
    // Bytes 9 to 18 and the high halves of the kilobyte fields are the BBS's own.
    for (std::size_t i = 9; i <= 18; ++i) r.Bytes[i] = static_cast<uint8_t>(NextSample(seed));
    const auto next = [&](uint32_t range) { return static_cast<int32_t>(NextSample(seed) % range); };
    PutField16(r, 19, next(1441));     // minutes
    PutField16(r, 21, next(120));      // calls
    PutField16(r, 23, next(6) - 1);    // new users, sometimes -1
    PutField16(r, 25, next(90));       // public posts
    PutField16(r, 27, next(30));       // private posts
    PutField16(r, 29, next(400));      // net posts
    PutField16(r, 31, NextSample(seed) % 9 == 0 ? 1 + next(3) : 0);
    const int32_t uploads = next(25) - 3;
    const int32_t downloads = next(80) - 3;
    PutField16(r, 33, uploads);
    PutField16(r, 35, downloads);
    PutField32(r, 37, uploads > 0 ? NextSample(seed) % 40000 : NextSample(seed) % 500);
    PutField32(r, 41, downloads > 0 ? NextSample(seed) % 90000 : 0);
    return r;
}
