// Trim: the newest days kept through the editor's save, for a log of any length; what
// it shows and asks; a log changed while it asked, even where only a byte of the part
// beyond the table changed; and restore bringing the removed days back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/break_signals.h"
#include "editor/export.h"
#include "editor/output_command.h"
#include "editor/restore_command.h"
#include "editor/trim_command.h"
#include "save_fixture.h"

namespace {

// Days named "d0", "d1", ... in the order the BBS appended them.
std::string Days(int count) {
    std::string log;
    for (int i = 0; i < count; ++i)
        log += BytesOf(DayRecordOf({.Date = "d" + std::to_string(i), .Calls = 2, .Opaque = static_cast<uint8_t>(i)}));
    return log;
}

std::string Last(const std::string& log, int count) { return log.substr(log.size() - count * DayRecordSize); }

FileLayout BbsWith(const std::string& dayLog) {
    FileLayout files = Bbs(true);
    files["gfiles/Hist.dat"] = dayLog;
    return files;
}

// A trim in a child with --yes; its lines, then "status N".
ChildResult TrimWithYes(const std::string& directory, int16_t keep) {
    return RunInChild([&] {
        if (chdir(directory.c_str()) != 0) _exit(200);
        std::printf("status %d\n", RunTrim(keep, true, nullptr, stdout));
        std::fflush(stdout);
    });
}

TEST(RunTrim, KeepsTheNewestDaysThroughTheSave) {
    struct Case {
        const char* Name;
        int Days;
        int16_t Keep;
        std::string Lines;
        int Kept;  // days left in the day log
    };
    const Case cases[] = {
        {"keep all: nothing to remove, nothing written", 3, 3,
         "gfiles/Hist.dat: 3 days, no more than the 3 to keep: nothing to remove.\n", 3},
        {"keep more than there are", 3, 1095,
         "gfiles/Hist.dat: 3 days, no more than the 1095 to keep: nothing to remove.\n", 3},
        {"keep none", 3, 0,
         "gfiles/Hist.dat: 3 days, \"d0\" to \"d2\".\n"
         "Keep none of them.\n"
         "Remove all 3 days, \"d0\" to \"d2\".\n"
         "Trimmed: gfiles/Hist.dat is empty, and gfiles/HISTREC.BAK holds all 3 days; dediziru restore undoes it.\n",
         0},
        {"keep one", 3, 1,
         "gfiles/Hist.dat: 3 days, \"d0\" to \"d2\".\n"
         "Keep the last 1 day, \"d2\".\n"
         "Remove the first 2 days, \"d0\" to \"d1\".\n"
         "Trimmed: gfiles/Hist.dat holds the last 1, and gfiles/HISTREC.BAK all 3 days; dediziru restore undoes it.\n",
         1},
        // More than the editor holds: the last removed was never in the table's image.
        {"over 1095, keep 1095", 1200, 1095,
         "gfiles/Hist.dat: 1200 days, \"d0\" to \"d1199\".\n"
         "Keep the last 1095 days, \"d105\" to \"d1199\".\n"
         "Remove the first 105 days, \"d0\" to \"d104\".\n"
         "Trimmed: gfiles/Hist.dat holds the last 1095, and gfiles/HISTREC.BAK all 1200 days; dediziru restore "
         "undoes it.\n",
         1095},
        {"over 1095, keep 10", 2500, 10,
         "gfiles/Hist.dat: 2500 days, \"d0\" to \"d2499\".\n"
         "Keep the last 10 days, \"d2490\" to \"d2499\".\n"
         "Remove the first 2490 days, \"d0\" to \"d2489\".\n"
         "Trimmed: gfiles/Hist.dat holds the last 10, and gfiles/HISTREC.BAK all 2500 days; dediziru restore "
         "undoes it.\n",
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        const std::string log = Days(c.Days);
        BuildTree(dir, BbsWith(log));
        const ChildResult result = TrimWithYes(dir.Path, c.Keep);
        EXPECT_EQ(result.Output, c.Lines + "status 0\n");
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Last(log, c.Kept));
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), c.Kept == c.Days ? Previous : log);
        EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
        if (c.Kept == c.Days) continue;
        // Restore brings every removed day back.
        const ChildResult restored = RunInChild([&] {
            if (chdir(dir.Path.c_str()) != 0) _exit(200);
            FILE* lines = std::fopen("/dev/null", "w");
            std::printf("status %d\n", RunRestore(true, nullptr, lines));
            std::fflush(stdout);
        });
        EXPECT_EQ(restored.Output, "status 0\n");
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), log);
    }
}

