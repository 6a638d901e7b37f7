// Saving with a backup: what the day log and HISTREC.BAK hold after a save, after two
// saves, and after a failure at each step; a fault loop fails every file call in turn
// and checks that no failure leaves both files damaged.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "data/checked_io.h"
#include "data/load.h"
#include "data/save.h"
#include "editor/command_loop.h"
#include "save_fixture.h"
#include "screen/console.h"

namespace {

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

// The progress call comes once, when the backup is complete and the day log untouched.
TEST(SaveDayLog, TellsItsProgressBetweenBackupAndRewrite) {
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    static std::string gfiles;
    gfiles = dir / "gfiles";
    ChildResult result = RunDataLayer(dir.Path, [] {
        LoadDayLog();
        DeleteSlot(2);
        SaveDayLog([] {
            const bool backupDone = ReadFileBytes(gfiles + "/HISTREC.BAK") == Old;
            const bool dayLogOld = ReadFileBytes(gfiles + "/Hist.dat") == Old;
            WriteStdout("progress " + std::to_string(backupDone) + std::to_string(dayLogOld) + "\n");
        });
        WriteStdout("saved\n");
    });
    EXPECT_EQ(result.Output, "progress 11\nsaved\n");
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Edited2);
}

// A failed flush of the directory after the rename does not undo the save: the table is
// the day log, and the save says that it may not be on disk yet, with the reason.
TEST(SaveDayLog, AFailedFlushAfterTheRenameIsToldAsSuch) {
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    ChildResult result = RunDataLayer(dir.Path, [] {
        LoadDayLog();
        DeleteSlot(2);
        // The second flush of gfiles is the one after the rename over the day log.
        InstallFaults({.Kind = FileCall::Sync, .Nth = 2, .File = "gfiles", .Errno = EIO});
        const SaveResult saved = SaveDayLog();
        RemoveFaults();
        WriteStdout("outcome " + std::to_string(static_cast<int>(saved.Outcome)) + " error " +
                    std::to_string(saved.Flush.Error) + " errno " + std::to_string(saved.Flush.Errno) + "\n");
    });
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Output, "outcome " + std::to_string(static_cast<int>(SaveOutcome::SavedNotFlushed)) +
                                 " error 162 errno " + std::to_string(EIO) + "\n");
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Edited2);
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
    EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
}

