// Saving on a live, shared system: backup names that are links or other files, a day
// log changed, swapped or linked since load, owners and modes, what a crash leaves, and
// one editor per day log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/checked_io.h"
#include "data/load.h"
#include "data/record_file.h"
#include "data/save.h"
#include "save_fixture.h"
#include "screen/console.h"

namespace {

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
        // Another program's change that kept the size and set the time back.
        {"one record rewritten, size and time kept",
         [](const ScratchDir& d) {
             const std::string path = d / "gfiles/Hist.dat";
             struct stat before;
             ASSERT_EQ(stat(path.c_str(), &before), 0);
             WriteFileBytes(path, BytesOf({A, C, B}));
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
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
            const bool changed = SaveDayLog().Outcome == SaveOutcome::Changed;
            WriteStdout("count " + std::to_string(DayCount) + " changed " + std::to_string(changed) + "\n");
        });
        EXPECT_EQ(result.Status, 0);
        EXPECT_EQ(result.Output, "count 2 changed 1\n");
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), c.DayLog);
        // A change the identity shows stops the save before the copy. Since the change
        // time is part of it, a rewrite that put the size and the time back is one of
        // them: no one can set the change time back.
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Previous);
        EXPECT_EQ(ReadFileBytes(dir / ("gfiles/" + std::string(NewName))), std::nullopt);
    }
}

// Records a program appends while the save copies the day log are not copied: the copy
// stops at what was loaded, so a log made to grow can't make the backup grow with it.
// The old backup stays, and the day log is left as that program wrote it.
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
        const bool changed = SaveDayLog().Outcome == SaveOutcome::Changed;
        FileCalls = PosixFileCalls;
        WriteStdout("changed " + std::to_string(changed) + "\n");
    });
    EXPECT_EQ(result.Output, "changed 1\n");
    EXPECT_EQ(ReadFileBytes(dayLogPath), Old + BytesOf(D));
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Previous);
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

// A backup someone else prepared, and holds open, is replaced by a new file, never
// written into, so what they hold never receives the day log; for root and for an
// operator who owns the files alike.
TEST(SaveDayLog, PlantedBackupIsReplacedNeverWrittenInto) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    for (uid_t saver : {uid_t{0}, uid_t{1234}}) {
        SCOPED_TRACE(saver);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        for (const char* path : {"", "/STATUS.DAT", "/gfiles", "/gfiles/Hist.dat"})
            ASSERT_EQ(chown((dir.Path + path).c_str(), 1234, 1234), 0);
        ASSERT_EQ(chmod((dir / "gfiles/Hist.dat").c_str(), 0600), 0);
        ASSERT_EQ(chown((dir / "gfiles/HISTREC.BAK").c_str(), 4321, 4321), 0);
        ASSERT_EQ(chmod((dir / "gfiles/HISTREC.BAK").c_str(), 0666), 0);
        const int held = open((dir / "gfiles/HISTREC.BAK").c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        static uid_t as;
        as = saver;
        ChildResult result = SaveInChild(dir.Path, [] {
            if (as != 0 && (setgid(as) != 0 || setuid(as) != 0)) _exit(210);
            DeleteSlot(2);
        });
        EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
        char bytes[256];
        const ssize_t got = pread(held, bytes, sizeof bytes, 0);
        close(held);
        EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), Previous)
            << "the planted file received the copy";
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
        Ownership backup = OwnershipOf(dir / "gfiles/HISTREC.BAK");
        EXPECT_EQ(backup.Owner, 1234u);
        EXPECT_EQ(backup.Mode, 0600u);
    }
}

