// Start-up loading: where STATUS.DAT and the day log are found, what the table holds
// afterwards, and how each unreadable or unopenable file ends the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/checked_io.h"
#include "data/day_record.h"
#include "data/load.h"
#include "data/record_file.h"
#include "data_fixture.h"

namespace {

const std::string StatusMessage =
    "\r\n"
    " Unable to open STATUS.DAT in the current directory.  Please move HIST\r\n"
    " to the main BBS directory, and rerun.\r\n";
const std::string DayLogMessage =
    "\r\n"
    " Unable to open HIST.DAT in the gfiles directory.  Please check for\r\n"
    " the existance of this file; and recreate if neccessary.\r\n";
const std::string TooManyDaysMessage =
    "\r\n"
    " HIST.DAT in the gfiles directory holds more than 1095 days, more than\r\n"
    " this editor can hold.  Nothing was changed; trim the file, and rerun.\r\n";

const DayRecord Today = DayRecordOf({.Date = "12/31/93", .ActiveMinutes = 720, .Calls = 40, .Opaque = 0x11});
const DayRecord A = DayRecordOf({.Date = "12/28/93", .ActiveMinutes = 60, .Calls = 12, .Opaque = 0x21});
const DayRecord B = DayRecordOf({.Date = "12/29/93", .Calls = -7, .NewUsers = -1, .Uploads = 2,
                                 .UploadKBytes = 70000, .Opaque = 0x41});
const DayRecord C = DayRecordOf({.Date = "damaged", .DateLength = 200, .PublicPosts = 5, .Opaque = 0x61});

// What a child reports after a successful load.
struct Loaded {
    int DayCount = -1;
    std::string Slots;  // slots 0 to DayCount, back to back
};

// Runs LoadDayLog in a child in directory, after installing plan; on success the child
// reports "loaded N\n" and the bytes of slots 0 to N.
ChildResult LoadInChild(const std::string& directory, const FaultPlan& plan = {}) {
    return RunDataLayer(directory, [&] {
        InstallFaults(plan);
        LoadDayLog();
        RemoveFaults();
        std::string report = "loaded " + std::to_string(DayCount) + "\n";
        for (int slot = 0; slot <= DayCount; ++slot) report += BytesOf(DayTable[slot]);
        WriteStdout(report);
    });
}

Loaded ParseLoaded(const std::string& output) {
    Loaded loaded;
    int count = -1, consumed = 0;
    if (std::sscanf(output.c_str(), "loaded %d\n%n", &count, &consumed) != 1) return loaded;
    loaded.DayCount = count;
    loaded.Slots = output.substr(static_cast<std::size_t>(consumed));
    return loaded;
}

std::string Records(int count, int firstCalls) {
    std::vector<DayRecord> records;
    for (int i = 0; i < count; ++i)
        records.push_back(DayRecordOf({.Date = "day" + std::to_string(i),
                                       .Calls = static_cast<int16_t>(firstCalls + i),
                                       .Opaque = static_cast<uint8_t>(i)}));
    return BytesOf(records);
}

const std::string Path75 = std::string(74, 'd') + "/";

TEST(LoadDayLog, FindsBothFilesAndFillsTheTable) {
    struct Case {
        const char* Name;
        FileLayout Files;
        std::string DayLog;  // what slots 1 to DayCount must hold
    };
    const std::string abc = BytesOf({A, B, C});
    const Case cases[] = {
        {"empty day log", {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""}, {"gfiles/Hist.dat", ""}}, ""},
        {"three records, never-read bytes kept",
         {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""}, {"gfiles/Hist.dat", abc}}, abc},
        {"empty DataPath: the current directory",
         {{"STATUS.DAT", StatusImage("", Today)}, {"Hist.dat", abc}}, abc},
        {"DataPath without separator runs on into the file name",
         {{"STATUS.DAT", StatusImage("gfiles", Today)}, {"gfilesHist.dat", BytesOf(B)}, {"gfiles/", ""},
          {"gfiles/Hist.dat", abc}},
         BytesOf(B)},
        {"DOS-style names: backslash and upper case on disk",
         {{"status.dat", StatusImage("GFILES\\", Today)}, {"gfiles/", ""}, {"gfiles/HIST.DAT", abc}}, abc},
        {"STATUS.DAT longer than one record",
         {{"STATUS.DAT", StatusImage("gfiles/", Today, 6000)}, {"gfiles/", ""}, {"gfiles/Hist.dat", abc}}, abc},
        // The whole 83-character name is used; cut to 79 it would name the file "Hist".
        {"DataPath of 75 characters",
         {{"STATUS.DAT", StatusImage(Path75, Today)}, {Path75, ""}, {Path75 + "Hist.dat", abc},
          {Path75 + "Hist", BytesOf(A)}},
         abc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, c.Files);
        std::vector<std::string> before = ListTree(dir.Path);

