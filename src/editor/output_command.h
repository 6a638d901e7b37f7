// The one way the commands that write the day log's figures to standard output (export,
// chart, report) start and end: the files loaded as for a report, with any refusal on
// standard error; the output in a buffer of the program's own, on standard output or in
// the file --output names; written, flushed, and a failed write told on standard error.
#pragma once

#include <cstdio>

// Writes what the command makes of the loaded table to out, from the command's own
// arguments; false when the stream reports a write error.
using OutputWriter = bool (*)(std::FILE* out, const void* arguments);

// Where the output goes instead of standard output (--output FILE); nullptr: standard
// output itself.
void SetOutputName(const char* name);

// Status 0 when everything reached out, else 1 with "dediziru: the <what> could not be
// written: ..." on standard error. A refused or failed load ends the program.
int RunOutputCommand(const char* what, OutputWriter write, const void* arguments, std::FILE* out);

// For a day log loaded with a part of a record at its end: the line that says what was
// left out and what to do (no line end); nullptr when it ended with a whole record.
const char* PartialRecordNote();
