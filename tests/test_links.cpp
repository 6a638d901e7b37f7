// Root beside the BBS's own user: which links are followed (a table of owners), and a
// data directory swapped for a link to somewhere else before each file call of a start,
// a save and a restore. Nothing outside the BBS may be written, made, removed or given
// away, and the day log must be old or new. Run as root, with other users by number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "data/file_names.h"
#include "data/load.h"
#include "editor/restore_command.h"
#include "data/save.h"
#include "save_fixture.h"

namespace {

constexpr uid_t BbsUser = 1234;    // the user the BBS runs as
constexpr uid_t Other = 5678;  // someone else

TEST(LinkTrusted, OnlyWhenItsOwnerCouldHaveWrittenWhatItLeadsTo) {
    struct Case {
        const char* Name;
        uid_t Link, Target, User;
        bool Followed;
    };
    const Case cases[] = {
        {"the user's own link", BbsUser, Other, BbsUser, true},
        {"root's link", 0, BbsUser, BbsUser, true},
        {"the link's owner owns its target", BbsUser, BbsUser, 0, true},
        {"the BBS's link to root's file, root running", BbsUser, 0, 0, false},
        {"someone's link to a third user's file", BbsUser, Other, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(LinkTrusted(c.Link, c.Target, c.User), c.Followed);
    }
}

class LinksTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act for other users";
    }
};

// Who owns the link, the directory it stands in and what it leads to decide whether the
// start follows it; the directory's owner never makes a link trusted. A refused link
// ends the start with status 5 and a line on why, and what it leads to stays as it was.
TEST_F(LinksTest, WhoOwnsTheLinkDecides) {
    struct Case {
        const char* Name;
        bool DirectoryLink;  // gfiles the link, else gfiles/Hist.dat
        uid_t Link, Directory, Target;
        uid_t User;
        bool Followed;
    };
    const Case cases[] = {
        {"day log: root's link", false, 0, BbsUser, BbsUser, 0, true},
        {"day log: the BBS's link to its own file", false, BbsUser, BbsUser, BbsUser, 0, true},
        {"day log: the BBS's link to root's file", false, BbsUser, BbsUser, 0, 0, false},
        {"day log: the BBS's link, in root's directory, to root's file", false, BbsUser, 0, 0, 0, false},
        {"day log: the BBS's link, in root's directory, to its file", false, BbsUser, 0, BbsUser, 0, true},
        {"day log: the BBS's link to a third user's file", false, BbsUser, BbsUser, Other, 0, false},
        {"day log: the user's own link to another's file", false, BbsUser, BbsUser, Other, BbsUser, true},
        {"day log: another's link to root's file, the BBS running", false, Other, BbsUser, 0, BbsUser, false},
        {"gfiles: the BBS's link to root's directory", true, BbsUser, BbsUser, 0, 0, false},
        {"gfiles: the BBS's link to its own directory", true, BbsUser, BbsUser, BbsUser, 0, true},
        {"gfiles: root's link to the BBS's directory", true, 0, BbsUser, BbsUser, 0, true},
        {"gfiles: the BBS's link to a third user's directory", true, BbsUser, BbsUser, Other, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"elsewhere/Hist.dat", BytesOf({P})}});
        ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
        const std::string target = c.DirectoryLink ? dir / "elsewhere" : dir / "elsewhere/Hist.dat";
        if (c.DirectoryLink) {
            ASSERT_EQ(symlink("elsewhere", (dir / "gfiles").c_str()), 0);
            ASSERT_EQ(lchown((dir / "gfiles").c_str(), c.Link, c.Link), 0);
            ASSERT_EQ(chown(dir.Path.c_str(), c.Directory, c.Directory), 0);
        } else {
            MakeDirectory(dir / "gfiles");
            ASSERT_EQ(symlink("../elsewhere/Hist.dat", (dir / "gfiles/Hist.dat").c_str()), 0);
            ASSERT_EQ(lchown((dir / "gfiles/Hist.dat").c_str(), c.Link, c.Link), 0);
            ASSERT_EQ(chown((dir / "gfiles").c_str(), c.Directory, c.Directory), 0);
        }
        ASSERT_EQ(chown(target.c_str(), c.Target, c.Target), 0);
        for (const std::string& name : {dir / "elsewhere/Hist.dat", dir / "STATUS.DAT"})
            ASSERT_EQ(chmod(name.c_str(), 0666), 0);
        const uid_t user = c.User;
        ChildResult result = RunDataLayer(dir.Path, [user] {
            dup2(STDOUT_FILENO, STDERR_FILENO);
            if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(210);
            LoadDayLog();
            WriteStdout("loaded " + std::to_string(DayCount) + "\n");
        });
        if (c.Followed) {
            EXPECT_EQ(result.Status, 0);
            EXPECT_EQ(result.Output, "loaded 1\n");
        } else {
            EXPECT_EQ(result.Status, 5);
            EXPECT_NE(result.Output.find("is a symbolic link owned by user"), std::string::npos) << result.Output;
        }
        EXPECT_EQ(ReadFileBytes(dir / "elsewhere/Hist.dat"), BytesOf({P}));
    }
}