        ChildResult result = LoadInChild(dir.Path);
        ASSERT_EQ(result.Status, 0) << result.Output;
        Loaded loaded = ParseLoaded(result.Output);
        EXPECT_EQ(loaded.DayCount, static_cast<int>(c.DayLog.size() / 45));
        EXPECT_EQ(loaded.Slots, BytesOf(Today) + c.DayLog);

        EXPECT_EQ(ListTree(dir.Path), before) << "loading must create no file";
        for (const auto& [name, bytes] : c.Files)
            if (name.back() != '/') {
                EXPECT_EQ(ReadFileBytes(dir / name), bytes) << name;
            }
    }
}

TEST(LoadDayLog, ExactlyTheCapacityFillsTheTable) {
    ScratchDir dir;
    const std::string log = Records(1095, 1);
    BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""}, {"gfiles/Hist.dat", log}});
    ChildResult result = LoadInChild(dir.Path);
    ASSERT_EQ(result.Status, 0) << result.Output.substr(0, 80);
    Loaded loaded = ParseLoaded(result.Output);
    EXPECT_EQ(loaded.DayCount, 1095);
    EXPECT_TRUE(loaded.Slots == BytesOf(Today) + log) << "table differs from the day log";
}

// Every start-up that must not reach the editor, run as the real program: the exact
// output, the line on standard error that names the file, the reason and the remedy
// ("$DIR" standing for the main directory), the exit status, and no file written or
// created.
TEST(LoadDayLog, RefusedStartsOfTheRealProgram) {
    struct Case {
        const char* Name;
        FileLayout Files;
        std::string Output;
        int Status;
        std::string Error;
        const char* ReadOnly = nullptr;  // a file made read-only first
    };
    const std::string abc = BytesOf({A, B, C});
    const std::string statusFile = StatusImage("gfiles/", Today);
    const std::string ends = "read failed: a read ended inside a record; the day log and HISTREC.BAK are as they were\n";
    const Case cases[] = {
        {"no STATUS.DAT", {{"gfiles/", ""}, {"gfiles/Hist.dat", abc}}, StatusMessage, 5,
         "dediziru: STATUS.DAT: not found in $DIR (run in the BBS directory, or -C DIR)\n"},
        {"STATUS.DAT is a directory", {{"STATUS.DAT/", ""}, {"gfiles/", ""}, {"gfiles/Hist.dat", abc}},
         StatusMessage, 5, "dediziru: STATUS.DAT: not a regular file (run in the BBS directory, or -C DIR)\n"},
        {"read-only STATUS.DAT", {{"STATUS.DAT", statusFile}, {"gfiles/Hist.dat", abc}}, StatusMessage, 5,
         "dediziru: STATUS.DAT: read-only (use --view to look without saving)\n", "STATUS.DAT"},
        {"no day log", {{"STATUS.DAT", statusFile}, {"gfiles/", ""}}, DayLogMessage, 5,
         "dediziru: gfiles/Hist.dat: not found (check DataPath in STATUS.DAT, or recreate the file)\n"},
        {"read-only day log", {{"STATUS.DAT", statusFile}, {"gfiles/Hist.dat", abc}}, DayLogMessage, 5,
         "dediziru: gfiles/Hist.dat: read-only (use --view to look without saving)\n", "gfiles/Hist.dat"},
        {"DataPath names no directory", {{"STATUS.DAT", StatusImage("nowhere/", Today)}}, DayLogMessage, 5,
         "dediziru: nowhere/Hist.dat: path not found: a directory on the way does not exist (check DataPath in "
         "STATUS.DAT, or recreate the file)\n"},
        {"DataPath with a drive letter",
         {{"STATUS.DAT", StatusImage("C:\\BBS\\GFILES\\", Today)}, {"gfiles/", ""}, {"gfiles/Hist.dat", abc}},
         DayLogMessage, 5,
         "dediziru: C:/BBS/GFILES/Hist.dat: path not found: a directory on the way does not exist (check DataPath "
         "in STATUS.DAT, or recreate the file)\n"},
        // Cut at the NUL, the day log and the backup would both be the file "x", and a
        // save would truncate the day log before copying it.
        {"DataPath holding a NUL byte",
         {{"STATUS.DAT", StatusImage(std::string("x\0", 2), Today)}, {"x", abc}}, DayLogMessage, 5,
         "dediziru: STATUS.DAT: DataPath \"x\\x00\" holds a NUL byte, so it names no day log (correct DataPath in "
         "STATUS.DAT)\n"},
        {"DataPath with an escape byte", {{"STATUS.DAT", StatusImage("\x1b[2J/", Today)}}, DayLogMessage, 5,
         "dediziru: \\x1B[2J/Hist.dat: path not found: a directory on the way does not exist (check DataPath in "
         "STATUS.DAT, or recreate the file)\n"},
        {"day log is a directory",
         {{"STATUS.DAT", statusFile}, {"gfiles/", ""}, {"gfiles/Hist.dat/", ""}}, DayLogMessage, 5,
         "dediziru: gfiles/Hist.dat: not a regular file (the day log must be a file of 45-byte records)\n"},
        {"DataPath of 75 characters, only the cut name exists",
         {{"STATUS.DAT", StatusImage(Path75, Today)}, {Path75, ""}, {Path75 + "Hist", abc}}, DayLogMessage, 5,
         "dediziru: " + Path75 + "Hist.dat: not found (check DataPath in STATUS.DAT, or recreate the file)\n"},
        {"1096 records",
         {{"STATUS.DAT", statusFile}, {"gfiles/", ""}, {"gfiles/Hist.dat", Records(1096, 0)}},
         TooManyDaysMessage, 5,
         "dediziru: gfiles/Hist.dat: 1096 days, more than the 1095 the editor holds (dediziru trim --keep 1095 "
         "removes the oldest)\n"},
        {"STATUS.DAT of 5665 bytes",
         {{"STATUS.DAT", StatusImage("gfiles/", Today, 5665)}, {"gfiles/", ""}, {"gfiles/Hist.dat", abc}},
         ReportLineFor(100, static_cast<uint32_t>(IoLocation::LoadReadStatus)), 100, "dediziru: STATUS.DAT: " + ends},
        {"empty STATUS.DAT", {{"STATUS.DAT", ""}, {"gfiles/", ""}, {"gfiles/Hist.dat", abc}},
         ReportLineFor(100, static_cast<uint32_t>(IoLocation::LoadReadStatus)), 100, "dediziru: STATUS.DAT: " + ends},
        {"ten records and 20 bytes",
         {{"STATUS.DAT", statusFile}, {"gfiles/", ""},
          {"gfiles/Hist.dat", Records(10, 0) + BytesOf(A).substr(0, 20)}},
         ReportLineFor(100, static_cast<uint32_t>(IoLocation::LoadReadDayLog)), 100,
         "dediziru: gfiles/Hist.dat: ends inside a record, 20 bytes after its 10 whole records (dediziru repair cuts "
         "them; --view, export, chart and report read the whole records); the day log and HISTREC.BAK are as they "
         "were\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, c.Files);
        if (c.ReadOnly != nullptr) {
            ASSERT_EQ(chmod((dir / c.ReadOnly).c_str(), 0444), 0);
        }
        std::vector<std::string> before = ListTree(dir.Path);

        std::string errors;
        ChildResult result = RunProgram(dir.Path, {}, errors);
        EXPECT_EQ(result.Output, c.Output);
        EXPECT_EQ(result.Status, c.Status);
        std::string expected = c.Error;
        if (const std::size_t at = expected.find("$DIR"); at != std::string::npos) {
            expected.replace(at, 4, std::filesystem::canonical(dir.Path).string());
        }
        EXPECT_EQ(errors, expected);

        EXPECT_EQ(ListTree(dir.Path), before) << "no file may be created";
        for (const auto& [name, bytes] : c.Files)
            if (name.back() != '/') {
                EXPECT_TRUE(ReadFileBytes(dir / name) == bytes) << name << " changed";
            }
    }
}

// A file that allows only reading counts as one that can't be opened.
TEST(LoadDayLog, ReadOnlyFilesAreRefused) {
    struct Case {
        const char* Name;
        const char* ReadOnly;
        std::string Output;
    };
    const Case cases[] = {
        {"read-only STATUS.DAT", "STATUS.DAT", StatusMessage},
        {"read-only day log", "gfiles/Hist.dat", DayLogMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""},
                    {"gfiles/Hist.dat", BytesOf({A, B})}});
        ASSERT_EQ(chmod((dir / c.ReadOnly).c_str(), 0444), 0);
        ChildResult result = RunProgram(dir.Path);
        EXPECT_EQ(result.Output, c.Output);
        EXPECT_EQ(result.Status, 5);
    }
}

