// Reads STATUS.DAT and the day log at start-up. The two opens are tested here and
// answered with a message pair and status 5 (for a report, one line on standard error),
// and a line on standard error that names the file, the reason and the remedy; every
// other file operation is checked.
#include "data/load.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "data/checked_io.h"
#include "data/content_digest.h"
#include "data/day_record.h"
#include "data/exit_path.h"
#include "data/owner_rights.h"
#include "data/shown_text.h"

RecordFile DayLogFile;

namespace {

constexpr int UnopenableStatus = 5;

// What the load remembers: the day log as read, for the save to compare with, and what
// it works with while it reads.
struct LoadState {
    FileIdentity Loaded;
    int Lock = -1;  // the session's lock on the day log's directory
    ShowRefusal Show = nullptr;
};
constinit LoadState Load;
// Its buffers, apart, so that they start as zeros the program never has to write.
struct LoadBuffers {
    DayLogImage Image;
    // Records arrive here, each at its place in the file, before they are copied into
    // their slots; so this is the image of what was read.
    std::array<uint8_t, DayTableCapacity * DayRecordSize> Staging{};
    // A trim's reads of a log longer than the image go here first.
    std::array<uint8_t, DayTableCapacity * DayRecordSize> Arriving{};
    // The line that says which file, why, and what to do; built before the exit path runs.
    char DetailLine[sizeof(ShownBytes) * 2 + 512]{};
};
constinit LoadBuffers Buffers;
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

// Which of the two files an open failed on.
enum class Opened { Status, DayLog };

// What the operator can do about a failed open, by kind of reason.
enum class Remedy { None, FindTheFile, MakeWritable, GetTheRights, UseARegularFile, Rerun };

// What an open's failure means to the operator, matched in order; Errno 0 matches any.
struct ReasonRule {
    FileOperation Operation;  // None: any
    int Errno;
    const char* Reason;
    Remedy Fix;
};
constexpr ReasonRule ReasonRules[] = {
    {FileOperation::Check, EACCES, "read-only", Remedy::MakeWritable},
    {FileOperation::Check, EISDIR, "not a regular file", Remedy::UseARegularFile},
    {FileOperation::Check, 0, "replaced while it was being opened", Remedy::Rerun},
    {FileOperation::None, ENOENT, "not found", Remedy::FindTheFile},
    {FileOperation::None, ENOTDIR, "path not found: a name on the way is not a directory", Remedy::FindTheFile},
    {FileOperation::None, EACCES, "permission denied", Remedy::GetTheRights},
    {FileOperation::None, EPERM, "permission denied", Remedy::GetTheRights},
    {FileOperation::None, EROFS, "on a read-only file system", Remedy::MakeWritable},
    {FileOperation::None, ELOOP, "not a regular file", Remedy::UseARegularFile},
    {FileOperation::None, ENXIO, "not a regular file", Remedy::UseARegularFile},
};

const ReasonRule* ReasonFor(const IoStatus& why) {
    for (const ReasonRule& rule : ReasonRules)
        if ((rule.Operation == FileOperation::None || rule.Operation == why.Operation) &&
            (rule.Errno == 0 || rule.Errno == why.Errno))
            return &rule;
    return nullptr;
}

// What to do, by the kind of reason, the file and what it is opened for.
const char* RemedyFor(Remedy fix, Opened which, LoadPurpose purpose) {
    const bool writing = purpose == LoadPurpose::Edit || purpose == LoadPurpose::Trim || purpose == LoadPurpose::Repair;
    const bool command = purpose == LoadPurpose::Trim || purpose == LoadPurpose::Repair;
    const bool status = which == Opened::Status;
    switch (fix) {
    case Remedy::None: return nullptr;
    case Remedy::FindTheFile:
        return status ? "run in the BBS directory, or -C DIR" : "check DataPath in STATUS.DAT, or recreate the file";
    case Remedy::MakeWritable:
        return purpose == LoadPurpose::Trim     ? "a trim writes the day log; make it writable"
               : purpose == LoadPurpose::Repair ? "a repair writes the day log; make it writable"
                                                : "use --view to look without saving";
    case Remedy::GetTheRights:
        if (HandledAsOwner()) {
            // Root works here with the owner's rights: what the owner may not, root does not.
            static char asOwner[sizeof(UserName) + 96];
            std::snprintf(asOwner, sizeof asOwner, "the BBS's files are handled as %s, who owns %s%s",
                          NameUser(RightsOwner()).Chars, RightsOwnedFile(),
                          status ? "" : "; correct DataPath in STATUS.DAT");
            return asOwner;
        }
        return command ? "run as a user who may read and write it"
               : writing                    ? "run as a user who may read and write it, or use --view to look"
                                            : "run as a user who may read it";
    case Remedy::UseARegularFile:
        return status ? "run in the BBS directory, or -C DIR" : "the day log must be a file of 45-byte records";
    case Remedy::Rerun: return "rerun";
    }
    return nullptr;
}

}  // namespace

