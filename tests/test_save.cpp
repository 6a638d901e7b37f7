// Saving with a backup: what the day log and HISTREC.BAK hold after a save, after two
// saves, and after a failure at each step; a fault loop fails every file call in turn
// and checks that no failure leaves both files damaged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "data/checked_io.h"
#include "data/day_record.h"
#include "data/load.h"
#include "data/record_file.h"
#include "data/save.h"
#include "data_fixture.h"
#include "screen/console.h"

namespace {

const DayRecord Today = DayRecordOf({.Date = "today", .ActiveMinutes = 300, .Calls = 99, .Opaque = 0x13});
const DayRecord A = DayRecordOf({.Date = "01/05/94", .ActiveMinutes = 1440, .Calls = 31, .Opaque = 0x23});
const DayRecord B = DayRecordOf({.Date = "01/06/94", .Calls = -2, .Uploads = 4, .UploadKBytes = 70000,
                                 .Opaque = 0x43});
const DayRecord C = DayRecordOf({.Date = "1/7", .NetPosts = -30, .Downloads = 9, .DownloadKBytes = 0xFFFF'0001,
                                 .Opaque = 0x63});
const DayRecord D = DayRecordOf({.Date = "?", .DateLength = 250, .CriticalErrors = 3, .Opaque = 0x83});
const DayRecord P = DayRecordOf({.Date = "previous", .Calls = 1, .Opaque = 0x93});

const std::string Old = BytesOf({A, B, C});
// The file beside the day log that the new table is written to before the rename.
const char* const NewName = "Hist.dat.new";
const std::string Previous = BytesOf({P});

// The table edit most tests make before saving: the entry in slot 2 (B) is deleted,
// so the day log is to become A, C.
const std::string Edited2 = BytesOf({A, C});

void DeleteSlot(int16_t slot) {
    for (int16_t i = slot; i < DayCount; ++i) DayTable[i] = DayTable[i + 1];
    DayTable[DayCount] = DayRecord{};
    --DayCount;
    Edited = true;
}

// The usual BBS directory: STATUS.DAT naming "gfiles/", the day log A, B, C, and the
// previous backup P when asked for.
FileLayout Bbs(bool previousBackup) {
    FileLayout files = {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/Hist.dat", Old}};
    if (previousBackup) files["gfiles/HISTREC.BAK"] = Previous;
    return files;
}

// Runs a child that loads, applies edit, installs plan and saves; after a save that
// returns it writes "saved edited E calls N\n", N the file calls the save made.
ChildResult SaveInChild(const std::string& directory, const std::function<void()>& edit,
                        const FaultPlan& plan = {}) {
    return RunDataLayer(directory, [&] {
        LoadDayLog();
        edit();
        InstallFaults(plan);
        SaveDayLog();
        int calls = FileCallsMade();
        RemoveFaults();
        WriteStdout("saved edited " + std::to_string(Edited ? 1 : 0) + " calls " + std::to_string(calls) + "\n");
    });
}

bool Saved(const ChildResult& result) {
    return result.Status == 0 && result.Output.rfind("saved edited 0 calls ", 0) == 0;
}

int CallsOf(const ChildResult& result) {
    int calls = -1;
    std::sscanf(result.Output.c_str(), "saved edited %*d calls %d", &calls);
    return calls;
}

uint32_t Loc(IoLocation location) { return static_cast<uint32_t>(location); }

bool IsPrefix(const std::string& part, const std::string& whole) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

std::vector<std::string> TreeWith(bool backup) {
    std::vector<std::string> tree = {"STATUS.DAT", "gfiles/", "gfiles/Hist.dat"};
    if (backup) tree.insert(tree.begin() + 2, "gfiles/HISTREC.BAK");
    return tree;
}

TEST(SaveDayLog, WritesTheTableAfterCopyingTheDayLog) {
    struct Case {
        const char* Name;
        bool PreviousBackup;
        std::function<void()> Edit;
        std::string DayLog;
    };
    const Case cases[] = {
        {"nothing edited: both files rewritten", false, [] {}, Old},
        {"an entry deleted", true, [] { DeleteSlot(2); }, Edited2},
        {"the first and the last deleted", true, [] { DeleteSlot(3); DeleteSlot(1); }, BytesOf(B)},
        {"DayCount 0: the day log becomes empty", true, [] { DayCount = 0; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(c.PreviousBackup));
        ChildResult result = SaveInChild(dir.Path, c.Edit);
        EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), c.DayLog);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
        EXPECT_EQ(ReadFileBytes(dir / "STATUS.DAT"), StatusImage("gfiles/", Today));
        EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
    }
}

// Slot 0 holds today's record; it never reaches either file, even when it is the only
// entry left in the table.
TEST(SaveDayLog, TodaysRecordIsWrittenToNeitherFile) {
    ScratchDir dir;
    BuildTree(dir, Bbs(false));
    ChildResult result = SaveInChild(dir.Path, [] { DayCount = 0; });
    ASSERT_TRUE(Saved(result)) << result.Output;
    const std::string today = BytesOf(Today);
    std::string dayLog = ReadFileBytes(dir / "gfiles/Hist.dat").value_or("?");
    std::string backup = ReadFileBytes(dir / "gfiles/HISTREC.BAK").value_or("?");
    EXPECT_EQ(dayLog, "");
    EXPECT_EQ(backup.find(today), std::string::npos);
    EXPECT_EQ(backup, Old);
}

// Where the two files lie follows DataPath, and an existing file of either name is
// found without regard to letter case; a new backup is named "HISTREC.BAK" exactly.
TEST(SaveDayLog, FilesAreNamedFromDataPath) {
    struct Case {
        const char* Name;
        FileLayout Files;
        std::string DayLogName;
        std::string BackupName;
        std::vector<std::string> Tree;
    };
    const Case cases[] = {
        {"empty DataPath: the current directory",
         {{"STATUS.DAT", StatusImage("", Today)}, {"Hist.dat", Old}}, "Hist.dat", "HISTREC.BAK",
         {"HISTREC.BAK", "Hist.dat", "STATUS.DAT"}},
        {"DataPath without separator",
         {{"STATUS.DAT", StatusImage("gfiles", Today)}, {"gfilesHist.dat", Old}, {"gfiles/", ""}},
         "gfilesHist.dat", "gfilesHISTREC.BAK", {"STATUS.DAT", "gfiles/", "gfilesHISTREC.BAK", "gfilesHist.dat"}},
        {"DOS-style names, no backup yet",
         {{"status.dat", StatusImage("GFILES\\", Today)}, {"gfiles/HIST.DAT", Old}}, "gfiles/HIST.DAT",
         "gfiles/HISTREC.BAK", {"gfiles/", "gfiles/HIST.DAT", "gfiles/HISTREC.BAK", "status.dat"}},
        {"DOS-style names, lower-case backup replaced",
         {{"status.dat", StatusImage("GFILES\\", Today)}, {"gfiles/HIST.DAT", Old},
          {"gfiles/histrec.bak", BytesOf({P, P, P, P})}},
         "gfiles/HIST.DAT", "gfiles/histrec.bak", {"gfiles/", "gfiles/HIST.DAT", "gfiles/histrec.bak", "status.dat"}},
        {"a longer previous backup is replaced whole",
         {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/Hist.dat", Old},
          {"gfiles/HISTREC.BAK", BytesOf({P, P, P, P, P})}},
         "gfiles/Hist.dat", "gfiles/HISTREC.BAK", TreeWith(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, c.Files);
        ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); });
        EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
        EXPECT_EQ(ReadFileBytes(dir / c.DayLogName), Edited2);
        EXPECT_EQ(ReadFileBytes(dir / c.BackupName), Old);
        EXPECT_EQ(ListTree(dir.Path), c.Tree);
    }
}

