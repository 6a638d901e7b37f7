// Undoing the last save: the day log and HISTREC.BAK exchange places, so the backup
// becomes the day log and the day log the backup; a second restore undoes the first.
// The file work: the two files opened, looked at and exchanged under the editor's lock.
#pragma once

#include <cstdint>

#include "data/day_record.h"
#include "data/record_file.h"

// Where names can't be swapped, what the backup held is copied to the day log's name
// plus this before it is renamed over the day log. Until then it may be the only copy,
// so the name is one a save never removes.
inline constexpr char RestoreFileSuffix[] = ".restore";

// One of the two files, as it was when it was shown.
struct RestoreSide {
    RecordFile File;
    const char* Role = "";  // "day log" or "backup"
    FileIdentity Shown;
    long long Days = 0;     // whole records
    long long Part = 0;     // bytes after the last whole record
    DayRecord First, Last;  // read only when Days > 0
};

struct RestorePair {
    RestoreSide DayLog;
    RestoreSide Backup;
    int LockFd = -1;
};

// The line that says what became of the files when a step stops, or when the files
// were exchanged but not safely: "Not restored: ..." means nothing was changed.
struct RestoreReport {
    char Line[MaxFileName * 8 + 512] = "";  // room for two names, every byte escaped
    bool LinkRefused = false;  // a name was a link not followed: LinkRefusalReason says why
};

// Opens STATUS.DAT, then the day log, locks its directory and opens the backup, each
// only as a regular file that has no other name; either may end inside a record (one
// cut short, or the damaged log a repair kept as the backup), which is exchanged whole. 0 when both are open and
// looked at; otherwise 5, with nothing left open and the report's line saying why.
int OpenRestorePair(RestorePair& pair, RestoreReport& report);

// Exchanges the two files, unless either changed since it was opened. 0 when restored;
// 7 when restored but the directory's flush after it failed; 5 when refused or when a
// file operation failed; the report's line then says what became of the files. Call
// with the breaks held.
int ExchangeRestorePair(RestorePair& pair, RestoreReport& report);

// Whether the two files hold the same bytes, so an exchange would undo nothing. 0 when
// both were read; otherwise 5, with the report's line saying why.
int CompareRestorePair(RestorePair& pair, bool& same, RestoreReport& report);

void CloseRestorePair(RestorePair& pair);
