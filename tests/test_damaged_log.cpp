// A day log that ends inside a record, as a BBS killed mid-append leaves it: the readers
// take its whole records and say what they left out, repair (and a trim) cut the rest
// through the save (the whole damaged file kept in HISTREC.BAK), and restore exchanges
// it whole.
// Each command is the real program; each case is a log with a part of 1 or 44 bytes, or
// an empty one, beside the backup P.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pty_session.h"
#include "save_fixture.h"

namespace {

// The part of a record a killed append leaves: the start of the next record.
std::string PartOf(int bytes) { return BytesOf({D}).substr(0, static_cast<std::size_t>(bytes)); }

// The line a reader writes on standard error for a part of `bytes` after 3 records.
std::string NoteFor(int bytes) {
    const std::string noun = bytes == 1 ? " byte after its 3 whole records was left out (dediziru repair cuts it"
                                        : " bytes after its 3 whole records were left out (dediziru repair cuts them";
    return "dediziru: gfiles/Hist.dat ends inside a record: the " + std::to_string(bytes) + noun +
           "; dediziru restore brings back HISTREC.BAK)\n";
}

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

struct CommandRun {
    int Status;
    std::string Out, Err;
    std::optional<std::string> DayLog, Backup;
};

TEST(DamagedDayLog, EachCommandOnALogThatEndsInsideARecord) {
    struct Command {
        const char* Name;
        std::vector<std::string> Arguments;
        // What the run must show, given the part's size (0: the empty log) and the log.
        std::function<void(int part, const std::string& log, const CommandRun& run)> Expect;
    };
    const auto unchanged = [](const std::string& log, const CommandRun& run) {
        EXPECT_EQ(run.DayLog, log);
        EXPECT_EQ(run.Backup, Previous);
    };
    const Command commands[] = {
        {"export: the whole records, the part told", {"export"},
         [&](int part, const std::string& log, const CommandRun& run) {
             EXPECT_EQ(run.Status, 0);
             // The header, today's record and the whole records.
             EXPECT_EQ(LineCount(run.Out), part == 0 ? 2 : 5) << run.Out;
             EXPECT_EQ(run.Err, part == 0 ? "" : NoteFor(part));
             unchanged(log, run);
         }},
        {"chart", {"chart", "calls", "--days", "4"},
         [&](int part, const std::string& log, const CommandRun& run) {
             EXPECT_EQ(run.Status, 0);
             EXPECT_NE(run.Out.find(part == 0 ? "last 1 of 1 days" : "last 4 of 4 days"), std::string::npos) << run.Out;
             EXPECT_EQ(run.Err, part == 0 ? "" : NoteFor(part));
             unchanged(log, run);
         }},
        {"report", {"report"},
         [&](int part, const std::string& log, const CommandRun& run) {
             EXPECT_EQ(run.Status, 0);
             EXPECT_FALSE(run.Out.empty());
             EXPECT_EQ(run.Err, part == 0 ? "" : NoteFor(part));
             unchanged(log, run);
         }},
        {"check: a finding, with its remedies", {"check", "--ignore", "suspect-record"},
         [&](int part, const std::string& log, const CommandRun& run) {
             if (part == 0) {
                 EXPECT_EQ(run.Status, 0);
                 EXPECT_EQ(run.Out, "");
             } else {
                 EXPECT_EQ(run.Status, 1);
                 EXPECT_EQ(run.Out, "gfiles/Hist.dat: size " + std::to_string(3 * 45 + part) +
                                        ", not a whole number of 45-byte records: a partial last record of " +
                                        std::to_string(part) +
                                        " bytes after 3 whole ones; dediziru repair cuts the bytes after the last "
                                        "whole record, or dediziru restore brings back HISTREC.BAK [partial-record]\n");
             }
             unchanged(log, run);
         }},
        {"repair: the part cut, the whole file in the backup", {"repair", "--yes"},
         [&](int part, const std::string& log, const CommandRun& run) {
             EXPECT_EQ(run.Status, 0);
             EXPECT_EQ(run.Err, "");
             if (part == 0) {
                 EXPECT_EQ(run.Out, "gfiles/Hist.dat: 0 whole records and nothing after the last: nothing to repair.\n");
                 unchanged(log, run);
                 return;
             }
             const std::string s = part == 1 ? "" : "s";
             EXPECT_EQ(run.Out, "gfiles/Hist.dat: size " + std::to_string(3 * 45 + part) + ", 3 whole records and " +
                                    std::to_string(part) + " byte" + s +
                                    " more; the last whole record is \"1/7\".\n"
                                    "Cut the " + std::to_string(part) + " byte" + s +
                                    " after the last whole record.\n"
                                    "Repaired: gfiles/Hist.dat holds its 3 whole records, and gfiles/HISTREC.BAK the "
                                    "whole damaged file; dediziru restore undoes it.\n");
             EXPECT_EQ(run.DayLog, Old);
             EXPECT_EQ(run.Backup, log);
         }},
        {"repair without --yes and without a terminal: nothing written", {"repair"},
         [&](int part, const std::string& log, const CommandRun& run) {
             EXPECT_EQ(run.Status, part == 0 ? 0 : 1);
             if (part > 0) {
                 EXPECT_NE(run.Out.find("Not repaired: there is no terminal to ask on; --yes repairs without asking.\n"),
                           std::string::npos) << run.Out;
             }
             unchanged(log, run);
         }},
        {"trim: the oldest days and the part cut, the whole file in the backup", {"trim", "--keep", "1", "--yes"},
         [&](int part, const std::string& log, const CommandRun& run) {
             EXPECT_EQ(run.Status, 0);
             EXPECT_EQ(run.Err, "");
             if (part == 0) {
                 EXPECT_EQ(run.Out, "gfiles/Hist.dat: 0 days, no more than the 1 to keep: nothing to remove.\n");
                 unchanged(log, run);
                 return;
             }
             EXPECT_EQ(run.Out, "gfiles/Hist.dat: 3 days, \"01/05/94\" to \"1/7\".\n"
                                "Keep the last 1 day, \"1/7\".\n"
                                "Remove the first 2 days, \"01/05/94\" to \"01/06/94\".\n"
                                "Cut the " + std::to_string(part) + (part == 1 ? " byte" : " bytes") +
                                    " after the last whole record too.\n"
                                    "Trimmed: gfiles/Hist.dat holds the last 1, and gfiles/HISTREC.BAK all 3 days; "
                                    "dediziru restore undoes it.\n");
             EXPECT_EQ(run.DayLog, BytesOf({C}));
             EXPECT_EQ(run.Backup, log);
         }},
        {"restore: exchanged whole", {"restore", "--yes"},
         [&](int part, const std::string& log, const CommandRun& run) {
             EXPECT_EQ(run.Status, 0);
             const std::string tail = part == 0   ? ""
                                      : part == 1 ? ", and 1 byte after the last whole record"
                                                  : ", and 44 bytes after the last whole record";
             const std::string days = part == 0 ? "no days" : "3 days, \"01/05/94\" to \"1/7\"";
             EXPECT_EQ(run.Out, "gfiles/Hist.dat, the day log: " + days + tail +
                                    "\n"
                                    "gfiles/HISTREC.BAK, the backup: 1 day, \"previous\"\n"
                                    "Restored: gfiles/Hist.dat holds what the backup held, and gfiles/HISTREC.BAK what "
                                    "the day log held.\n");
             EXPECT_EQ(run.DayLog, Previous);
             EXPECT_EQ(run.Backup, log);
         }},
    };
    for (const int part : {1, 44, 0}) {
        const std::string log = part == 0 ? "" : Old + PartOf(part);
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(command.Name) + ", part of " + std::to_string(part) + " bytes");
            ScratchDir dir;
            FileLayout files = Bbs(true);
            files["gfiles/Hist.dat"] = log;
            BuildTree(dir, files);
            CommandRun run;
            const ChildResult result = RunProgram(dir.Path, command.Arguments, run.Err);
            run.Status = result.Status;
            run.Out = result.Output;
            run.DayLog = ReadFileBytes(dir / "gfiles/Hist.dat");
            run.Backup = ReadFileBytes(dir / "gfiles/HISTREC.BAK");
            command.Expect(part, log, run);
        }
    }
}

