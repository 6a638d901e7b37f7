// Restore: the day log and the backup exchanged, by one rename or by copies where the
// file system can't swap names; what is refused; the question; and what a failure or a
// crash at any step leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/record_file.h"
#include "editor/restore_command.h"
#include "save_fixture.h"

namespace {

const std::string Shown =
    "gfiles/Hist.dat, the day log: 3 days, \"01/05/94\" to \"1/7\"\n"
    "gfiles/HISTREC.BAK, the backup: 1 day, \"previous\"\n";
const std::string RestoredLine =
    "Restored: gfiles/Hist.dat holds what the backup held, and gfiles/HISTREC.BAK what the day log held.\n";

// Runs a restore in a child in directory, under plan, answering from in (standard input
// when -1); its lines, then "status N calls M".
ChildResult RestoreInChild(const std::string& directory, bool yes, const FaultPlan& plan = {}, int in = -1) {
    return RunInChild([&] {
        if (chdir(directory.c_str()) != 0) _exit(200);
        FILE* answers = in < 0 ? stdin : fdopen(in, "r");
        InstallFaults(plan);
        const int status = RunRestore(yes, answers, stdout);
        const int calls = FileCallsMade();
        RemoveFaults();
        std::printf("status %d calls %d\n", status, calls);
        std::fflush(stdout);
    });
}

int StatusOf(const ChildResult& result) {
    const std::size_t at = result.Output.rfind("status ");
    return at == std::string::npos ? -1 : std::stoi(result.Output.substr(at + 7));
}

int RestoreCalls(const ChildResult& result) {
    const std::size_t at = result.Output.rfind(" calls ");
    return at == std::string::npos ? -1 : std::stoi(result.Output.substr(at + 7));
}

// The restore's own lines, without the child's status line.
std::string LinesOf(const ChildResult& result) {
    const std::size_t at = result.Output.rfind("status ");
    return at == std::string::npos ? result.Output : result.Output.substr(0, at);
}

std::string LastLineOf(const ChildResult& result) {
    const std::string lines = LinesOf(result);
    const std::size_t at = lines.rfind('\n', lines.size() >= 2 ? lines.size() - 2 : 0);
    return at == std::string::npos ? lines : lines.substr(at + 1);
}

struct HeldLock {
    explicit HeldLock(const std::string& directory) : Fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY)) {
        if (Fd < 0 || flock(Fd, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot lock " << directory;
    }
    ~HeldLock() { close(Fd); }
    int Fd;
};

struct FileState {
    std::optional<std::string> Bytes;
    mode_t Mode = 0;
    uid_t Owner = 0;
    ino_t Inode = 0;
};

FileState StateOf(const std::string& path) {
    FileState state{ReadFileBytes(path)};
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
        state.Mode = info.st_mode & 07777;
        state.Owner = info.st_uid;
        state.Inode = info.st_ino;
    }
    return state;
}

// Each file's contents go under the other's name with their owner and mode, whether the
// names are swapped or the files copied; a second restore puts everything back.
TEST(RunRestore, ExchangesAndASecondRestoreUndoesIt) {
    struct Variant {
        const char* Name;
        int ExchangeErrno;  // what a swap of names fails with; 0: it works
    };
    const Variant variants[] = {
        {"names swapped", 0},
        {"copied: a file system that can't swap names", EINVAL},
        {"copied: a kernel without the call", ENOSYS},
    };
    const bool root = geteuid() == 0;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        const std::string dayLog = dir / "gfiles/Hist.dat", backup = dir / "gfiles/HISTREC.BAK";
        ASSERT_EQ(chmod(dayLog.c_str(), 0640), 0);
        ASSERT_EQ(chmod(backup.c_str(), 0600), 0);
        if (root) {
            ASSERT_EQ(chown(backup.c_str(), 1234, 1234), 0);
        }
        const FileState a = StateOf(dayLog), b = StateOf(backup);
        const FaultPlan plan{.ExchangeErrno = v.ExchangeErrno};

        ChildResult first = RestoreInChild(dir.Path, true, plan);
        EXPECT_EQ(LinesOf(first), Shown + RestoredLine);
        EXPECT_EQ(StatusOf(first), 0);
        const FileState a1 = StateOf(dayLog), b1 = StateOf(backup);
        EXPECT_EQ(a1.Bytes, Previous);
        EXPECT_EQ(b1.Bytes, Old);
        EXPECT_EQ(a1.Mode, b.Mode);
        EXPECT_EQ(b1.Mode, a.Mode);
        EXPECT_EQ(a1.Owner, b.Owner);
        EXPECT_EQ(b1.Owner, a.Owner);
        if (v.ExchangeErrno == 0) {
            EXPECT_EQ(a1.Inode, b.Inode) << "the names were not swapped";
        }
        EXPECT_EQ(ListTree(dir.Path), TreeWith(true));

        ChildResult second = RestoreInChild(dir.Path, true, plan);
        EXPECT_EQ(StatusOf(second), 0) << second.Output;
        const FileState a2 = StateOf(dayLog), b2 = StateOf(backup);
        EXPECT_EQ(a2.Bytes, Old);
        EXPECT_EQ(b2.Bytes, Previous);
        EXPECT_EQ(a2.Mode, a.Mode);
        EXPECT_EQ(b2.Mode, b.Mode);
        EXPECT_EQ(a2.Owner, a.Owner);
        EXPECT_EQ(b2.Owner, b.Owner);
        EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
    }
}