bool DayLogOpenReason(const IoStatus& why, const char*& reason, const char*& remedy) {
    const ReasonRule* rule = ReasonFor(why);
    if (rule == nullptr) return false;
    reason = rule->Reason;
    remedy = RemedyFor(rule->Fix, Opened::DayLog, LoadPurpose::View);
    return remedy != nullptr;
}

namespace {

// The line for a failed open of STATUS.DAT or the day log.
void DescribeOpenFailure(const RecordFile& file, Opened which, const IoStatus& why, LoadPurpose purpose) {
    const ShownBytes name = ShowFileName(file);
    if (why.Operation == FileOperation::FollowLink) {
        std::snprintf(Buffers.DetailLine, sizeof Buffers.DetailLine, "dediziru: %s: not followed: %s", name.Chars, LinkRefusalWhy());
        return;
    }
    if (which == Opened::DayLog && file.NameHasNul) {
        const ShownBytes dataPath = ShowBytes(DataPathChars(Status), DataPathLength(Status));
        std::snprintf(Buffers.DetailLine, sizeof Buffers.DetailLine,
                      "dediziru: STATUS.DAT: DataPath \"%s\" holds a NUL byte, so it names no day log (correct "
                      "DataPath in STATUS.DAT)",
                      dataPath.Chars);
        return;
    }
    const ReasonRule* rule = ReasonFor(why);
    const char* reason = rule != nullptr ? rule->Reason : nullptr;
    // A directory of the name that is missing: path not found.
    const bool onTheWay = rule != nullptr && why.Errno == ENOENT && why.Error != IoErrorFromErrno(ENOENT);
    if (onTheWay) reason = "path not found: a directory on the way does not exist";
    const char* remedy = RemedyFor(rule != nullptr ? rule->Fix : Remedy::None, which, purpose);
    char where[sizeof(ShownBytes) + 8] = "";
    // Only STATUS.DAT itself missing says in which directory it was looked for.
    if (which == Opened::Status && rule != nullptr && rule->Errno == ENOENT && !onTheWay) {
        std::array<char, MaxFileName> directory;
        MainDirectoryName(directory);
        std::snprintf(where, sizeof where, " in %s",
                      ShowBytes(reinterpret_cast<const uint8_t*>(directory.data()), std::strlen(directory.data())).Chars);
    }
    char because[160];
    if (reason == nullptr)
        std::snprintf(because, sizeof because, "can't be opened: %s",
                      why.Errno != 0 ? std::strerror(why.Errno) : IoErrorMeaning(why.Error));
    else
        std::snprintf(because, sizeof because, "%s", reason);
    if (remedy != nullptr)
        std::snprintf(Buffers.DetailLine, sizeof Buffers.DetailLine, "dediziru: %s: %s%s (%s)", name.Chars, because, where, remedy);
    else
        std::snprintf(Buffers.DetailLine, sizeof Buffers.DetailLine, "dediziru: %s: %s%s", name.Chars, because, where);
}

void DescribeBusy(const RecordFile& file) {
    bool held = false;
    long holder = 0;
    const ShownBytes name = ShowFileName(file);
    if (TestDirectoryLock(file, held, &holder) == 0 && held && holder > 0)
        std::snprintf(Buffers.DetailLine, sizeof Buffers.DetailLine,
                      "dediziru: %s: locked by another editor or restore, PID %ld (quit it, and rerun)", name.Chars,
                      holder);
    else
        std::snprintf(Buffers.DetailLine, sizeof Buffers.DetailLine,
                      "dediziru: %s: locked by another editor or restore (quit it, and rerun)", name.Chars);
}

void DescribeTooMany(const RecordFile& file) {
    std::snprintf(Buffers.DetailLine, sizeof Buffers.DetailLine,
                  "dediziru: %s: %lld days, more than the %d the editor holds (dediziru trim --keep %d removes the "
                  "oldest)",
                  ShowFileName(file).Chars, static_cast<long long>(file.Identity.Size / DayRecordSize),
                  DayTableCapacity, DayTableCapacity);
}

// The editor would save the day log without the part of a record at its end: error
// 100, with the way out on the line beside it.
[[noreturn]] void RefusePartialRecord(long long whole, std::size_t part, IoLocation location) {
    std::snprintf(Buffers.DetailLine, sizeof Buffers.DetailLine,
                  "dediziru: %s: ends inside a record, %zu byte%s after its %lld whole records (dediziru repair cuts "
                  "%s; --view, export, chart and report read the whole records); %s",
                  ShowFileName(DayLogFile).Chars, part, part == 1 ? "" : "s", whole, part == 1 ? "it" : "them",
                  FilesAsTheyWere);
    SetRunTimeErrorDetail(Buffers.DetailLine);
    RunTimeErrorReport(IoShortRead, static_cast<uint32_t>(location));
}

void WriteError(const char* line) {
    (void)!write(STDERR_FILENO, line, std::strlen(line));
    (void)!write(STDERR_FILENO, "\n", 1);
}

// The refusal itself: the editor's pair where the console starts, a report's line, and
// then, after the terminal is given back, the detail line.
[[noreturn]] void RefuseStart(LoadPurpose purpose, const Refusal& refusal) {
    if (purpose == LoadPurpose::Report && refusal.Line != nullptr) WriteError(refusal.Line);
    if ((purpose == LoadPurpose::Edit || purpose == LoadPurpose::View) && Load.Show != nullptr)
        Load.Show(refusal.First, refusal.Second);
    ExitWithMessage(Buffers.DetailLine, UnopenableStatus);
}

FileAccess AccessFor(LoadPurpose purpose) {
    return purpose == LoadPurpose::Edit || purpose == LoadPurpose::Trim || purpose == LoadPurpose::Repair
               ? FileAccess::ReadWrite
               : FileAccess::ReadOnly;
}

// The load up to the day log's records: STATUS.DAT read, today's record taken from it,
// the day log opened (and locked, for a session that may write it).
void OpenDayLog(LoadPurpose purpose, ShowRefusal showRefusal) {
    Load.Show = showRefusal;
    // A load writes nothing.
    SetFilesNow(FilesAsTheyWere);
    // Looking only: nothing is ever written, so read-only files (and file systems) do.
    const FileAccess access = AccessFor(purpose);
    RecordFile statusFile;
    if (const IoStatus opened = OpenStatusFile(statusFile, access); opened != 0) {
        DescribeOpenFailure(statusFile, Opened::Status, opened, purpose);
        RefuseStart(purpose, StatusUnopenable);
    }
    const LoadStep status = ReadStatusFile(statusFile, Status);
    CheckIo(status.Error, status.Location, statusFile);

    BindDayLogName(DayLogFile, Status);
    if (const IoStatus opened = OpenExistingFile(DayLogFile, DayRecordSize, access); opened != 0) {
        DescribeOpenFailure(DayLogFile, Opened::DayLog, opened, purpose);
        RefuseStart(purpose, DayLogUnopenable);
    }
    // Two editors on one day log would undo each other's deletions, and one could read
    // what the other is writing. The lock is on the directory: the BBS may lock its own
    // files, and the lock outlives the rename that replaces the day log. One that only
    // looks changes nothing, so it neither takes the lock nor waits for one.
    if (access == FileAccess::ReadWrite) {
        bool busy = false;
        CheckIo(LockDirectory(DayLogFile, Load.Lock, busy), IoLocation::LoadLockDayLog, DayLogFile);
        if (busy) {
            DescribeBusy(DayLogFile);
            RefuseStart(purpose, DayLogBusy);
        }
    }
    DayTable[0] = TodayRecord(Status);
}

// Reads the whole day log, keeping its last records in the staging area (oldest first
// once it is read: a ring until then) and the bytes of those before them in digest.
// A part of a record at the end is kept in partBytes (tail.Part of them), and ends the
// reading as the end of the file does.
LoadStep ReadTail(RecordFile& file, DayLogTail& tail, DayRecord& lastHead, ContentDigest& digest,
                  DayRecord& partBytes) {
    constexpr std::size_t Held = DayTableCapacity;
    tail.Days = 0;
    tail.Part = 0;
    if (const IoStatus error = SeekRecord(file, 0); error != 0) return {error, IoLocation::LoadSeekDayLog};
    for (;;) {
        bool atEnd = false;
        if (const IoStatus error = TestEndOfFile(file, atEnd); error != 0)
            return {error, IoLocation::LoadEndOfDayLog};
        if (atEnd) return {};
        const auto position = static_cast<off_t>(tail.Days) * static_cast<off_t>(DayRecordSize);
        const auto left = static_cast<std::size_t>(file.Identity.Size - position);
        const std::size_t wanted = std::min((left + DayRecordSize - 1) / DayRecordSize, Held);
        std::size_t read = 0, part = 0;
        const IoStatus error = ReadRecords(file, Buffers.Arriving.data(), wanted, read, &part);
        for (std::size_t i = 0; i < read; ++i, ++tail.Days) {
            const uint8_t* record = Buffers.Arriving.data() + i * DayRecordSize;
            if (tail.Days == 0) std::copy_n(record, DayRecordSize, tail.First.Bytes.begin());
            uint8_t* slot = Buffers.Staging.data() + static_cast<std::size_t>(tail.Days % static_cast<long long>(Held)) * DayRecordSize;
            if (tail.Days >= static_cast<long long>(Held)) {
                FeedDigest(digest, slot, DayRecordSize);
                std::copy_n(slot, DayRecordSize, lastHead.Bytes.begin());
            }
            std::copy_n(record, DayRecordSize, slot);
        }
        if (error == IoShortRead) {
            tail.Part = part;
            std::copy_n(Buffers.Arriving.data() + read * DayRecordSize, part, partBytes.Bytes.begin());
            return {};
        }
        if (error != 0) return {error, IoLocation::LoadReadDayLog};
    }
}

}  // namespace

