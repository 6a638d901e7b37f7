// Root beside a hostile BBS user: the BBS's files are handled with their owner's rights.
// The rights layer is checked step by step (each call that does not take effect refuses
// and gives the operator's rights back), and the real program is run as root against a
// BBS directory owned by another uid whose STATUS.DAT leads elsewhere: nothing outside
// the BBS may be read, written or made. Needs root; skips with the reason otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "data/file_calls.h"
#include "data/file_names.h"
#include "data/owner_rights.h"
#include "data_fixture.h"
#include "day_values.h"
#include "e2e_bbs.h"
#include "pty_session.h"

namespace {

constexpr uid_t BbsUser = 1234;  // owns the BBS directory; no entry in the user database needed
constexpr uid_t Other = 5678;    // someone else

const std::string BbsDays = BytesOf({DayRecordOf({.Date = "01/05/94", .Calls = 3}),
                                     DayRecordOf({.Date = "01/06/94", .Calls = 4})});
// Dates no output of the BBS may ever show: they are only in files outside it.
const std::string VictimDays = BytesOf({DayRecordOf({.Date = "SECRET01", .Calls = 7}),
                                        DayRecordOf({.Date = "SECRET02", .Calls = 8}),
                                        DayRecordOf({.Date = "SECRET03", .Calls = 9})});

// Whether this process may pass quotas now (a container may have taken it away).
bool HasSysResource() {
    CapabilitySets sets;
    return PosixFileCalls.GetCapabilities(sets) == 0 && (sets.Effective[0] & (1u << 24)) != 0;
}

class OwnerRightsTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to work with another user's rights";
    }
};

// In a child: the BBS directory given to BbsUser, the rights chosen and taken; what the
// kernel then checks file access against is the owner, and back again.
TEST_F(OwnerRightsTest, TakenAndGivenBackAsTheKernelSeesThem) {
    ScratchDir dir;
    BuildTree(dir, {{"bbs/STATUS.DAT", "x"}, {"root-only", "secret"}});
    ASSERT_EQ(chown((dir / "bbs").c_str(), BbsUser, 4321), 0);
    ASSERT_EQ(chmod((dir / "root-only").c_str(), 0600), 0);
    const std::string rootOnly = dir / "root-only";
    ChildResult result = RunDataLayer(dir / "bbs", [&] {
        std::string out;
        if (ChooseFileRights() != 0 || !HandledAsOwner() || RightsOwner() != BbsUser) _exit(10);
        if (TakeOwnerRights() != 0) _exit(11);
        gid_t groups[8];
        const int count = getgroups(8, groups);
        out += "fsuid " + std::to_string(setfsuid(static_cast<uid_t>(-1))) + " fsgid " +
               std::to_string(setfsgid(static_cast<gid_t>(-1))) + " groups " + std::to_string(count) + ":" +
               std::to_string(count > 0 ? groups[0] : 0) + " euid " + std::to_string(geteuid());
        CapabilitySets sets;
        PosixFileCalls.GetCapabilities(sets);
        out += (sets.Effective[0] & (1u << 24)) != 0 ? " resource" : " no-resource";
        out += open(rootOnly.c_str(), O_RDONLY) < 0 && errno == EACCES ? " denied" : " read";
        if (GiveBackOperatorRights() != 0) _exit(12);
        PosixFileCalls.GetCapabilities(sets);
        out += " | fsuid " + std::to_string(setfsuid(static_cast<uid_t>(-1)));
        out += (sets.Effective[0] & (1u << 24)) != 0 ? " resource" : " no-resource";
        out += open(rootOnly.c_str(), O_RDONLY) >= 0 ? " read\n" : " denied\n";
        WriteStdout(out);
    });
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Output, std::string("fsuid 1234 fsgid 4321 groups 1:4321 euid 0 no-resource denied | fsuid 0 ") +
                                 (HasSysResource() ? "resource" : "no-resource") + " read\n");
}