// A day log that ends inside a record (or a backup that does, after a repair) is
// exchanged whole, its part too, whether the names are swapped or the files copied.
TEST(RunRestore, ExchangesAFileThatEndsInsideARecordWhole) {
    const std::string damaged = Old + "ab";
    for (const int exchangeErrno : {0, EINVAL}) {
        SCOPED_TRACE(exchangeErrno == 0 ? "names swapped" : "copied");
        ScratchDir dir;
        FileLayout files = Bbs(true);
        files["gfiles/Hist.dat"] = damaged;
        BuildTree(dir, files);
        const FaultPlan plan{.ExchangeErrno = exchangeErrno};
        ChildResult first = RestoreInChild(dir.Path, true, plan);
        EXPECT_EQ(LinesOf(first),
                  "gfiles/Hist.dat, the day log: 3 days, \"01/05/94\" to \"1/7\", and 2 bytes after the last whole "
                  "record\n"
                  "gfiles/HISTREC.BAK, the backup: 1 day, \"previous\"\n" +
                      RestoredLine);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Previous);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), damaged);
        ChildResult second = RestoreInChild(dir.Path, true, plan);
        EXPECT_EQ(StatusOf(second), 0) << second.Output;
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), damaged);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Previous);
        EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
    }
}

// What is refused, with the line that says why, status 5, and every file as it was.
TEST(RunRestore, RefusesAndChangesNothing) {
    struct Case {
        const char* Name;
        FileLayout Files;
        std::function<void(const ScratchDir&)> Prepare;
        std::string Line;  // the last line written
        FaultPlan Plan{};
        bool Locked = false;
    };
    const auto none = [](const ScratchDir&) {};
    const std::string status = StatusImage("gfiles/", Today);
    const Case cases[] = {
        {"no STATUS.DAT", {{"gfiles/Hist.dat", Old}, {"gfiles/HISTREC.BAK", Previous}}, none,
         "Not restored: STATUS.DAT can't be opened in the current directory (I/O error 2, file not found).\n"},
        {"no day log", {{"STATUS.DAT", status}, {"gfiles/HISTREC.BAK", Previous}}, none,
         "Not restored: there is no day log, gfiles/Hist.dat.\n"},
        {"no backup", Bbs(false), none, "Not restored: there is no backup, gfiles/HISTREC.BAK.\n"},
        {"the day log a symbolic link", Bbs(true),
         [](const ScratchDir& d) {
             ASSERT_EQ(std::rename((d / "gfiles/Hist.dat").c_str(), (d / "gfiles/real.dat").c_str()), 0);
             ASSERT_EQ(symlink("real.dat", (d / "gfiles/Hist.dat").c_str()), 0);
         },
         "Not restored: the day log, gfiles/Hist.dat, is a symbolic link; only two regular files are exchanged.\n"},
        {"the backup a symbolic link", Bbs(false),
         [](const ScratchDir& d) { ASSERT_EQ(symlink("../victim", (d / "gfiles/HISTREC.BAK").c_str()), 0); },
         "Not restored: the backup, gfiles/HISTREC.BAK, is a symbolic link; only two regular files are "
         "exchanged.\n"},
        {"the backup a hard link", Bbs(false),
         [](const ScratchDir& d) { ASSERT_EQ(link((d / "victim").c_str(), (d / "gfiles/HISTREC.BAK").c_str()), 0); },
         "Not restored: the backup, gfiles/HISTREC.BAK, has more than one name (a hard link), which would keep "
         "what it holds now.\n"},
        {"the day log with a second name", Bbs(true),
         [](const ScratchDir& d) { ASSERT_EQ(link((d / "gfiles/Hist.dat").c_str(), (d / "copy").c_str()), 0); },
         "Not restored: the day log, gfiles/Hist.dat, has more than one name (a hard link), which would keep "
         "what it holds now.\n"},
        {"the backup a directory", {{"STATUS.DAT", status}, {"gfiles/Hist.dat", Old}, {"gfiles/HISTREC.BAK/", ""}},
         none,
         "Not restored: the backup, gfiles/HISTREC.BAK, can't be opened (I/O error 5, access denied).\n"},
        {"an editor holds the lock", Bbs(true), none,
         "Not restored: gfiles/Hist.dat is open in an editor or another restore; quit it, and rerun.\n", {}, true},
        {"a new file left over, and names that can't be swapped",
         {{"STATUS.DAT", status}, {"gfiles/Hist.dat", Old}, {"gfiles/HISTREC.BAK", Previous},
          {"gfiles/Hist.dat.new", "only copy"}},
         none,
         "Not restored: gfiles/Hist.dat.new is there, left by a save or restore that did not finish; look at it, "
         "remove it, and rerun.\n",
         {.ExchangeErrno = EINVAL}},
        {"the swap fails", Bbs(true), none,
         "Not restored: I/O error 162 (general failure) exchanging the backup and gfiles/Hist.dat; nothing was "
         "changed.\n",
         {.Kind = FileCall::Exchange, .Nth = 1, .Errno = EIO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, c.Files);
        WriteFileBytes(dir / "victim", BytesOf({B}));
        c.Prepare(dir);
        const std::vector<std::string> before = ListTree(dir.Path);
        std::optional<HeldLock> lock;
        if (c.Locked) lock.emplace(dir / "gfiles");
        ChildResult result = RestoreInChild(dir.Path, true, c.Plan);
        EXPECT_EQ(LastLineOf(result), c.Line);
        EXPECT_EQ(StatusOf(result), 5);
        EXPECT_EQ(ListTree(dir.Path), before) << "a file was created or removed";
        for (const auto& [name, bytes] : c.Files)
            if (name.back() != '/') {
                EXPECT_EQ(ReadFileBytes(dir / name), bytes) << name;
            }
        EXPECT_EQ(ReadFileBytes(dir / "victim"), BytesOf({B}));
    }
}


// Only a yes typed at a terminal restores; and what the BBS wrote while the question
// waited is never exchanged away.
TEST(RunRestore, AsksAtATerminal) {
    const std::string question = "Exchange them, so that the backup becomes the day log? [y/N] ";
    const std::string unchanged = "Not restored: nothing was changed.\n";
    struct Case {
        const char* Name;
        const char* Answer;  // nullptr: the terminal closes
        bool Appends;        // the BBS adds a day before the answer
        std::string Lines;
        int Status;
        std::string DayLog, Backup;
    };
    const Case cases[] = {
        {"y", "y\n", false, Shown + question + RestoredLine, 0, Previous, Old},
        {"Yes", "Yes\n", false, Shown + question + RestoredLine, 0, Previous, Old},
        {"n", "n\n", false, Shown + question + unchanged, 1, Old, Previous},
        {"Enter", "\n", false, Shown + question + unchanged, 1, Old, Previous},
        {"the terminal closes", nullptr, false, Shown + question + unchanged, 1, Old, Previous},
        {"a day added while asking", "y\n", true,
         Shown + question +
             "Not restored: the day log or the backup changed since they were shown; nothing was changed.\n",
         5, Old + BytesOf({D}), Previous},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        ChildResult result = AskInChild(
            dir.Path, [&] { if (c.Appends) AppendFileBytes(dir / "gfiles/Hist.dat", BytesOf({D})); }, c.Answer,
            [](FILE* in) { return RunRestore(false, in, stdout); });
        EXPECT_EQ(result.Output, c.Lines + "status " + std::to_string(c.Status) + "\n");
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), c.DayLog);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), c.Backup);
        EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
    }
    // No terminal at all, as from cron without --yes: no.
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    const int devNull = open("/dev/null", O_RDONLY);
    ChildResult result = RestoreInChild(dir.Path, false, {}, devNull);
    close(devNull);
    EXPECT_EQ(LinesOf(result),
              Shown + "Not restored: there is no terminal to ask on; --yes restores without asking.\n");
    EXPECT_EQ(StatusOf(result), 1);
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Old);
}

