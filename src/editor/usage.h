// What --help and --version print.
#pragma once

// The --help text: UsageText, the day fields' names from their table, UsageTail.
extern const char UsageText[];
extern const char UsageTail[];

// Each prints its text on standard output; status 0, or 1 with a line on standard error
// when standard output fails.
int PrintUsage();
int PrintVersion();