// An operator who may write the files through their group, owning neither, saves: the
// day log, whose owner they can't give a new file, is rewritten in place and keeps its
// owner; the backup is theirs, in the day log's group with the day log's mode.
TEST(SaveDayLog, GroupMemberSaves) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    ScratchDir dir;
    BuildTree(dir, Bbs(true));
    for (const char* path : {"", "/STATUS.DAT", "/gfiles", "/gfiles/Hist.dat", "/gfiles/HISTREC.BAK"})
        ASSERT_EQ(chown((dir.Path + path).c_str(), 1234, 5000), 0);
    ASSERT_EQ(chmod(dir.Path.c_str(), 0770), 0);
    ASSERT_EQ(chmod((dir / "gfiles").c_str(), 0770), 0);
    for (const char* path : {"/STATUS.DAT", "/gfiles/Hist.dat", "/gfiles/HISTREC.BAK"})
        ASSERT_EQ(chmod((dir.Path + path).c_str(), 0660), 0);
    struct stat before {};
    stat((dir / "gfiles/Hist.dat").c_str(), &before);
    ChildResult result = SaveInChild(dir.Path, [] {
        const gid_t group = 5000;
        if (setgroups(1, &group) != 0 || setgid(2000) != 0 || setuid(2000) != 0) _exit(210);
        DeleteSlot(2);
    });
    EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Edited2);
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
    Ownership log = OwnershipOf(dir / "gfiles/Hist.dat"), backup = OwnershipOf(dir / "gfiles/HISTREC.BAK");
    EXPECT_EQ(log.Owner, 1234u);
    EXPECT_EQ(log.Group, 5000u);
    EXPECT_EQ(log.Mode, 0660u);
    EXPECT_EQ(backup.Owner, 2000u);
    EXPECT_EQ(backup.Group, 5000u);
    EXPECT_EQ(backup.Mode, 0660u);
}

// HISTREC.BAK swapped for something else after it was looked at, while the new backup is
// made: the rename replaces whatever is at the name, never writing through it; and a
// link planted at the new backup's own name is never followed (the backup is then
// written in place, as where no new file can be made).
TEST(SaveDayLog, SwapsDuringTheBackupAreHarmless) {
    struct Case {
        const char* Name;
        void (*Swap)(const std::string& gfiles);
    };
    const Case cases[] = {
        {"HISTREC.BAK for a symlink",
         [](const std::string& g) {
             std::remove((g + "/HISTREC.BAK").c_str());
             symlink((g + "/../victim").c_str(), (g + "/HISTREC.BAK").c_str());
         }},
        {"HISTREC.BAK for a hard link to the day log",
         [](const std::string& g) {
             std::remove((g + "/HISTREC.BAK").c_str());
             link((g + "/Hist.dat").c_str(), (g + "/HISTREC.BAK").c_str());
         }},
        {"HISTREC.BAK for a FIFO",
         [](const std::string& g) {
             std::remove((g + "/HISTREC.BAK").c_str());
             mkfifo((g + "/HISTREC.BAK").c_str(), 0644);
         }},
        {"a symlink at the new backup's name",
         [](const std::string& g) { symlink((g + "/../victim").c_str(), (g + "/HISTREC.BAK.new").c_str()); }},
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
            FileCalls.Open = [](int directory, const char* path, int flags, mode_t mode) {
                const std::string name = path;
                if (name.size() >= 15 && name.compare(name.size() - 15, 15, "HISTREC.BAK.new") == 0 &&
                    current != nullptr) {
                    current->Swap(gfiles);
                    current = nullptr;
                }
                return PosixFileCalls.Open(directory, path, flags, mode);
            };
            SaveDayLog();
            WriteStdout("saved\n");
        });
        EXPECT_EQ(ReadFileBytes(dir / "victim"), Previous);
        EXPECT_EQ(result.Output, "saved\n");
        // A second name given to the day log changes it (its change time moves), so
        // that save leaves it as it was.
        const bool dayLogLinked = std::string(c.Name).find("hard link") != std::string::npos;
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), dayLogLinked ? Old : Edited2);
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
        EXPECT_FALSE(OwnershipOf(dir / "gfiles/HISTREC.BAK").IsLink);
    }
}