// A hard link has no owner of its own: a second name for someone else's file, made by
// the owner of the BBS directory (where the kernel lets hard links be made to files one
// can't write), would have a save rewrite that file in place. A file with more than one
// name is written only when the directory's owner owns it, or the directory is the
// user's or root's; else the start is refused as for such a link.
TEST_F(LinksTest, ASecondNameForAFileOutsideIsNotWritten) {
    struct Case {
        const char* Name;
        uid_t Directory, File;
        bool Followed;
    };
    const Case cases[] = {
        {"root's file, named in the BBS's directory", BbsUser, 0, false},
        {"a third user's file, named in the BBS's directory", BbsUser, Other, false},
        {"the BBS's own file, with a second name", BbsUser, BbsUser, true},
        {"root's file, with a second name in root's directory", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/", ""},
                        {"elsewhere/Hist.dat", BytesOf({A, B})}});
        const std::string outside = dir / "elsewhere/Hist.dat";
        ASSERT_EQ(chown(outside.c_str(), c.File, c.File), 0);
        ASSERT_EQ(chmod(outside.c_str(), 0600), 0);
        ASSERT_EQ(link(outside.c_str(), (dir / "gfiles/Hist.dat").c_str()), 0);
        ASSERT_EQ(chown((dir / "gfiles").c_str(), c.Directory, c.Directory), 0);
        ChildResult result = RunDataLayer(dir.Path, [] {
            dup2(STDOUT_FILENO, STDERR_FILENO);
            LoadDayLog();
            DeleteSlot(1);
            const SaveResult saved = SaveDayLog();
            WriteStdout("outcome " + std::to_string(static_cast<int>(saved.Outcome)) + "\n");
        });
        if (c.Followed) {
            EXPECT_EQ(result.Status, 0);
            EXPECT_EQ(result.Output, "outcome 0\n");
            EXPECT_EQ(ReadFileBytes(outside), BytesOf({B}));
        } else {
            EXPECT_EQ(result.Status, 5);
            EXPECT_NE(result.Output.find("has more than one name"), std::string::npos) << result.Output;
            EXPECT_EQ(ReadFileBytes(outside), BytesOf({A, B}));
            EXPECT_FALSE(ReadFileBytes(dir / "gfiles/HISTREC.BAK").has_value());
        }
    }
}

// The attack: the BBS user owns the BBS directory and keeps gfiles.alt, a link to a
// root-only directory with a day log and a backup of its own, and swaps it with gfiles.
struct SwappableBbs {
    ScratchDir Dir;
    std::string Gfiles, Alt, Outside;
    Snapshot OutsideBefore;
    SwappableBbs() {
        BuildTree(Dir, Bbs(true));
        BuildTree(Dir, {{"root-only/Hist.dat", BytesOf({D})}, {"root-only/HISTREC.BAK", BytesOf({C})}});
        Gfiles = Dir / "gfiles";
        Alt = Dir / "gfiles.alt";
        Outside = Dir / "root-only";
        chmod(Outside.c_str(), 0700);
        for (const char* name : {"/Hist.dat", "/HISTREC.BAK"}) chmod((Outside + name).c_str(), 0600);
        symlink("root-only", Alt.c_str());
        lchown(Alt.c_str(), BbsUser, BbsUser);
        for (const std::string& name : {Dir.Path, Gfiles, Gfiles + "/Hist.dat", Gfiles + "/HISTREC.BAK",
                                        Dir / "STATUS.DAT"})
            chown(name.c_str(), BbsUser, BbsUser);
        OutsideBefore = SnapshotOf(Outside);
    }
};

std::string SwapFrom, SwapTo;
bool Swapped = false;
void SwapDirectories() {
    Swapped = renameat2(AT_FDCWD, SwapFrom.c_str(), AT_FDCWD, SwapTo.c_str(), RENAME_EXCHANGE) == 0;
}

