// Reads STATUS.DAT and the day log at start-up. The two opens are tested here and
// answered with a message pair and status 5 (for a report, one line on standard error);
// every other file operation is checked.
#include "data/load.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "data/checked_io.h"
#include "data/day_record.h"
#include "data/exit_path.h"

RecordFile DayLogFile;
FileIdentity LoadedDayLog;
DayLogImage LoadedDayLogImage;

namespace {

constexpr int UnopenableStatus = 5;
int DayLogLock = -1;
// Records arrive here, each at its place in the file, before they are copied into their
// slots; so this is the image of what was read.
std::array<uint8_t, DayTableCapacity * DayRecordSize> Staging;
constexpr const char* DayLogMessage[] = {
    " Unable to open HIST.DAT in the gfiles directory.  Please check for",
    " the existance of this file; and recreate if neccessary.",
};

// Why a start is refused: the editor's message pair, and the one line a report on
// standard output gives on standard error instead, where the data would be.
struct Refusal {
    const char* First;
    const char* Second;
    const char* Line;
};
constexpr Refusal StatusUnopenable = {
    " Unable to open STATUS.DAT in the current directory.  Please move HIST",
    " to the main BBS directory, and rerun.",
    "dediziru: STATUS.DAT can't be opened in the current directory; run in the main BBS "
    "directory, or give it with -C DIR.",
};
constexpr Refusal DayLogUnopenable = {
    DayLogMessage[0],
    DayLogMessage[1],
    "dediziru: the day log (Hist.dat in STATUS.DAT's data directory) can't be opened.",
};
constexpr Refusal DayLogBusy = {
    " HIST.DAT in the gfiles directory is open in another copy of this editor.",
    " Only one may edit it at a time; quit the other one, and rerun.",
    nullptr,  // a report takes no lock
};
constexpr Refusal TooManyDays = {
    " HIST.DAT in the gfiles directory holds more than 1095 days, more than",
    " this editor can hold.  Nothing was changed; trim the file, and rerun.",
    "dediziru: the day log holds more than 1095 days, more than this program can hold.",
};

ShowRefusal Show = nullptr;

// A link refused because it could lend its owner's rights: the reason goes to standard
// error, after the terminal is given back.
[[noreturn]] void RefuseStart(LoadPurpose purpose, const Refusal& refusal, const IoStatus& why = {}) {
    const bool link = why.Operation == FileOperation::FollowLink;
    if (purpose == LoadPurpose::Report) {
        if (!link) ExitWithMessage(refusal.Line, UnopenableStatus);
        const char* line = refusal.Line;
        (void)!write(STDERR_FILENO, line, std::strlen(line));
        (void)!write(STDERR_FILENO, "\n", 1);
        ExitWithMessage(LinkRefusalReason(), UnopenableStatus);
    }
    if (Show != nullptr) Show(refusal.First, refusal.Second);
    if (link) ExitWithMessage(LinkRefusalReason(), UnopenableStatus);
    ExitProgram(UnopenableStatus);
}

}  // namespace

IoStatus OpenStatusFile(RecordFile& file) {
    BindFileName(file, nullptr, 0, "STATUS.DAT");
    return OpenExistingFile(file, StatusRecordSize);
}

LoadStep ReadStatusFile(RecordFile& file, StatusRecord& status) {
    if (const IoStatus error = ReadRecord(file, status.Bytes.data()); error != 0) {
        CloseFile(file);
        return {error, IoLocation::LoadReadStatus};
    }
    return {CloseFile(file), IoLocation::LoadCloseStatus};
}

void BindDayLogName(RecordFile& file, const StatusRecord& status) {
    BindFileName(file, DataPathChars(status), DataPathLength(status), "Hist.dat");
}

void BindBackupName(RecordFile& file, const StatusRecord& status) {
    BindFileName(file, DataPathChars(status), DataPathLength(status), "HISTREC.BAK");
}