// The day log written by another program once its copy is complete, while the new table
// is made: the save still leaves that program's work, on either way of replacing.
TEST(SaveDayLog, ChangeAfterTheCopyIsNotSavedOver) {
    struct Case {
        const char* Name;
        bool SecondName;  // a hard link elsewhere, so the log is rewritten in place
        // The first record rewritten and the modification time put back, so only the
        // change time, which no one can set back, tells.
        bool SameSizeAndTime;
    };
    const Case cases[] = {{"replaced by rename", false, false},
                          {"rewritten in place", true, false},
                          {"same size and time, replaced by rename", false, true},
                          {"same size and time, rewritten in place", true, true}};
    static std::string dayLogPath;
    static bool sameSize = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        dayLogPath = dir / "gfiles/Hist.dat";
        if (c.SecondName) link(dayLogPath.c_str(), (dir / "other.dat").c_str());
        sameSize = c.SameSizeAndTime;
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
                    appended = true;
                    if (!sameSize) {
                        AppendFileBytes(dayLogPath, BytesOf(D));
                    } else {
                        struct stat before;
                        stat(dayLogPath.c_str(), &before);
                        const int log = open(dayLogPath.c_str(), O_WRONLY);
                        const std::string record = BytesOf(D);
                        if (pwrite(log, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
                            _exit(30);
                        close(log);
                        const struct timespec times[2] = {before.st_atim, before.st_mtim};
                        utimensat(AT_FDCWD, dayLogPath.c_str(), times, 0);
                    }
                }
                return PosixFileCalls.Close(fd);
            };
            const bool changed = SaveDayLog().Outcome == SaveOutcome::Changed;
            RemoveFaults();
            WriteStdout("changed " + std::to_string(changed) + "\n");
        });
        EXPECT_EQ(result.Output, "changed 1\n");
        EXPECT_EQ(ReadFileBytes(dayLogPath), c.SameSizeAndTime ? BytesOf(D) + Old.substr(45) : Old + BytesOf(D));
        EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);
        EXPECT_EQ(ReadFileBytes(dir / ("gfiles/" + std::string(NewName))), std::nullopt);
    }
}

