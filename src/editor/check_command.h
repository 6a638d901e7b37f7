// dediziru check: the check's findings, one line each on standard output.
#pragma once

#include <cstdio>

#include "data/check.h"

// Status 0 when nothing was found, and then nothing is written, so cron mails only
// news; 1 when something was found; 5 when a file could not be opened or read. Each
// line ends with what to do and the finding's kind in brackets; kinds in `ignored` are
// left out.
int RunCheck(FILE* out, FindingKindSet ignored = 0);