// Bytes the program never reads, a damaged date and the high halves of the kilobyte
// fields pass through load, table and save unchanged.
TEST(SaveDayLog, RecordsAreCopiedWhole) {
    ScratchDir dir;
    const std::string log = BytesOf({D, B, C, A});
    BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/Hist.dat", log}});
    ChildResult first = SaveInChild(dir.Path, [] {});
    ASSERT_TRUE(Saved(first)) << first.Output;
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), log);
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), log);

    ChildResult second = SaveInChild(dir.Path, [] { DeleteSlot(3); });
    ASSERT_TRUE(Saved(second)) << second.Output;
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), BytesOf({D, B, A}));
}

// Both saves in one run: the second backs up what the first wrote.
TEST(SaveDayLog, TwoSavesInARow) {
    struct Case {
        const char* Name;
        std::function<void()> BetweenSaves;
        std::string DayLog;
        std::string Backup;
    };
    const Case cases[] = {
        {"nothing between: backup equals the day log", [] {}, Edited2, Edited2},
        {"another deletion between", [] { DeleteSlot(1); }, BytesOf(C), Edited2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        ChildResult result = SaveInChild(dir.Path, [&] {
            DeleteSlot(2);
            SaveDayLog();
            c.BetweenSaves();
        });
        EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), c.DayLog);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), c.Backup);
    }
}

TEST(SaveDayLog, LeavesItsLastMessageOnRow24) {
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    ChildResult result = RunDataLayer(dir.Path, [] {
        LoadDayLog();
        SaveDayLog();
        std::string row;
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& cell = ConsoleGrid()[CellIndex(column, 24)];
            row += static_cast<char>(cell.Char);
            row += cell.Attribute == 0x0C ? '+' : '-';  // colour 12 on black
        }
        WriteStdout(row);
    });
    std::string expected;
    for (char ch : std::string("  * Saving HIST file - recreating records.")) expected += std::string{ch, '+'};
    EXPECT_EQ(result.Output.substr(0, expected.size()), expected);
}

