// The exchange is one rename that swaps the two names, where the file system has one,
// each file keeping its own contents, owner and mode. Elsewhere each file is copied to
// a new file beside the other and renamed over it, as a save replaces a file, in an
// order that never leaves the day log's contents only in a new file. Both files are
// looked at once more after the question, since the BBS may have written meanwhile.
#include "data/restore.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "data/day_record.h"
#include "data/load.h"
#include "data/save.h"
#include "data/shown_text.h"

namespace {

constexpr int Restored = 0;
constexpr int Refused = 5;

constexpr std::size_t StagedRecords = DayTableCapacity;

// The restore's own buffers, kept out of the stack.
struct RestoreBuffers {
    // Records pass through here on their way from one file to the new file beside the other.
    std::array<uint8_t, StagedRecords * DayRecordSize> Staging{};
    StatusRecord Status;
};
constinit RestoreBuffers Buffers;

// Appends to the report's line, as much as fits.
[[gnu::format(printf, 2, 0)]] void AddToLine(RestoreReport& out, const char* format, va_list arguments) {
    const std::size_t used = std::strlen(out.Line);
    std::vsnprintf(out.Line + used, sizeof out.Line - used, format, arguments);
}

[[gnu::format(printf, 2, 3)]] void AddToLine(RestoreReport& out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    AddToLine(out, format, arguments);
    va_end(arguments);
}

// A line that ends a restore early starts with what became of the files; "Not
// restored:" means nothing was changed.
int Stop(RestoreReport& out, const char* outcome, const char* format, va_list arguments) {
    AddToLine(out, "%s", outcome);
    AddToLine(out, format, arguments);
    AddToLine(out, ".\n");
    return Refused;
}

[[gnu::format(printf, 2, 3)]] int Refuse(RestoreReport& out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Stop(out, "Not restored: ", format, arguments);
    va_end(arguments);
    return Refused;
}

// Opens one of the files and reads what is shown of it; refuses, with it closed, a
// link, a file with another name (an exchange would leave that name with the old
// contents) and one that is not whole.
int OpenSide(RestoreSide& side, RestoreReport& out) {
    const ShownBytes name = ShowFileName(side.File);
    if (const IoStatus error = OpenExistingFile(side.File, DayRecordSize); error != 0) {
        if (error == 2) return Refuse(out, "there is no %s, %s", side.Role, name.Chars);
        // A link that could lend its owner's rights: why is told apart.
        out.LinkRefused = error.Operation == FileOperation::FollowLink;
        return Refuse(out, "the %s, %s, can't be opened (I/O error %d, %s)", side.Role, name.Chars, error.Error,
                      IoErrorMeaning(error));
    }
    NameInfo info;
    const IoStatus error = LookAtName(side.File, info);
    const FileIdentity& opened = side.File.Identity;
    const long long part = opened.Size % static_cast<long long>(DayRecordSize);
    int status = 0;
    if (error != 0)
        status = Refuse(out, "the %s, %s, can't be looked at (I/O error %d, %s)", side.Role, name.Chars, error.Error,
                        IoErrorMeaning(error));
    else if (info.IsLink)
        status = Refuse(out, "the %s, %s, is a symbolic link; only two regular files are exchanged", side.Role,
                        name.Chars);
    else if (!SameFile(info.Identity, opened))
        status = Refuse(out, "the %s, %s, was replaced while it was opened", side.Role, name.Chars);
    else if (opened.Links > 1)
        status = Refuse(out, "the %s, %s, has more than one name (a hard link), which would keep what it holds now",
                        side.Role, name.Chars);
    else if (opened.Size / static_cast<long long>(DayRecordSize) > UINT32_MAX)
        status = Refuse(out, "the %s, %s, holds more records than a day log can", side.Role, name.Chars);
    if (status != 0) {
        CloseFile(side.File);
        return status;
    }
    side.Shown = opened;
    side.Days = opened.Size / static_cast<long long>(DayRecordSize);
    side.Part = part;
    if (side.Days == 0) return 0;
    IoStatus readError = SeekRecord(side.File, 0);
    if (readError == 0) readError = ReadRecord(side.File, side.First.Bytes.data());
    if (readError == 0) readError = SeekRecord(side.File, static_cast<uint32_t>(side.Days - 1));
    if (readError == 0) readError = ReadRecord(side.File, side.Last.Bytes.data());
    if (readError == 0) return 0;
    CloseFile(side.File);
    return Refuse(out, "the %s, %s, can't be read (I/O error %d, %s)", side.Role, name.Chars, readError.Error,
                  IoErrorMeaning(readError));
}

// The name still leads to the very file shown, unchanged.
bool StillAsShown(const RestoreSide& side) {
    NameInfo info;
    // A second name made meanwhile would keep the old contents, as one there when shown.
    return LookAtName(side.File, info) == 0 && !info.IsLink && info.Identity.Links <= 1 &&
           Unchanged(side.Shown, info.Identity) && Unchanged(side.Shown, side.File.Identity);
}

struct Failure {
    IoStatus Error;
    const char* Doing = "";
    const RecordFile* File = nullptr;
};

// A failed file operation: what it was, on which file, and what became of the files,
// "Not restored" when nothing was changed.
[[gnu::format(printf, 4, 5)]] int Failed(RestoreReport& out, const char* outcome, const Failure& failure,
                                          const char* format, ...) {
    AddToLine(out, "%s: I/O error %d (%s) %s %s; ", outcome, failure.Error.Error, IoErrorMeaning(failure.Error),
                 failure.Doing, ShowFileName(*failure.File).Chars);
    va_list arguments;
    va_start(arguments, format);
    Stop(out, "", format, arguments);
    va_end(arguments);
    return Refused;
}

int FailedUnchanged(RestoreReport& out, const Failure& failure) {
    return Failed(out, "Not restored", failure, "nothing was changed");
}

// After the exchange, only the directory's flush failed: done, and told apart from a
// restore that failed, with the status of a save whose flush failed.
int FailedUnflushed(RestoreReport& out, const Failure& failure) {
    Failed(out, "Restored, but not safely", failure, "a power cut could still undo it");
    return SavedNotFlushedStatus;
}

// Copies from's file whole into the new file fresh, which gets from's owner and mode,
// as the file would keep them in an exchange; flushed and closed.
Failure CopyInto(RestoreSide& from, RecordFile& fresh) {
    if (const IoStatus error = CreateNewFile(fresh, DayRecordSize); error != 0) return {error, "making", &fresh};
    Failure failure;
    CopyStep failed = CopyStep::TestEnd;
    if (IoStatus error = GiveOwnerAndMode(fresh, from.Shown); error != 0)
        failure = {error, "giving an owner and mode to", &fresh};
    else if (error = SeekRecord(from.File, 0); error != 0)
        failure = {error, "reading", &from.File};
    // No more than was shown: what grew since is seen by the look after the copy.
    else if (error = CopyRecords(from.File, fresh, Buffers.Staging.data(), StagedRecords, failed, nullptr,
                                 from.Shown.Size, true);
             error != 0)
        failure = failed == CopyStep::Write ? Failure{error, "writing", &fresh} : Failure{error, "reading", &from.File};
    else if (error = FlushFile(fresh); error != 0)
        failure = {error, "flushing", &fresh};
    if (failure.Error != 0) {
        CloseFile(fresh);
        return failure;
    }
    if (const IoStatus error = CloseFile(fresh); error != 0) return {error, "closing", &fresh};
    return {};
}

// The backup's old contents go back under its name, the first rename undone.
int UndoFirstRename(RestoreReport& out, const Failure& failure, RecordFile& dayLogNew, RestoreSide& backup) {
    // Both names hold what they held before whether or not this reaches the disk.
    if (RenameFile(dayLogNew, backup.File) == 0) {
        FlushDirectory(backup.File);
        return FailedUnchanged(out, failure);
    }
    return Failed(out, "Half restored", failure, "the backup holds what the day log holds, and what it held is in %s",
                  ShowFileName(dayLogNew).Chars);
}

// Where the names can't be swapped: the day log copied to a new file beside the backup,
// the backup to one beside the day log (named so that a save never removes it), each
// flushed; then the backup replaced first, so
// that until the day log is replaced too, what the day log holds is in both files, and
// what the backup held is in the day log's new file; a failed second step undoes the
// first. A new file already there may hold the only copy of something: it is never
// removed, and the restore is refused.
int CopyAndRename(RestoreSide& dayLog, RestoreSide& backup, RestoreReport& out) {
    RecordFile dayLogNew, backupNew;
    // A save's new file beside the day log is refused too: it may be what the last
    // save wrote when it was cut short.
    RecordFile saveNew;
    if (BindFileBeside(dayLog.File, RestoreFileSuffix, dayLogNew) != 0 ||
        BindFileBeside(backup.File, NewFileSuffix, backupNew) != 0 ||
        BindFileBeside(dayLog.File, NewFileSuffix, saveNew) != 0)
        return Refuse(out, "the names of the new files would be too long; nothing was changed");
    // A copy is a new file, without the extended attributes (an ACL that lets the BBS
    // write, say) that either file carries; only an exchange of names keeps them.
    for (RestoreSide* side : {&dayLog, &backup}) {
        bool hasAttributes = false;
        if (const IoStatus error = TestAttributes(side->File, hasAttributes); error != 0)
            return Refuse(out, "the %s, %s, can't be looked at (I/O error %d, %s)", side->Role,
                          ShowFileName(side->File).Chars, error.Error, IoErrorMeaning(error));
        if (hasAttributes)
            return Refuse(out, "the %s, %s, has extended attributes (an ACL, say), which a copy would not keep, "
                          "and this file system can't swap names; nothing was changed",
                          side->Role, ShowFileName(side->File).Chars);
    }
    for (const RecordFile* fresh : {&backupNew, &saveNew}) {
        NameInfo info;
        if (LookAtName(*fresh, info) == 0)
            return Refuse(out, "%s is there, left by a save or restore that did not finish; look at it, remove it, "
                          "and rerun",
                          ShowFileName(*fresh).Chars);
    }
    if (NameInfo info; LookAtName(dayLogNew, info) == 0)
        return Refuse(out, "%s is there, left by a restore that did not finish, and may hold all that is left of "
                      "what the backup held; look at it, keep what it holds, remove it, and rerun",
                      ShowFileName(dayLogNew).Chars);
    Failure failure = CopyInto(dayLog, backupNew);
    if (failure.Error == 0) failure = CopyInto(backup, dayLogNew);
    const bool unchanged = failure.Error == 0 && StillAsShown(dayLog) && StillAsShown(backup);
    if (failure.Error == 0 && unchanged) {
        failure.Error = RenameFile(backupNew, backup.File);
        failure.Doing = "renaming a copy of the day log over";
        failure.File = &backup.File;
    }
    if (failure.Error != 0 || !unchanged) {
        // Only what this restore made: a name that appeared since the look is someone's.
        if (backupNew.Created) RemoveFile(backupNew);
        if (dayLogNew.Created) RemoveFile(dayLogNew);
        if (!unchanged && failure.Error == 0)
            return Refuse(out, "the day log or the backup changed while they were copied; nothing was changed");
        return FailedUnchanged(out, failure);
    }
    if (const IoStatus error = FlushDirectory(backup.File); error != 0)
        return UndoFirstRename(out, {error, "flushing the directory of", &backup.File}, dayLogNew, backup);
    if (const IoStatus error = RenameFile(dayLogNew, dayLog.File); error != 0)
        return UndoFirstRename(out, {error, "renaming a copy of the backup over", &dayLog.File}, dayLogNew, backup);
    if (const IoStatus error = FlushDirectory(dayLog.File); error != 0)
        return FailedUnflushed(out, {error, "flushing the directory of", &dayLog.File});
    return Restored;
}

int Exchange(RestoreSide& dayLog, RestoreSide& backup, RestoreReport& out) {
    bool unsupported = false;
    if (const IoStatus error = ExchangeFiles(dayLog.File, backup.File, unsupported); unsupported)
        return CopyAndRename(dayLog, backup, out);
    else if (error != 0)
        return FailedUnchanged(out, {error, "exchanging the backup and", &dayLog.File});
    if (const IoStatus error = FlushDirectory(dayLog.File); error != 0)
        return FailedUnflushed(out, {error, "flushing the directory of", &dayLog.File});
    return Restored;
}

}  // namespace