// Each call of the switch that fails, or returns as if it had worked without doing so,
// refuses the switch; the operator's identity is then whole again.
TEST_F(OwnerRightsTest, AStepThatDidNotTakeEffectRefuses) {
    struct Case {
        const char* Name;
        void (*Break)();
        const char* Says;
        bool OnlyWithSysResource = false;  // nothing to drop without it
    };
    const Case cases[] = {
        {"setgroups fails", [] { FileCalls.SetGroups = [](std::size_t, const gid_t*) { errno = EPERM; return -1; }; },
         "setgroups failed"},
        {"setgroups returns 0 but changes nothing", [] { FileCalls.SetGroups = [](std::size_t, const gid_t*) { return 0; }; },
         "the supplementary groups did not change"},
        {"setfsgid changes nothing",
         [] { FileCalls.SetFileGroup = [](gid_t) { return static_cast<int>(setfsgid(static_cast<gid_t>(-1))); }; },
         "the file group did not change"},
        {"setfsuid changes nothing",
         [] { FileCalls.SetFileUser = [](uid_t) { return static_cast<int>(setfsuid(static_cast<uid_t>(-1))); }; },
         "the file user did not change"},
        {"capset fails", [] { FileCalls.SetCapabilities = [](const CapabilitySets&) { errno = EPERM; return -1; }; },
         "capset failed"},
        {"capset returns 0 but changes nothing", [] { FileCalls.SetCapabilities = [](const CapabilitySets&) { return 0; }; },
         "the effective capabilities did not change", true},
    };
    const bool resource = HasSysResource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.OnlyWithSysResource && !resource) continue;
        ScratchDir dir;
        MakeDirectory(dir / "bbs");
        ASSERT_EQ(chown((dir / "bbs").c_str(), BbsUser, BbsUser), 0);
        ChildResult result = RunDataLayer(dir / "bbs", [&] {
            if (ChooseFileRights() != 0) _exit(10);
            c.Break();
            const IoStatus status = TakeOwnerRights();
            // A give-back the broken call stopped halfway is finished.
            FileCalls = PosixFileCalls;
            if (GiveBackOperatorRights() != 0) _exit(11);
            gid_t groups[64];
            const int count = getgroups(64, groups);
            CapabilitySets sets;
            PosixFileCalls.GetCapabilities(sets);
            WriteStdout(std::string(status.Operation == FileOperation::TakeRights ? "refused" : "taken") + " fsuid " +
                        std::to_string(setfsuid(static_cast<uid_t>(-1))) + " fsgid " +
                        std::to_string(setfsgid(static_cast<gid_t>(-1))) + " groups " + std::to_string(count) +
                        ((sets.Effective[0] & (1u << 24)) != 0 ? " resource " : " no-resource ") +
                        RightsFailure() + "\n");
        });
        EXPECT_EQ(result.Status, 0);
        const std::string start = "refused fsuid 0 fsgid 0 groups ";
        EXPECT_EQ(result.Output.substr(0, start.size()), start) << result.Output;
        EXPECT_NE(result.Output.find(resource ? " resource " : " no-resource "), std::string::npos) << result.Output;
        EXPECT_NE(result.Output.find("dediziru: can't work with the rights of user 1234 on the BBS's files: " +
                                     std::string(c.Says)),
                  std::string::npos)
            << result.Output;
    }
}

// Where root's own BBS directory is root's, nothing changes.
TEST_F(OwnerRightsTest, RootsOwnDirectoryKeepsRootsRights) {
    ScratchDir dir;
    ChildResult result = RunDataLayer(dir.Path, [] {
        const bool chosen = ChooseFileRights() != 0 || HandledAsOwner();
        const bool taken = TakeOwnerRights() != 0 || setfsuid(static_cast<uid_t>(-1)) != 0;
        WriteStdout(std::string(chosen ? "chosen" : "own") + (taken ? " taken\n" : " kept\n"));
    });
    EXPECT_EQ(result.Output, "own kept\n");
}