// A repair undone by restore, and a second restore with nothing left to undo: the
// files come back byte for byte, and the last run writes nothing.
TEST(DamagedDayLog, RepairThenRestoreBringsTheDamagedFileBack) {
    ScratchDir dir;
    FileLayout files = Bbs(true);
    const std::string damaged = Old + PartOf(30);
    files["gfiles/Hist.dat"] = damaged;
    BuildTree(dir, files);
    std::string errors;
    ASSERT_EQ(RunProgram(dir.Path, {"repair", "--yes"}, errors).Status, 0) << errors;
    ASSERT_EQ(RunProgram(dir.Path, {"restore", "--yes"}, errors).Status, 0) << errors;
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), damaged);
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/HISTREC.BAK"), Old);

    // Both files the same: a restore would undo nothing, and says so.
    WriteFileBytes(dir / "gfiles/HISTREC.BAK", damaged);
    const std::vector<std::string> before = ListTree(dir.Path);
    const ChildResult same = RunProgram(dir.Path, {"restore", "--yes"}, errors);
    EXPECT_EQ(same.Status, 0);
    EXPECT_EQ(same.Output,
              "Nothing to restore: gfiles/HISTREC.BAK holds the same bytes as gfiles/Hist.dat; nothing was changed.\n");
    EXPECT_EQ(ListTree(dir.Path), before);
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), damaged);
}

// --view shows the whole records, and once the terminal is given back says what it
// left out; the editor itself still stops with error 100 rather than save without them.
TEST(DamagedDayLog, TheViewShowsTheWholeRecordsAndSaysWhatItLeftOut) {
    ScratchDir dir;
    FileLayout files = Bbs(true);
    files["gfiles/Hist.dat"] = Old + PartOf(44);
    BuildTree(dir, files);
    e2e::SessionOptions options;
    options.Arguments = {"--view"};
    e2e::PtySession view(dir.Path, options);
    ASSERT_TRUE(view.WaitUntil([&] { return view.RowText(10).find("1/7") != std::string::npos; })) << view.Dump();
    view.Send("q");
    EXPECT_EQ(view.WaitForExit(), 0);
    std::string note = NoteFor(44);
    note.insert(note.size() - 1, "\r");  // the terminal's line end
    EXPECT_TRUE(view.Output().ends_with(note)) << view.Output();

    e2e::PtySession editor(dir.Path);
    EXPECT_EQ(editor.WaitForExit(), 100);
    EXPECT_EQ(ReadFileBytes(dir / "gfiles/Hist.dat"), Old + PartOf(44));
}

}  // namespace