// Each checked operation of the load ends the program with its own location and the
// mapped error number; the failing call is picked by file and by order.
TEST(LoadDayLog, FailedChecksReportTheirLocation) {
    struct Case {
        const char* Name;
        FaultPlan Plan;
        int Number;
        IoLocation Location;
    };
    const Case cases[] = {
        {"read STATUS.DAT", {.Kind = FileCall::Read, .Nth = 1, .File = "STATUS.DAT", .Errno = EIO}, 162,
         IoLocation::LoadReadStatus},
        {"read STATUS.DAT short", {.Kind = FileCall::Read, .Nth = 1, .File = "STATUS.DAT", .Partial = 100}, 100,
         IoLocation::LoadReadStatus},
        // The first close of each file is of the descriptor it was looked at through.
        {"close STATUS.DAT", {.Kind = FileCall::Close, .Nth = 2, .File = "STATUS.DAT", .Errno = EIO}, 162,
         IoLocation::LoadCloseStatus},
        {"position the day log", {.Kind = FileCall::Seek, .Nth = 1, .File = "Hist.dat", .Errno = EIO}, 162,
         IoLocation::LoadSeekDayLog},
        {"first end-of-file test", {.Kind = FileCall::Seek, .Nth = 2, .File = "Hist.dat", .Errno = EIO}, 162,
         IoLocation::LoadEndOfDayLog},
        // The records are read in one go, so the end test after them is the last.
        {"last end-of-file test", {.Kind = FileCall::Seek, .Nth = 3, .File = "Hist.dat", .Errno = EIO}, 162,
         IoLocation::LoadEndOfDayLog},
        {"read the records", {.Kind = FileCall::Read, .Nth = 1, .File = "Hist.dat", .Errno = EIO}, 162,
         IoLocation::LoadReadDayLog},
        {"read ending inside the third record",
         {.Kind = FileCall::Read, .Nth = 1, .File = "Hist.dat", .Partial = 120}, 100, IoLocation::LoadReadDayLog},
        {"close the day log", {.Kind = FileCall::Close, .Nth = 2, .File = "Hist.dat", .Errno = EIO}, 162,
         IoLocation::LoadCloseDayLog},
        // The first open of gfiles is the look that anchors it; the second, the lock's.
        {"open the directory to lock it", {.Kind = FileCall::Open, .Nth = 2, .File = "gfiles", .Errno = EMFILE}, 4,
         IoLocation::LoadLockDayLog},
        {"lock the directory", {.Kind = FileCall::Lock, .Nth = 1, .Errno = EIO}, 162,
         IoLocation::LoadLockDayLog},
    };
    ScratchDir dir;
    BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""},
                {"gfiles/Hist.dat", BytesOf({A, B, C})}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ChildResult result = LoadInChild(dir.Path, c.Plan);
        EXPECT_EQ(result.Output, ReportLineFor(c.Number, static_cast<uint32_t>(c.Location)));
        EXPECT_EQ(result.Status, c.Number);
    }
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), BytesOf({A, B, C}));
}