// The BBS user's STATUS.DAT leads root elsewhere: to a root-only directory by an absolute
// name, up with "..", with backslashes and in another letter case, or into a third
// user's directory. Every command is run against each, with the BBS directory the BBS
// user's or root's; none may show, change or make anything outside the BBS.
TEST_F(OwnerRightsTest, DataPathLeadsNowhereTheOwnerMayNotGo) {
    struct Form {
        const char* Name;
        std::string DataPath;  // with @ for the scratch directory's absolute name
    };
    const Form forms[] = {
        {"absolute", "@/victim/"},
        {"up with ..", "../victim/"},
        {"backslashes", "..\\victim\\"},
        {"another letter case", "..\\VICTIM\\"},
        {"a third user's directory", "../other/"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"export"}, {"export", "--format", "json"}, {"chart", "calls", "--days", "5"}, {"report"},
        {"check"},  {"trim", "--keep", "1", "--yes"}, {"restore", "--yes"}, {"repair", "--yes"},
    };
    // Who the BBS user owns: the BBS directory, or in a directory of root's only
    // STATUS.DAT (whose DataPath they may still write).
    for (const bool directoryToo : {true, false}) {
    for (const Form& form : forms) {
        for (const std::vector<std::string>& command : commands) {
            std::string name = std::string(directoryToo ? "their directory, " : "root's directory, their STATUS.DAT, ") +
                               form.Name;
            for (const std::string& word : command) name += " " + word;
            SCOPED_TRACE(name);
            ScratchDir dir;
            ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
            std::string dataPath = form.DataPath;
            if (dataPath[0] == '@') dataPath = dir.Path + dataPath.substr(1);
            BuildTree(dir, {{"bbs/STATUS.DAT", StatusImage(dataPath, DayRecordOf({.Calls = 1}))},
                            {"bbs/gfiles/Hist.dat", BbsDays},
                            // A part of a record at the end, so repair would have something to cut.
                            {"victim/Hist.dat", VictimDays + "xyz"},
                            {"victim/HISTREC.BAK", VictimDays.substr(0, 45)},
                            {"other/Hist.dat", VictimDays + "xyz"},
                            {"other/HISTREC.BAK", VictimDays.substr(0, 45)}});
            for (const char* file : {"victim/Hist.dat", "victim/HISTREC.BAK", "other/Hist.dat", "other/HISTREC.BAK"})
                ASSERT_EQ(chmod((dir / file).c_str(), 0600), 0);
            ASSERT_EQ(chmod((dir / "other").c_str(), 0700), 0);
            for (const char* file : {"other", "other/Hist.dat", "other/HISTREC.BAK"})
                ASSERT_EQ(chown((dir / file).c_str(), Other, Other), 0);
            for (const char* file : {"bbs", "bbs/STATUS.DAT", "bbs/gfiles", "bbs/gfiles/Hist.dat"})
                if (directoryToo || std::string(file) != "bbs") {
                    ASSERT_EQ(chown((dir / file).c_str(), BbsUser, BbsUser), 0);
                }
            const Snapshot outside = [&] {
                Snapshot shot = SnapshotOf(dir.Path);
                std::erase_if(shot, [](const auto& entry) { return entry.first.rfind("bbs", 0) == 0; });
                return shot;
            }();
            std::string errors;
            const ChildResult result = RunProgram(dir / "bbs", command, errors);
            Snapshot after = SnapshotOf(dir.Path);
            std::erase_if(after, [](const auto& entry) { return entry.first.rfind("bbs", 0) == 0; });
            EXPECT_EQ(after, outside);
            EXPECT_EQ(result.Output.find("SECRET"), std::string::npos) << result.Output;
            EXPECT_EQ(errors.find("SECRET"), std::string::npos) << errors;
            EXPECT_NE(result.Status, 0) << result.Output << errors;
            if (command[0] == "check") {
                const std::string owner = directoryToo ? "the BBS directory's owner" : "STATUS.DAT's owner";
                EXPECT_NE(result.Output.find("leads out of the BBS directory; point DataPath at a directory inside the "
                                             "BBS directory, such as GFILES\\; root handles it only with the rights "
                                             "of " + owner + " [datapath-outside]"),
                          std::string::npos)
                    << result.Output;
            }
        }
    }
    }
}

