// Date reading and day arithmetic for the report. The civil-calendar conversions are the
// usual era-based ones (400-year cycles of 146097 days), exact for every year here.
#include "editor/report_date.h"

#include <cstdio>

// Reads a date from record text, checks it, converts it to and from a serial day number, and
// prints it. ReadDayDate moves one cursor over blanks, month, separator, day, separator, year and
// blanks; any mismatch returns a default DayDate, whose Year 0 means undated. Callers test IsDated
// before using DayNumber, which makes stepping over month and year ends plain integer arithmetic.
// The text below repeats PivotYear in words, so the two must change together.
const char TwoDigitYearRule[] = "Two-digit years: 80-99 are 1980-1999, 00-79 are 2000-2079.";

namespace {

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The index needs a month from 1 to 12; ReadDayDate checks the month before it calls this.
    return month == 2 && LeapYear(year) ? 29 : Days[month - 1];
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsSeparator(uint8_t c) { return c == '/' || c == '-' || c == '.'; }

// A run of digits from at: its value and how many there were (at most 5 are read).
struct Number {
    int Value = 0;
    int Digits = 0;
};

Number ReadNumber(const uint8_t* chars, std::size_t length, std::size_t& at) {
    Number number;
    // Stopping at five digits keeps Value far from overflow, yet still shows an overlong run:
    // "12345" gives Digits 5, which no caller accepts.
    while (at < length && IsDigit(chars[at]) && number.Digits < 5) {
        number.Value = number.Value * 10 + (chars[at] - '0');
        ++number.Digits;
        ++at;
    }
    return number;
}

}  // namespace

DayDate ReadDayDate(const uint8_t* chars, std::size_t length) {
    std::size_t at = 0;
    while (at < length && chars[at] == ' ') ++at;
    const Number month = ReadNumber(chars, length, at);
    if (month.Digits < 1 || month.Digits > 2 || at >= length || !IsSeparator(chars[at])) return {};
    // Kept so that the second separator must match: "1/7-26" stays undated.
    const uint8_t separator = chars[at++];
    const Number day = ReadNumber(chars, length, at);
    if (day.Digits < 1 || day.Digits > 2 || at >= length || chars[at] != separator) return {};
    ++at;
    const Number year = ReadNumber(chars, length, at);
    if (year.Digits != 2 && year.Digits != 4) return {};
    while (at < length && chars[at] == ' ') ++at;
    if (at != length) return {};

    int fullYear = year.Value;
    // With PivotYear 80, "85" becomes 1985 and "26" becomes 2026.
    if (year.Digits == 2) fullYear += year.Value >= PivotYear ? 1900 : 2000;
    if (fullYear < 1000) return {};  // "0026" may mean 2026 or the year 26
    if (month.Value < 1 || month.Value > 12) return {};
    if (day.Value < 1 || day.Value > DaysInMonth(fullYear, month.Value)) return {};
    return {static_cast<int16_t>(fullYear), static_cast<int8_t>(month.Value),
            static_cast<int8_t>(day.Value)};
}

DayDate ReadDayDate(const DayRecord& record) {
    return ReadDayDate(DateChars(record), DateShownLength(record));
}

int32_t DayNumber(const DayDate& date) {
    // Years are counted from March, so a leap day comes last and shifts no later month; January
    // and February belong to the year before.
    const int year = date.Year - (date.Month <= 2 ? 1 : 0);
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int monthFromMarch = (date.Month + 9) % 12;
    // Days before the month, counted from March: April (1) gives 155 / 5 = 31, May (2) gives 308 /
    // 5 = 61.
    const int dayOfYear = (153 * monthFromMarch + 2) / 5 + date.Day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 1 January 1970 comes to 4 * 146097 + 135080 = 719468, and so to day 0.
    return era * 146097 + dayOfEra - 719468;
}

DayDate DateOfDayNumber(int32_t day) {
    const int32_t z = day + 719468;
    const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int32_t dayOfEra = z - era * 146097;
    // Leap days are taken out before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399, not a 400th year.
    const int32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int32_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int32_t dayOfMonth = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int32_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const int32_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int16_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(dayOfMonth)};
}

DateText FormatDate(const DayDate& date) {
    DateText text{};
    std::snprintf(text.Chars, sizeof text.Chars, "%02d/%02d/%04d", date.Month, date.Day,
                  date.Year);
    return text;
}