// A failed check is the entry's to act on: its handler gets the number, the location and
// the line naming the file; one that returns still ends with the report, since nothing
// after a failed check may run.
TEST(LoadDayLog, FailedChecksGoToTheHandlerTheEntryGives) {
    struct Case {
        const char* Name;
        IoFailureHandler Handler;
        std::string Output;
        int Status;
    };
    const IoFailureHandler ends = [](const FailedCheck& failure) {
        const std::string detail = failure.Detail;
        WriteStdout("handled " + std::to_string(failure.Error) + " at " +
                    std::to_string(static_cast<uint32_t>(failure.Location)) +
                    (detail.find("gfiles/Hist.dat: read failed") != std::string::npos ? " naming the file\n" : "\n"));
        _exit(77);
    };
    const IoFailureHandler returns = [](const FailedCheck&) {};
    const uint32_t read = static_cast<uint32_t>(IoLocation::LoadReadDayLog);
    const Case cases[] = {
        {"a handler that ends", ends, "handled 162 at " + std::to_string(read) + " naming the file\n", 77},
        {"a handler that returns", returns, ReportLineFor(162, read), 162},
    };
    ScratchDir dir;
    BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""},
                {"gfiles/Hist.dat", BytesOf({A, B})}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const ChildResult result = RunDataLayer(dir.Path, [&] {
            SetIoFailureHandler(c.Handler);
            InstallFaults({.Kind = FileCall::Read, .Nth = 1, .File = "Hist.dat", .Errno = EIO});
            LoadDayLog();
        });
        EXPECT_EQ(result.Output, c.Output);
        EXPECT_EQ(result.Status, c.Status);
    }
}

