// Records whose figures can't be believed: a count below zero, more active minutes
// than a day has, or a count far outside the log's own spread. One reader for the
// report, which keeps such records out of its months, busiest days and chart scales,
// and for the check, which names them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "data/day_record.h"

// The counts judged, in the editor's column order. Kilobytes are not: they are
// unsigned, and count only where their count is above zero.
inline constexpr std::size_t SuspectFieldCount = 9;

struct SuspectField {
    const char* Name;  // "calls", "active minutes", ...
    int16_t (*Value)(const DayRecord& record);
};
extern const std::array<SuspectField, SuspectFieldCount> SuspectFields;

// A count is far outside the spread above Median + FarFactor * max(Deviation, 1), the
// deviation being the median of the distances from the median. The floor of 1 keeps
// a count that is nearly always 0 (critical errors) from making every other value
// suspect: there, only a day above 10 is. A log of fewer than SpreadFrom records has
// no usual to stand out from, and is judged by the first two rules only.
inline constexpr int32_t FarFactor = 10;
inline constexpr int16_t SpreadFrom = 20;
inline constexpr int16_t MostActiveMinutes = 1440;

struct FieldSpread {
    int32_t Median = 0;
    int32_t Deviation = 0;
    int32_t Limit = std::numeric_limits<int32_t>::max();  // the highest value still believed
};

enum SuspectWhy : uint8_t { NotSuspect = 0, BelowZero = 1, MoreThanADay = 2, FarAbove = 4 };

struct SuspectRecords {
    std::array<FieldSpread, SuspectFieldCount> Spread;
    // Per table slot, per field: a SuspectWhy mask; a record is suspect when any is set.
    std::array<std::array<uint8_t, SuspectFieldCount>, DayTableCapacity + 1> Why;
    std::array<bool, DayTableCapacity + 1> Suspect;
    std::array<int16_t, DayTableCapacity + 1> Slots;  // the suspect slots, in table order
    int16_t Count = 0;
};

// Judges table[0..last] against their own spread.
void FindSuspectRecords(const DayTableArray& table, int16_t last, SuspectRecords& found);

// "calls 12345 (over the usual 358)", "active minutes 1500 (over 1440)", "new users -1
// (below 0)": each reason of the slot, joined by ", ".
struct SuspectText {
    char Chars[400];
};
SuspectText DescribeSuspect(const SuspectRecords& found, const DayRecord& record, int16_t slot);