// Failures the file system gives by itself, without injection.
TEST(SaveDayLog, RealFailures) {
    struct Case {
        const char* Name;
        FileLayout Extra;
        std::function<void(const ScratchDir&)> AfterLoad;
        int Number;
        IoLocation Location;
        std::optional<std::string> DayLog;
        std::optional<std::string> Backup;
    };
    const Case cases[] = {
        {"backup name is a directory", {{"gfiles/HISTREC.BAK/", ""}}, [](const ScratchDir&) {}, 5,
         IoLocation::SaveCreateBackup, Old, std::nullopt},
        {"read-only backup", {{"gfiles/HISTREC.BAK", Previous}},
         [](const ScratchDir& d) { chmod((d / "gfiles/HISTREC.BAK").c_str(), 0444); }, 5,
         IoLocation::SaveCreateBackup, Old, Previous},
        {"day log removed after start-up", {{"gfiles/HISTREC.BAK", Previous}},
         [](const ScratchDir& d) { std::remove((d / "gfiles/Hist.dat").c_str()); }, 2,
         IoLocation::SaveOpenDayLog, std::nullopt, Previous},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(false));
        BuildTree(dir, c.Extra);
        ChildResult result = SaveInChild(dir.Path, [&] {
            c.AfterLoad(dir);
            DeleteSlot(2);
        });
        EXPECT_EQ(result.Output, ReportLineFor(c.Number, Loc(c.Location)));
        EXPECT_EQ(result.Status, c.Number);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), c.DayLog);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), c.Backup);
    }
}

// One row per step that can fail: the call made to fail, the report, and what the
// two files hold afterwards (nothing: the file does not exist). The table is edited
// to A, C before each save, so a rewritten day log is told apart from the old one.
TEST(SaveDayLog, FailureAtEachStep) {
    const std::string a = BytesOf(A), b = BytesOf(B), c = BytesOf(C);
    struct Case {
        const char* Name;
        bool PreviousBackup;
        FaultPlan Plan;
        int Number;
        IoLocation Location;
        std::string DayLog;
        std::optional<std::string> Backup;
    };
    const Case cases[] = {
        {"open day log: the previous backup stays", true,
         {.Kind = FileCall::Open, .Nth = 1, .File = "Hist.dat", .Errno = ENOENT},
         2, IoLocation::SaveOpenDayLog, Old, Previous},
        {"create backup, previous kept", true, {.Kind = FileCall::Open, .Nth = 1, .File = "HISTREC.BAK", .Errno = EACCES},
         5, IoLocation::SaveCreateBackup, Old, Previous},
        {"create backup, none before", false, {.Kind = FileCall::Open, .Nth = 1, .File = "HISTREC.BAK", .Errno = EROFS},
         150, IoLocation::SaveCreateBackup, Old, std::nullopt},
        {"truncate the previous backup", true,
         {.Kind = FileCall::Truncate, .Nth = 1, .File = "HISTREC.BAK", .Errno = EIO},
         162, IoLocation::SaveCreateBackup, Old, Previous},
        {"first end-of-file test", true, {.Kind = FileCall::Seek, .Nth = 1, .File = "Hist.dat", .Errno = EIO},
         162, IoLocation::SaveEndOfDayLog, Old, ""},
        {"third end-of-file test", true, {.Kind = FileCall::Seek, .Nth = 3, .File = "Hist.dat", .Errno = EIO},
         162, IoLocation::SaveEndOfDayLog, Old, a + b},
        {"read of the second record", true, {.Kind = FileCall::Read, .Nth = 2, .File = "Hist.dat", .Errno = EIO},
         162, IoLocation::SaveReadDayLog, Old, a},
        {"short read of the second record", true, {.Kind = FileCall::Read, .Nth = 2, .File = "Hist.dat", .Partial = 20},
         100, IoLocation::SaveReadDayLog, Old, a},
        {"write of the second backup record", true,
         {.Kind = FileCall::Write, .Nth = 2, .File = "HISTREC.BAK", .Errno = ENOSPC},
         101, IoLocation::SaveWriteBackup, Old, a},
        {"short write of the second backup record", true,
         {.Kind = FileCall::Write, .Nth = 2, .File = "HISTREC.BAK", .Errno = ENOSPC, .Partial = 20},
         101, IoLocation::SaveWriteBackup, Old, a + b.substr(0, 20)},
        {"flush of the backup", true, {.Kind = FileCall::Sync, .Nth = 1, .File = "HISTREC.BAK", .Errno = EIO},
         162, IoLocation::SaveFlushBackup, Old, Old},
        {"flush of the new backup's directory", false, {.Kind = FileCall::Sync, .Nth = 1, .File = "gfiles", .Errno = EIO},
         162, IoLocation::SaveFlushBackupDirectory, Old, Old},
        {"open of the new backup's directory", false,
         {.Kind = FileCall::Open, .Nth = 1, .File = "gfiles", .Errno = EMFILE},
         4, IoLocation::SaveFlushBackupDirectory, Old, Old},
        {"close of the backup", true, {.Kind = FileCall::Close, .Nth = 1, .File = "HISTREC.BAK", .Errno = EIO},
         162, IoLocation::SaveCloseBackup, Old, Old},
        {"close of the day log", true, {.Kind = FileCall::Close, .Nth = 1, .File = "Hist.dat", .Errno = EIO},
         162, IoLocation::SaveCloseDayLog, Old, Old},
        {"remove a stale new day log", true, {.Kind = FileCall::Unlink, .Nth = 1, .File = NewName, .Errno = EIO},
         162, IoLocation::SaveRemoveStaleDayLog, Old, Old},
        {"create the new day log", true, {.Kind = FileCall::Open, .Nth = 1, .File = NewName, .Errno = EROFS},
         150, IoLocation::SaveCreateDayLog, Old, Old},
        {"give the owner", true, {.Kind = FileCall::ChangeOwner, .Nth = 1, .File = NewName, .Errno = EIO},
         162, IoLocation::SaveKeepDayLogOwner, Old, Old},
        {"give the mode", true, {.Kind = FileCall::ChangeMode, .Nth = 1, .File = NewName, .Errno = EIO},
         162, IoLocation::SaveKeepDayLogMode, Old, Old},
        {"write of the first slot", true, {.Kind = FileCall::Write, .Nth = 1, .File = NewName, .Errno = EIO},
         162, IoLocation::SaveWriteDayLog, Old, Old},
        {"short write of the second slot", true, {.Kind = FileCall::Write, .Nth = 2, .File = NewName, .Partial = 20},
         101, IoLocation::SaveWriteDayLog, Old, Old},
        {"flush of the new day log", true, {.Kind = FileCall::Sync, .Nth = 1, .File = NewName, .Errno = EIO},
         162, IoLocation::SaveFlushDayLog, Old, Old},
        {"identity of the new day log", true, {.Kind = FileCall::Stat, .Nth = 1, .File = NewName, .Errno = EIO},
         162, IoLocation::SaveCheckNewDayLog, Old, Old},
        {"close of the new day log", true, {.Kind = FileCall::Close, .Nth = 1, .File = NewName, .Errno = EIO},
         162, IoLocation::SaveCloseNewDayLog, Old, Old},
        {"the day log looked at again", true, {.Kind = FileCall::StatName, .Nth = 1, .File = "Hist.dat", .Errno = EIO},
         162, IoLocation::SaveCheckDayLog, Old, Old},
        {"rename over the day log", true, {.Kind = FileCall::Rename, .Nth = 1, .File = NewName, .Errno = EIO},
         162, IoLocation::SaveReplaceDayLog, Old, Old},
        {"flush of the directory after the rename", true, {.Kind = FileCall::Sync, .Nth = 1, .File = "gfiles", .Errno = EIO},
         162, IoLocation::SaveFlushDayLogDirectory, Edited2, Old},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(k.PreviousBackup));
        ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); }, k.Plan);
        EXPECT_EQ(result.Output, ReportLineFor(k.Number, Loc(k.Location)));
        EXPECT_EQ(result.Status, k.Number);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), k.DayLog);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), k.Backup);
        EXPECT_EQ(ListTree(dir.Path), TreeWith(k.Backup.has_value()));
    }
}

