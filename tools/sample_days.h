// Made-up day records for the demo BBS, the benchmark and the tests: one encoder of the
// record's little-endian fields and one small deterministic generator, so the same seed
// always gives the same days.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/day_record.h"

void PutField16(DayRecord& record, std::size_t offset, int32_t value);
void PutField32(DayRecord& record, std::size_t offset, uint32_t value);
// The length byte and up to 8 characters.
void PutDate(DayRecord& record, std::string_view date);

// The next number of a linear congruential sequence, 24 bits.
uint32_t NextSample(uint32_t& state);

// A day as a BBS logs it: minutes and calls over the whole range, sometimes negative
// counts, kilobytes that show only with their counts, and bytes 9 to 18 of the BBS's own.
DayRecord MakeSampleDay(std::string_view date, uint32_t& seed);
