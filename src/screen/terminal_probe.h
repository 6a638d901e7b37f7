// What the terminal is asked at start to show that it carries out what its description
// claims: a repeat, and where the cursor stands after it. Terminals and multiplexers
// claim entries whose every capability they don't carry out, and a repeat not carried
// out leaves the cells it stood for as they were.
#pragma once

#include "screen/terminal_caps.h"

// The probe's blanks go on this row, which the first frame then clears; on the first
// row a cursor position answer would read as a modified F3.
inline constexpr int RepeatProbeRow = 2;
inline constexpr int RepeatProbeCount = 4;  // one blank, repeated to this many

// The bytes that ask: the cursor to the probe's row, a blank and its repeat, a cursor
// position request. Null where the terminal can't be asked (no ECMA-48 position
// request) or its description has no repeat the renderer would use.
const char* RepeatProbe(const TerminalCaps& caps);

// Whether the column the cursor was answered at shows the repeat carried out.
inline bool RepeatProbeShowsRepeat(int column) { return column == 1 + RepeatProbeCount; }