// A DataPath into a place the owner may not even search is still named as leading out
// of the BBS, beside the file it can't open; a directory inside the BBS that the owner
// may not search is not.
TEST_F(OwnerRightsTest, CheckNamesADataPathOutThatTheOwnerCantFollow) {
    struct Case {
        const char* Name;
        std::string DataPath;  // with @ for the scratch directory's absolute name
        bool Outside;
        bool GfilesClosed = false;  // the BBS's own gfiles root's, and closed to its owner
    };
    const Case cases[] = {
        {"absolute, into a root-only directory", "@/locked/", true},
        {"absolute, below a root-only directory", "@/locked/deeper/", true},
        {"up with .., into a root-only directory", "../locked/", true},
        {"backslashes and another letter case", "..\\LOCKED\\", true},
        {"up, down again, then root-only", "gfiles/../../locked/", true},
        {"inside, a root-only directory", "gfiles/", false, true},
        {"out and back into a closed directory of the BBS", "../bbs/gfiles/", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
        std::string dataPath = c.DataPath;
        if (dataPath[0] == '@') dataPath = dir.Path + dataPath.substr(1);
        BuildTree(dir, {{"bbs/STATUS.DAT", StatusImage(dataPath, DayRecordOf({.Calls = 1}))},
                        {"bbs/gfiles/Hist.dat", BbsDays},
                        {"locked/Hist.dat", VictimDays},
                        {"locked/deeper/Hist.dat", VictimDays}});
        ASSERT_EQ(chmod((dir / "locked").c_str(), 0700), 0);
        for (const char* file : {"bbs", "bbs/STATUS.DAT"}) ASSERT_EQ(chown((dir / file).c_str(), BbsUser, BbsUser), 0);
        if (c.GfilesClosed) {
            ASSERT_EQ(chmod((dir / "bbs/gfiles").c_str(), 0700), 0);
        }
        std::string errors;
        const ChildResult check = RunProgram(dir / "bbs", {"check"}, errors);
        EXPECT_EQ(check.Status, 5) << check.Output << errors;
        EXPECT_NE(check.Output.find("[unreadable]"), std::string::npos) << check.Output;
        EXPECT_EQ(check.Output.find("leads out of the BBS directory") != std::string::npos, c.Outside) << check.Output;
        EXPECT_EQ(check.Output.find("[datapath-outside]") != std::string::npos, c.Outside) << check.Output;
        EXPECT_EQ(check.Output.find("SECRET"), std::string::npos) << check.Output;
    }
}

// A day log of root's that the BBS directory's owner may not read: check says whose
// rights the files are handled with, as the refused start does, not "check the file's
// permissions and the disk".
TEST_F(OwnerRightsTest, CheckTellsWhoseRightsAUnreadableDayLogNeeds) {
    ScratchDir dir;
    BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", DayRecordOf({.Calls = 1}))}, {"gfiles/Hist.dat", BbsDays}});
    for (const char* file : {"", "STATUS.DAT", "gfiles"}) ASSERT_EQ(chown((dir / file).c_str(), BbsUser, BbsUser), 0);
    ASSERT_EQ(chmod((dir / "gfiles/Hist.dat").c_str(), 0600), 0);
    std::string errors;
    const ChildResult check = RunProgram(dir.Path, {"check"}, errors);
    EXPECT_EQ(check.Status, 5) << check.Output << errors;
    EXPECT_EQ(check.Output,
              "gfiles/Hist.dat: can't be opened (I/O error 5, access denied): permission denied; the BBS's files are "
              "handled as user 1234, who owns the BBS directory; correct DataPath in STATUS.DAT [unreadable]\n");
}

// The editor as root in the BBS user's directory: the save's new files are the owner's,
// made with the owner's rights; a day log outside the BBS that the owner may not read
// is refused at the start, with the owner named.
TEST_F(OwnerRightsTest, TheEditorSavesAsTheOwner) {
    e2e::BbsDirectory bbs(e2e::EntryRecords(e2e::EntryNumbers(3)));
    for (const std::string& name : {bbs.Path, bbs.DataDir, bbs.Path + "/STATUS.DAT", bbs.DayLogPath()})
        ASSERT_EQ(chown(name.c_str(), BbsUser, BbsUser), 0);
    {
        e2e::PtySession session(bbs.Path);
        e2e::WaitForEditor(session, e2e::ListOf(e2e::EntryNumbers(3)));
        session.Send(std::string(e2e::key::Down) + std::string(e2e::key::Del) + "y" + std::string(e2e::key::AltS));
        session.WaitUntil([&] { return bbs.Backup().has_value() && e2e::RecordList(bbs.DayLog()).size() == 2; });
        session.Send("q");
        EXPECT_EQ(session.WaitForExit(), 0) << session.Dump();
    }
    for (const std::string& name : {bbs.DayLogPath(), bbs.BackupPath()}) {
        struct stat info;
        ASSERT_EQ(stat(name.c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_uid, BbsUser) << name;
        EXPECT_EQ(info.st_gid, BbsUser) << name;
    }
    EXPECT_EQ(e2e::RecordList(bbs.DayLog()), e2e::RecordList(e2e::EntryRecords({2, 3})));

    // The same directory, its STATUS.DAT now naming a root-only directory beside it.
    ScratchDir outside;
    BuildTree(outside, {{"Hist.dat", VictimDays}});
    ASSERT_EQ(chmod(outside.Path.c_str(), 0700), 0);
    WriteFileBytes(bbs.Path + "/STATUS.DAT", StatusImage(outside.Path + "/", DayRecordOf({.Calls = 1})));
    const Snapshot before = SnapshotOf(outside.Path);
    e2e::PtySession session(bbs.Path);
    EXPECT_EQ(session.WaitForExit(), 5) << session.Dump();
    EXPECT_EQ(session.Output().find("SECRET"), std::string::npos);
    EXPECT_EQ(SnapshotOf(outside.Path), before);
}

}  // namespace

namespace {

// --output as root into a directory the BBS user writes: the name may be a link to a
// root-only file, a FIFO, a directory, a second name of a root-only file, or lie behind
// a link the BBS user planted on the way. None is written through; a plain file is
// replaced whole, keeping its owner and mode; a new one is the directory owner's.
TEST_F(OwnerRightsTest, OutputIsNeverWrittenThroughWhatTheBbsUserPlanted) {
    struct Case {
        const char* Name;
        std::string Output;  // relative to the BBS directory
        void (*Plant)(const ScratchDir& dir);
        int Status;
        std::string Says;  // on standard error
    };
    const Case cases[] = {
        {"a link to a root-only file", "gfiles/stats.ans",
         [](const ScratchDir& d) { symlink((d / "secret").c_str(), (d / "bbs/gfiles/stats.ans").c_str()); }, 5,
         "not written: it is a symbolic link"},
        {"a FIFO", "gfiles/stats.ans", [](const ScratchDir& d) { mkfifo((d / "bbs/gfiles/stats.ans").c_str(), 0644); },
         5, "not written: it is not a regular file"},
        {"a directory", "gfiles/stats.ans", [](const ScratchDir& d) { mkdir((d / "bbs/gfiles/stats.ans").c_str(), 0755); },
         5, "not written: it is a directory"},
        {"a second name of a root-only file", "gfiles/stats.ans",
         [](const ScratchDir& d) { link((d / "secret").c_str(), (d / "bbs/gfiles/stats.ans").c_str()); }, 5,
         "not written: it is a file with more than one name"},
        {"a link on the way to a root-only directory", "web/stats.ans",
         [](const ScratchDir& d) { symlink((d / "rootdir").c_str(), (d / "bbs/web").c_str()); }, 5,
         "not written: \"" },
        {"a plain file of the BBS user's", "gfiles/stats.ans",
         [](const ScratchDir& d) {
             WriteFileBytes(d / "bbs/gfiles/stats.ans", "old");
             chown((d / "bbs/gfiles/stats.ans").c_str(), BbsUser, 100);
             chmod((d / "bbs/gfiles/stats.ans").c_str(), 0640);
         },
         0, ""},
        {"no file yet", "gfiles/stats.ans", [](const ScratchDir&) {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
        BuildTree(dir, {{"bbs/STATUS.DAT", StatusImage("gfiles/", DayRecordOf({.Calls = 1}))},
                        {"bbs/gfiles/Hist.dat", BbsDays},
                        {"secret", "root only"},
                        {"rootdir/", ""}});
        ASSERT_EQ(chmod((dir / "secret").c_str(), 0600), 0);
        for (const char* file : {"bbs", "bbs/STATUS.DAT", "bbs/gfiles", "bbs/gfiles/Hist.dat"})
            ASSERT_EQ(chown((dir / file).c_str(), BbsUser, BbsUser), 0);
        c.Plant(dir);
        const std::string planted = dir / ("bbs/" + c.Output);
        // What the BBS user planted is theirs; a second name is the root file's own inode.
        struct stat plantedInfo {};
        if (lstat(planted.c_str(), &plantedInfo) == 0 && !S_ISREG(plantedInfo.st_mode))
            lchown(planted.c_str(), BbsUser, BbsUser);
        lchown((dir / "bbs/web").c_str(), BbsUser, BbsUser);
        const Snapshot outside = [&] {
            Snapshot shot = SnapshotOf(dir.Path);
            std::erase_if(shot, [](const auto& entry) { return entry.first.rfind("bbs", 0) == 0; });
            return shot;
        }();
        struct stat before {};
        const bool existed = lstat(planted.c_str(), &before) == 0;
        const auto gfilesBefore = ListTree(dir / "bbs/gfiles");

        std::string errors;
        const ChildResult result =
            RunProgram(dir / "bbs", {"report", "--format", "ansi", "--output", c.Output}, errors);
        EXPECT_EQ(result.Status, c.Status) << errors;
        EXPECT_EQ(result.Output, "");
        EXPECT_NE(errors.find(c.Says), std::string::npos) << errors;
        Snapshot after = SnapshotOf(dir.Path);
        std::erase_if(after, [](const auto& entry) { return entry.first.rfind("bbs", 0) == 0; });
        EXPECT_EQ(after, outside);
        struct stat now {};
        ASSERT_EQ(lstat(planted.c_str(), &now) == 0, existed || c.Status == 0);
        if (c.Status != 0) {
            // Nothing changed, and no new file was left beside it.
            if (existed) {
                EXPECT_EQ(now.st_ino, before.st_ino);
            }
            EXPECT_EQ(ListTree(dir / "bbs/gfiles"), gfilesBefore);
            continue;
        }
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_NE(ReadFileBytes(planted)->find("\x1b["), std::string::npos);
        EXPECT_EQ(now.st_uid, BbsUser);
        EXPECT_EQ(now.st_gid, existed ? 100u : BbsUser);
        if (existed) {
            EXPECT_EQ(now.st_mode & 07777, 0640u);
        }
        EXPECT_EQ(ListTree(dir / "bbs/gfiles"), (std::vector<std::string>{"Hist.dat", "stats.ans"}));
    }
}

}  // namespace

namespace {

// A day log of root's in the BBS user's directory: root, working with the owner's
// rights, may not write it. check says so, naming the owner; trim refuses it.
TEST_F(OwnerRightsTest, CheckTellsWhatTheOwnerMayNotWrite) {
    ScratchDir dir;
    BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", DayRecordOf({.Calls = 1}))}, {"gfiles/Hist.dat", BbsDays}});
    for (const char* file : {"", "STATUS.DAT", "gfiles"}) ASSERT_EQ(chown((dir / file).c_str(), BbsUser, BbsUser), 0);
    std::string errors;
    const ChildResult check = RunProgram(dir.Path, {"check"}, errors);
    EXPECT_EQ(check.Status, 1);
    EXPECT_NE(check.Output.find("gfiles/Hist.dat: not writable by the BBS directory's owner, so the editor refuses it "
                                "(only --view, export, chart, report and check just read it); make it writable by "
                                "user 1234, as whom root handles the BBS's files, or look with --view [not-writable]"),
              std::string::npos)
        << check.Output;
    const ChildResult trim = RunProgram(dir.Path, {"trim", "--keep", "1", "--yes"}, errors);
    EXPECT_EQ(trim.Status, 5) << trim.Output << errors;
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), BbsDays);
    EXPECT_NE(errors.find("handled as user 1234"), std::string::npos) << errors;
}

// The directory of the day log is root's, so the BBS directory's owner can make no new
// file there: check names the owner, by whose rights root makes files, not "this user"
// (root, who could), with the remedy that helps.
TEST_F(OwnerRightsTest, CheckTellsWhereTheOwnerMayNotMakeFiles) {
    struct Case {
        const char* Name;
        bool Backup;
        std::string Finding;
    };
    const std::string remedy = "; let user 1234, as whom root handles the BBS's files, make files here [directory]";
    const Case cases[] = {
        {"no backup yet", false,
         "gfiles/: the BBS directory's owner can't make files here, and there is no gfiles/HISTREC.BAK to write the "
         "backup into: a save would fail" + remedy},
        {"the owner's backup", true,
         "gfiles/: the BBS directory's owner can't make files here: a save writes the backup and the day log in "
         "place, without a rename" + remedy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, {{"STATUS.DAT", StatusImage("gfiles/", DayRecordOf({.Calls = 1}))}, {"gfiles/Hist.dat", BbsDays}});
        if (c.Backup) BuildTree(dir, {{"gfiles/HISTREC.BAK", BbsDays}});
        ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
        for (const char* file : {"", "STATUS.DAT", "gfiles/Hist.dat"})
            ASSERT_EQ(chown((dir / file).c_str(), BbsUser, BbsUser), 0);
        if (c.Backup) {
            ASSERT_EQ(chown((dir / "gfiles/HISTREC.BAK").c_str(), BbsUser, BbsUser), 0);
        }
        std::string errors;
        const ChildResult check = RunProgram(dir.Path, {"check"}, errors);
        EXPECT_EQ(check.Status, 1) << check.Output << errors;
        EXPECT_NE(check.Output.find(c.Finding + "\n"), std::string::npos) << check.Output;
        EXPECT_EQ(check.Output.find("this user"), std::string::npos) << check.Output;
    }
}

}  // namespace