// The two opens are answered by the message pair whatever the reason; in full screen
// the pair goes to the screen, so nothing reaches standard output.
TEST(LoadDayLog, FailedOpensEndWithStatusFive) {
    struct Case {
        const char* Name;
        FaultPlan Plan;
    };
    const Case cases[] = {
        {"STATUS.DAT, too many open files", {.Kind = FileCall::Open, .Nth = 1, .File = "STATUS.DAT", .Errno = EMFILE}},
        {"STATUS.DAT, device fault", {.Kind = FileCall::Open, .Nth = 1, .File = "STATUS.DAT", .Errno = EIO}},
        {"day log, access denied", {.Kind = FileCall::Open, .Nth = 1, .File = "Hist.dat", .Errno = EACCES}},
    };
    ScratchDir dir;
    BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""},
                {"gfiles/Hist.dat", BytesOf({A})}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ChildResult result = LoadInChild(dir.Path, c.Plan);
        EXPECT_EQ(result.Output, "");
        EXPECT_EQ(result.Status, 5);
    }
}

// Interrupted calls and reads that deliver a byte at a time still load every record.
TEST(LoadDayLog, RetriedTransfersLoadTheSameTable) {
    struct Case {
        const char* Name;
        FaultPlan Plan;
    };
    const Case cases[] = {
        {"one byte per read", {.OneByteReads = true}},
        {"interrupted open", {.Kind = FileCall::Open, .Nth = 2, .Errno = EINTR}},
        {"interrupted read", {.Kind = FileCall::Read, .Nth = 2, .File = "Hist.dat", .Errno = EINTR}},
        {"interrupted close", {.Kind = FileCall::Close, .Nth = 2, .Errno = EINTR}},
    };
    ScratchDir dir;
    BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""},
                {"gfiles/Hist.dat", BytesOf({A, B, C})}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ChildResult result = LoadInChild(dir.Path, c.Plan);
        ASSERT_EQ(result.Status, 0) << result.Output;
        Loaded loaded = ParseLoaded(result.Output);
        EXPECT_EQ(loaded.DayCount, 3);
        EXPECT_EQ(loaded.Slots, BytesOf({Today, A, B, C}));
    }
}

}  // namespace