// Interrupted calls and transfers of one byte at a time are retried to the same result.
TEST(SaveDayLog, RetriedCallsSaveTheSame) {
    struct Case {
        const char* Name;
        FaultPlan Plan;
    };
    const Case cases[] = {
        {"one byte per read and write", {.OneByteReads = true, .OneByteWrites = true}},
        {"interrupted create of the backup", {.Kind = FileCall::Open, .Nth = 1, .Errno = EINTR}},
        {"interrupted read", {.Kind = FileCall::Read, .Nth = 2, .Errno = EINTR}},
        {"interrupted backup write", {.Kind = FileCall::Write, .Nth = 1, .File = "HISTREC.BAK", .Errno = EINTR}},
        {"interrupted day log write", {.Kind = FileCall::Write, .Nth = 2, .File = "Hist.dat", .Errno = EINTR}},
        {"partial day log write", {.Kind = FileCall::Write, .Nth = 1, .File = "Hist.dat", .Partial = 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        FaultPlan plan = c.Plan;
        if (plan.Partial > 0) plan.Errno = EINTR;  // the rest of the record, after an interruption
        ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); }, plan);
        EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Edited2);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
    }
}

// Fails file call N of the save for N = 1, 2, ... until a save makes fewer calls than
// N, and after each failure checks what a power cut or crash at that point would leave:
// the day log is the old one or a prefix of the new one, the backup is the previous
// one or a prefix of the old day log, the day log is touched only once the backup is
// complete, and no other file appears.
TEST(SaveDayLog, FaultLoopNeverDamagesBothFiles) {
    struct Variant {
        const char* Name;
        bool PreviousBackup;
        int Errno;
        std::size_t Partial;
    };
    const Variant variants[] = {
        {"EIO, previous backup", true, EIO, 0},
        {"EIO, no backup yet", false, EIO, 0},
        {"short transfers, previous backup", true, 0, 20},
        {"short transfers then ENOSPC, no backup yet", false, ENOSPC, 20},
    };
    const std::regex reportLine("Runtime error (\\d{3}) at 0002:[0-9A-F]{4}\\.\r\n");
    for (const Variant& v : variants) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(v.Name) + ", call " + std::to_string(n));
            ScratchDir dir;
            BuildTree(dir, Bbs(v.PreviousBackup));
            FaultPlan plan{.Kind = FileCall::Any, .Nth = n, .Errno = v.Errno, .Partial = v.Partial};
            ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); }, plan);
            std::optional<std::string> dayLog = ReadFileBytes(dir / "gfiles/Hist.dat");
            std::optional<std::string> backup = ReadFileBytes(dir / "gfiles/HISTREC.BAK");

            if (Saved(result)) {
                // The failed call was one whose result does not matter, or there was none.
                EXPECT_EQ(dayLog, Edited2);
                EXPECT_EQ(backup, Old);
                EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
                if (CallsOf(result) < n) break;
                continue;
            }
            std::smatch match;
            ASSERT_TRUE(std::regex_match(result.Output, match, reportLine)) << result.Output;
            EXPECT_EQ(result.Status, std::stoi(match[1])) << result.Output;

            ASSERT_TRUE(dayLog.has_value()) << "day log gone";
            EXPECT_TRUE(*dayLog == Old || IsPrefix(*dayLog, Edited2)) << "day log damaged";
            if (backup) {
                EXPECT_TRUE((v.PreviousBackup && *backup == Previous) || IsPrefix(*backup, Old))
                    << "backup damaged";
            } else {
                EXPECT_FALSE(v.PreviousBackup) << "previous backup removed";
            }
            if (*dayLog != Old) {
                EXPECT_EQ(backup, Old) << "day log touched before the backup was complete";
            }
            EXPECT_EQ(ListTree(dir.Path), TreeWith(backup.has_value()));
            ASSERT_LT(n, 1000) << "the save never succeeded";
        }
    }
}

}  // namespace