// Asked at a terminal: only yes trims; the BBS writing while the question waits, even a
// byte of the part beyond what the editor holds with the size and time put back,
// leaves the day log as the BBS left it.
TEST(RunTrim, AsksAndRefusesWhatChangedMeanwhile) {
    const std::string log = Days(1100);
    const std::string shown =
        "gfiles/Hist.dat: 1100 days, \"d0\" to \"d1099\".\n"
        "Keep the last 2 days, \"d1098\" to \"d1099\".\n"
        "Remove the first 1098 days, \"d0\" to \"d1097\".\n"
        "Remove them, after copying the day log to HISTREC.BAK? [y/N] ";
    const std::string changed = "Not trimmed: gfiles/Hist.dat changed since it was read; nothing was changed.\n";
    std::string touched = log;
    touched[1] = 'X';
    struct Case {
        const char* Name;
        const char* Answer;
        int Change;  // 0 none, 1 a day appended, 2 a byte of the first day, size and time kept
        std::string Lines;
        int Status;
        std::string DayLog;
    };
    const Case cases[] = {
        {"y", "y\n", 0,
         shown + "Trimmed: gfiles/Hist.dat holds the last 2, and gfiles/HISTREC.BAK all 1100 days; dediziru restore "
                 "undoes it.\n",
         0, Last(log, 2)},
        {"n", "n\n", 0, shown + "Not trimmed: nothing was changed.\n", 1, log},
        {"Enter", "\n", 0, shown + "Not trimmed: nothing was changed.\n", 1, log},
        {"a day appended while asking", "y\n", 1, shown + changed, 5, log + BytesOf(D)},
        {"the first day changed in place while asking", "y\n", 2, shown + changed, 5, touched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, BbsWith(log));
        const std::string dayLog = dir / "gfiles/Hist.dat";
        const auto change = [&] {
            if (c.Change == 1) AppendFileBytes(dayLog, BytesOf(D));
            if (c.Change != 2) return;
            struct stat before;
            ASSERT_EQ(stat(dayLog.c_str(), &before), 0);
            const int fd = open(dayLog.c_str(), O_WRONLY);
            ASSERT_EQ(pwrite(fd, "X", 1, 1), 1);
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(futimens(fd, times), 0);
            close(fd);
        };
        const ChildResult result =
            AskInChild(dir.Path, change, c.Answer, [](FILE* in) { return RunTrim(2, false, in, stdout); });
        EXPECT_EQ(result.Output, c.Lines + "status " + std::to_string(c.Status) + "\n");
        EXPECT_EQ(ReadFileBytes(dayLog), c.DayLog);
    }
    // No terminal and no --yes, as from cron: no.
    ScratchDir dir;
    BuildTree(dir, BbsWith(log));
    const ChildResult result = RunInChild([&] {
        if (chdir(dir.Path.c_str()) != 0) _exit(200);
        FILE* in = std::fopen("/dev/null", "r");
        std::printf("status %d\n", RunTrim(2, false, in, stdout));
        std::fflush(stdout);
    });
    EXPECT_EQ(result.Output.substr(result.Output.find("Not trimmed")),
              "Not trimmed: there is no terminal to ask on; --yes trims without asking.\nstatus 1\n");
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), log);
}

}  // namespace

