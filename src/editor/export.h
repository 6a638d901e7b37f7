// Every day of the table on an output stream, in the editor's list order (today's
// record first), as CSV or TSV with a header row, as a JSON array of objects, or as SQL
// that makes a table of them (for sqlite3). Read-only: the
// day log is loaded without a lock and nothing is written to any file.
#pragma once

#include <cstdio>

enum class ExportFormat { Csv, Tsv, Json, Sql };

// Writes DayTable[0..DayCount]; false when the stream reports a write error.
bool WriteDays(ExportFormat format, std::FILE* out);

// Loads STATUS.DAT and the day log from the current directory, read-only and without
// a lock, then writes them to out; the exit status (a refused or failed load ends the
// program).
int RunExport(ExportFormat format, std::FILE* out);