namespace {

std::string RowText(int row) {
    std::string text;
    for (int column = 1; column <= ScreenColumns; ++column)
        text += static_cast<char>(ConsoleGrid()[CellIndex(column, row)].Char);
    return text;
}

// A backup name that is anything but a plain file of its own is refused before either
// file is written, and nothing is created where a link points.
TEST(SaveDayLog, BackupIsNeverWrittenThroughALink) {
    struct Case {
        const char* Name;
        std::function<void(const ScratchDir&)> Prepare;
    };
    const Case cases[] = {
        {"symlink to another file",
         [](const ScratchDir& d) { symlink((d / "victim").c_str(), (d / "gfiles/HISTREC.BAK").c_str()); }},
        {"dangling symlink",
         [](const ScratchDir& d) { symlink((d / "planted").c_str(), (d / "gfiles/HISTREC.BAK").c_str()); }},
        {"hard link to the day log",
         [](const ScratchDir& d) { link((d / "gfiles/Hist.dat").c_str(), (d / "gfiles/HISTREC.BAK").c_str()); }},
        {"symlink to the day log", [](const ScratchDir& d) { symlink("Hist.dat", (d / "gfiles/HISTREC.BAK").c_str()); }},
        {"the day log a symlink to it",
         [](const ScratchDir& d) {
             std::rename((d / "gfiles/Hist.dat").c_str(), (d / "gfiles/HISTREC.BAK").c_str());
             symlink("HISTREC.BAK", (d / "gfiles/Hist.dat").c_str());
         }},
        {"hard link to another file",
         [](const ScratchDir& d) { link((d / "victim").c_str(), (d / "gfiles/HISTREC.BAK").c_str()); }},
        {"directory", [](const ScratchDir& d) { MakeDirectory(d / "gfiles/HISTREC.BAK"); }},
        {"FIFO", [](const ScratchDir& d) { mkfifo((d / "gfiles/HISTREC.BAK").c_str(), 0644); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(false));
        WriteFileBytes(dir / "victim", Previous);
        const std::vector<std::string> before = (c.Prepare(dir), ListTree(dir.Path));
        ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); });
        EXPECT_EQ(result.Output, ReportLineFor(5, Loc(IoLocation::SaveCreateBackup)));
        EXPECT_EQ(result.Status, 5);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Old);
        EXPECT_EQ(ReadFileBytes(dir / "victim"), Previous);
        EXPECT_EQ(ListTree(dir.Path), before) << "a file was created or removed";
    }
}

// A day log that another program wrote, replaced or swapped after the table was read is
// not saved over: no backup is made, nothing is written, and the table stays edited.
TEST(SaveDayLog, ChangedSinceLoadIsNotSavedOver) {
    struct Case {
        const char* Name;
        std::function<void(const ScratchDir&)> Change;
        std::string DayLog;  // what the change left, which must stay
    };
    const Case cases[] = {
        {"a record appended",
         [](const ScratchDir& d) { AppendFileBytes(d / "gfiles/Hist.dat", BytesOf(D)); }, Old + BytesOf(D)},
        {"replaced by another file with the same bytes",
         [](const ScratchDir& d) {
             WriteFileBytes(d / "copy", Old);
             std::rename((d / "copy").c_str(), (d / "gfiles/Hist.dat").c_str());
         },
         Old},
        {"rewritten in place with the same size",
         [](const ScratchDir& d) { WriteFileBytes(d / "gfiles/Hist.dat", BytesOf({A, C, B})); },
         BytesOf({A, C, B})},
        {"replaced by a symlink to a copy",
         [](const ScratchDir& d) {
             WriteFileBytes(d / "copy", Old);
             std::remove((d / "gfiles/Hist.dat").c_str());
             symlink((d / "copy").c_str(), (d / "gfiles/Hist.dat").c_str());
         },
         Old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        ChildResult result = RunDataLayer(dir.Path, [&] {
            LoadDayLog();
            DeleteSlot(2);
            c.Change(dir);
            SaveDayLog();
            WriteStdout("edited " + std::to_string(Edited) + " count " + std::to_string(DayCount) + "\n" +
                        RowText(24));
        });
        EXPECT_EQ(result.Status, 0);
        EXPECT_EQ(result.Output.substr(0, result.Output.find('\n') + 1), "edited 1 count 2\n");
        EXPECT_NE(result.Output.find("HIST.DAT changed on disk since it was loaded: not saved."),
                  std::string::npos)
            << result.Output;
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), c.DayLog);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Previous) << "a backup was made";
        EXPECT_EQ(ReadFileBytes(dir / ("gfiles/" + std::string(NewName))), std::nullopt);
    }
}

