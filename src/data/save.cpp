// The save with backup. It writes only over the day log it loaded, and only if nobody
// changed it since; the backup is never written through a link. The new table goes to
// a file beside the day log that is flushed and then renamed over it, so a crash or a
// failure at any point leaves the day log whole, old or new. Any failed operation ends
// the program at once; breaks wait until the file work is done.
#include "data/save.h"

#include <cerrno>
#include <cstring>

#include "data/checked_io.h"
#include "data/day_record.h"
#include "data/load.h"
#include "screen/console.h"

namespace {

constexpr int16_t MessageColour = 12;  // light red on black
constexpr int16_t MessageBackground = 0;
constexpr uint16_t RefusalPauseMs = 3000;

// Beside the day log, so the rename stays within one directory; a fixed name, so one
// left by a crash is found and removed by the next save.
constexpr char NewDayLogSuffix[] = ".new";

void ShowSaveMessage(const char* message) {
    WriteAt(1, 24, TextOf(message), MessageColour, MessageBackground);
    ShowConsoleNow();
}

// The file beside the day log that the new table is written to.
RecordFile NewDayLogFile() {
    std::array<char, MaxFileName> dayLog;
    ResolvedName(DayLogFile, dayLog);
    // A name cut short could be the day log's own, which the save removes first.
    if (std::strlen(dayLog.data()) + sizeof NewDayLogSuffix > MaxFileName)
        CheckIo(IoErrorFromErrno(ENAMETOOLONG), IoLocation::SaveCreateDayLog);
    RecordFile file;
    BindFileName(file, reinterpret_cast<const uint8_t*>(dayLog.data()), std::strlen(dayLog.data()),
                 NewDayLogSuffix);
    file.Exact = true;
    return file;
}

// A failure once the new file exists: it is removed, so nothing is left behind, and
// the program ends with the report line as for any failed operation.
void CheckNewFile(uint8_t errorNumber, IoLocation location, RecordFile& file) {
    if (errorNumber == 0) return;
    if (file.Fd >= 0) CloseFile(file);
    RemoveFile(file);
    RunTimeErrorReport(errorNumber, static_cast<uint32_t>(location));
}

void WriteTable(RecordFile& file) {
    for (int16_t slot = 1; slot <= DayCount; ++slot)
        CheckNewFile(WriteRecord(file, DayTable[slot].Bytes.data()), IoLocation::SaveWriteDayLog, file);
}

enum class Outcome { Saved, Changed, CannotRename };

// The day log replaced by a new file in one rename. CannotRename, with nothing left
// behind, when the new file could not be made or given the day log's owner and group.
Outcome ReplaceByRename() {
    RecordFile fresh = NewDayLogFile();
    CheckIo(RemoveFile(fresh), IoLocation::SaveCreateDayLog);
    uint8_t error = CreateNewFile(fresh, DayRecordSize);
    if (error == IoAccessDenied) return Outcome::CannotRename;
    CheckIo(error, IoLocation::SaveCreateDayLog);
    error = GiveOwner(fresh, LoadedDayLog);
    if (error == IoAccessDenied) {
        CheckNewFile(CloseFile(fresh), IoLocation::SaveKeepDayLogOwner, fresh);
        CheckIo(RemoveFile(fresh), IoLocation::SaveKeepDayLogOwner);
        return Outcome::CannotRename;
    }
    CheckNewFile(error, IoLocation::SaveKeepDayLogOwner, fresh);
    CheckNewFile(GiveMode(fresh, LoadedDayLog), IoLocation::SaveKeepDayLogOwner, fresh);
    WriteTable(fresh);
    CheckNewFile(FlushFile(fresh), IoLocation::SaveFlushDayLog, fresh);
    CheckNewFile(ReadIdentity(fresh), IoLocation::SaveCheckNewDayLog, fresh);
    FileIdentity written = fresh.Identity;
    CheckNewFile(CloseFile(fresh), IoLocation::SaveCloseNewDayLog, fresh);

    // Whatever wrote to the day log while the table was written keeps its work.
    FileIdentity now;
    CheckNewFile(StatFileName(DayLogFile, now), IoLocation::SaveCheckDayLog, fresh);
    if (!Unchanged(LoadedDayLog, now)) {
        CheckIo(RemoveFile(fresh), IoLocation::SaveCheckDayLog);
        return Outcome::Changed;
    }
    CheckNewFile(RenameFile(fresh, DayLogFile), IoLocation::SaveReplaceDayLog, fresh);
    CheckIo(FlushDirectory(DayLogFile), IoLocation::SaveFlushDayLogDirectory);
    LoadedDayLog = written;
    return Outcome::Saved;
}

// Truncates and rewrites the day log itself, through a descriptor checked to be the
// file that was loaded: for a day log that a rename would turn into another kind of
// file (a link, one with other names, one whose owner can't be kept).
Outcome RewriteInPlace() {
    CheckIo(OpenExistingFile(DayLogFile, DayRecordSize), IoLocation::SaveCreateDayLog);
    if (!Unchanged(LoadedDayLog, DayLogFile.Identity)) {
        CheckIo(CloseFile(DayLogFile), IoLocation::SaveCloseNewDayLog);
        return Outcome::Changed;
    }
    CheckIo(TruncateFile(DayLogFile), IoLocation::SaveCreateDayLog);
    for (int16_t slot = 1; slot <= DayCount; ++slot)
        CheckIo(WriteRecord(DayLogFile, DayTable[slot].Bytes.data()), IoLocation::SaveWriteDayLog);
    CheckIo(FlushFile(DayLogFile), IoLocation::SaveFlushDayLog);
    CheckIo(ReadIdentity(DayLogFile), IoLocation::SaveCheckNewDayLog);
    FileIdentity written = DayLogFile.Identity;
    CheckIo(CloseFile(DayLogFile), IoLocation::SaveCloseNewDayLog);
    LoadedDayLog = written;
    return Outcome::Saved;
}

Outcome WriteDayLogAndBackup() {
    // The day log is opened first, so one that vanished leaves the previous backup.
    CheckIo(OpenExistingFile(DayLogFile, DayRecordSize), IoLocation::SaveOpenDayLog);
    if (!Unchanged(LoadedDayLog, DayLogFile.Identity)) {
        CheckIo(CloseFile(DayLogFile), IoLocation::SaveCloseDayLog);
        return Outcome::Changed;
    }
    RecordFile backup;
    BindFileName(backup, DataPathChars(Status), DataPathLength(Status), "HISTREC.BAK");
    CheckIo(CreateFile(backup, DayRecordSize, DayLogFile.Identity), IoLocation::SaveCreateBackup);

    DayRecord buffer;
    for (;;) {
        bool atEnd = false;
        CheckIo(TestEndOfFile(DayLogFile, atEnd), IoLocation::SaveEndOfDayLog);
        if (atEnd) break;
        CheckIo(ReadRecord(DayLogFile, buffer.Bytes.data()), IoLocation::SaveReadDayLog);
        CheckIo(WriteRecord(backup, buffer.Bytes.data()), IoLocation::SaveWriteBackup);
    }
    // The backup is on stable storage before the day log is touched.
    CheckIo(FlushFile(backup), IoLocation::SaveFlushBackup);
    if (backup.Created) CheckIo(FlushDirectory(backup), IoLocation::SaveFlushBackupDirectory);
    CheckIo(CloseFile(backup), IoLocation::SaveCloseBackup);
    // The last end-of-file test saw the day log as it was copied.
    const bool changed = !Unchanged(LoadedDayLog, DayLogFile.Identity);
    const bool linked = DayLogFile.Identity.Links > 1;
    CheckIo(CloseFile(DayLogFile), IoLocation::SaveCloseDayLog);
    if (changed) return Outcome::Changed;

    // No separate clear: this message is longer than the first and covers it.
    ShowSaveMessage("  * Saving HIST file - recreating records.");
    bool isLink = false;
    CheckIo(TestLink(DayLogFile, isLink), IoLocation::SaveCreateDayLog);
    Outcome outcome = isLink || linked ? Outcome::CannotRename : ReplaceByRename();
    if (outcome == Outcome::CannotRename) outcome = RewriteInPlace();
    return outcome;
}

}  // namespace

void SaveDayLog() {
    MoveCursor(1, 24);
    ClearToLineEnd();
    ShowSaveMessage("  * Saving HIST file - creating backup.");
    HoldBreaks();
    Outcome outcome = WriteDayLogAndBackup();
    ReleaseBreaks();
    if (outcome == Outcome::Saved) {
        Edited = false;
        return;
    }
    // Another program wrote the day log; saving the table now would drop its work.
    MoveCursor(1, 24);
    ClearToLineEnd();
    WriteAt(1, 24, TextOf("  * HIST.DAT changed on disk since it was loaded: not saved. Quit, and rerun."),
            MessageColour, MessageBackground);
    Pause(RefusalPauseMs);
}