// Fails (or kills the process at) file call N of a restore for N = 1, 2, ... until one
// runs to its end, and checks after each what is left: both names hold whole files,
// each the day log's or the backup's contents; the day log's contents are under one of
// the two names, never only in a new file; the backup's are under one of them or in
// the day log's new file; a failure says what it did, and leaves no new file behind.
TEST(RunRestore, FaultLoopKeepsBothFilesWhole) {
    struct Variant {
        const char* Name;
        int ExchangeErrno;
        int Errno;
        std::size_t Partial;
        bool Kill;
    };
    const Variant variants[] = {
        {"names swapped, EIO", 0, EIO, 0, false},
        {"names swapped, killed", 0, 0, 0, true},
        {"copied, EIO", EINVAL, EIO, 0, false},
        {"copied, short transfers then ENOSPC", EINVAL, ENOSPC, 20, false},
        {"copied, killed", EINVAL, 0, 0, true},
    };
    for (const Variant& v : variants) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(v.Name) + ", call " + std::to_string(n));
            ScratchDir dir;
            BuildTree(dir, Bbs(true));
            const FaultPlan plan{.Kind = FileCall::Any, .Nth = n, .Errno = v.Errno, .Partial = v.Partial,
                                 .Kill = v.Kill, .ExchangeErrno = v.ExchangeErrno};
            ChildResult result = RestoreInChild(dir.Path, true, plan);
            const std::optional<std::string> dayLog = ReadFileBytes(dir / "gfiles/Hist.dat");
            const std::optional<std::string> backup = ReadFileBytes(dir / "gfiles/HISTREC.BAK");
            const std::optional<std::string> dayLogNew = ReadFileBytes(dir / "gfiles/Hist.dat.restore");
            ASSERT_TRUE(dayLog && backup) << "a name is gone";
            EXPECT_TRUE(*dayLog == Old || *dayLog == Previous) << "day log damaged";
            EXPECT_TRUE(*backup == Old || *backup == Previous) << "backup damaged";
            EXPECT_TRUE(*dayLog == Old || *backup == Old) << "the day log's contents are lost";
            EXPECT_TRUE(*dayLog == Previous || *backup == Previous || dayLogNew == Previous)
                << "the backup's contents are lost";
            const bool swapped = *dayLog == Previous && *backup == Old;
            const bool killed = result.Status == 1000 + SIGKILL;
            if (killed) {
                for (const std::string& name : ListTree(dir.Path))
                    EXPECT_TRUE(name == "gfiles/Hist.dat.restore" || name == "gfiles/HISTREC.BAK.new" ||
                                std::find(TreeWith(true).begin(), TreeWith(true).end(), name) != TreeWith(true).end())
                        << name;
            } else {
                ASSERT_EQ(result.Status, 0) << result.Output;
                const int status = StatusOf(result);
                ASSERT_TRUE(status == 0 || status == 5 || status == 7) << result.Output;
                EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
                if (status == 0) {
                    EXPECT_TRUE(swapped);
                    if (RestoreCalls(result) < n) break;
                } else if (swapped) {
                    // Done, though perhaps not yet on disk: told apart from a restore that failed.
                    EXPECT_EQ(status, 7) << result.Output;
                    EXPECT_TRUE(LastLineOf(result).starts_with("Restored, but not safely: ")) << result.Output;
                } else {
                    EXPECT_EQ(status, 5) << result.Output;
                    EXPECT_TRUE(*dayLog == Old && *backup == Previous);
                    EXPECT_TRUE(LastLineOf(result).starts_with("Not restored: ")) << result.Output;
                }
            }
            ASSERT_LT(n, 1000) << "the restore never ran to its end";
        }
    }
}

