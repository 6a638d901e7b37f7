// Start-up loading: STATUS.DAT into the status record, today's figures into slot 0,
// and the whole day log into the day table. Ends the program on any failure.
#pragma once

#include "data/record_file.h"

// The day log, bound at start-up to DataPath followed by "Hist.dat"; the save reopens it.
extern RecordFile DayLogFile;
// The day log as it was when the table was read from it (or last written by a save): a
// save writes only over this very file, unchanged.
extern FileIdentity LoadedDayLog;

// Also takes the session's lock on the day log's directory, so one editor at a time
// works on a day log; a second is refused with a message pair and status 5.
void LoadDayLog();

// Gives up the session's hold on the day log's directory; the exit path does it by
// ending the process. For programs that load more than once, such as a fuzz target.
void UnlockDayLog();
