// The editor's lock: an advisory flock on the directory that holds the day log, taken
// through the directory's anchor, so only one editor or restore works on a day log.
#pragma once

#include "data/file_calls.h"
#include "data/file_names.h"

// An advisory lock on the directory that holds the file, held until UnlockDirectory or
// the end of the process. `busy`: another process holds it; nothing is then held. Where
// the directory can't be opened or locked (one the user may only search, a file system
// without such locks) nothing is held: the file itself is never locked, as its owner
// may lock it.
IoStatus LockDirectory(const RecordFile& file, int& lockFd, bool& busy);
void UnlockDirectory(int& lockFd);
// Whether some process holds a lock on the directory that holds the file, found without
// disturbing it (see the source for how).
// holder: the process holding it as the kernel's lock table shows it, else 0.
IoStatus TestDirectoryLock(const RecordFile& file, bool& held, long* holder = nullptr);