// What changes while the question waits, besides a day added: a second name for either
// file (which would keep the old contents), or the backup turned into a link. Each is
// refused after the yes, as it would have been before the question.
TEST(RunRestore, RefusesWhatChangedWhileAsking) {
    const std::string question = "Exchange them, so that the backup becomes the day log? [y/N] ";
    const std::string changed =
        "Not restored: the day log or the backup changed since they were shown; nothing was changed.\n";
    struct Case {
        const char* Name;
        std::function<void(const ScratchDir&)> Change;
        std::string DayLog, Backup;  // what the names hold afterwards
        std::string Keep;            // what the other name holds
    };
    const Case cases[] = {
        {"a second name for the day log",
         [](const ScratchDir& d) { ASSERT_EQ(link((d / "gfiles/Hist.dat").c_str(), (d / "keep").c_str()), 0); },
         Old, Previous, Old},
        {"a second name for the backup",
         [](const ScratchDir& d) { ASSERT_EQ(link((d / "gfiles/HISTREC.BAK").c_str(), (d / "keep").c_str()), 0); },
         Old, Previous, Previous},
        {"the backup swapped for a link to it",
         [](const ScratchDir& d) {
             ASSERT_EQ(std::rename((d / "gfiles/HISTREC.BAK").c_str(), (d / "keep").c_str()), 0);
             ASSERT_EQ(symlink("../keep", (d / "gfiles/HISTREC.BAK").c_str()), 0);
         },
         Old, Previous, Previous},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        ChildResult result = AskInChild(dir.Path, [&] { c.Change(dir); }, "y\n",
                                        [](FILE* in) { return RunRestore(false, in, stdout); });
        EXPECT_EQ(result.Output, Shown + question + changed + "status 5\n");
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), c.DayLog);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), c.Backup);
        EXPECT_EQ(ReadFileBytes(dir / "keep"), c.Keep);
    }
}

