// Saving: the day log on disk is copied to HISTREC.BAK, then the day log is replaced by
// the table. What happened is returned; the command loop shows it.
#pragma once

#include "data/file_calls.h"

// New files are written beside the file they replace, so the rename stays within one
// directory; under a fixed name, so one left by a crash is found and removed next time.
inline constexpr char NewFileSuffix[] = ".new";

enum class SaveOutcome {
    Saved,
    // Another program changed the day log since it was loaded (its identity, its size,
    // its time or any byte of it): nothing was written, and the table stays edited.
    Changed,
    // The new table is in place under the day log's name, but the directory's flush
    // after the rename failed: a power cut could still bring back the old one.
    SavedNotFlushed,
};
struct SaveResult {
    SaveOutcome Outcome = SaveOutcome::Saved;
    IoStatus Flush;  // for SavedNotFlushed, the flush's failure
};

// The editor's exit status when its last save put the table in place but the flush of
// the directory failed, so scripts can tell it from a clean quit and from a failure.
inline constexpr int SavedNotFlushedStatus = 7;

// Called once the backup is complete, just before the day log is rewritten.
using SaveProgress = void (*)();

// Any other failed operation ends the program at once with the run-time error report,
// leaving the day log old or new. Called with the breaks held.
SaveResult SaveDayLog(SaveProgress beforeRewrite = nullptr);