// Alt-S in the editor when only that flush fails: row 24 says the table was saved but
// may not be on disk yet, with the error, the edited mark goes, and the editor keeps
// that for its exit status.
TEST(SaveDayLog, TheEditorTellsASaveThatMayNotBeOnDiskYet) {
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    ChildResult result = RunDataLayer(dir.Path, [] {
        LoadDayLog();
        DeleteSlot(2);
        static const int keys[] = {0, 0x1F, 'q'};  // Alt-S, then Q
        static std::size_t next = 0;
        static std::string row;
        ConsoleBackend backend;
        backend.ReadKeyByte = [](int) { return next < std::size(keys) ? keys[next++] : -1; };
        backend.KeyPending = [] { return next < std::size(keys); };
        // The message stands during the pause that follows it.
        backend.Wait = [](int) {
            if (row.empty())
                for (int column = 1; column <= ScreenColumns; ++column)
                    row += static_cast<char>(ConsoleGrid()[CellIndex(column, 24)].Char);
            throw 0;
        };
        SetConsoleBackend(backend);
        InstallFaults({.Kind = FileCall::Sync, .Nth = 2, .File = "gfiles", .Errno = EIO});
        static EditorState state;
        state.Edited = true;
        try {
            CommandLoop(state);
        } catch (int) {
        }
        RemoveFaults();
        WriteStdout(row.substr(0, row.find_last_not_of(' ') + 1) + "\nnot flushed " +
                    std::to_string(state.SaveNotFlushed) + " edited " + std::to_string(state.Edited) + "\n");
    });
    EXPECT_EQ(result.Output,
              "  * HIST.DAT saved, but may not be on disk yet (I/O error 162). Save again.\nnot flushed 1 edited 0\n");
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Edited2);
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
        {"create the new backup, previous kept", true,
         {.Kind = FileCall::Open, .Nth = 1, .File = NewBackup, .Errno = EROFS},
         150, IoLocation::SaveCreateBackup, Old, Previous},
        {"create the new backup, none before", false,
         {.Kind = FileCall::Open, .Nth = 1, .File = NewBackup, .Errno = EROFS},
         150, IoLocation::SaveCreateBackup, Old, std::nullopt},
        {"remove a stale new backup", true, {.Kind = FileCall::Unlink, .Nth = 1, .File = NewBackup, .Errno = EIO},
         162, IoLocation::SaveRemoveStaleBackup, Old, Previous},
        {"give the backup its owner", true,
         {.Kind = FileCall::ChangeOwner, .Nth = 1, .File = NewBackup, .Errno = EIO},
         162, IoLocation::SaveKeepBackupOwner, Old, Previous},
        {"first end-of-file test", true, {.Kind = FileCall::Seek, .Nth = 1, .File = "Hist.dat", .Errno = EIO},
         162, IoLocation::SaveEndOfDayLog, Old, Previous},
        // The day log is copied and the table written in one transfer each where they can be.
        // Before reading, the copy asks where the data and the holes are, and goes back.
        {"look for the day log's data", true, {.Kind = FileCall::Seek, .Nth = 2, .File = "Hist.dat", .Errno = EIO},
         162, IoLocation::SaveReadDayLog, Old, Previous},
        {"look for the day log's holes", true, {.Kind = FileCall::Seek, .Nth = 3, .File = "Hist.dat", .Errno = EIO},
         162, IoLocation::SaveReadDayLog, Old, Previous},
        {"end-of-file test after the copy", true, {.Kind = FileCall::Seek, .Nth = 5, .File = "Hist.dat", .Errno = EIO},
         162, IoLocation::SaveEndOfDayLog, Old, Previous},
        {"read of the day log", true, {.Kind = FileCall::Read, .Nth = 1, .File = "Hist.dat", .Errno = EIO},
         162, IoLocation::SaveReadDayLog, Old, Previous},
        {"read ending inside the second record", true, {.Kind = FileCall::Read, .Nth = 1, .File = "Hist.dat", .Partial = 65},
         100, IoLocation::SaveReadDayLog, Old, Previous},
        {"write of the backup", true,
         {.Kind = FileCall::Write, .Nth = 1, .File = NewBackup, .Errno = ENOSPC},
         101, IoLocation::SaveWriteBackup, Old, Previous},
        {"short write of the backup", false,
         {.Kind = FileCall::Write, .Nth = 1, .File = NewBackup, .Errno = ENOSPC, .Partial = 20},
         101, IoLocation::SaveWriteBackup, Old, std::nullopt},
        {"flush of the backup", true, {.Kind = FileCall::Sync, .Nth = 1, .File = NewBackup, .Errno = EIO},
         162, IoLocation::SaveFlushBackup, Old, Previous},
        {"close of the backup", true, {.Kind = FileCall::Close, .Nth = 1, .File = NewBackup, .Errno = EIO},
         162, IoLocation::SaveCloseBackup, Old, Previous},
        {"rename over the previous backup", true, {.Kind = FileCall::Rename, .Nth = 1, .File = NewBackup, .Errno = EIO},
         162, IoLocation::SaveReplaceBackup, Old, Previous},
        {"flush of the backup's directory", false, {.Kind = FileCall::Sync, .Nth = 1, .File = "gfiles", .Errno = EIO},
         162, IoLocation::SaveFlushBackupDirectory, Old, Old},
        {"open of the backup's directory", true,
         {.Kind = FileCall::Open, .Nth = 1, .File = "gfiles", .Errno = EMFILE},
         4, IoLocation::SaveFlushBackupDirectory, Old, Old},
        // The first close of the day log is of the descriptor it was looked at through.
        {"close of the day log", true, {.Kind = FileCall::Close, .Nth = 2, .File = "Hist.dat", .Errno = EIO},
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
        {"short write of the table", true, {.Kind = FileCall::Write, .Nth = 1, .File = NewName, .Partial = 20},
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
        {"interrupted open of the day log", {.Kind = FileCall::Open, .Nth = 1, .Errno = EINTR}},
        {"interrupted create of the backup", {.Kind = FileCall::Open, .Nth = 1, .File = NewBackup, .Errno = EINTR}},
        {"interrupted read", {.Kind = FileCall::Read, .Nth = 1, .Errno = EINTR}},
        {"partial read", {.Kind = FileCall::Read, .Nth = 1, .Partial = 50}},
        {"interrupted backup write", {.Kind = FileCall::Write, .Nth = 1, .File = NewBackup, .Errno = EINTR}},
        {"interrupted day log write", {.Kind = FileCall::Write, .Nth = 1, .File = NewName, .Errno = EINTR}},
        {"partial day log write", {.Kind = FileCall::Write, .Nth = 1, .File = NewName, .Partial = 7}},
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
// the day log is the old one or the new one, the backup is the previous one or a
// prefix of the old day log, the day log is touched only once the backup is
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
    // The report line, then the detail line (standard error, sent along here), which ends
    // with what the files are now.
    const std::regex reportLine("Runtime error (\\d{3}) at 0002:[0-9A-F]{4}\\.\r\ndediziru: [^\n]*?; ([^\n]*)\n");
    for (const Variant& v : variants) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(v.Name) + ", call " + std::to_string(n));
            ScratchDir dir;
            BuildTree(dir, Bbs(v.PreviousBackup));
            FaultPlan plan{.Kind = FileCall::Any, .Nth = n, .Errno = v.Errno, .Partial = v.Partial};
            ChildResult result = SaveInChild(
                dir.Path,
                [] {
                    DeleteSlot(2);
                    dup2(STDOUT_FILENO, STDERR_FILENO);
                },
                plan);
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
            // What the line says the files are is what they are.
            const std::string now = match[2];
            if (now == "the day log and HISTREC.BAK are as they were") {
                EXPECT_EQ(dayLog, Old);
                EXPECT_EQ(backup, v.PreviousBackup ? std::optional<std::string>(Previous) : std::nullopt);
            } else if (now == "HISTREC.BAK was replaced; the day log is as it was") {
                EXPECT_EQ(dayLog, Old);
                EXPECT_EQ(backup, Old);
            } else {
                ADD_FAILURE() << "what the files are now is not said: " << result.Output;
            }

            ASSERT_TRUE(dayLog.has_value()) << "day log gone";
            EXPECT_TRUE(*dayLog == Old || *dayLog == Edited2) << "day log damaged";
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