namespace {

// Runs the real program in directory with the descriptors listed closed, and waits.
int RunWithClosed(const std::string& directory, const std::vector<int>& closed, const std::vector<std::string>& args) {
    std::vector<std::string> words = args;
    std::vector<char*> argv = {const_cast<char*>(DEDIZIRU_BINARY)};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(200);
        for (int fd : closed) close(fd);
        execv(DEDIZIRU_BINARY, argv.data());
        _exit(202);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

}  // namespace

// With standard input, output or error closed, the first file the program opens would
// get that descriptor, and its lines would go into it (or fail on a directory held
// open there). They are opened on /dev/null first: the lines go nowhere, each run
// succeeds, and the files hold records only.
TEST(RunTrim, ClosedStandardDescriptorsNeverBecomeFiles) {
    const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {1, 2}, {0, 1, 2}};
    const std::vector<std::vector<std::string>> commands = {{"trim", "--keep", "2", "--yes"}, {"export"}, {"report"}};
    for (const std::vector<int>& closed : closings) {
        for (const std::vector<std::string>& command : commands) {
            std::string name = "closed";
            for (int fd : closed) name += " " + std::to_string(fd);
            SCOPED_TRACE(name + ", " + command[0]);
            ScratchDir dir;
            const std::string log = Days(6);
            BuildTree(dir, BbsWith(log));
            std::vector<std::string> args = {"-C", dir.Path};
            args.insert(args.end(), command.begin(), command.end());
            EXPECT_EQ(RunWithClosed("/", closed, args), 0);
            const bool trimmed = command[0] == "trim";
            EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), trimmed ? Last(log, 2) : log);
            EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), trimmed ? log : BbsWith(log)["gfiles/HISTREC.BAK"]);
            EXPECT_EQ(ReadFileBytes(dir / "STATUS.DAT"), BbsWith(log)["STATUS.DAT"]);
        }
    }
}

// A day log that is mostly a hole (as `truncate -s` leaves it) is trimmed with a backup
// that keeps the hole: the same bytes, no more blocks than the log has, so a log made
// sparse can't make the backup as big as its size says.
TEST(RunTrim, ASparseLogGetsASparseBackup) {
    ScratchDir dir;
    const std::string head = Days(3);
    BuildTree(dir, BbsWith(head));
    const std::string dayLog = dir / "gfiles/Hist.dat";
    constexpr off_t Records = 100000;  // 4.5 MB, of which one block holds data
    ASSERT_EQ(truncate(dayLog.c_str(), Records * static_cast<off_t>(DayRecordSize)), 0);
    // And data again after the hole, so a hole in the middle is kept too.
    const int fd = open(dayLog.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    close(fd);
    struct stat log {};
    ASSERT_EQ(stat(dayLog.c_str(), &log), 0);
    if (log.st_blocks * 512 >= log.st_size) GTEST_SKIP() << "this file system keeps no holes";
    const std::string before = *ReadFileBytes(dayLog);

    const ChildResult result = TrimWithYes(dir.Path, 2);
    EXPECT_NE(result.Output.find("status 0"), std::string::npos) << result.Output;
    EXPECT_TRUE(ReadFileBytes(dayLog) == Last(head, 2));
    struct stat backup {};
    ASSERT_EQ(stat((dir / "gfiles/HISTREC.BAK").c_str(), &backup), 0);
    EXPECT_EQ(backup.st_size, log.st_size);
    EXPECT_LE(backup.st_blocks, log.st_blocks) << "the backup is dense";
    EXPECT_TRUE(ReadFileBytes(dir / "gfiles/HISTREC.BAK") == before);
}

// SIGTERM (as from cron's kill, or a shutdown) at each file call of a trim: before the
// file work it ends the trim at once, with nothing changed; during it, the work
// finishes, the outcome line is printed, and only then does the trim end, with the
// break status. Either way both files are whole.
TEST(RunTrim, ABreakDuringTheWorkStillTellsItsOutcome) {
    const std::string log = Days(6);
    int told = 0;
    for (int call = 1; call < 400; ++call) {
        SCOPED_TRACE("SIGTERM before call " + std::to_string(call));
        ScratchDir dir;
        BuildTree(dir, BbsWith(log));
        const ChildResult result = RunInChild([&] {
            if (chdir(dir.Path.c_str()) != 0) _exit(200);
            InstallFaults({.Nth = call, .Before = [] { raise(SIGTERM); }});
            const int status = RunTrim(2, true, nullptr, stdout);
            std::fflush(stdout);
            _exit(status);
        });
        const bool trimmed = result.Output.find("\nTrimmed: ") != std::string::npos;
        if (result.Status == 0) {
            EXPECT_TRUE(trimmed) << result.Output;
            EXPECT_GT(told, 0) << "no call was ever reached with the break held";
            break;  // past the last call: nothing broke in
        }
        if (result.Status == 1000 + SIGTERM) {
            EXPECT_FALSE(trimmed) << result.Output;
            EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), log);
        } else {
            EXPECT_EQ(result.Status, 255) << result.Output;
            EXPECT_TRUE(trimmed) << result.Output;
            EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Last(log, 2));
            EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), log);
            ++told;
        }
    }
}