int OpenRestorePair(RestorePair& pair, RestoreReport& report) {
    RecordFile statusFile;
    if (const IoStatus error = OpenStatusFile(statusFile); error != 0)
        return Refuse(report, "STATUS.DAT can't be opened in the current directory (I/O error %d, %s)", error.Error,
                      IoErrorMeaning(error));
    if (const LoadStep read = ReadStatusFile(statusFile, Buffers.Status); read.Error != 0)
        return Refuse(report, "STATUS.DAT can't be read (I/O error %d, %s)", read.Error.Error,
                      IoErrorMeaning(read.Error));
    RestoreSide& dayLog = pair.DayLog;
    dayLog.Role = "day log";
    pair.Backup.Role = "backup";
    BindDayLogName(dayLog.File, Buffers.Status);
    BindBackupName(pair.Backup.File, Buffers.Status);
    if (const int status = OpenSide(dayLog, report); status != 0) return status;
    // The editor's lock: a restore under an open editor would be undone by its next
    // save, or refused by it after the editor had shown the old table.
    bool busy = false;
    int status = Refused;
    if (const IoStatus error = LockDirectory(dayLog.File, pair.LockFd, busy); error != 0)
        Refuse(report, "the day log's directory can't be locked (I/O error %d, %s)", error.Error,
               IoErrorMeaning(error));
    else if (busy)
        Refuse(report, "%s is open in an editor or another restore; quit it, and rerun",
               ShowFileName(dayLog.File).Chars);
    else
        status = OpenSide(pair.Backup, report);
    if (status == 0) return 0;
    UnlockDirectory(pair.LockFd);
    pair.LockFd = -1;
    CloseFile(dayLog.File);
    return status;
}