// Extended attributes (ACLs among them) would not survive a rename onto a new file, so
// such a day log is rewritten in place and keeps them; a security label alone, which
// policy gives every new file, does not stop the rename.
TEST(SaveDayLog, DayLogWithAttributesKeepsThem) {
    struct Case {
        const char* Attribute;
        bool InPlace;
    };
    const Case cases[] = {{"user.bbs", true}, {"security.bbs", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Attribute);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        const std::string dayLog = dir / "gfiles/Hist.dat";
        if (setxattr(dayLog.c_str(), c.Attribute, "1", 1, 0) != 0) {
            std::printf("skipped %s: not on this file system\n", c.Attribute);
            continue;
        }
        struct stat before {}, after {};
        stat(dayLog.c_str(), &before);
        ChildResult result = SaveInChild(dir.Path, [] { DeleteSlot(2); });
        EXPECT_TRUE(Saved(result)) << result.Status << " " << result.Output;
        EXPECT_EQ(ReadFileBytes(dayLog), Edited2);
        stat(dayLog.c_str(), &after);
        EXPECT_EQ(after.st_ino == before.st_ino, c.InPlace);
        if (c.InPlace) {
            char value[4] = {};
            EXPECT_EQ(getxattr(dayLog.c_str(), c.Attribute, value, sizeof value), 1);
        }
    }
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

// What the fault loop runs: the editor's save of an edited table, or a trim, which
// saves the same way from its own load.
struct SavingAction {
    const char* Name;
    FileLayout Files;
    std::string Old, New;  // the day log before, and as the action writes it
    std::function<ChildResult(const std::string&, const FaultPlan&)> Run;
    std::function<ChildResult(const std::string&)> Again;  // run after a failure, without faults
    bool Trims;  // its load runs under the faults too, and its rerun trims what is left
};

// 1100 days, more than the editor holds, trimmed to the last two.
const std::string LongLog = [] {
    std::string log;
    for (int i = 0; i < 1100; ++i) log += BytesOf(DayRecordOf({.Date = "d" + std::to_string(i), .Calls = 1, .Opaque = static_cast<uint8_t>(i)}));
    return log;
}();

std::vector<SavingAction> SavingActions() {
    FileLayout longBbs = Bbs(true);
    longBbs["gfiles/Hist.dat"] = LongLog;
    return {
        {"save", Bbs(true), Old, Edited2,
         [](const std::string& d, const FaultPlan& plan) { return SaveInChild(d, [] { DeleteSlot(2); }, plan); },
         [](const std::string& d) { return SaveInChild(d, [] {}); }, false},
        {"trim of a log too long for the editor", longBbs, LongLog, LongLog.substr(LongLog.size() - 2 * DayRecordSize),
         [](const std::string& d, const FaultPlan& plan) { return TrimInChild(d, 2, plan); },
         [](const std::string& d) { return TrimInChild(d, 2); }, true},
    };
}

// The process is killed at file call N of the save, for every N, or call N and every
// call after it fail: afterwards the day log is exactly the old or exactly the new
// table, the backup is the previous one or a part of the old log, and a save run after
// it succeeds and leaves nothing behind. The same holds for a trim, load and all.
TEST(SaveDayLog, KilledOrFailingAtAnyCallLeavesTheDayLogWhole) {
    struct Variant {
        const char* Name;
        bool Kill;
        bool FromNthOn;
        int Errno;
        // The day log has a second name, so it is rewritten in place: then it may be part
        // of the new table, but only once the backup is complete.
        bool InPlace;
    };
    const Variant variants[] = {
        {"killed", true, false, 0, false},
        {"EIO from the call on", false, true, EIO, false},
        {"ENOSPC from the call on", false, true, ENOSPC, false},
        {"killed, in place", true, false, 0, true},
        {"EIO from the call on, in place", false, true, EIO, true},
    };
    for (const SavingAction& action : SavingActions())
    for (const Variant& v : variants) {
        std::vector<std::string> tree = TreeWith(true);
        if (v.InPlace) tree.push_back("other.dat");
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(action.Name) + ", " + v.Name + ", call " + std::to_string(n));
            ScratchDir dir;
            BuildTree(dir, action.Files);
            if (v.InPlace) link((dir / "gfiles/Hist.dat").c_str(), (dir / "other.dat").c_str());
            FaultPlan plan{.Kind = FileCall::Any, .Nth = n, .Errno = v.Errno, .FromNthOn = v.FromNthOn,
                           .Kill = v.Kill};
            ChildResult result = action.Run(dir.Path, plan);
            std::optional<std::string> dayLog = ReadFileBytes(dir / "gfiles/Hist.dat");
            std::optional<std::string> backup = ReadFileBytes(dir / "gfiles/HISTREC.BAK");
            ASSERT_TRUE(dayLog.has_value()) << "day log gone";
            ASSERT_TRUE(backup.has_value()) << "previous backup removed";
            EXPECT_TRUE(*backup == Previous || *backup == action.Old) << "backup not whole";
            if (v.InPlace) {
                EXPECT_TRUE(*dayLog == action.Old || IsPrefix(*dayLog, action.New)) << "day log damaged";
            } else {
                EXPECT_TRUE(*dayLog == action.Old || *dayLog == action.New) << "day log not whole";
            }
            if (*dayLog != action.Old) {
                EXPECT_EQ(backup, action.Old) << "day log touched before the backup was complete";
            }
            if (Saved(result)) {
                EXPECT_EQ(dayLog, action.New);
                EXPECT_EQ(ListTree(dir.Path), tree);
                if (CallsOf(result) < n) break;
                continue;
            }
            // A trim's open that fails is a refused start.
            const int expected = v.Kill ? 1000 + SIGKILL : IoErrorFromErrno(v.Errno);
            EXPECT_TRUE(result.Status == expected || (action.Trims && !v.Kill && result.Status == 5))
                << result.Status << " " << result.Output;
            // A kill, or a removal that fails as well, may leave a new file; the next save
            // copes with whatever was left.
            ChildResult again = action.Again(dir.Path);
            EXPECT_TRUE(Saved(again)) << again.Status << " " << again.Output;
            EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), action.Trims && *dayLog == action.Old ? action.New : *dayLog);
            if (!v.InPlace) {
                EXPECT_EQ(ListTree(dir.Path), tree);
            }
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
    std::string errors;
    ChildResult second = RunProgram(dir.Path, {}, errors);
    EXPECT_EQ(second.Status, 5);
    EXPECT_EQ(second.Output,
              "\r\n"
              " HIST.DAT in the gfiles directory is open in another copy of this editor.\r\n"
              " Only one may edit it at a time; quit the other one, and rerun.\r\n");
    // The kernel's lock table names the holder: this test.
    EXPECT_EQ(errors, "dediziru: gfiles/Hist.dat: locked by another editor or restore, PID " +
                          std::to_string(getpid()) + " (quit it, and rerun)\n");
    close(held);

    // Within one process, a second load is refused the same way while the first holds it.
    ChildResult twice = RunDataLayer(dir.Path, [] {
        LoadDayLog();
        LoadDayLog();
    });
    EXPECT_EQ(twice.Status, 5);
}

}  // namespace