// Where the names can't be swapped, a copy would drop a file's extended attributes (an
// ACL that lets the BBS's user write the day log, say): refused, nothing changed.
TEST(RunRestore, RefusesToCopyAwayExtendedAttributes) {
    struct Case {
        const char* Name;
        const char* File;
        std::string Line;
    };
    const Case cases[] = {
        {"on the day log", "gfiles/Hist.dat",
         "Not restored: the day log, gfiles/Hist.dat, has extended attributes (an ACL, say), which a copy would "
         "not keep, and this file system can't swap names; nothing was changed.\n"},
        {"on the backup", "gfiles/HISTREC.BAK",
         "Not restored: the backup, gfiles/HISTREC.BAK, has extended attributes (an ACL, say), which a copy "
         "would not keep, and this file system can't swap names; nothing was changed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        if (setxattr((dir / c.File).c_str(), "user.dediziru-test", "1", 1, 0) != 0)
            GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
        ChildResult result = RestoreInChild(dir.Path, true, {.ExchangeErrno = EINVAL});
        EXPECT_EQ(LastLineOf(result), c.Line);
        EXPECT_EQ(StatusOf(result), 5);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Old);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Previous);
        EXPECT_EQ(ListTree(dir.Path), TreeWith(true));
        char value[8];
        EXPECT_EQ(getxattr((dir / c.File).c_str(), "user.dediziru-test", value, sizeof value), 1);
    }
}

// The name another program makes at the moment the restore makes its new file.
const char* PlantedName = "";

int OpenPlantingFirst(int directory, const char* path, int flags, mode_t mode) {
    const std::size_t length = std::strlen(path), planted = std::strlen(PlantedName);
    if ((flags & O_EXCL) != 0 && length >= planted && std::strcmp(path + length - planted, PlantedName) == 0) {
        const int fd = openat(directory, path, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            if (write(fd, "someone's", 9) != 9) _exit(201);
            close(fd);
        }
    }
    return openat(directory, path, flags, mode);
}

