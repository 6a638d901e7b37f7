// What the operator's environment asks of terminal output, as curses programs read it:
// ESCDELAY (how long an Esc waits for the key it modifies), NO_COLOR, and COLUMNS. The
// parsers take the variable's text, so tests need no environment; every getenv of them
// is here.
#pragma once

// The Esc wait when ESCDELAY is unset or unusable: long, since a lone Esc does nothing
// in the editor and a hand needs time for the key after it.
inline constexpr int DefaultEscapeDelayMs = 1000;
// Never shorter than the wait for the rest of a sequence the terminal sends, so a short
// setting can't break the keys; never so long that a stray Esc holds the next key.
inline constexpr int MinEscapeDelayMs = 60;
inline constexpr int MaxEscapeDelayMs = 10000;

// Milliseconds from ESCDELAY's text: a whole decimal number, clamped to the bounds
// above; unset, empty, negative or anything else gives the default.
int EscapeDelayFrom(const char* value);
int EscapeDelayMs();

// NO_COLOR set and not empty: draw as on a terminal without colours.
bool NoColourFrom(const char* value);
bool NoColourWanted();

// COLUMNS as a width: a whole decimal number from 1 to 4096, else 0 (none).
int ColumnsFrom(const char* value);
int ColumnsSetting();
