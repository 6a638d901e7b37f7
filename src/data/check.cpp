// Each finding is one line naming the file it is about, with the file's bytes shown
// escaped. The reading is the editor's own (OpenExistingFile and the load's steps), so
// what the check passes the editor opens, and what the editor refuses the check names.
#include "data/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "data/day_record.h"
#include "data/load.h"
#include "data/owner_rights.h"
#include "data/record_file.h"
#include "data/restore.h"
#include "data/save.h"
#include "data/shown_text.h"
#include "data/suspect_records.h"

const FindingKindInfo FindingKinds[] = {
    {FindingKind::Unreadable, "unreadable", "check the file's permissions and the disk, and rerun"},
    {FindingKind::StatusSize, "status-size", "STATUS.DAT is damaged: bring it back from the BBS's own backup"},
    {FindingKind::DataPathNul, "datapath-nul", "correct DataPath in STATUS.DAT"},
    {FindingKind::DataPathNowhere, "datapath-nowhere", "correct DataPath in STATUS.DAT, or make its directory"},
    {FindingKind::DataPathOutside, "datapath-outside",
     "point DataPath at a directory inside the BBS directory, such as GFILES\\; root handles it only with the "
     "rights of the BBS directory's owner"},
    {FindingKind::Link, "link", "name the file itself in DataPath, or put the file where the link is"},
    {FindingKind::SecondName, "second-name",
     "give it a name of its own: copy it (cp -p) and rename the copy over it; find -samefile shows the other names"},
    {FindingKind::NotWritable, "not-writable", "make it writable by the sysop's user, or look with --view"},
    {FindingKind::PartialRecord, "partial-record",
     "dediziru repair cuts the bytes after the last whole record, or dediziru restore brings back HISTREC.BAK"},
    {FindingKind::TooManyDays, "too-many-days", "dediziru trim --keep 1095 removes the oldest"},
    {FindingKind::DateLength, "date-length",
     "delete the day in the editor, or leave such lines out with check --ignore date-length"},
    {FindingKind::DateControl, "date-control",
     "delete the day in the editor, or leave such lines out with check --ignore date-control"},
    {FindingKind::SuspectRecord, "suspect-record",
     "report counts it in All days only; delete the day in the editor, or leave such lines out with check --ignore "
     "suspect-record"},
    {FindingKind::Locked, "locked", "wait for it to end, or quit it"},
    {FindingKind::LeftOver, "left-over", "remove it once no editor, trim or restore runs"},
    {FindingKind::RestoreLeftOver, "restore-left-over",
     "it holds what HISTREC.BAK held: compare it with the day log and HISTREC.BAK before removing it"},
    {FindingKind::Backup, "backup", "remove or rename it, so the next save can write a new one"},
    {FindingKind::PartialBackup, "partial-backup",
     "a repair keeps the damaged log here; the next save replaces it with a whole copy of the day log"},
    {FindingKind::Directory, "directory", "run as the BBS's user, or let this user make files here"},
};
static_assert(std::size(FindingKinds) == static_cast<std::size_t>(FindingKind::Count), "a row for every kind");

bool FindFindingKind(const char* name, std::size_t length, FindingKind& kind) {
    for (const FindingKindInfo& info : FindingKinds)
        if (std::strlen(info.Name) == length && std::strncmp(info.Name, name, length) == 0) {
            kind = info.Kind;
            return true;
        }
    return false;
}

