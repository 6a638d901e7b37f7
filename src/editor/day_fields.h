// The day record's figures by the names export writes and chart takes: one table, so
// the two commands and the command line agree on every name.
#pragma once

#include <array>
#include <cstdint>

#include "data/day_record.h"

struct DayField {
    const char* Name;  // stable, lower-case: scripts and spreadsheets rely on these
    int32_t (*Value)(const DayRecord& record);
};

inline constexpr std::size_t DayFieldCount = 12;
// In the order of the editor's columns, which is export's column order after the date.
extern const std::array<DayField, DayFieldCount> DayFields;

// The field's index in DayFields, or -1 when no field has that exact name.
int FindDayField(const char* name);
