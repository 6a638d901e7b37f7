// The check: one line for each broken or suspicious thing in a BBS directory, with its
// status, nothing written on a clean one, and no file ever written or created.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "editor/check_command.h"
#include "editor/command_line.h"
#include "editor/usage.h"
#include "save_fixture.h"

namespace {

// What each kind of finding ends with: its remedy and its kind.
const std::string NoStatus = "; run in the main BBS directory, or give it with -C DIR [unreadable]\n";
// Like its neighbours, this starts with "; " and ends with the newline, so a case writes its
// finding, adds the constant and has the whole line, compared byte for byte.
const std::string StatusSize = "; STATUS.DAT is damaged: bring it back from the BBS's own backup [status-size]\n";
const std::string Nowhere = "; correct DataPath in STATUS.DAT, or make its directory [datapath-nowhere]\n";
const std::string NulPath = "; correct DataPath in STATUS.DAT [datapath-nul]\n";
// The kind [unreadable] comes with different remedies: NoStatus when STATUS.DAT can't be opened,
// this one when the day log is absent, and Unreadable when the log opens but a read fails.
const std::string NoDayLog = "; check DataPath in STATUS.DAT, or recreate the file [unreadable]\n";
const std::string NotWritable = "; make it writable by the sysop's user, or look with --view [not-writable]\n";
// A partial backup has a kind of its own, apart from PartialRecord: the next save puts it right,
// while a partial day log needs a repair or a restore.
const std::string PartialBackup =
    "; a repair keeps the damaged log here; the next save replaces it with a whole copy of the day log "
    "[partial-backup]\n";
const std::string PartialRecord =
    "; dediziru repair cuts the bytes after the last whole record, or dediziru restore brings back HISTREC.BAK "
    "[partial-record]\n";
const std::string TooMany = "; dediziru trim --keep 1095 removes the oldest [too-many-days]\n";
const std::string Unreadable = "; check the file's permissions and the disk, and rerun [unreadable]\n";
// The word in brackets is also the word that --ignore takes, so the two places in this text have
// to agree; the same holds for DateControl.
const std::string DateLength =
    "; delete the day in the editor, or leave such lines out with check --ignore date-length [date-length]\n";
const std::string DateControl =
    "; delete the day in the editor, or leave such lines out with check --ignore date-control [date-control]\n";
// Hist.dat.restore is kept apart from the .new files of LeftOver because it may be the one copy of
// what the backup held, so the remedy asks for a comparison before it is removed.
const std::string RestoreLeftOver =
    "; it holds what HISTREC.BAK held: compare it with the day log and HISTREC.BAK before removing it "
    "[restore-left-over]\n";
const std::string LeftOver = "; remove it once no editor, trim or restore runs [left-over]\n";
// Shared by each reason a save has for refusing the backup's name: a symbolic link, a second hard
// link, a read-only file, or something that is not a regular file.
const std::string Backup = "; remove or rename it, so the next save can write a new one [backup]\n";
const std::string Directory = "; run as the BBS's user, or let this user make files here [directory]\n";
const std::string Locked = "; wait for it to end, or quit it [locked]\n";
const std::string SecondName =
    "; give it a name of its own: copy it (cp -p) and rename the copy over it; find -samefile shows the other names "
    "[second-name]\n";
const std::string Outside =
    "; point DataPath at a directory inside the BBS directory, such as GFILES\\; root handles it only with the rights "
    "of the BBS directory's owner [datapath-outside]\n";

// Runs the check in a child in directory, under plan; its lines, then "status N".
ChildResult CheckInChild(const std::string& directory, const FaultPlan& plan = {}) {
    // The change of directory, the faults and the output all belong to the child, so the parent's
    // own current directory and file calls stay as they were for the next case.
    return RunInChild([&] {
        // The check works on the current directory, which is why the expected lines name files as
        // "gfiles/Hist.dat". If chdir fails, the child leaves before printing a status line, so
        // the comparison of the output fails.
        if (chdir(directory.c_str()) != 0) _exit(200);
        // Installed after chdir and just before the check, so that Nth in a plan counts the
        // check's own calls.
        InstallFaults(plan);
        const int status = RunCheck(stdout);
        // The faults go before the status is printed, so a plan can't touch the report itself.
        RemoveFaults();
        std::printf("status %d\n", status);
        // stdout is buffered when it isn't a terminal; flushing here gets the lines out however
        // the child ends.
        std::fflush(stdout);
    });
}

// Holds an exclusive flock on a directory, as a running editor does, for its lifetime.
struct HeldLock {
    // A flock belongs to the open file description, so the check, opening the directory for
    // itself, conflicts with this lock even though its process is a child of the holder.
    explicit HeldLock(const std::string& directory) : Fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY)) {
        // LOCK_NB makes a lock held elsewhere a test failure at once instead of a wait without
        // end.
        if (Fd < 0 || flock(Fd, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot lock " << directory;
    }
    ~HeldLock() { close(Fd); }
    int Fd;
};

// The check's lines without its findings on figures: the fixture's own counts below
// zero are suspect, which has a test of its own; `suspect` counts them.
std::string WithoutSuspect(const std::string& output, int& suspect) {
    // suspect is added to and not reset here, so a caller starts it at 0. The "status N" line
    // passes through with the kept lines, still showing the status that the suspect figures helped
    // to set.
    std::string lines;
    std::istringstream in(output);
    // getline takes the newline off, so each kept line gets it back; the result can then be
    // compared with text that ends in "\n".
    for (std::string line; std::getline(in, line);)
        if (line.find(": suspect figures: ") != std::string::npos)
            ++suspect;
        else
            lines += line + "\n";
    return lines;
}

// Gives a day log of count identical days, for the tests of size. At 45 bytes a record,
// Records(1200) is 54000 bytes, and with "x" added 54001: 1200 whole records and 1 byte over.
std::string Records(int count) {
    std::vector<DayRecord> records(static_cast<std::size_t>(count), A);
    return BytesOf(records);
}

// Each case gets a scratch directory of its own, is prepared, and is checked in a child; the whole
// output is compared, then the directory's names and the bytes of the files it was built from. The
// status is 0 for nothing found, 1 for findings, and 5 where the day log can't be reached or read;
// a short STATUS.DAT counts among the 1s.
TEST(RunCheck, ReportsEachProblemOnItsOwnLine) {
    struct Case {
        const char* Name;
        // Names to contents. A name ending in "/" makes a directory, which is how a case puts a
        // directory where the check expects a file.
        FileLayout Files;
        std::function<void(const ScratchDir&)> Prepare;  // links and other files
        std::string Lines;                              // what the check writes
        int Status;
        // Defaulted so that the cases without a failing call can leave it out.
        FaultPlan Plan{};
    };
    // The date holds an escape byte, a quote and a backslash. In a finding they must come out as
    // \x1B, \" and \\, so that the line can't drive the operator's terminal and the quoted date
    // has a clear end.
    const DayRecord escape = DayRecordOf({.Date = "1\x1b[2J\"\\", .Calls = 3});
    // The length byte says 200 while the field has room for 8 characters, so the finding must show
    // the 8 that are there, "01/06/94", and not read on past the field.
    const DayRecord damaged = DayRecordOf({.Date = "01/06/94", .DateLength = 200});
    // Makes STATUS.DAT with the usual DataPath and a given record for today, so a case can damage
    // today's record alone.
    const auto status = [](const DayRecord& today) { return StatusImage("gfiles/", today); };
    const auto none = [](const ScratchDir&) {};
    const Case cases[] = {
        {"a sound BBS", Bbs(true), none, "", 0},
        {"no backup yet", Bbs(false), none, "", 0},
        {"DOS names, found without regard to case",
         {{"status.dat", StatusImage("GFILES\\", Today)}, {"gfiles/HIST.DAT", Old}, {"gfiles/histrec.bak", Previous}},
         none,
         "",
         0},
        {"no STATUS.DAT",
         {{"gfiles/Hist.dat", Old}},
         none,
         "STATUS.DAT: can't be opened in the current directory (I/O error 2, file not found)" + NoStatus,
         5},
        {"STATUS.DAT a directory",
         {{"STATUS.DAT/", ""}, {"gfiles/Hist.dat", Old}},
         none,
         "STATUS.DAT: can't be opened in the current directory (I/O error 5, access denied)" + NoStatus,
         5},
        {"short STATUS.DAT",
         {{"STATUS.DAT", StatusImage("gfiles/", Today, 100)}, {"gfiles/Hist.dat", Old}},
         none,
         "STATUS.DAT: size 100, less than the 5666 bytes of its record" + StatusSize,
         1},
        {"DataPath names no directory, escape bytes shown escaped",
         {{"STATUS.DAT", StatusImage("\x1b[31m/", Today)}, {"gfiles/Hist.dat", Old}},
         none,
         "\\x1B[31m/Hist.dat: DataPath \"\\x1B[31m/\" leads nowhere (I/O error 3, path not found)" + Nowhere,
         5},
        {"DataPath holding a NUL byte",
         {{"STATUS.DAT", StatusImage(std::string("gf\0s/", 5), Today)}, {"gfiles/Hist.dat", Old}},
         none,
         "STATUS.DAT: DataPath \"gf\\x00s/\" holds a NUL byte, so it names no day log" + NulPath,
         5},
        {"no day log",
         {{"STATUS.DAT", status(Today)}, {"gfiles/", ""}},
         none,
         "gfiles/Hist.dat: can't be opened (I/O error 2, file not found)" + NoDayLog,
         5},
        // Not "check the file's permissions": the reader's own reason and remedy.
        {"a day log that is a directory",
         {{"STATUS.DAT", status(Today)}, {"gfiles/Hist.dat/", ""}},
         none,
         "gfiles/Hist.dat: can't be opened (I/O error 5, access denied): not a regular file; the day log must be a "
         "file of 45-byte records [unreadable]\n",
         5},
        {"a day log that is a FIFO",
         {{"STATUS.DAT", status(Today)}, {"gfiles/", ""}},
         [](const ScratchDir& d) { mkfifo((d / "gfiles/Hist.dat").c_str(), 0644); },
         "gfiles/Hist.dat: can't be opened (I/O error 5, access denied): not a regular file; the day log must be a "
         "file of 45-byte records [unreadable]\n",
         5},
        // Read, never written: a file the editor would refuse is a finding, not a failure.
        {"read-only day log", Bbs(true), [](const ScratchDir& d) { chmod((d / "gfiles/Hist.dat").c_str(), 0444); },
         "gfiles/Hist.dat: read-only, so the editor refuses it (only --view, export, chart, report and check just read "
         "it)" +
             NotWritable,
         1},
        {"read-only STATUS.DAT", Bbs(true), [](const ScratchDir& d) { chmod((d / "STATUS.DAT").c_str(), 0444); },
         "STATUS.DAT: read-only, so the editor refuses it (only --view, export, chart, report and check just read it)" +
             NotWritable,
         1},
        {"a partial last record",
         {{"STATUS.DAT", status(Today)}, {"gfiles/Hist.dat", Old + "abc"}},
         none,
         "gfiles/Hist.dat: size 138, not a whole number of 45-byte records: a partial last record of 3 bytes after 3 "
         "whole ones" +
             PartialRecord,
         1},
        {"more days than the editor holds",
         {{"STATUS.DAT", status(Today)}, {"gfiles/Hist.dat", Records(1096)}},
         none,
         "gfiles/Hist.dat: 1096 days, more than the 1095 the editor holds" + TooMany,
         1},
        {"more days, and a partial last record",
         {{"STATUS.DAT", status(Today)}, {"gfiles/Hist.dat", Records(1200) + "x"}},
         none,
         "gfiles/Hist.dat: size 54001, not a whole number of 45-byte records: a partial last record of 1 bytes after "
         "1200 whole ones" +
             PartialRecord + "gfiles/Hist.dat: 1200 days, more than the 1095 the editor holds" + TooMany,
         1},
        {"a read that fails",
         Bbs(true),
         none,
         "gfiles/Hist.dat: can't be read (I/O error 162, general failure)" + Unreadable,
         5,
         {.Kind = FileCall::Read, .Nth = 1, .File = "Hist.dat", .Errno = EIO}},
        {"damaged date lengths and control bytes, today's too",
         {{"STATUS.DAT", status(escape)}, {"gfiles/Hist.dat", BytesOf({A, damaged, escape, D})}},
         none,
         "STATUS.DAT: today's record, \"1\\x1B[2J\\\"\\\\\": control bytes in the date" + DateControl +
             "gfiles/Hist.dat: record 2, \"01/06/94\": date length 200, more than 8" + DateLength +
             "gfiles/Hist.dat: record 3, \"1\\x1B[2J\\\"\\\\\": control bytes in the date" + DateControl +
             "gfiles/Hist.dat: record 4, \"?\\x00\\x00\\x00\\x00\\x00\\x00\\x00\": date length 250, more than 8" +
             DateLength +
             "gfiles/Hist.dat: record 4, \"?\\x00\\x00\\x00\\x00\\x00\\x00\\x00\": control bytes in the date" +
             DateControl,
         1},
        {"left by a save that did not finish",
         {{"STATUS.DAT", status(Today)},
          {"gfiles/Hist.dat", Old},
          {"gfiles/Hist.dat.new", "A"},
          {"gfiles/HISTREC.BAK.new", ""}},
         none,
         "gfiles/Hist.dat.new: left by a save or restore that did not finish" + LeftOver +
             "gfiles/HISTREC.BAK.new: left by a save or restore that did not finish" + LeftOver,
         1},
        {"left by a restore that did not finish",
         {{"STATUS.DAT", status(Today)}, {"gfiles/Hist.dat", Old}, {"gfiles/Hist.dat.restore", "P"}},
         none,
         "gfiles/Hist.dat.restore: left by a save or restore that did not finish" + RestoreLeftOver,
         1},
        {"backup a symbolic link", Bbs(false),
         [](const ScratchDir& d) { ASSERT_EQ(symlink("../victim", (d / "gfiles/HISTREC.BAK").c_str()), 0); },
         "gfiles/HISTREC.BAK: a symbolic link, which a save refuses to replace" + Backup, 1},
        {"backup a hard link to the day log", Bbs(false),
         [](const ScratchDir& d) {
             // Both names now lead to one file with a link count of 2, so the case expects two
             // findings: the day log has a second name, and the backup is a file that a save won't
             // replace.
             ASSERT_EQ(link((d / "gfiles/Hist.dat").c_str(), (d / "gfiles/HISTREC.BAK").c_str()), 0);
         },
         "gfiles/Hist.dat: has 2 names: a save rewrites it in place, so the other names show the new table too" +
             SecondName + "gfiles/HISTREC.BAK: a file with more than one name, which a save refuses to replace" +
             Backup,
         1},
        {"backup read-only", Bbs(true),
         [](const ScratchDir& d) { ASSERT_EQ(chmod((d / "gfiles/HISTREC.BAK").c_str(), 0444), 0); },
         "gfiles/HISTREC.BAK: read-only, which a save refuses to replace" + Backup, 1},
        {"backup a directory",
         {{"STATUS.DAT", status(Today)}, {"gfiles/Hist.dat", Old}, {"gfiles/HISTREC.BAK/", ""}},
         none,
         "gfiles/HISTREC.BAK: not a regular file, which a save refuses to replace" + Backup,
         1},
        {"a partial backup",
         {{"STATUS.DAT", status(Today)}, {"gfiles/Hist.dat", Old}, {"gfiles/HISTREC.BAK", Previous + "12345"}},
         none,
         "gfiles/HISTREC.BAK: size 50, not a whole number of 45-byte records: a partial last record" + PartialBackup,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Made anew for each case, so links and changed permissions from one case don't reach the
        // next.
        ScratchDir dir;
        BuildTree(dir, c.Files);
        // The symbolic link case points at "../victim", which from gfiles/ is this file. It is
        // there in every case, so that link leads to a real file and isn't refused merely for
        // dangling.
        WriteFileBytes(dir / "victim", Previous);
        // Runs after the tree is built, because it links to and changes the permissions of files
        // in it.
        c.Prepare(dir);
        // Taken after Prepare, so that its links and FIFOs count as present before the check.
        const std::vector<std::string> before = ListTree(dir.Path);
        ChildResult result = CheckInChild(dir.Path, c.Plan);
        int suspect = 0;
        const std::string lines = WithoutSuspect(result.Output, suspect);
        // The cases give the status without the suspect figures, which raise a 0 to 1. The sound
        // BBS has Status 0, but its fixture days include counts below zero, so suspect is above 0
        // and "status 1" is expected; a 1 or a 5 stays as it is.
        const int expected = c.Status == 0 && suspect > 0 ? 1 : c.Status;
        EXPECT_EQ(lines, c.Lines + "status " + std::to_string(expected) + "\n");
        // This is how the child itself ended, not what RunCheck returned; that is in the "status
        // N" line.
        EXPECT_EQ(result.Status, 0);
        EXPECT_EQ(ListTree(dir.Path), before) << "the check created or removed a file";
        // The list of names would miss a file rewritten under its old name, so the bytes are
        // compared too. Directories have none and are passed over.
        for (const auto& [name, bytes] : c.Files)
            if (name.back() != '/') {
                EXPECT_EQ(ReadFileBytes(dir / name), bytes) << name;
            }
    }
}

// A finding the operator has accepted is left out by its kind, with its status; the
// other kinds still show.
TEST(RunCheck, LeavesOutTheKindsIgnored) {
    // These records replace the usual B and C, and no line of suspect figures is expected, so the
    // output is compared whole, without WithoutSuspect.
    const DayRecord escape = DayRecordOf({.Date = "1\x1b", .Calls = 3});
    const DayRecord damaged = DayRecordOf({.Date = "01/06/94", .DateLength = 12});
    // One finding of each of three kinds: a date length in record 2, control bytes in record 3,
    // and a leftover file beside the log.
    const FileLayout files = {{"STATUS.DAT", StatusImage("gfiles/", Today)},
                              {"gfiles/Hist.dat", BytesOf({A, damaged, escape})},
                              {"gfiles/Hist.dat.new", "A"}};
    const std::string length = "gfiles/Hist.dat: record 2, \"01/06/94\": date length 12, more than 8" + DateLength;
    const std::string control = "gfiles/Hist.dat: record 3, \"1\\x1B\": control bytes in the date" + DateControl;
    const std::string left = "gfiles/Hist.dat.new: left by a save or restore that did not finish" + LeftOver;
    // Each row leaves out more kinds than the one before, as bits joined with |. The status stays
    // 1 while a single finding is left and drops to 0 only in the last row, where all three kinds
    // are ignored.
    const struct {
        FindingKindSet Ignored;
        std::string Output;
    } cases[] = {
        {0, length + control + left + "status 1\n"},
        {KindBit(FindingKind::DateLength), control + left + "status 1\n"},
        {KindBit(FindingKind::DateLength) | KindBit(FindingKind::DateControl), left + "status 1\n"},
        {KindBit(FindingKind::DateLength) | KindBit(FindingKind::DateControl) | KindBit(FindingKind::LeftOver),
         "status 0\n"},
    };
    // One directory serves all the rows, since the check changes nothing in it.
    ScratchDir dir;
    BuildTree(dir, files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ignored);
        // Written out here because CheckInChild has no way to pass the ignored kinds.
        const ChildResult result = RunInChild([&] {
            if (chdir(dir.Path.c_str()) != 0) _exit(200);
            std::printf("status %d\n", RunCheck(stdout, c.Ignored));
            std::fflush(stdout);
        });
        EXPECT_EQ(result.Output, c.Output);
    }
}

// A user who may only read the BBS's files (a monitor's cron job) checks them all, and
// is told what the editor, run as that user, would refuse. Root's rights would hide it,
// so the child takes another user's.
TEST(RunCheck, AUserWhoMayOnlyReadIsToldWhatTheEditorWouldRefuse) {
    // Giving files away with chown and taking on another user's id both need root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t Reader = 65534;
    struct Case {
        const char* Name;
        bool Backup;
        uid_t BackupOwner;
        std::string Directory;  // the finding about gfiles/
    };
    // What a save could still do depends on the backup: with none it can't make one, with root's
    // it can't write into it, and with the user's own it can write in place. Each case expects its
    // own sentence about gfiles/.
    const Case cases[] = {
        {"no backup yet", false, 0,
         "gfiles/: this user can't make files here, and there is no gfiles/HISTREC.BAK to write the backup into: a "
         "save would fail" +
             Directory},
        {"root's backup", true, 0,
         "gfiles/: this user can't make files here, nor write gfiles/HISTREC.BAK in place: a save would fail" +
             Directory},
        {"the user's own backup", true, Reader,
         "gfiles/: this user can't make files here: a save writes the backup and the day log in place, without a "
         "rename" +
             Directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(c.Backup));
        // The other user has to be able to enter the scratch directory; 0755 gives everyone search
        // and read permission while only the owner can make files there.
        ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
        if (c.Backup) {
            // For the root case this sets owner 0. In the third case the file becomes the reader's
            // while gfiles/ does not, so it can be written in place but not replaced by a rename.
            ASSERT_EQ(chown((dir / "gfiles/HISTREC.BAK").c_str(), c.BackupOwner, c.BackupOwner), 0);
        }
        const ChildResult result = RunInChild([&] {
            // The group goes first: once setuid has given up root, setgid to another group would
            // be refused. A failure in any of the three leaves without a status line, so the check
            // is not run with root's rights by mistake.
            if (chdir(dir.Path.c_str()) != 0 || setgid(Reader) != 0 || setuid(Reader) != 0) _exit(200);
            std::printf("status %d\n", RunCheck(stdout));
            std::fflush(stdout);
        });
        const std::string refused =
            ", so the editor refuses it (only --view, export, chart, report and check just read it)" + NotWritable;
        int suspect = 0;
        // The order is part of what is compared: STATUS.DAT, then the day log, then the directory,
        // then the status.
        EXPECT_EQ(WithoutSuspect(result.Output, suspect), "STATUS.DAT: not writable by this user" + refused +
                                     "gfiles/Hist.dat: not writable by this user" + refused + c.Directory +
                                     "status 1\n");
    }
}

// A running editor's lock is seen, whether the kernel's lock table can be read or not;
// the check itself holds no lock afterwards, so an editor can start at once.
TEST(RunCheck, SeesTheEditorsLockAndLeavesNone) {
    const std::string line =
        "gfiles/Hist.dat: in use by a running editor or restore (its directory is locked)" + Locked;
    struct Case {
        const char* Name;
        bool Locked;
        FaultPlan Plan;
        std::string Output;
    };
    // The plan fails the first open of "locks" with ENOENT, as on a system without the kernel's
    // lock table. Each state of the lock is tried with and without the table, and the answer must
    // be the same.
    const Case cases[] = {
        {"locked", true, {}, line + "status 1\n"},
        {"locked, no lock table", true, {.Kind = FileCall::Open, .Nth = 1, .File = "locks", .Errno = ENOENT},
         line + "status 1\n"},
        // Status 1 all the same: the fixture's counts below zero are suspect.
        {"not locked", false, {}, "status 1\n"},
        {"not locked, no lock table", false, {.Kind = FileCall::Open, .Nth = 1, .File = "locks", .Errno = ENOENT},
         "status 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        BuildTree(dir, Bbs(true));
        {
            // Empty unless the case asks for the lock. The inner block ends its life before the
            // flock below, which would otherwise run into the test's own lock and not one left by
            // the check.
            std::optional<HeldLock> lock;
            if (c.Locked) lock.emplace(dir / "gfiles");
            int suspect = 0;
            EXPECT_EQ(WithoutSuspect(CheckInChild(dir.Path, c.Plan).Output, suspect), c.Output);
        }
        // A new open file description, standing for an editor that starts right after the check.
        // LOCK_NB turns a lock still held into a failed expectation instead of a hang.
        const int fd = open((dir / "gfiles").c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the check left a lock behind";
        close(fd);
    }
}

// The operator learns the kinds from --help and the manual page, so both list each one.
TEST(RunCheck, EveryKindIsListedInTheHelpAndTheManualPage) {
    std::ifstream page(DEDIZIRU_SOURCE_DIR "/doc/dediziru.1");
    // Stream buffer iterators copy each byte, spaces and newlines included, which the searches
    // below rely on as they match whole lines.
    const std::string manual{std::istreambuf_iterator<char>(page), {}};
    // A page that can't be opened reads as empty; stopping here gives one clear failure instead of
    // one for each kind.
    ASSERT_FALSE(manual.empty());
    // The help text comes in two pieces; joined, a kind is found whichever piece lists it.
    const std::string help = std::string(UsageText) + UsageTail;
    for (const FindingKindInfo& kind : FindingKinds) {
        SCOPED_TRACE(kind.Name);
        std::string roff;
        // The manual page writes a hyphen as "\-", so "date-length" is looked for as
        // "date\-length".
        for (const char* c = kind.Name; *c != '\0'; ++c) roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
        // The space in front makes the name start a word, so "partial-backup" can't stand in for a
        // missing "backup".
        EXPECT_NE(help.find(std::string(" ") + kind.Name), std::string::npos) << "not in --help";
        // A kind stands on a line of its own, either alone after .B or after .BR with a comma
        // following. Matching from the macro to the newline keeps a longer name from counting for
        // a shorter one.
        const bool listed = manual.find(".B " + roff + "\n") != std::string::npos ||
                            manual.find(".BR " + roff + " ,\n") != std::string::npos;
        EXPECT_TRUE(listed) << "not in the manual page";
    }
}

// STATUS.DAT's DataPath leading out of the BBS directory, and a day log with a second
// name that the editor and trim would refuse to write: each a finding, with its remedy.
// The BBS directory is "bbs" of the scratch directory.
TEST(RunCheck, NamesADataPathOutsideAndASecondName) {
    struct Case {
        const char* Name;
        std::string DataPath;  // @ for the scratch directory's absolute name
        bool Foreign;          // the day log a second name, in the BBS user's directory, of root's file
        std::string Lines;
    };
    // The path is judged by where it leads, not by how it is written: "..\bbs\gfiles\" climbs out
    // and comes back in, so it gives no finding, while "../elsewhere/" does.
    const Case cases[] = {
        {"inside", "gfiles/", false, ""},
        {"inside, by a way up and down again", "..\\bbs\\gfiles\\", false, ""},
        {"up with ..", "../elsewhere/", false,
         "../elsewhere/Hist.dat: DataPath \"../elsewhere/\" leads out of the BBS directory" + Outside},
        {"absolute", "@/elsewhere/", false, "@/elsewhere/Hist.dat: DataPath \"@/elsewhere/\" leads out of the BBS directory" + Outside},
        {"a second name of root's file", "gfiles/", true,
         "gfiles/Hist.dat: has 2 names, and belongs to user root (0) in a directory of user 1234's: the editor and "
         "trim refuse to write it; remove this name, and put the BBS's own file in its place (find -samefile shows "
         "the others) [second-name]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Only this case needs root, so it alone is passed over and the others still run;
        // GTEST_SKIP would end the whole test.
        if (c.Foreign && geteuid() != 0) {
            std::printf("skipped %s: needs root to give the directory to another user\n", c.Name);
            continue;
        }
        ScratchDir dir;
        // Puts the scratch directory's name, known only at run time, in place of each @, in the
        // DataPath and in the expected line alike. With Path "/tmp/x", "@/elsewhere/" becomes
        // "/tmp/x/elsewhere/". The search starts from the front each time, so Path must not hold
        // an @ itself.
        const auto at = [&](std::string text) {
            for (std::size_t i; (i = text.find('@')) != std::string::npos;) text.replace(i, 1, dir.Path);
            return text;
        };
        // A day log stands both inside and outside "bbs", so whichever way DataPath leads there is
        // one to open, and the finding is about the path and not a missing file.
        BuildTree(dir, {{"bbs/STATUS.DAT", StatusImage(at(c.DataPath), Today)},
                        {"bbs/gfiles/Hist.dat", Old},
                        {"elsewhere/Hist.dat", Old},
                        {"rootfile", Old}});
        if (c.Foreign) {
            // link refuses a name that already exists, so the log made with the tree has to go
            // first.
            std::remove((dir / "bbs/gfiles/Hist.dat").c_str());
            ASSERT_EQ(link((dir / "rootfile").c_str(), (dir / "bbs/gfiles/Hist.dat").c_str()), 0);
            // Only the directory changes hands. The file stays root's, with the names "rootfile"
            // and "Hist.dat", which gives the finding its 2 names and its two owners.
            ASSERT_EQ(chown((dir / "bbs/gfiles").c_str(), 1234, 1234), 0);
        }
        const ChildResult result = CheckInChild(dir / "bbs");
        int suspect = 0;
        const std::string lines = WithoutSuspect(result.Output, suspect);
        // The status is 0 only with neither an expected line nor suspect figures. For "inside",
        // Lines is empty, but the fixture's counts below zero make suspect more than 0, so 1 is
        // expected.
        EXPECT_EQ(lines, at(c.Lines) + "status " + std::to_string(c.Lines.empty() && suspect == 0 ? 0 : 1) + "\n");
    }
}

}  // namespace