namespace {

constexpr int Clean = 0;
constexpr int Found = 1;
constexpr int Unreadable = 5;

struct Findings {
    const CheckSink& Sink;
    int Status;
    FindingKindSet Ignored;
};

// Hands on one finding: its line, and its remedy (the kind's own unless the finding
// has a more particular one).
[[gnu::format(printf, 5, 6)]] void Report(Findings& findings, FindingKind kind, int status, const char* remedy,
                                          const char* format, ...) {
    if ((findings.Ignored & KindBit(kind)) != 0) return;
    // Room for two names and a DataPath, every byte escaped.
    char line[MaxFileName * 8 + 1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    const Finding finding{kind, line, remedy != nullptr ? remedy : FindingKinds[static_cast<int>(kind)].Remedy};
    findings.Sink.Found(findings.Sink.Context, finding);
    findings.Status = std::max(findings.Status, status);
}

// The check's own table, so a program that has loaded the editor's keeps it as it was.
struct CheckedTable {
    StatusRecord Status;
    DayTableArray Days;
};
constinit CheckedTable Checked;

// What the list shows of a date: a length byte above 8 means a damaged record, and a
// control byte in the characters shown is none a BBS writes.
void CheckDate(Findings& findings, const char* file, const char* which, long long number,
               const DayRecord& record) {
    const ShownBytes date = ShowBytes(DateChars(record), DateShownLength(record));
    char label[64];
    if (number > 0)
        std::snprintf(label, sizeof label, "%s %lld", which, number);
    else
        std::snprintf(label, sizeof label, "%s", which);
    if (DateLength(record) > DateMaxLength)
        Report(findings, FindingKind::DateLength, Found, nullptr, "%s: %s, \"%s\": date length %d, more than %zu", file,
               label, date.Chars, DateLength(record), DateMaxLength);
    const uint8_t* chars = DateChars(record);
    if (std::any_of(chars, chars + DateShownLength(record), [](uint8_t b) { return b < 0x20 || b == 0x7F; }))
        Report(findings, FindingKind::DateControl, Found, nullptr, "%s: %s, \"%s\": control bytes in the date", file,
               label, date.Chars);
}

// Figures the report leaves out as suspect, by the report's own rule, judged over
// today's record and the day log's together as the report judges them.
void CheckFigures(Findings& findings, const char* file, int16_t count) {
    static SuspectRecords Suspects;
    Checked.Days[0] = TodayRecord(Checked.Status);
    FindSuspectRecords(Checked.Days, count, Suspects);
    for (int16_t i = 0; i < Suspects.Count; ++i) {
        const int16_t slot = Suspects.Slots[static_cast<std::size_t>(i)];
        const DayRecord& record = Checked.Days[static_cast<std::size_t>(slot)];
        const ShownBytes date = ShowBytes(DateChars(record), DateShownLength(record));
        const SuspectText why = DescribeSuspect(Suspects, record, slot);
        if (slot == 0)
            Report(findings, FindingKind::SuspectRecord, Found, nullptr, "STATUS.DAT: today's record, \"%s\": suspect figures: %s", date.Chars, why.Chars);
        else
            Report(findings, FindingKind::SuspectRecord, Found, nullptr, "%s: record %d, \"%s\": suspect figures: %s", file, slot, date.Chars, why.Chars);
    }
}

// The day log's records: what the load would refuse, and each record's date.
void CheckDayLog(Findings& findings, RecordFile& dayLog) {
    const ShownBytes name = ShowFileName(dayLog);
    int16_t count = 0;
    bool tooMany = false;
    const LoadStep read = ReadDayLogRecords(dayLog, Checked.Days, count, tooMany);
    const long long size = dayLog.Identity.Size;
    const long long whole = size / static_cast<long long>(DayRecordSize);
    const long long part = size % static_cast<long long>(DayRecordSize);
    if (read.Error == IoShortRead || (tooMany && part != 0))
        Report(findings, FindingKind::PartialRecord, Found, nullptr,
               "%s: size %lld, not a whole number of %zu-byte records: a partial last record of %lld bytes after %lld "
               "whole ones",
               name.Chars, size, DayRecordSize, part, whole);
    else if (read.Error != 0)
        Report(findings, FindingKind::Unreadable, Unreadable, nullptr, "%s: can't be read (I/O error %d, %s)",
               name.Chars, read.Error.Error, IoErrorMeaning(read.Error));
    if (tooMany)
        Report(findings, FindingKind::TooManyDays, Found, nullptr, "%s: %lld days, more than the %d the editor holds",
               name.Chars, whole, DayTableCapacity);
    for (int16_t slot = 1; slot <= count; ++slot) CheckDate(findings, name.Chars, "record", slot, Checked.Days[slot]);
    CloseFile(dayLog);
    CheckFigures(findings, name.Chars, count);
}

// A file beside the day log or the backup that a save writes before its rename; one
// still there was left by a save (or a restore) that did not finish.
void CheckLeftOver(Findings& findings, const RecordFile& file, const char* suffix = NewFileSuffix,
                   FindingKind kind = FindingKind::LeftOver) {
    RecordFile fresh;
    NameInfo info;
    if (BindFileBeside(file, suffix, fresh) != 0 || LookAtName(fresh, info) != 0) return;
    Report(findings, kind, Found, nullptr, "%s: left by a save or restore that did not finish",
           ShowFileName(fresh).Chars);
}

// A file with more than one name: a name another user's directory gave to someone's
// file is one the editor and trim refuse to write; any other is rewritten in place, and
// every name shows what the save wrote. A read through such a name reads that file.
void CheckSecondName(Findings& findings, const RecordFile& file, const char* name) {
    if (file.Identity.Links <= 1) return;
    struct stat directory;
    const bool refused = file.Directory >= 0 && FileCalls.Stat(file.Directory, &directory) == 0 &&
                         !LinkTrusted(directory.st_uid, file.Identity.Owner, geteuid());
    if (refused)
        Report(findings, FindingKind::SecondName, Found,
               "remove this name, and put the BBS's own file in its place (find -samefile shows the others)",
               "%s: has %u names, and belongs to %s in a directory of %s's: the editor and trim refuse to write it",
               name, static_cast<unsigned>(file.Identity.Links), NameUser(file.Identity.Owner).Chars,
               NameUser(directory.st_uid).Chars);
    else
        Report(findings, FindingKind::SecondName, Found, nullptr,
               "%s: has %u names: a save rewrites it in place, so the other names show the new table too", name,
               static_cast<unsigned>(file.Identity.Links));
}

// A DataPath that leads out of the BBS directory (an absolute name, "..", a link), also
// where the owner may not go as far as the day log's directory.
void CheckWithin(Findings& findings, const RecordFile& dayLog, const ShownBytes& dataPath) {
    bool outside = false, known = false;
    if (NameLeadsOutOfMain(dayLog, outside, known) != 0 || !known || !outside) return;
    // Whose rights those are: the BBS directory's owner's, or STATUS.DAT's.
    static char asOwner[160];
    std::snprintf(asOwner, sizeof asOwner,
                  "point DataPath at a directory inside the BBS directory, such as GFILES\\; root handles it only "
                  "with the rights of %s's owner",
                  RightsOwnedFile());
    Report(findings, FindingKind::DataPathOutside, Found, HandledAsOwner() ? asOwner : nullptr,
           "%s: DataPath \"%s\" leads out of the BBS directory", ShowFileName(dayLog).Chars, dataPath.Chars);
}

// What the editor opens for writing and the check only reads: a file it could not
// write is one the editor refuses to start on.
void CheckWritable(Findings& findings, const RecordFile& file, const char* name) {
    bool writable = false;
    if (TestWritable(file, writable) != 0 || writable) return;
    const bool readOnly = (file.Identity.Mode & 0222) == 0;
    // Root in another user's BBS writes with that user's rights: they must be able to.
    static char asOwner[sizeof(UserName) + 96];
    if (HandledAsOwner())
        std::snprintf(asOwner, sizeof asOwner, "make it writable by %s, as whom root handles the BBS's files, or "
                      "look with --view", NameUser(RightsOwner()).Chars);
    static char byOwner[64];
    std::snprintf(byOwner, sizeof byOwner, "not writable by %s's owner", RightsOwnedFile());
    Report(findings, FindingKind::NotWritable, Found, HandledAsOwner() ? asOwner : nullptr,
           "%s: %s, so the editor refuses it (only --view, export, chart, report and check just read it)", name,
           readOnly ? "read-only" : HandledAsOwner() ? byOwner : "not writable by this user");
}

// The directory of the day log and the backup: where no new file can be made, a save
// writes both in place, and fails where there is no backup to write into.
void CheckDirectory(Findings& findings, const RecordFile& dayLog, const RecordFile& backup) {
    bool takes = false;
    if (TestDirectoryTakesFiles(dayLog, takes) != 0 || takes) return;
    std::array<char, MaxFileName> name;
    ResolvedName(dayLog, name);
    name[dayLog.LeafAt] = '\0';
    if (dayLog.LeafAt == 0) std::snprintf(name.data(), name.size(), "./");
    const ShownBytes shown = ShowBytes(reinterpret_cast<const uint8_t*>(name.data()), std::strlen(name.data()));
    // Where no new file can be made, the backup is written in place: only into a file
    // the user may write that is the user's or the day log's owner's.
    NameInfo info;
    bool writable = false;
    const bool exists = LookAtName(backup, info) == 0;
    const bool inPlace = exists && TestNameWritable(backup, writable) == 0 && writable &&
                         (info.Identity.Owner == geteuid() || info.Identity.Owner == dayLog.Identity.Owner);
    // Root in another user's BBS makes files there with that user's rights: they must be able to.
    char owner[64];
    std::snprintf(owner, sizeof owner, "%s's owner", RightsOwnedFile());
    const char* who = HandledAsOwner() ? owner : "this user";
    static char asOwner[sizeof(UserName) + 96];
    if (HandledAsOwner())
        std::snprintf(asOwner, sizeof asOwner, "let %s, as whom root handles the BBS's files, make files here",
                      NameUser(RightsOwner()).Chars);
    const char* remedy = HandledAsOwner() ? asOwner : nullptr;
    if (!exists)
        Report(findings, FindingKind::Directory, Found, remedy,
               "%s: %s can't make files here, and there is no %s to write the backup into: "
               "a save would fail",
               shown.Chars, who, ShowFileName(backup).Chars);
    else if (!inPlace)
        Report(findings, FindingKind::Directory, Found, remedy,
               "%s: %s can't make files here, nor write %s in place: a save would fail", shown.Chars, who,
               ShowFileName(backup).Chars);
    else
        Report(findings, FindingKind::Directory, Found, remedy,
               "%s: %s can't make files here: a save writes the backup and the day log in "
               "place, without a rename",
               shown.Chars, who);
}

// The backup: one a save would refuse to replace, or one a restore would refuse.
void CheckBackup(Findings& findings, const RecordFile& backup, const FileIdentity& dayLog) {
    NameInfo info;
    if (LookAtName(backup, info) != 0) return;  // none yet, as before the first save
    const ShownBytes name = ShowFileName(backup);
    if (CheckReplaceable(backup, dayLog) != 0) {
        const FileIdentity& it = info.Identity;
        const char* why = info.IsLink           ? "a symbolic link"
                          : !S_ISREG(it.Mode)   ? "not a regular file"
                          : it.Links > 1        ? "a file with more than one name"
                          : SameFile(it, dayLog) ? "the day log itself"
                                                : "read-only";
        Report(findings, FindingKind::Backup, Found, nullptr, "%s: %s, which a save refuses to replace", name.Chars,
               why);
        return;
    }
    const long long part = info.Identity.Size % static_cast<long long>(DayRecordSize);
    if (part != 0)
        Report(findings, FindingKind::PartialBackup, Found, nullptr,
               "%s: size %lld, not a whole number of %zu-byte records: a partial last record", name.Chars,
               static_cast<long long>(info.Identity.Size), DayRecordSize);
}

// A day log that is not there: DataPath misses it, or it was lost.
const char* DayLogOpenRemedy(const IoStatus& error) {
    return error == 2 ? "check DataPath in STATUS.DAT, or recreate the file" : nullptr;
}

}  // namespace

int CheckFiles(const CheckSink& sink, FindingKindSet ignored) {
    Findings findings{sink, Clean, ignored};
    RecordFile statusFile;
    // Only ever read: a user who may only read the files checks them too.
    if (const uint8_t error = OpenStatusFile(statusFile, FileAccess::ReadOnly); error != 0) {
        Report(findings, FindingKind::Unreadable, Unreadable, "run in the main BBS directory, or give it with -C DIR",
               "STATUS.DAT: can't be opened in the current directory (I/O error %d, %s)", error, IoErrorMeaning(error));
        return findings.Status;
    }
    const long long statusSize = statusFile.Identity.Size;
    CheckWritable(findings, statusFile, "STATUS.DAT");
    CheckSecondName(findings, statusFile, "STATUS.DAT");
    if (const LoadStep read = ReadStatusFile(statusFile, Checked.Status); read.Error == IoShortRead) {
        Report(findings, FindingKind::StatusSize, Found, nullptr,
               "STATUS.DAT: size %lld, less than the %zu bytes of its record", statusSize, StatusRecordSize);
        return findings.Status;
    } else if (read.Error != 0) {
        Report(findings, FindingKind::Unreadable, Unreadable, nullptr, "STATUS.DAT: can't be read (I/O error %d, %s)",
               read.Error.Error, IoErrorMeaning(read.Error));
        return findings.Status;
    }
    CheckDate(findings, "STATUS.DAT", "today's record", 0, TodayRecord(Checked.Status));

    RecordFile dayLog, backup;
    BindDayLogName(dayLog, Checked.Status);
    BindBackupName(backup, Checked.Status);
    const ShownBytes dataPath = ShowBytes(DataPathChars(Checked.Status), DataPathLength(Checked.Status));
    if (dayLog.NameHasNul) {
        Report(findings, FindingKind::DataPathNul, Unreadable, nullptr,
               "STATUS.DAT: DataPath \"%s\" holds a NUL byte, so it names no day log", dataPath.Chars);
        return findings.Status;
    }
    const IoStatus error = OpenExistingFile(dayLog, DayRecordSize, FileAccess::ReadOnly);
    const FileIdentity dayLogIdentity = dayLog.Identity;
    // Where the directory was found, whether or not the day log opens in it.
    CheckWithin(findings, dayLog, dataPath);
    // The reason's own line starts with the program's name, as on standard error.
    if (error.Operation == FileOperation::FollowLink)
        Report(findings, FindingKind::Link, Unreadable, nullptr, "%s: not followed: %s", ShowFileName(dayLog).Chars,
               LinkRefusalReason() + std::strlen("dediziru: "));
    else if (error == 3)
        Report(findings, FindingKind::DataPathNowhere, Unreadable, nullptr,
               "%s: DataPath \"%s\" leads nowhere (I/O error 3, %s)", ShowFileName(dayLog).Chars, dataPath.Chars,
               IoErrorMeaning(error));
    else if (error != 0) {
        // Where the I/O error's words mislead (a FIFO is not "access denied", and root in
        // another user's BBS needs that user's rights), the reader's own reason and remedy.
        const char* reason = nullptr;
        const char* remedy = DayLogOpenRemedy(error);
        const bool told = remedy == nullptr && DayLogOpenReason(error, reason, remedy);
        Report(findings, FindingKind::Unreadable, Unreadable, remedy, "%s: can't be opened (I/O error %d, %s)%s%s",
               ShowFileName(dayLog).Chars, error.Error, IoErrorMeaning(error), told ? ": " : "", told ? reason : "");
        // A second name of a file this user may not read: the name tells it still.
        // A directory's count of names is its subdirectories, not second names.
        if (NameInfo name; !dayLog.NameHasNul && LookAtName(dayLog, name) == 0 && !name.IsLink &&
                           S_ISREG(name.Identity.Mode)) {
            dayLog.Identity = name.Identity;
            CheckSecondName(findings, dayLog, ShowFileName(dayLog).Chars);
        }
    } else {
        CheckWritable(findings, dayLog, ShowFileName(dayLog).Chars);
        CheckSecondName(findings, dayLog, ShowFileName(dayLog).Chars);
        CheckDayLog(findings, dayLog);
    }

    bool locked = false;
    if (TestDirectoryLock(dayLog, locked) == 0 && locked)
        Report(findings, FindingKind::Locked, Found, nullptr,
               "%s: in use by a running editor or restore (its directory is locked)", ShowFileName(dayLog).Chars);
    CheckLeftOver(findings, dayLog);
    CheckLeftOver(findings, backup);
    // A restore cut short between its renames leaves what the backup held only here.
    CheckLeftOver(findings, dayLog, RestoreFileSuffix, FindingKind::RestoreLeftOver);
    CheckBackup(findings, backup, dayLogIdentity);
    if (error == 0) CheckDirectory(findings, dayLog, backup);
    return findings.Status;
}