int ExchangeRestorePair(RestorePair& pair, RestoreReport& report) {
    if (!StillAsShown(pair.DayLog) || !StillAsShown(pair.Backup))
        return Refuse(report, "the day log or the backup changed since they were shown; nothing was changed");
    return Exchange(pair.DayLog, pair.Backup, report);
}

int CompareRestorePair(RestorePair& pair, bool& same, RestoreReport& report) {
    same = false;
    if (pair.DayLog.Shown.Size != pair.Backup.Shown.Size) return 0;
    // Half the staging buffer for each file.
    constexpr std::size_t Half = StagedRecords / 2;
    uint8_t* const ours[] = {Buffers.Staging.data(), Buffers.Staging.data() + Half * DayRecordSize};
    RestoreSide* const sides[] = {&pair.DayLog, &pair.Backup};
    for (RestoreSide* side : sides)
        if (const IoStatus error = SeekRecord(side->File, 0); error != 0)
            return Refuse(report, "the %s, %s, can't be read (I/O error %d, %s)", side->Role,
                          ShowFileName(side->File).Chars, error.Error, IoErrorMeaning(error));
    for (;;) {
        std::size_t got[2] = {};
        for (int i = 0; i < 2; ++i) {
            std::size_t read = 0, part = 0;
            const IoStatus error = ReadRecords(sides[i]->File, ours[i], Half, read, &part);
            if (error != 0 && error != IoShortRead)
                return Refuse(report, "the %s, %s, can't be read (I/O error %d, %s)", sides[i]->Role,
                              ShowFileName(sides[i]->File).Chars, error.Error, IoErrorMeaning(error));
            got[i] = read * DayRecordSize + part;
        }
        if (got[0] != got[1] || std::memcmp(ours[0], ours[1], got[0]) != 0) return 0;
        if (got[0] < Half * DayRecordSize) break;
    }
    same = true;
    return 0;
}

void CloseRestorePair(RestorePair& pair) {
    CloseFile(pair.Backup.File);
    UnlockDirectory(pair.LockFd);
    pair.LockFd = -1;
    CloseFile(pair.DayLog.File);
}
