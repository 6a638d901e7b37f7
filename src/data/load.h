// Start-up loading: STATUS.DAT into the status record, today's figures into slot 0,
// and the whole day log into the day table. Ends the program on any failure.
#pragma once

#include "data/record_file.h"

// The day log, bound at start-up to DataPath followed by "Hist.dat"; the save reopens it.
extern RecordFile DayLogFile;

void LoadDayLog();

// Gives up the session's hold on the day log's directory; the exit path does it by
// ending the process. For programs that load more than once, such as a fuzz target.
void UnlockDayLog();