const FileIdentity& LoadedDayLog = Load.Loaded;
const DayLogImage& LoadedDayLogImage = Buffers.Image;

IoStatus OpenStatusFile(RecordFile& file, FileAccess access) {
    BindFileName(file, nullptr, 0, "STATUS.DAT");
    return OpenExistingFile(file, StatusRecordSize, access);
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

LoadStep ReadDayLogRecords(RecordFile& file, DayTableArray& table, int16_t& count, bool& tooMany,
                           std::size_t* part) {
    count = 0;
    tooMany = false;
    if (part != nullptr) *part = 0;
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
        uint8_t* at = Buffers.Staging.data() + static_cast<std::size_t>(position);
        const IoStatus error = ReadRecords(file, at, wanted, read, part);
        for (std::size_t i = 0; i < read; ++i, ++slot)
            std::copy_n(at + i * DayRecordSize, DayRecordSize, table[slot].Bytes.begin());
        count = static_cast<int16_t>(slot - 1);
        if (error != 0) return {error, IoLocation::LoadReadDayLog};
    }
    return {};
}

void LoadDayLog(LoadPurpose purpose, ShowRefusal showRefusal) {
    OpenDayLog(purpose, showRefusal);
    int16_t count = 0;
    bool tooMany = false;
    std::size_t part = 0;
    const LoadStep read = ReadDayLogRecords(DayLogFile, DayTable, count, tooMany, &part);
    // What was written whole is whole: a reader gets it, and a repair cuts the rest; the
    // editor would save the log without the part, so it stops.
    const bool takesWhole = purpose == LoadPurpose::View || purpose == LoadPurpose::Report ||
                            purpose == LoadPurpose::Repair;
    if (read.Error == IoShortRead && !takesWhole) RefusePartialRecord(count, part, read.Location);
    if (!takesWhole || read.Error != IoShortRead) {
        CheckIo(read.Error, read.Location, DayLogFile);
        part = 0;
    }
    if (tooMany) {
        DescribeTooMany(DayLogFile);
        RefuseStart(purpose, TooManyDays);
    }
    // The last end-of-file test saw the file as it was read.
    Load.Loaded = DayLogFile.Identity;
    Buffers.Image.Size = static_cast<std::size_t>(count) * DayRecordSize + part;
    Buffers.Image.PartSize = part;
    Buffers.Image.HeadSize = 0;
    std::copy_n(Buffers.Staging.begin(), Buffers.Image.Size, Buffers.Image.Bytes.begin());
    CheckIo(CloseFile(DayLogFile), IoLocation::LoadCloseDayLog, DayLogFile);
    DayCount = count;
}

