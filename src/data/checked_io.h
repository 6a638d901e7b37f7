// Checked file operations: a non-zero I/O error number right after the operation ends
// the program with the run-time error report. Each operation has its own location
// value, so the report line tells which one failed; they are all listed here.
#pragma once

#include <cstdint>

#include "data/exit_path.h"
#include "data/file_calls.h"
#include "data/file_names.h"

enum class IoLocation : uint32_t {
    LoadReadStatus = 0x0001'0010,
    LoadCloseStatus = 0x0001'0020,
    LoadSeekDayLog = 0x0001'0030,
    LoadEndOfDayLog = 0x0001'0040,
    LoadReadDayLog = 0x0001'0050,
    LoadCloseDayLog = 0x0001'0060,
    LoadLockDayLog = 0x0001'0070,      // the day log's directory opened and locked
    SaveCreateBackup = 0x0002'0010,
    SaveOpenDayLog = 0x0002'0020,
    SaveEndOfDayLog = 0x0002'0030,
    SaveReadDayLog = 0x0002'0040,
    SaveWriteBackup = 0x0002'0050,
    SaveFlushBackup = 0x0002'0060,
    SaveFlushBackupDirectory = 0x0002'0070,
    SaveCloseBackup = 0x0002'0080,
    SaveCloseDayLog = 0x0002'0090,
    SaveCreateDayLog = 0x0002'00A0,
    SaveWriteDayLog = 0x0002'00B0,
    SaveFlushDayLog = 0x0002'00C0,
    SaveCloseNewDayLog = 0x0002'00D0,
    SaveKeepDayLogOwner = 0x0002'00E0,   // owner and group given to the new day log
    SaveCheckDayLog = 0x0002'00F0,       // the day log looked at again just before replacing it
    SaveReplaceDayLog = 0x0002'0100,     // the rename over the day log
    SaveCheckNewDayLog = 0x0002'0120,    // the new day log's identity, kept for the next save
    SaveKeepDayLogMode = 0x0002'0130,
    SaveRemoveStaleDayLog = 0x0002'0140, // a new day log left by an earlier save, removed
    SaveTestDayLogLink = 0x0002'0150,    // whether the day log is a link or has attributes
    SaveDiscardNewDayLog = 0x0002'0160,  // a new day log given up for the in-place rewrite
    SaveReopenDayLog = 0x0002'0170,      // the day log opened again to rewrite it in place
    SaveTruncateDayLog = 0x0002'0180,
    SaveCloseChangedDayLog = 0x0002'0190,
    SaveRemoveStaleBackup = 0x0002'01A0, // a new backup left by an earlier save, removed
    SaveKeepBackupOwner = 0x0002'01B0,   // owner, group and mode given to the new backup
    SaveReplaceBackup = 0x0002'01C0,     // the rename over HISTREC.BAK
    SaveTestDayLogAttributes = 0x0002'01D0,
    SaveRemoveUnusedDayLog = 0x0002'01E0, // the new day log dropped, the old one having changed
};

// A failed checked operation as this floor reports it: the I/O error number, the
// operation's location, and the line that names the file, the operation, the system's
// reason and what the files are now.
struct FailedCheck {
    uint8_t Error;
    IoLocation Location;
    const char* Detail;
};
// What a failed checked operation leads to is the caller's floor's to decide: the entry
// gives the handler, which ends the program with the run-time error report. The
// operations after a check rely on it, so a handler that returns, or none given (a test
// that links this floor alone), still ends with that report.
using IoFailureHandler = void (*)(const FailedCheck& failure);
void SetIoFailureHandler(IoFailureHandler handler);

// The report line carries only the number; a second line, on standard error once the
// terminal is given back, names the file, the operation and the system's reason.
void CheckIo(const IoStatus& status, IoLocation location, const RecordFile& file);

// What the day log and the backup are now, as the step under way knows it: a failed
// checked operation's line ends with it, so the operator knows what is on disk without
// guessing. nullptr: nothing is said.
inline constexpr char FilesAsTheyWere[] = "the day log and HISTREC.BAK are as they were";
inline constexpr char BackupReplaced[] = "HISTREC.BAK was replaced; the day log is as it was";
void SetFilesNow(const char* text);

// That second line for a failed operation on file (no line end); exposed for tests.
struct FailureLine {
    char Chars[sizeof(RecordFile::Name) * 4 + 256];
};
FailureLine FormatFailureLine(const IoStatus& status, const RecordFile& file);