// A new file that appears between the restore's look for one and its making of its
// own belongs to whoever made it: the restore fails, and removes only what it made.
TEST(RunRestore, KeepsANewFileItDidNotMake) {
    const char* names[] = {"HISTREC.BAK.new", "Hist.dat.restore"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        ChildResult result = RunInChild([&] {
            if (chdir(dir.Path.c_str()) != 0) _exit(200);
            PlantedName = name;
            FileCalls.Open = OpenPlantingFirst;
            FileCalls.Exchange = [](int, const char*, const char*) {
                errno = EINVAL;
                return -1;
            };
            const int status = RunRestore(true, stdin, stdout);
            FileCalls = PosixFileCalls;
            std::printf("status %d calls 0\n", status);
            std::fflush(stdout);
        });
        EXPECT_EQ(StatusOf(result), 5) << result.Output;
        EXPECT_TRUE(LastLineOf(result).starts_with("Not restored: ")) << result.Output;
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Old);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Previous);
        EXPECT_EQ(ReadFileBytes(dir / (std::string("gfiles/") + name)), std::string("someone's"))
            << "the restore removed a file it did not make";
        std::vector<std::string> expected = TreeWith(true);
        expected.push_back(std::string("gfiles/") + name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListTree(dir.Path), expected);
    }
}

// A restore that copies is killed between its two renames: the backup's name already
// holds the day log, and what the backup held is only in the restore's own file beside
// the day log. An editor's save removes a new file its own crashed save left, never that
// one; check names it, and a restore is refused until the operator has looked at it.
TEST(RunRestore, KilledBetweenRenamesKeepsTheBackupThroughASave) {
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    const FaultPlan kill{.Kind = FileCall::Rename, .Nth = 1, .File = "Hist.dat.restore", .Kill = true,
                         .ExchangeErrno = EINVAL};
    ChildResult restore = RestoreInChild(dir.Path, true, kill);
    ASSERT_EQ(restore.Status, 1000 + SIGKILL) << restore.Output;
    ASSERT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
    ASSERT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat.restore"), Previous);

    ChildResult save = SaveInChild(dir.Path, [] { DeleteSlot(1); });
    const bool kept = ReadFileBytes(dir / "gfiles/Hist.dat") == Previous ||
                      ReadFileBytes(dir / "gfiles/HISTREC.BAK") == Previous ||
                      ReadFileBytes(dir / "gfiles/Hist.dat.restore") == Previous;
    EXPECT_TRUE(kept) << "what the backup held is gone; the save: " << save.Output;
    EXPECT_TRUE(Saved(save)) << save.Output;

    ChildResult again = RestoreInChild(dir.Path, true, {.ExchangeErrno = EINVAL});
    EXPECT_EQ(LastLineOf(again),
              "Not restored: gfiles/Hist.dat.restore is there, left by a restore that did not finish, and may hold "
              "all that is left of what the backup held; look at it, keep what it holds, remove it, and rerun.\n");
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat.restore"), Previous);
}

// SIGTERM at each file call of a restore: before the exchange it ends the restore with
// nothing changed; during it, the exchange finishes and is told, then the restore ends
// with the break status.
TEST(RunRestore, ABreakDuringTheExchangeStillTellsItsOutcome) {
    int told = 0;
    for (int call = 1; call < 200; ++call) {
        SCOPED_TRACE("SIGTERM before call " + std::to_string(call));
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        const ChildResult result = RunInChild([&] {
            if (chdir(dir.Path.c_str()) != 0) _exit(200);
            InstallFaults({.Nth = call, .Before = [] { raise(SIGTERM); }});
            const int status = RunRestore(true, nullptr, stdout);
            std::fflush(stdout);
            _exit(status);
        });
        const bool restored = result.Output.find("Restored: ") != std::string::npos;
        if (result.Status == 0) {
            EXPECT_TRUE(restored) << result.Output;
            EXPECT_GT(told, 0) << "no call was ever reached with the break held";
            break;
        }
        if (result.Status == 1000 + SIGTERM) {
            EXPECT_FALSE(restored) << result.Output;
            EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Old);
        } else {
            EXPECT_EQ(result.Status, 255) << result.Output;
            EXPECT_TRUE(restored) << result.Output;
            EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Previous);
            EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
            ++told;
        }
    }
}

}  // namespace