// Records a program appends while the save copies the day log reach the backup, and the
// day log is then left as that program wrote it.
TEST(SaveDayLog, AppendDuringTheCopyIsNotSavedOver) {
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    static std::string dayLogPath;
    dayLogPath = dir / "gfiles/Hist.dat";
    ChildResult result = RunDataLayer(dir.Path, [] {
        LoadDayLog();
        DeleteSlot(2);
        FileCalls.Read = [](int fd, void* buffer, std::size_t count) {
            static bool appended = false;
            if (!appended) AppendFileBytes(dayLogPath, BytesOf(D));
            appended = true;
            return PosixFileCalls.Read(fd, buffer, count);
        };
        SaveDayLog();
        FileCalls = PosixFileCalls;
        WriteStdout("edited " + std::to_string(Edited) + "\n");
    });
    EXPECT_EQ(result.Output, "edited 1\n");
    EXPECT_EQ(ReadFileBytes(dayLogPath), Old + BytesOf(D));
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old + BytesOf(D));
    EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
}

struct Ownership {
    mode_t Mode;
    uid_t Owner;
    gid_t Group;
    nlink_t Links;
    bool IsLink;
};
Ownership OwnershipOf(const std::string& path) {
    struct stat info {}, name {};
    stat(path.c_str(), &info);
    lstat(path.c_str(), &name);
    return {info.st_mode & 07777, info.st_uid, info.st_gid, info.st_nlink, S_ISLNK(name.st_mode)};
}

// The new day log keeps the old one's owner, group and mode, and the backup gets them
// too, so a private log never gets a copy more readable than itself, even when someone
// else made the backup's name first. A second save in the same run works on what the
// first wrote.
TEST(SaveDayLog, OwnerAndModeAreKept) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    struct Case {
        const char* Name;
        bool ForeignBackup;  // HISTREC.BAK made beforehand by another user, readable by all
    };
    const Case cases[] = {{"new backup", false}, {"backup made by someone else", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(c.ForeignBackup));
        const std::string dayLog = dir / "gfiles/Hist.dat", backup = dir / "gfiles/HISTREC.BAK";
        ASSERT_EQ(chown(dayLog.c_str(), 1234, 5678), 0);
        ASSERT_EQ(chmod(dayLog.c_str(), 0640), 0);
        if (c.ForeignBackup) {
            ASSERT_EQ(chown(backup.c_str(), 4321, 4321), 0);
            ASSERT_EQ(chmod(backup.c_str(), 0666), 0);
        }
        ChildResult result = SaveInChild(dir.Path, [] {
            DeleteSlot(2);
            SaveDayLog();
            DeleteSlot(1);
        });
        EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
        EXPECT_EQ(ReadFileBytes(dayLog), BytesOf(C));
        EXPECT_EQ(ReadFileBytes(backup), Edited2);
        for (const std::string& path : {dayLog, backup}) {
            SCOPED_TRACE(path);
            Ownership file = OwnershipOf(path);
            EXPECT_EQ(file.Mode, 0640u);
            EXPECT_EQ(file.Owner, 1234u);
            EXPECT_EQ(file.Group, 5678u);
        }
    }
}

// An operator who is not root can't give away a backup someone else planted, so the
// save is refused before anything is written, and the planted file keeps its bytes.
TEST(SaveDayLog, ForeignBackupIsRefusedWithoutRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    for (const char* path : {"", "/STATUS.DAT", "/gfiles", "/gfiles/Hist.dat"})
        ASSERT_EQ(chown((dir.Path + path).c_str(), 1234, 1234), 0);
    ASSERT_EQ(chown((dir / "gfiles/HISTREC.BAK").c_str(), 4321, 4321), 0);
    ASSERT_EQ(chmod((dir / "gfiles/HISTREC.BAK").c_str(), 0666), 0);
    ChildResult result = RunDataLayer(dir.Path, [] {
        if (setgid(1234) != 0 || setuid(1234) != 0) _exit(210);
        LoadDayLog();
        DeleteSlot(2);
        SaveDayLog();
    });
    EXPECT_EQ(result.Output, ReportLineFor(5, Loc(IoLocation::SaveCreateBackup)));
    EXPECT_EQ(result.Status, 5);
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Previous);
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Old);
}