// The child's swap is seen by the parent only on disk: gfiles a link means it happened.
std::string RealDirectory(const SwappableBbs& s) {
    struct stat info;
    return lstat(s.Gfiles.c_str(), &info) == 0 && S_ISLNK(info.st_mode) ? s.Alt : s.Gfiles;
}

// Runs body with the swap planned before call n; false once body made fewer calls.
bool RunWithSwapBefore(SwappableBbs& s, int n, const std::function<void()>& body, ChildResult& result) {
    SwapFrom = s.Gfiles;
    SwapTo = s.Alt;
    result = RunDataLayer(s.Dir.Path, [&] {
        body();
        WriteStdout(" calls " + std::to_string(FileCallsMade()) + "\n");
    });
    const std::size_t at = result.Output.rfind(" calls ");
    return at == std::string::npos || std::stoi(result.Output.substr(at + 7)) >= n;
}

FaultPlan SwapAt(int n, int exchangeErrno = 0) {
    return {.Kind = FileCall::Any, .Nth = n, .ExchangeErrno = exchangeErrno, .Before = SwapDirectories};
}

TEST_F(LinksTest, ASwapBeforeAnyCallOfAStartNeverLoadsElsewhere) {
    for (int n = 1;; ++n) {
        SCOPED_TRACE("swap before call " + std::to_string(n));
        SwappableBbs s;
        ChildResult result;
        const bool more = RunWithSwapBefore(s, n, [n] {
            dup2(STDOUT_FILENO, STDERR_FILENO);
            InstallFaults(SwapAt(n));
            LoadDayLog();
            WriteStdout("loaded " + std::to_string(DayCount));
        }, result);
        // Either the BBS's own three days, or refused for the link.
        if (result.Status == 0)
            EXPECT_EQ(result.Output.substr(0, 8), "loaded 3") << result.Output;
        else
            EXPECT_EQ(result.Status, 5) << result.Output;
        EXPECT_EQ(SnapshotOf(s.Outside), s.OutsideBefore);
        if (!more) break;
    }
}

TEST_F(LinksTest, ASwapBeforeAnyCallOfASaveWritesOnlyTheBbs) {
    for (int n = 1;; ++n) {
        SCOPED_TRACE("swap before call " + std::to_string(n));
        SwappableBbs s;
        ChildResult result;
        const bool more = RunWithSwapBefore(s, n, [n] {
            LoadDayLog();
            DeleteSlot(2);
            InstallFaults(SwapAt(n));
            const SaveResult saved = SaveDayLog();
            WriteStdout("outcome " + std::to_string(static_cast<int>(saved.Outcome)));
        }, result);
        EXPECT_EQ(result.Status, 0) << result.Output;
        EXPECT_EQ(result.Output.substr(0, 9), "outcome 0") << result.Output;
        EXPECT_EQ(SnapshotOf(s.Outside), s.OutsideBefore);
        const std::string real = RealDirectory(s);
        EXPECT_EQ(ReadFileBytes(real + "/Hist.dat"), Edited2);
        EXPECT_EQ(ReadFileBytes(real + "/HISTREC.BAK"), Old);
        if (!more) break;
    }
}

TEST_F(LinksTest, ASwapBeforeAnyCallOfARestoreChangesOnlyTheBbs) {
    for (int exchangeErrno : {0, EINVAL}) {
        SCOPED_TRACE(exchangeErrno == 0 ? "by exchange" : "by copies, where names can't be swapped");
        for (int n = 1;; ++n) {
            SCOPED_TRACE("swap before call " + std::to_string(n));
            SwappableBbs s;
            ChildResult result;
            const bool more = RunWithSwapBefore(s, n, [n, exchangeErrno] {
                InstallFaults(SwapAt(n, exchangeErrno));
                const int status = RunRestore(true, stdin, stdout);
                WriteStdout("status " + std::to_string(status));
            }, result);
            EXPECT_EQ(SnapshotOf(s.Outside), s.OutsideBefore);
            const std::string real = RealDirectory(s);
            const auto dayLog = ReadFileBytes(real + "/Hist.dat"), backup = ReadFileBytes(real + "/HISTREC.BAK");
            const bool restored = dayLog == Previous && backup == Old;
            EXPECT_TRUE(restored || (dayLog == Old && backup == Previous)) << result.Output;
            EXPECT_EQ(restored, result.Output.find("status 0") != std::string::npos) << result.Output;
            if (!more) break;
        }
    }
}

}  // namespace
