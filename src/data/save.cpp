// The save with backup. It writes only over the day log it loaded, and only if nobody
// changed it since; the backup is never written through a link. The backup and the new
// table each go to a file beside the one they replace, flushed and then renamed over
// it, so a crash or a failure at any point leaves each whole, old or new.
#include "data/save.h"

#include <errno.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "data/checked_io.h"
#include "data/day_record.h"
#include "data/load.h"
#include "data/record_file.h"

namespace {

// Records pass through here on their way to a file, many to a write.
constexpr std::size_t StagedRecords = DayTableCapacity;
std::array<uint8_t, StagedRecords * DayRecordSize> Staging;

// The file beside `file` that its new contents are written to.
RecordFile NewFileBeside(const RecordFile& file, IoLocation location) {
    RecordFile fresh;
    CheckIo(BindFileBeside(file, NewFileSuffix, fresh), location, file);
    return fresh;
}

// A failed step ends the program with the report line. Once a new file exists beside
// the day log (`fresh`), it is removed first, so a failure leaves nothing behind.
void CheckStep(const IoStatus& status, IoLocation location, const RecordFile& on, RecordFile* fresh = nullptr) {
    if (status == 0) return;
    if (fresh != nullptr) {
        if (fresh->Fd >= 0) CloseFile(*fresh);
        RemoveFile(*fresh);
    }
    CheckIo(status, location, on);
}

// What is known of the file and of the attempt to make its new file.
struct ReplaceFacts {
    bool NameIsLink = false;
    bool OtherNames = false;
    bool ExtendedAttributes = false;
    IoStatus NewFile;  // removing a stale new file or making the new one
    IoStatus Owner;    // giving the new file the owner and group
};

// The one place that decides between a rename and a rewrite in place: true where a
// file is rewritten in place rather than replaced by a new file and a rename. A failure
// that is not one of these reasons is a failure: the caller reports it.
bool ChooseInPlace(const ReplaceFacts& facts) {
    const int newFile = facts.NewFile.Errno;
    return facts.NameIsLink            // a rename would put a file where the link was
           || facts.OtherNames         // its other names would keep the old contents
           || facts.ExtendedAttributes // an ACL, say, which a new file would not have
           // The user may not make a file in its directory.
           || (facts.NewFile != 0 && (newFile == EACCES || newFile == EPERM))
           // Someone made the new file's name between its removal and its making.
           || (facts.NewFile != 0 && newFile == EEXIST)
           // A new file could not be given its owner or group.
           || (facts.Owner != 0 && facts.Owner.Errno == EPERM);
}

// Writes the table to file, flushes it and closes it; returns what the file then is.
FileIdentity WriteTableTo(RecordFile& file, RecordFile* fresh) {
    for (int16_t slot = 1; slot <= DayCount; ++slot)
        std::copy(DayTable[slot].Bytes.begin(), DayTable[slot].Bytes.end(),
                  Staging.begin() + static_cast<std::ptrdiff_t>((slot - 1) * DayRecordSize));
    CheckStep(WriteRecords(file, Staging.data(), static_cast<std::size_t>(DayCount)), IoLocation::SaveWriteDayLog, file,
              fresh);
    CheckStep(FlushFile(file), IoLocation::SaveFlushDayLog, file, fresh);
    CheckStep(ReadIdentity(file), IoLocation::SaveCheckNewDayLog, file, fresh);
    FileIdentity written = file.Identity;
    CheckStep(CloseFile(file), IoLocation::SaveCloseNewDayLog, file, fresh);
    return written;
}

// What the day log now holds, for the next save to compare with.
void KeepWritten(const FileIdentity& written) {
    KeepDayLogWritten(written, Staging.data(), static_cast<std::size_t>(DayCount) * DayRecordSize);
}

// Opens the day log; false, with it closed again, when it is not the file that was
// loaded or has changed since.
bool OpenUnchangedDayLog(IoLocation openLocation, IoLocation closeLocation) {
    CheckIo(OpenExistingFile(DayLogFile, DayRecordSize), openLocation, DayLogFile);
    if (Unchanged(LoadedDayLog, DayLogFile.Identity)) return true;
    CheckIo(CloseFile(DayLogFile), closeLocation, DayLogFile);
    return false;
}

// One outcome of a way of writing the table; InPlace: that way can't be taken.
enum class Step { Saved, SavedNotFlushed, Changed, InPlace };
struct Written {
    Step Outcome;
    IoStatus Flush;
};

// The day log replaced by a new file in one rename; InPlace, with nothing left behind,
// when ChooseInPlace says the new file can't be made or given the day log's owner.
Written ReplaceByRename(ReplaceFacts facts) {
    RecordFile fresh = NewFileBeside(DayLogFile, IoLocation::SaveCreateDayLog);
    facts.NewFile = RemoveFile(fresh);
    if (ChooseInPlace(facts)) return {Step::InPlace, {}};
    CheckIo(facts.NewFile, IoLocation::SaveRemoveStaleDayLog, fresh);
    facts.NewFile = CreateNewFile(fresh, DayRecordSize);
    if (ChooseInPlace(facts)) return {Step::InPlace, {}};
    CheckIo(facts.NewFile, IoLocation::SaveCreateDayLog, fresh);
    facts.Owner = GiveOwner(fresh, LoadedDayLog);
    if (ChooseInPlace(facts)) {
        CheckStep(CloseFile(fresh), IoLocation::SaveDiscardNewDayLog, fresh, &fresh);
        CheckIo(RemoveFile(fresh), IoLocation::SaveDiscardNewDayLog, fresh);
        return {Step::InPlace, {}};
    }
    CheckStep(facts.Owner, IoLocation::SaveKeepDayLogOwner, fresh, &fresh);
    CheckStep(GiveMode(fresh, LoadedDayLog), IoLocation::SaveKeepDayLogMode, fresh, &fresh);
    const FileIdentity written = WriteTableTo(fresh, &fresh);

    // Whatever wrote to the day log while the table was written keeps its work.
    FileIdentity now;
    CheckStep(StatFileName(DayLogFile, now), IoLocation::SaveCheckDayLog, DayLogFile, &fresh);
    if (!Unchanged(LoadedDayLog, now)) {
        CheckIo(RemoveFile(fresh), IoLocation::SaveRemoveUnusedDayLog, fresh);
        return {Step::Changed, {}};
    }
    CheckStep(RenameFile(fresh, DayLogFile), IoLocation::SaveReplaceDayLog, fresh, &fresh);
    // From here the new table is the day log: a failed flush is told, not fatal. The
    // rename gave it a new change time; read where it is still the file written, so the
    // next save does not take our own rename for another program's change.
    FileIdentity kept = written;
    if (FileIdentity after; StatFileName(DayLogFile, after) == 0) {
        const struct timespec renamedAt = after.Changed;
        after.Changed = written.Changed;
        if (Unchanged(written, after)) kept.Changed = renamedAt;
    }
    KeepWritten(kept);
    const IoStatus flushed = FlushDirectory(DayLogFile);
    return {flushed == 0 ? Step::Saved : Step::SavedNotFlushed, flushed};
}

// Truncates and rewrites the day log itself, through a descriptor checked to be the
// file that was loaded.
Written RewriteInPlace() {
    if (!OpenUnchangedDayLog(IoLocation::SaveReopenDayLog, IoLocation::SaveCloseChangedDayLog))
        return {Step::Changed, {}};
    SetFilesNow("HISTREC.BAK holds the day log as it was, and the day log may be cut short: dediziru restore "
                "brings it back");
    CheckIo(TruncateFile(DayLogFile), IoLocation::SaveTruncateDayLog, DayLogFile);
    KeepWritten(WriteTableTo(DayLogFile, nullptr));
    return {Step::Saved, {}};
}

// Copies the day log, a buffer full at a time, to the backup's file, then flushes and
// closes it; false when what was read is not what was loaded.
enum class Copied { Same, Differs, Longer };
Copied CopyDayLog(RecordFile& copy, RecordFile* fresh) {
    // Where each step of the copy reports a failure, by CopyStep.
    constexpr IoLocation CopyLocation[] = {IoLocation::SaveEndOfDayLog, IoLocation::SaveReadDayLog,
                                           IoLocation::SaveWriteBackup};
    CopyStep failed = CopyStep::TestEnd;
    CopyCompare compare{LoadedDayLogImage.Bytes.data(), LoadedDayLogImage.Size, false, LoadedDayLogImage.HeadSize,
                        LoadedDayLogImage.HeadDigest};
    // Never more than was loaded: a log grown meanwhile is a change, and a BBS user who
    // makes it grow can't make the backup as big as they like.
    const auto loaded = static_cast<off_t>(LoadedDayLogImage.HeadSize + LoadedDayLogImage.Size);
    // A log loaded with a part of a record at its end (for a repair) is backed up whole.
    const IoStatus error = CopyRecords(DayLogFile, copy, Staging.data(), StagedRecords, failed, &compare, loaded,
                                       LoadedDayLogImage.PartSize > 0);
    CheckStep(error, CopyLocation[static_cast<int>(failed)], failed == CopyStep::Write ? copy : DayLogFile, fresh);
    // The backup is on stable storage before the day log is touched.
    CheckStep(FlushFile(copy), IoLocation::SaveFlushBackup, copy, fresh);
    CheckStep(CloseFile(copy), IoLocation::SaveCloseBackup, copy, fresh);
    return compare.Longer ? Copied::Longer : compare.Differs ? Copied::Differs : Copied::Same;
}

// The backup is a new file, given the day log's owner and mode before it is written and
// renamed over HISTREC.BAK once complete, so nobody who prepared HISTREC.BAK, or holds
// it open, gets the copy. Only where no new file can be made beside it is HISTREC.BAK
// itself truncated and written, and only when it is the user's or the day log's owner's.
// It lies in the day log's directory, found once at start-up. False when the day log's
// bytes were not those loaded.
bool WriteBackup() {
    RecordFile backup;
    BindFileName(backup, DataPathChars(Status), DataPathLength(Status), "HISTREC.BAK");
    backup.Directory = DayLogFile.Directory;
    std::copy_n(DayLogFile.Name.begin(), backup.LeafAt, backup.Name.begin());
    CheckIo(CheckReplaceable(backup, DayLogFile.Identity), IoLocation::SaveCreateBackup, backup);
    RecordFile fresh = NewFileBeside(backup, IoLocation::SaveCreateBackup);
    ReplaceFacts facts;
    facts.NewFile = RemoveFile(fresh);
    if (!ChooseInPlace(facts)) {
        CheckIo(facts.NewFile, IoLocation::SaveRemoveStaleBackup, fresh);
        facts.NewFile = CreateNewFile(fresh, DayRecordSize);
    }
    if (ChooseInPlace(facts)) {
        SetFilesNow("HISTREC.BAK, written in place, may hold only a part of the day log; the day log is as it was");
        CheckIo(CreateFile(backup, DayRecordSize, DayLogFile.Identity), IoLocation::SaveCreateBackup, backup);
        const bool same = CopyDayLog(backup, nullptr) == Copied::Same;
        SetFilesNow(BackupReplaced);
        return same;
    }
    CheckIo(facts.NewFile, IoLocation::SaveCreateBackup, fresh);
    CheckStep(GiveOwnerAndMode(fresh, DayLogFile.Identity), IoLocation::SaveKeepBackupOwner, fresh, &fresh);
    // Even when the day log changed, the backup is what the day log held on disk; but
    // a log longer than loaded was not copied whole, so the old backup stays.
    const Copied copied = CopyDayLog(fresh, &fresh);
    if (copied == Copied::Longer) {
        CheckIo(RemoveFile(fresh), IoLocation::SaveRemoveStaleBackup, fresh);
        return false;
    }
    const bool same = copied == Copied::Same;
    CheckStep(RenameFile(fresh, backup), IoLocation::SaveReplaceBackup, fresh, &fresh);
    SetFilesNow(BackupReplaced);
    CheckIo(FlushDirectory(backup), IoLocation::SaveFlushBackupDirectory, backup);
    return same;
}

Written WriteDayLogAndBackup(SaveProgress beforeRewrite) {
    SetFilesNow(FilesAsTheyWere);
    // The day log is opened first, so one that vanished leaves the previous backup.
    if (!OpenUnchangedDayLog(IoLocation::SaveOpenDayLog, IoLocation::SaveCloseChangedDayLog))
        return {Step::Changed, {}};
    const bool same = WriteBackup();
    // The last end-of-file test saw the day log as it was copied.
    const bool changed = !same || !Unchanged(LoadedDayLog, DayLogFile.Identity);
    ReplaceFacts facts;
    facts.OtherNames = DayLogFile.Identity.Links > 1;
    CheckIo(TestAttributes(DayLogFile, facts.ExtendedAttributes), IoLocation::SaveTestDayLogAttributes, DayLogFile);
    CheckIo(CloseFile(DayLogFile), IoLocation::SaveCloseDayLog, DayLogFile);
    if (changed) return {Step::Changed, {}};

    if (beforeRewrite != nullptr) beforeRewrite();
    NameInfo name;
    CheckIo(LookAtName(DayLogFile, name), IoLocation::SaveTestDayLogLink, DayLogFile);
    facts.NameIsLink = name.IsLink;
    Written written =
        !ChooseInPlace(facts) ? ReplaceByRename(facts) : Written{Step::InPlace, {}};
    if (written.Outcome == Step::InPlace) written = RewriteInPlace();
    return written;
}

}  // namespace

SaveResult SaveDayLog(SaveProgress beforeRewrite) {
    const Written written = WriteDayLogAndBackup(beforeRewrite);
    SetFilesNow(nullptr);
    switch (written.Outcome) {
    case Step::Changed: return {SaveOutcome::Changed, {}};
    case Step::SavedNotFlushed: return {SaveOutcome::SavedNotFlushed, written.Flush};
    default: return {SaveOutcome::Saved, {}};
    }
}