// The backup's name swapped for something else between the look at it and its open:
// what was opened decides, and the swap is refused like the thing itself.
TEST(SaveDayLog, BackupSwappedAtItsOpenIsRefused) {
    struct Case {
        const char* Name;
        void (*Swap)(const std::string& gfiles);
    };
    const Case cases[] = {
        {"for a symlink",
         [](const std::string& g) {
             std::remove((g + "/HISTREC.BAK").c_str());
             symlink((g + "/../victim").c_str(), (g + "/HISTREC.BAK").c_str());
         }},
        {"for a hard link to the day log",
         [](const std::string& g) {
             std::remove((g + "/HISTREC.BAK").c_str());
             link((g + "/Hist.dat").c_str(), (g + "/HISTREC.BAK").c_str());
         }},
        {"for a FIFO",
         [](const std::string& g) {
             std::remove((g + "/HISTREC.BAK").c_str());
             mkfifo((g + "/HISTREC.BAK").c_str(), 0644);
         }},
    };
    static const Case* current = nullptr;
    static std::string gfiles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        WriteFileBytes(dir / "victim", Previous);
        current = &c;
        gfiles = dir / "gfiles";
        ChildResult result = RunDataLayer(dir.Path, [] {
            LoadDayLog();
            DeleteSlot(2);
            FileCalls.Open = [](const char* path, int flags, mode_t mode) {
                const std::string name = path;
                if (name.size() >= 11 && name.compare(name.size() - 11, 11, "HISTREC.BAK") == 0)
                    current->Swap(gfiles);
                return PosixFileCalls.Open(path, flags, mode);
            };
            SaveDayLog();
        });
        EXPECT_EQ(result.Output, ReportLineFor(5, Loc(IoLocation::SaveCreateBackup)));
        EXPECT_EQ(result.Status, 5);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Old);
        EXPECT_EQ(ReadFileBytes(dir / "victim"), Previous);
    }
}

// The day log written by another program once its copy is complete, while the new table
// is made: the save still leaves that program's work, on either way of replacing.
TEST(SaveDayLog, ChangeAfterTheCopyIsNotSavedOver) {
    struct Case {
        const char* Name;
        bool SecondName;  // a hard link elsewhere, so the log is rewritten in place
    };
    const Case cases[] = {{"replaced by rename", false}, {"rewritten in place", true}};
    static std::string dayLogPath;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        dayLogPath = dir / "gfiles/Hist.dat";
        if (c.SecondName) link(dayLogPath.c_str(), (dir / "other.dat").c_str());
        ChildResult result = RunDataLayer(dir.Path, [] {
            LoadDayLog();
            DeleteSlot(2);
            // The backup's close comes after the copy's last look at the day log.
            InstallFaults({});
            FileCalls.Close = [](int fd) {
                static bool appended = false;
                char link[64], target[MaxFileName] = {};
                std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
                ssize_t n = readlink(link, target, sizeof target - 1);
                if (!appended && n > 0 && std::string(target).find("HISTREC.BAK") != std::string::npos) {
                    AppendFileBytes(dayLogPath, BytesOf(D));
                    appended = true;
                }
                return PosixFileCalls.Close(fd);
            };
            SaveDayLog();
            RemoveFaults();
            WriteStdout("edited " + std::to_string(Edited) + "\n");
        });
        EXPECT_EQ(result.Output, "edited 1\n");
        EXPECT_EQ(ReadFileBytes(dayLogPath), Old + BytesOf(D));
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
        EXPECT_EQ(ReadFileBytes(dir / ("gfiles/" + std::string(NewName))), std::nullopt);
    }
}

// Extended attributes (ACLs among them) would not survive a rename onto a new file, so
// such a day log is rewritten in place and keeps them.
TEST(SaveDayLog, DayLogWithAttributesKeepsThem) {
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    const std::string dayLog = dir / "gfiles/Hist.dat";
    if (setxattr(dayLog.c_str(), "user.bbs", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); });
    EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
    EXPECT_EQ(ReadFileBytes(dayLog), Edited2);
    char value[4] = {};
    EXPECT_EQ(getxattr(dayLog.c_str(), "user.bbs", value, sizeof value), 1);
}

// A rename would turn a linked day log into a plain file of its own, so such a log is
// rewritten in place, and every name of it shows the new table.
TEST(SaveDayLog, LinkedDayLogIsRewrittenInPlace) {
    struct Case {
        const char* Name;
        std::function<void(const ScratchDir&)> Prepare;
        const char* OtherName;
        bool IsLink;
    };
    const Case cases[] = {
        {"symlink to the real log",
         [](const ScratchDir& d) {
             std::rename((d / "gfiles/Hist.dat").c_str(), (d / "real.dat").c_str());
             symlink("../real.dat", (d / "gfiles/Hist.dat").c_str());
         },
         "real.dat", true},
        {"a second hard link",
         [](const ScratchDir& d) { link((d / "gfiles/Hist.dat").c_str(), (d / "other.dat").c_str()); },
         "other.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        c.Prepare(dir);
        ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); });
        EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Edited2);
        EXPECT_EQ(ReadFileBytes(dir / c.OtherName), Edited2);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
        EXPECT_EQ(OwnershipOf(dir / "gfiles/Hist.dat").IsLink, c.IsLink);
    }
}

