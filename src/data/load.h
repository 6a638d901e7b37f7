// Start-up loading: STATUS.DAT into the status record, today's figures into slot 0,
// and the whole day log into the day table. Ends the program on any failure.
#pragma once

#include "data/record_file.h"

// The day log, bound at start-up to DataPath followed by "Hist.dat"; the save reopens it.
extern RecordFile DayLogFile;
// The day log as it was when the table was read from it (or last written by a save): a
// save writes only over this very file, unchanged.
extern FileIdentity LoadedDayLog;

// What the day log is loaded for. Edit: both files opened for reading and writing, and
// the session's lock on the day log's directory taken, so one editor at a time works on
// a day log (a second is refused with a message pair and status 5). View: the editor
// that only looks, and Report: a report on standard output, with no terminal; both open
// the files read-only and take no lock. A refused Report start says so in one line on
// standard error instead of the message pair.
enum class LoadPurpose { Edit, View, Report };
void LoadDayLog(LoadPurpose purpose = LoadPurpose::Edit);

// Gives up the session's hold on the day log's directory; the exit path does it by
// ending the process. For programs that load more than once, such as a fuzz target.
void UnlockDayLog();
