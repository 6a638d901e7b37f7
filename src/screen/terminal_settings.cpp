// The environment variables that shape terminal output, read and checked in one place:
// each value is outside input, so anything but a plain number in range falls back.
#include "screen/terminal_settings.h"

#include <cstdlib>

namespace {

// A whole decimal number of at most nine digits, no sign, no spaces; -1 for anything
// else. Longer numbers count as "huge" (1000000000), so they clamp instead of failing.
long WholeNumber(const char* value) {
    if (value == nullptr || *value == '\0') return -1;
    long number = 0;
    int digits = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return -1;
        if (digits == 0 && number == 0 && *c == '0') continue;  // leading zeros
        if (++digits > 9) number = 1000000000;
        else number = number * 10 + (*c - '0');
    }
    return number;
}

}  // namespace

int EscapeDelayFrom(const char* value) {
    const long number = WholeNumber(value);
    if (number < 0) return DefaultEscapeDelayMs;
    if (number < MinEscapeDelayMs) return MinEscapeDelayMs;
    if (number > MaxEscapeDelayMs) return MaxEscapeDelayMs;
    return static_cast<int>(number);
}

int EscapeDelayMs() { return EscapeDelayFrom(std::getenv("ESCDELAY")); }

bool NoColourFrom(const char* value) { return value != nullptr && *value != '\0'; }

bool NoColourWanted() { return NoColourFrom(std::getenv("NO_COLOR")); }

int ColumnsFrom(const char* value) {
    const long number = WholeNumber(value);
    return number >= 1 && number <= 4096 ? static_cast<int>(number) : 0;
}

int ColumnsSetting() { return ColumnsFrom(std::getenv("COLUMNS")); }
