// Reading a day's date for the report: the record keeps it as text, MM/DD/YY as the BBS
// writes it, sometimes shorter ("1/7/26"); only a text that names a month, a day and a
// year without doubt is read, anything else leaves the day undated.
#pragma once

#include <cstdint>

#include "data/day_record.h"

struct DayDate {
    int16_t Year = 0;  // 0: undated
    int8_t Month = 0;  // 1 to 12
    int8_t Day = 0;    // 1 to the month's length
};

inline bool IsDated(const DayDate& date) { return date.Year != 0; }

// A two-digit year YY is 19YY from PivotYear on, else 20YY.
inline constexpr int PivotYear = 80;
// The rule above, as the report's footer states it.
extern const char TwoDigitYearRule[];

// Month, day and year, in that order, each separated by one '/', '-' or '.' (the same
// both times): month and day of one or two digits, the year of two or four (from 1000
// on); blanks may
// stand before and after. The month and day must exist in that year.
DayDate ReadDayDate(const uint8_t* chars, std::size_t length);
DayDate ReadDayDate(const DayRecord& record);

// Days since 1 January 1970 (negative before), and back, for dated days only.
int32_t DayNumber(const DayDate& date);
DayDate DateOfDayNumber(int32_t day);

// "12/03/2026": ten characters for every year from 1000 on, zero-terminated.
struct DateText {
    char Chars[20];
};
DateText FormatDate(const DayDate& date);