// An operator who may not make files in the data directory, or may not give a new file
// the day log's owner, still saves: the day log itself is rewritten, keeping its inode.
TEST(SaveDayLog, WithoutANewFileTheDayLogIsRewrittenInPlace) {
    struct Case {
        const char* Name;
        FaultPlan Plan;
    };
    const Case cases[] = {
        {"directory not writable", {.Kind = FileCall::Open, .Nth = 1, .File = NewName, .Errno = EACCES}},
        {"owner can't be given", {.Kind = FileCall::ChangeOwner, .Nth = 1, .File = NewName, .Errno = EPERM}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        struct stat before {}, after {};
        stat((dir / "gfiles/Hist.dat").c_str(), &before);
        ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); }, c.Plan);
        EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
        stat((dir / "gfiles/Hist.dat").c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << "not rewritten in place";
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Edited2);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
        EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
    }
}

// What a crash left beside the day log is removed, never followed.
TEST(SaveDayLog, LeftoverNewFileIsRemovedNotFollowed) {
    struct Case {
        const char* Name;
        std::function<void(const ScratchDir&)> Leave;
    };
    const Case cases[] = {
        {"a partial table", [](const ScratchDir& d) { WriteFileBytes(d / "gfiles/Hist.dat.new", "partial"); }},
        {"a symlink to another file",
         [](const ScratchDir& d) { symlink((d / "victim").c_str(), (d / "gfiles/Hist.dat.new").c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        WriteFileBytes(dir / "victim", Previous);
        c.Leave(dir);
        ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); });
        EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Edited2);
        EXPECT_EQ(ReadFileBytes(dir / "victim"), Previous);
        std::vector<std::string> tree = TreeWith(true);
        tree.push_back("victim");
        EXPECT_EQ(ListTree(dir.Path), tree);
    }
}

// The process is killed at file call N of the save, for every N, or call N and every
// call after it fail: afterwards the day log is exactly the old or exactly the new
// table, the backup is the previous one or a part of the old log, and a save run after
// it succeeds and leaves nothing behind.
TEST(SaveDayLog, KilledOrFailingAtAnyCallLeavesTheDayLogWhole) {
    struct Variant {
        const char* Name;
        bool Kill;
        bool FromNthOn;
        int Errno;
    };
    const Variant variants[] = {
        {"killed", true, false, 0},
        {"EIO from the call on", false, true, EIO},
        {"ENOSPC from the call on", false, true, ENOSPC},
    };
    for (const Variant& v : variants) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(v.Name) + ", call " + std::to_string(n));
            ScratchDir dir;
            BuildTree(dir, Bbs(true));
            FaultPlan plan{.Kind = FileCall::Any, .Nth = n, .Errno = v.Errno, .FromNthOn = v.FromNthOn,
                           .Kill = v.Kill};
            ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); }, plan);
            std::optional<std::string> dayLog = ReadFileBytes(dir / "gfiles/Hist.dat");
            std::optional<std::string> backup = ReadFileBytes(dir / "gfiles/HISTREC.BAK");
            ASSERT_TRUE(dayLog.has_value()) << "day log gone";
            EXPECT_TRUE(*dayLog == Old || *dayLog == Edited2) << "day log not whole";
            ASSERT_TRUE(backup.has_value()) << "previous backup removed";
            EXPECT_TRUE(*backup == Previous || IsPrefix(*backup, Old)) << "backup damaged";
            if (*dayLog != Old) {
                EXPECT_EQ(backup, Old) << "day log replaced before the backup was complete";
            }
            if (Saved(result)) {
                EXPECT_EQ(dayLog, Edited2);
                EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
                if (CallsOf(result) < n) break;
                continue;
            }
            EXPECT_EQ(result.Status, v.Kill ? 1000 + SIGKILL : IoErrorFromErrno(v.Errno)) << result.Output;
            // A kill, or a removal that fails as well, may leave the new file; the next
            // save copes with whatever was left.
            ChildResult again = SaveInChild(dir.Path, [] {});
            EXPECT_TRUE(Saved(again)) << again.Status << " " << again.Output;
            EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), dayLog);
            EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
            ASSERT_LT(n, 1000) << "the save never succeeded";
        }
    }
}

// While one editor has a day log open, a second one started on it is refused before it
// reads or writes anything.
TEST(SaveDayLog, SecondEditorIsRefused) {
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    int held = open((dir / "gfiles").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    ChildResult second = RunProgram(dir.Path);
    EXPECT_EQ(second.Status, 5);
    EXPECT_EQ(second.Output,
              "\r\n"
              " HIST.DAT in the gfiles directory is open in another copy of this editor.\r\n"
              " Only one may edit it at a time; quit the other one, and rerun.\r\n");
    close(held);

    // Within one process, a second load is refused the same way while the first holds it.
    ChildResult twice = RunDataLayer(dir.Path, [] {
        LoadDayLog();
        LoadDayLog();
    });
    EXPECT_EQ(twice.Status, 5);
}

}  // namespace