LoadStep ReadDayLogRecords(RecordFile& file, DayTableArray& table, int16_t& count, bool& tooMany) {
    count = 0;
    tooMany = false;
    if (const IoStatus error = SeekRecord(file, 0); error != 0) return {error, IoLocation::LoadSeekDayLog};
    int16_t slot = 1;
    for (;;) {
        bool atEnd = false;
        if (const IoStatus error = TestEndOfFile(file, atEnd); error != 0)
            return {error, IoLocation::LoadEndOfDayLog};
        if (atEnd) break;
        // Loading only the first part of a longer log would let a save drop the rest.
        if (slot > DayTableCapacity) {
            tooMany = true;
            break;
        }
        // What the file holds now, as many records as fit, in one read where it can be;
        // a part of a record at the end is read too, so it fails as a short read.
        const auto position = static_cast<off_t>(slot - 1) * static_cast<off_t>(DayRecordSize);
        const auto left = static_cast<std::size_t>(file.Identity.Size - position);
        const std::size_t room = static_cast<std::size_t>(DayTableCapacity - slot + 1);
        const std::size_t wanted = std::min((left + DayRecordSize - 1) / DayRecordSize, room);
        std::size_t read = 0;
        uint8_t* at = Staging.data() + static_cast<std::size_t>(position);
        const IoStatus error = ReadRecords(file, at, wanted, read);
        for (std::size_t i = 0; i < read; ++i, ++slot)
            std::copy_n(at + i * DayRecordSize, DayRecordSize, table[slot].Bytes.begin());
        count = static_cast<int16_t>(slot - 1);
        if (error != 0) return {error, IoLocation::LoadReadDayLog};
    }
    return {};
}

void LoadDayLog(LoadPurpose purpose, ShowRefusal showRefusal) {
    Show = showRefusal;
    // Looking only: nothing is ever written, so read-only files (and file systems) do.
    const FileAccess access =
        purpose == LoadPurpose::Edit ? FileAccess::ReadWrite : FileAccess::ReadOnly;
    RecordFile statusFile;
    BindFileName(statusFile, nullptr, 0, "STATUS.DAT");
    if (const IoStatus opened = OpenExistingFile(statusFile, StatusRecordSize, access); opened != 0)
        RefuseStart(purpose, StatusUnopenable, opened);
    const LoadStep status = ReadStatusFile(statusFile, Status);
    CheckIo(status.Error, status.Location);

    BindDayLogName(DayLogFile, Status);
    if (const IoStatus opened = OpenExistingFile(DayLogFile, DayRecordSize, access); opened != 0)
        RefuseStart(purpose, DayLogUnopenable, opened);
    // Two editors on one day log would undo each other's deletions, and one could read
    // what the other is writing. The lock is on the directory: the BBS may lock its own
    // files, and the lock outlives the rename that replaces the day log. One that only
    // looks changes nothing, so it neither takes the lock nor waits for one.
    if (purpose == LoadPurpose::Edit) {
        bool busy = false;
        CheckIo(LockDirectory(DayLogFile, DayLogLock, busy), IoLocation::LoadLockDayLog);
        if (busy) RefuseStart(purpose, DayLogBusy);
    }

    DayTable[0] = TodayRecord(Status);
    Edited = false;

    int16_t count = 0;
    bool tooMany = false;
    const LoadStep read = ReadDayLogRecords(DayLogFile, DayTable, count, tooMany);
    CheckIo(read.Error, read.Location);
    if (tooMany) RefuseStart(purpose, TooManyDays);
    // The last end-of-file test saw the file as it was read.
    LoadedDayLog = DayLogFile.Identity;
    LoadedDayLogImage.Size = static_cast<std::size_t>(count) * DayRecordSize;
    std::copy_n(Staging.begin(), LoadedDayLogImage.Size, LoadedDayLogImage.Bytes.begin());
    CheckIo(CloseFile(DayLogFile), IoLocation::LoadCloseDayLog);
    DayCount = count;
}

void UnlockDayLog() {
    UnlockDirectory(DayLogLock);
    ForgetDirectories();
}
