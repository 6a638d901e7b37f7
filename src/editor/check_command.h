// The check: STATUS.DAT and the day log in the current directory read as the editor
// reads them, and one line on `out` for each thing the editor would refuse or that
// looks wrong. It never writes a file and never takes a lock.
#pragma once

#include <cstdio>

// Status 0 when nothing was found, and then nothing is written, so cron mails only
// news; 1 when something was found; 5 when a file could not be opened or read.
int RunCheck(FILE* out);