void LoadDayLogTail(int16_t keep, DayLogTail& tail) {
    constexpr long long Held = DayTableCapacity;
    keep = std::clamp<int16_t>(keep, 0, DayTableCapacity);
    OpenDayLog(LoadPurpose::Trim, nullptr);
    DayRecord lastHead, partBytes;
    ContentDigest digest = StartDigest();
    const LoadStep read = ReadTail(DayLogFile, tail, lastHead, digest, partBytes);
    CheckIo(read.Error, read.Location, DayLogFile);
    Load.Loaded = DayLogFile.Identity;
    // The ring put in order: the oldest held record first.
    const long long held = std::min(tail.Days, Held);
    if (tail.Days > Held) {
        const auto start = static_cast<std::ptrdiff_t>(tail.Days % Held) * static_cast<std::ptrdiff_t>(DayRecordSize);
        std::rotate(Buffers.Staging.begin(), Buffers.Staging.begin() + start, Buffers.Staging.end());
    }
    const std::size_t whole = static_cast<std::size_t>(held) * DayRecordSize;
    Buffers.Image.Size = whole + tail.Part;
    Buffers.Image.PartSize = tail.Part;
    Buffers.Image.HeadSize = static_cast<std::size_t>(tail.Days - held) * DayRecordSize;
    Buffers.Image.HeadDigest = FinishDigest(digest);
    std::copy_n(Buffers.Staging.begin(), whole, Buffers.Image.Bytes.begin());
    std::copy_n(partBytes.Bytes.begin(), tail.Part, Buffers.Image.Bytes.begin() + static_cast<std::ptrdiff_t>(whole));
    CheckIo(CloseFile(DayLogFile), IoLocation::LoadCloseDayLog, DayLogFile);

    const long long kept = std::min<long long>(keep, held);
    for (long long i = 0; i < kept; ++i)
        std::copy_n(Buffers.Staging.begin() + static_cast<std::ptrdiff_t>((held - kept + i) * static_cast<long long>(DayRecordSize)),
                    DayRecordSize, DayTable[static_cast<std::size_t>(i + 1)].Bytes.begin());
    DayCount = static_cast<int16_t>(kept);
    // The last record removed is the one before those kept: held, or the last digested.
    if (tail.Days > kept && held > kept)
        std::copy_n(Buffers.Staging.begin() + static_cast<std::ptrdiff_t>((held - kept - 1) * static_cast<long long>(DayRecordSize)),
                    DayRecordSize, tail.LastRemoved.Bytes.begin());
    else if (tail.Days > kept)
        tail.LastRemoved = lastHead;
}

void UnlockDayLog() {
    UnlockDirectory(Load.Lock);
    ForgetDirectories();
}

void KeepDayLogWritten(const FileIdentity& written, const uint8_t* records, std::size_t size) {
    Load.Loaded = written;
    Buffers.Image.Size = size;
    Buffers.Image.PartSize = 0;
    Buffers.Image.HeadSize = 0;
    std::copy_n(records, size, Buffers.Image.Bytes.begin());
}
