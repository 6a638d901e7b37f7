// The editor that only looks (--view) in the real program on a pseudo-terminal: it opens
// a day log it could not edit (read-only files, another editor holding the lock, a
// read-only file system), says so on its status line, moves as usual, answers Del and
// Alt-S with one message on row 24 and leaves every file and name as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_bbs.h"
#include "pty_session.h"

namespace e2e {
namespace {

constexpr const char* ViewOnlyMessage = "  * View only: nothing can be deleted or saved.";

// What the test does to the directory before the editor starts, and undoes after.
struct Setting {
    const char* Name;
    void (*Prepare)(const BbsDirectory& bbs, int& held);
    void (*Undo)(const BbsDirectory& bbs) = nullptr;
};

void MakeReadOnly(const BbsDirectory& bbs, int&) {
    ASSERT_EQ(chmod((bbs.Path + "/STATUS.DAT").c_str(), 0444), 0);
    ASSERT_EQ(chmod(bbs.DayLogPath().c_str(), 0444), 0);
}

// As an editor that has the day log open does: the lock on its directory.
void HoldLock(const BbsDirectory& bbs, int& held) {
    held = open(bbs.DataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
}

// Why the read-only file system can't be staged here, when it can't.
std::string MountStageMissing;

// The directory on a read-only file system: a read-only bind mount of it, in a mount
// namespace of the test's own that the editor inherits (each test runs in a process of
// its own). Needs root and a root directory that is a mount point: without them (another
// user, a container without the right to mount, a chroot) the case is skipped.
void MountReadOnly(const BbsDirectory& bbs, int&) {
    if (geteuid() != 0) {
        MountStageMissing = "not root, so no mount namespace";
        return;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        ASSERT_EQ(errno, EPERM) << std::strerror(errno);
        MountStageMissing = "no right to make a mount namespace";
        return;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        ASSERT_EQ(errno, EINVAL) << std::strerror(errno);
        MountStageMissing = "/ is no mount point (a chroot), so mounts can't be kept private";
        return;
    }
    ASSERT_EQ(mount(bbs.Path.c_str(), bbs.Path.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, bbs.Path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    ASSERT_NE(access((bbs.DataDir + "/probe").c_str(), F_OK), 0);
    const int probe = open((bbs.DataDir + "/probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_LT(probe, 0) << "the bind mount is writable";
    ASSERT_EQ(errno, EROFS);
}

void Unmount(const BbsDirectory& bbs) { umount2(bbs.Path.c_str(), MNT_DETACH); }

TEST(EndToEndView, LooksWithoutChangingAnything) {
    const Setting settings[] = {
        {"read-only STATUS.DAT and day log", MakeReadOnly},
        {"another editor holds the day log", HoldLock},
        {"a read-only file system", MountReadOnly, Unmount},
    };
    std::string skipped;
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.Name);
        std::vector<int> entries = EntryNumbers(20);
        BbsDirectory bbs(EntryRecords(entries));
        int held = -1;
        setting.Prepare(bbs, held);
        if (HasFatalFailure()) return;
        if (!MountStageMissing.empty()) {
            skipped += std::string(skipped.empty() ? "" : "; ") + setting.Name + ": " + MountStageMissing;
            MountStageMissing.clear();
            continue;
        }
        const std::vector<std::string> namesBefore = bbs.Names();
        const auto statusBefore = ReadFile(bbs.Path + "/STATUS.DAT");

        SessionOptions options;
        options.Arguments = {"--view"};
        PtySession session(bbs.Path, options);
        WaitForEditor(session, ListOf(entries), true);

        // Del on a day that could be deleted, then Alt-S, each after the status line is back.
        const std::string keys[] = {std::string(key::Del), std::string(key::AltS)};
        for (const std::string& refused : keys) {
            session.Send(key::Down);
            ASSERT_TRUE(session.WaitUntil([&] {
                return WindowShows(session, ListOf(entries), 0, 1) && StatusLineShows(session, false, true);
            })) << session.Dump();
            session.Send(refused);
            ASSERT_TRUE(session.WaitUntil([&] { return Row24Starts(session, ViewOnlyMessage); }))
                << session.Dump();
            EXPECT_EQ(session.RowText(StatusRow),
                      ViewOnlyMessage + std::string(80 - std::string(ViewOnlyMessage).size(), ' '));
            EXPECT_EQ(session.CellAt(5, StatusRow).Foreground, 12);
            EXPECT_TRUE(WindowShows(session, ListOf(entries), 0, 1));
            session.Send(key::Up);
        }
        // Moving still works, and nothing was marked as edited.
        session.Send(key::End);
        ASSERT_TRUE(session.WaitUntil([&] {
            return WindowShows(session, ListOf(entries), 5, 20) && StatusLineShows(session, false, true);
        })) << session.Dump();
        session.Send("q");
        EXPECT_EQ(session.WaitForExit(), 0);

        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(entries)));
        EXPECT_EQ(ReadFile(bbs.Path + "/STATUS.DAT"), statusBefore);
        EXPECT_EQ(bbs.Names(), namesBefore);
        if (held >= 0) close(held);
        if (setting.Undo != nullptr) setting.Undo(bbs);
    }
    // The cases that could be staged have run; what could not is said, not passed over.
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
}  // namespace e2e