// SIGTERM at each file call of an export with --output: before the new file is made it
// ends the export at once, with the old page in place; from then on the page is
// finished and put in place, and only then does the export end, with the break status.
// No new file is ever left beside the name.
TEST(RunTrim, ABreakDuringOutputLeavesNoFileBesideIt) {
    const std::string log = Days(6);
    int held = 0;
    for (int call = 1; call < 200; ++call) {
        SCOPED_TRACE("SIGTERM before call " + std::to_string(call));
        ScratchDir dir;
        BuildTree(dir, BbsWith(log));
        BuildTree(dir, {{"www/days.csv", "old page\n"}});
        const std::string target = dir / "www/days.csv";
        const ChildResult result = RunInChild([&] {
            if (chdir(dir.Path.c_str()) != 0) _exit(200);
            SetOutputName(target.c_str());
            InstallFaults({.Nth = call, .Before = [] { raise(SIGTERM); }});
            _exit(RunExport(ExportFormat::Csv, stdout));
        });
        EXPECT_EQ(ListTree(dir / "www"), std::vector<std::string>{"days.csv"});
        const std::string page = ReadFileBytes(target).value_or("");
        if (result.Status == 0) {
            EXPECT_EQ(page.find("d5,"), page.rfind("d5,")) << page;
            EXPECT_NE(page.find("d5,"), std::string::npos) << page;
            EXPECT_GT(held, 0) << "no call was ever reached with the break held";
            break;  // past the last call: nothing broke in
        }
        if (result.Status == 1000 + SIGTERM) {
            EXPECT_EQ(page, "old page\n");
        } else {
            EXPECT_EQ(result.Status, BreakStatus) << result.Output;
            EXPECT_NE(page.find("d5,"), std::string::npos) << page;
            ++held;
        }
    }
}

// Another program rewrites the first record with the size kept and the modification
// time put back, just before each file call of a trim. Its change is kept: in the day
// log (the trim saw it by the change time and refused, or it came after the rename) or
// in the backup (it came before the copy). One point is left, as for any replacement
// by rename: between the last look at the day log and the rename itself.
TEST(RunTrim, ASameSizeChangeWithTheTimePutBackIsKept) {
    const std::string log = Days(6);
    const std::string changed = BytesOf(DayRecordOf({.Date = "CHANGED", .Calls = 9}));
    static std::string dayLogPath;
    static std::string record;
    record = changed;
    int lost = 0, points = 0;
    for (int call = 1; call < 400; ++call) {
        SCOPED_TRACE("the change before call " + std::to_string(call));
        ScratchDir dir;
        BuildTree(dir, BbsWith(log));
        dayLogPath = dir / "gfiles/Hist.dat";
        const ChildResult result = RunInChild([&] {
            if (chdir(dir.Path.c_str()) != 0) _exit(200);
            InstallFaults({.Nth = call, .Before = [] {
                               struct stat before;
                               if (stat(dayLogPath.c_str(), &before) != 0) return;
                               const int fd = open(dayLogPath.c_str(), O_WRONLY);
                               if (pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
                                   _exit(30);
                               close(fd);
                               const struct timespec times[2] = {before.st_atim, before.st_mtim};
                               utimensat(AT_FDCWD, dayLogPath.c_str(), times, 0);
                               std::printf("changed\n");
                           }});
            const int status = RunTrim(2, true, nullptr, stdout);
            std::fflush(stdout);
            _exit(status);
        });
        if (result.Output.find("changed\n") == std::string::npos) break;  // past the last call
        ++points;
        const std::string dayLog = ReadFileBytes(dir / "gfiles/Hist.dat").value_or("");
        const std::string backup = ReadFileBytes(dir / "gfiles/HISTREC.BAK").value_or("");
        if (dayLog.find(changed) == std::string::npos && backup.find(changed) == std::string::npos) ++lost;
    }
    EXPECT_GT(points, 20);
    EXPECT_LE(lost, 1);
    std::printf("%d of %d call points lost the change\n", lost, points);
}