namespace {

// A day log that is a symbolic link is followed only when the link belongs to the user
// or to the owner of what it leads to, so nobody else can point the editor, and its
// save, at a file elsewhere.
TEST(LoadDayLog, DayLogLinksOfOthersAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of other users";
    struct Case {
        const char* Name;
        uid_t LinkOwner;
        uid_t TargetOwner;
        bool Loads;
    };
    const Case cases[] = {
        {"link of the user", 0, 1234, true},
        {"link of the file's owner", 1234, 1234, true},
        {"link of someone else", 4321, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""},
                        {"elsewhere.dat", BytesOf({A, B})}});
        ASSERT_EQ(chown((dir / "elsewhere.dat").c_str(), c.TargetOwner, c.TargetOwner), 0);
        ASSERT_EQ(symlink((dir / "elsewhere.dat").c_str(), (dir / "gfiles/Hist.dat").c_str()), 0);
        ASSERT_EQ(lchown((dir / "gfiles/Hist.dat").c_str(), c.LinkOwner, c.LinkOwner), 0);
        ChildResult result = RunProgram(dir.Path);
        if (c.Loads) {
            EXPECT_EQ(result.Status, 1) << "loaded, then found no terminal: " << result.Output;
        } else {
            EXPECT_EQ(result.Output, DayLogMessage);
            EXPECT_EQ(result.Status, 5);
        }
    }
}

// Where the day log's directory can't be locked (one the user may only search, or a
// file system without such locks), the editor runs without the lock rather than not at
// all, and never locks the day log itself, which the BBS may lock.
TEST(LoadDayLog, WithoutADirectoryLockTheEditorStillRuns) {
    ScratchDir dir;
    BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""},
                    {"gfiles/Hist.dat", BytesOf({A})}});
    for (int error : {EACCES, ENOLCK}) {
        SCOPED_TRACE(error);
        // The first open of gfiles is the look that anchors it; the lock's opens follow.
        const FaultPlan plan{.Kind = error == EACCES ? FileCall::Open : FileCall::Lock, .Nth = error == EACCES ? 2 : 1,
                             .File = "gfiles", .Errno = error, .FromNthOn = true};
        ChildResult result = RunDataLayer(dir.Path, [&] {
            // The BBS holding its own lock on the day log does not stop the editor.
            const int bbs = open("gfiles/Hist.dat", O_RDONLY);
            if (bbs < 0 || flock(bbs, LOCK_EX | LOCK_NB) != 0) _exit(210);
            InstallFaults(plan);
            LoadDayLog();
            WriteStdout("first loaded\n");
            LoadDayLog();
            WriteStdout("second loaded\n");
        });
        EXPECT_EQ(result.Output, "first loaded\nsecond loaded\n");
        EXPECT_EQ(result.Status, 0);
    }
}

}  // namespace
