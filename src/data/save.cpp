// The save with backup. It writes only over the day log it loaded, and only if nobody
// changed it since; the backup is never written through a link. The backup and the new
// table each go to a file beside the one they replace, flushed and then renamed over
// it, so a crash or a failure at any point leaves each whole, old or new. Any failed
// operation ends the program at once; breaks wait until the file work is done.
#include "data/save.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "data/checked_io.h"
#include "data/day_record.h"
#include "data/load.h"
#include "screen/console.h"

namespace {

// The editor screen's status row, which carries the save's messages as it does the
// command loop's, in the same colours.
constexpr uint8_t MessageRow = 24;
constexpr int16_t MessageColour = PcColour::LightRed;
constexpr int16_t MessageBackground = PcColour::Black;
constexpr uint16_t RefusalPauseMs = 3000;

// Records pass through here on their way to a file, many to a write.
constexpr std::size_t StagedRecords = DayTableCapacity;
std::array<uint8_t, StagedRecords * DayRecordSize> Staging;

void ShowSaveMessage(const char* message) {
    WriteAt(1, MessageRow, TextOf(message), MessageColour, MessageBackground);
    ShowConsoleNow();
}

// The file beside `file` that its new contents are written to.
RecordFile NewFileBeside(const RecordFile& file, IoLocation location) {
    RecordFile fresh;
    CheckIo(BindFileBeside(file, NewFileSuffix, fresh), location);
    return fresh;
}

// A failed step ends the program with the report line. Once a new file exists beside
// the day log (`fresh`), it is removed first, so a failure leaves nothing behind.
void CheckStep(uint8_t errorNumber, IoLocation location, RecordFile* fresh = nullptr) {
    if (errorNumber == 0) return;
    if (fresh != nullptr) {
        if (fresh->Fd >= 0) CloseFile(*fresh);
        RemoveFile(*fresh);
    }
    RunTimeErrorReport(errorNumber, static_cast<uint32_t>(location));
}

// Writes the table to file, flushes it and closes it; returns what the file then is.
FileIdentity WriteTableTo(RecordFile& file, RecordFile* fresh) {
    for (int16_t slot = 1; slot <= DayCount; ++slot)
        std::copy(DayTable[slot].Bytes.begin(), DayTable[slot].Bytes.end(),
                  Staging.begin() + static_cast<std::ptrdiff_t>((slot - 1) * DayRecordSize));
    CheckStep(WriteRecords(file, Staging.data(), static_cast<std::size_t>(DayCount)),
              IoLocation::SaveWriteDayLog, fresh);
    CheckStep(FlushFile(file), IoLocation::SaveFlushDayLog, fresh);
    CheckStep(ReadIdentity(file), IoLocation::SaveCheckNewDayLog, fresh);
    FileIdentity written = file.Identity;
    CheckStep(CloseFile(file), IoLocation::SaveCloseNewDayLog, fresh);
    return written;
}

// Opens the day log; false, with it closed again, when it is not the file that was
// loaded or has changed since.
bool OpenUnchangedDayLog(IoLocation openLocation, IoLocation closeLocation) {
    CheckIo(OpenExistingFile(DayLogFile, DayRecordSize), openLocation);
    if (Unchanged(LoadedDayLog, DayLogFile.Identity)) return true;
    CheckIo(CloseFile(DayLogFile), closeLocation);
    return false;
}

enum class Outcome { Saved, Changed, CannotRename };

// The day log replaced by a new file in one rename. CannotRename, with nothing left
// behind, when the new file could not be made or given the day log's owner and group.
Outcome ReplaceByRename() {
    RecordFile fresh = NewFileBeside(DayLogFile, IoLocation::SaveCreateDayLog);
    // A directory the user may not change takes no new file: the log is rewritten.
    uint8_t error = RemoveFile(fresh);
    if (error == IoAccessDenied) return Outcome::CannotRename;
    CheckIo(error, IoLocation::SaveRemoveStaleDayLog);
    error = CreateNewFile(fresh, DayRecordSize);
    if (error == IoAccessDenied) return Outcome::CannotRename;
    CheckIo(error, IoLocation::SaveCreateDayLog);
    error = GiveOwner(fresh, LoadedDayLog);
    if (error == IoAccessDenied) {
        CheckStep(CloseFile(fresh), IoLocation::SaveDiscardNewDayLog, &fresh);
        CheckIo(RemoveFile(fresh), IoLocation::SaveDiscardNewDayLog);
        return Outcome::CannotRename;
    }
    CheckStep(error, IoLocation::SaveKeepDayLogOwner, &fresh);
    CheckStep(GiveMode(fresh, LoadedDayLog), IoLocation::SaveKeepDayLogMode, &fresh);
    FileIdentity written = WriteTableTo(fresh, &fresh);

    // Whatever wrote to the day log while the table was written keeps its work.
    FileIdentity now;
    CheckStep(StatFileName(DayLogFile, now), IoLocation::SaveCheckDayLog, &fresh);
    if (!Unchanged(LoadedDayLog, now)) {
        CheckIo(RemoveFile(fresh), IoLocation::SaveRemoveUnusedDayLog);
        return Outcome::Changed;
    }
    CheckStep(RenameFile(fresh, DayLogFile), IoLocation::SaveReplaceDayLog, &fresh);
    CheckIo(FlushDirectory(DayLogFile), IoLocation::SaveFlushDayLogDirectory);
    LoadedDayLog = written;
    return Outcome::Saved;
}

// Truncates and rewrites the day log itself, through a descriptor checked to be the
// file that was loaded: for a day log that a rename would turn into another kind of
// file (a link, one with other names or extended attributes, one whose owner can't be
// kept) or that sits in a directory the user may not change.
Outcome RewriteInPlace() {
    if (!OpenUnchangedDayLog(IoLocation::SaveReopenDayLog, IoLocation::SaveCloseChangedDayLog))
        return Outcome::Changed;
    CheckIo(TruncateFile(DayLogFile), IoLocation::SaveTruncateDayLog);
    LoadedDayLog = WriteTableTo(DayLogFile, nullptr);
    return Outcome::Saved;
}

// Copies the day log, a buffer full at a time, to the backup's file, then flushes and
// closes it.
void CopyDayLog(RecordFile& copy, RecordFile* fresh) {
    // Where each step of the copy reports a failure, by CopyStep.
    constexpr IoLocation CopyLocation[] = {IoLocation::SaveEndOfDayLog, IoLocation::SaveReadDayLog,
                                           IoLocation::SaveWriteBackup};
    CopyStep failed = CopyStep::TestEnd;
    const uint8_t error = CopyRecords(DayLogFile, copy, Staging.data(), StagedRecords, failed);
    CheckStep(error, CopyLocation[static_cast<int>(failed)], fresh);
    // The backup is on stable storage before the day log is touched.
    CheckStep(FlushFile(copy), IoLocation::SaveFlushBackup, fresh);
    CheckStep(CloseFile(copy), IoLocation::SaveCloseBackup, fresh);
}

// The backup is a new file, given the day log's owner and mode before it is written and
// renamed over HISTREC.BAK once complete, so nobody who prepared HISTREC.BAK, or holds
// it open, gets the copy. Only where no new file can be made beside it is HISTREC.BAK
// itself truncated and written, and only when it is the user's or the day log's owner's.
void WriteBackup() {
    RecordFile backup;
    BindFileName(backup, DataPathChars(Status), DataPathLength(Status), "HISTREC.BAK");
    CheckIo(CheckReplaceable(backup, DayLogFile.Identity), IoLocation::SaveCreateBackup);
    RecordFile fresh = NewFileBeside(backup, IoLocation::SaveCreateBackup);
    uint8_t error = RemoveFile(fresh);
    if (error != IoAccessDenied) {
        CheckIo(error, IoLocation::SaveRemoveStaleBackup);
        error = CreateNewFile(fresh, DayRecordSize);
    }
    if (error == IoAccessDenied) {
        CheckIo(CreateFile(backup, DayRecordSize, DayLogFile.Identity), IoLocation::SaveCreateBackup);
        CopyDayLog(backup, nullptr);
        return;
    }
    CheckIo(error, IoLocation::SaveCreateBackup);
    CheckStep(GiveOwnerAndMode(fresh, DayLogFile.Identity), IoLocation::SaveKeepBackupOwner, &fresh);
    CopyDayLog(fresh, &fresh);
    CheckStep(RenameFile(fresh, backup), IoLocation::SaveReplaceBackup, &fresh);
    CheckIo(FlushDirectory(backup), IoLocation::SaveFlushBackupDirectory);
}

Outcome WriteDayLogAndBackup() {
    // The day log is opened first, so one that vanished leaves the previous backup.
    if (!OpenUnchangedDayLog(IoLocation::SaveOpenDayLog, IoLocation::SaveCloseChangedDayLog))
        return Outcome::Changed;
    WriteBackup();
    // The last end-of-file test saw the day log as it was copied.
    const bool changed = !Unchanged(LoadedDayLog, DayLogFile.Identity);
    const bool linked = DayLogFile.Identity.Links > 1;
    bool hasAttributes = false;
    CheckIo(TestAttributes(DayLogFile, hasAttributes), IoLocation::SaveTestDayLogAttributes);
    CheckIo(CloseFile(DayLogFile), IoLocation::SaveCloseDayLog);
    if (changed) return Outcome::Changed;

    // No separate clear: this message is longer than the first and covers it.
    ShowSaveMessage("  * Saving HIST file - recreating records.");
    NameInfo name;
    CheckIo(LookAtName(DayLogFile, name), IoLocation::SaveTestDayLogLink);
    Outcome outcome =
        name.IsLink || linked || hasAttributes ? Outcome::CannotRename : ReplaceByRename();
    if (outcome == Outcome::CannotRename) outcome = RewriteInPlace();
    return outcome;
}

}  // namespace

void SaveDayLog() {
    MoveCursor(1, MessageRow);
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
    MoveCursor(1, MessageRow);
    ClearToLineEnd();
    WriteAt(1, MessageRow,
            TextOf("  * HIST.DAT changed on disk since it was loaded: not saved. Quit, and rerun."),
            MessageColour, MessageBackground);
    Pause(RefusalPauseMs);
}
