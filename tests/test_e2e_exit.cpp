// How the real program ends on a pseudo-terminal: the closing screen after Q, the
// report line of a run-time error during a save, Ctrl-C while a key is awaited, and a
// hang-up during a pause; each with its exit status, the terminal given back as it was,
// and the files on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/checked_io.h"
#include "e2e_bbs.h"
#include "pty_session.h"

namespace e2e {
namespace {

std::string K(std::string_view bytes) {
    return std::string(bytes);
}
const std::string DeleteYes = K(key::Del) + "y";
const std::string BlankRow(80, ' ');

// The terminal as the program found it: the same modes, the cursor shown, and a pen
// with no colour or attribute left in force.
testing::AssertionResult TerminalRestored(const PtySession& session) {
    termios now = session.Modes();
    const termios& start = session.ModesAtStart();
    std::string problems;
    if (now.c_iflag != start.c_iflag) problems += " input modes differ;";
    if (now.c_oflag != start.c_oflag) problems += " output modes differ;";
    if (now.c_lflag != start.c_lflag) problems += " local modes differ;";
    if (now.c_cflag != start.c_cflag) problems += " control modes differ;";
    if (!session.CursorVisible()) problems += " cursor hidden;";
    if (!session.PenIsReset()) problems += " attributes left set;";
    if (problems.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "terminal not restored:" << problems;
}

TEST(EndToEndExit, ClosingScreenKeepsTheBanner) {
    const struct {
        const char* Name;
        std::string Keys;  // before the quit key
        std::string Quit;
    } cases[] = {
        {"Q at once", "", "Q"},
        {"q after moving down and opening a page", K(key::Down) + K(key::PgDn), "q"},
        {"q after a deletion", K(key::Down) + DeleteYes, "q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> entries = EntryNumbers(20);
        BbsDirectory bbs(EntryRecords(entries));
        PtySession session(bbs.Path);
        WaitForEditor(session, ListOf(entries));
        std::vector<ShownCell> banner;
        for (int row = 1; row <= 2; ++row)
            for (int column = 1; column <= 80; ++column)
                banner.push_back(session.CellAt(column, row));
        ASSERT_NE(session.RowText(1), BlankRow);

        session.Send(c.Keys);
        session.Send(c.Quit);
        EXPECT_EQ(session.WaitForExit(), 0);
        for (int row = 1; row <= 2; ++row)
            for (int column = 1; column <= 80; ++column) {
                const ShownCell& before =
                    banner[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
                ShownCell after = session.CellAt(column, row);
                EXPECT_TRUE(after.Glyph == before.Glyph && after.Foreground == before.Foreground &&
                            after.Background == before.Background)
                    << "banner cell (" << column << ", " << row << ") changed";
            }
        EXPECT_EQ(session.RowText(3), BlankRow);
        EXPECT_EQ(session.RowText(4), " * Completed edit." + std::string(62, ' '));
        for (int column = 1; column <= 18; ++column) {
            // A blank's foreground can't be seen, so only the letters' is checked.
            if (session.CellAt(column, 4).Glyph != " ") {
                EXPECT_EQ(session.CellAt(column, 4).Foreground, 9) << "column " << column;
            }
            EXPECT_EQ(session.CellAt(column, 4).Background, 0) << "column " << column;
        }
        for (int row = 5; row <= 25; ++row)
            EXPECT_EQ(session.RowText(row), BlankRow) << "row " << row;
        EXPECT_EQ(session.CursorRow(), 5);
        EXPECT_EQ(session.CursorColumn(), 1);
        EXPECT_TRUE(TerminalRestored(session));
        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(entries)));
        EXPECT_EQ(RecordList(bbs.Backup()), RecordList(std::nullopt));
    }
}

std::string ReportLine(int errorNumber, IoLocation location) {
    auto value = static_cast<uint32_t>(location);
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", errorNumber, value >> 16,
                  value & 0xFFFF);
    return line;
}

// A backup that can't be created ends the program in the middle of the save: the
// report line follows the save's first message at the cursor, on a restored terminal,
// then the line that names the file and why (standard error), and the day log is as it
// was.
TEST(EndToEndExit, RunTimeErrorDuringSave) {
    const std::string oldBackup = EntryRecords({30, 31});
    const struct {
        const char* Name;
        bool Directory;  // a directory where the backup goes; else a read-only old backup
        const char* Detail;
    } cases[] = {
        {"a directory named like the backup", true, "dediziru: gfiles/HISTREC.BAK: refused: a directory"},
        {"a read-only backup", false, "dediziru: gfiles/HISTREC.BAK: refused: read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> entries = EntryNumbers(5);
        BbsDirectory bbs(EntryRecords(entries));
        if (c.Directory) {
            std::filesystem::create_directory(bbs.BackupPath());
        } else {
            WriteFile(bbs.BackupPath(), oldBackup);
            chmod(bbs.BackupPath().c_str(), 0444);
        }
        PtySession session(bbs.Path);
        WaitForEditor(session, ListOf(entries));
        session.Send(K(key::Down) + DeleteYes);
        ASSERT_TRUE(session.WaitUntil([&] { return StatusLineShows(session, true); }))
            << session.Dump();

        session.Send(key::AltS);
        EXPECT_EQ(session.WaitForExit(), 5);
        const std::string message = "  * Saving HIST file - creating backup.";
        const std::string report = ReportLine(5, IoLocation::SaveCreateBackup);
        // The detail line, which says what the files are now, takes two rows: its wrap
        // and its line end scrolled the screen by two.
        EXPECT_EQ(session.RowText(StatusRow - 2), message + report + std::string(80 - 39 - 31, ' '))
            << session.Dump();
        std::string detail = std::string(c.Detail) + "; the day log and HISTREC.BAK are as they were";
        detail += std::string(160 - detail.size(), ' ');
        EXPECT_EQ(session.RowText(StatusRow - 1) + session.RowText(StatusRow), detail) << session.Dump();
        EXPECT_EQ(session.CellAt(3, StatusRow - 2).Foreground, 12);
        // Written after the terminal was restored: in its default colours.
        EXPECT_EQ(session.CellAt(40, StatusRow - 2).Foreground, DefaultColour);
        EXPECT_EQ(session.CellAt(40, StatusRow - 2).Background, DefaultColour);
        EXPECT_EQ(session.CursorRow(), 25);
        EXPECT_EQ(session.CursorColumn(), 1);
        EXPECT_TRUE(TerminalRestored(session));
        // The rest of the screen stays as it was, two rows up.
        EXPECT_EQ(EntryOnRow(session, FirstListRow), 3);
        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(entries)));
        if (c.Directory)
            EXPECT_TRUE(std::filesystem::is_directory(bbs.BackupPath()));
        else
            EXPECT_EQ(RecordList(bbs.Backup()), RecordList(oldBackup));
    }
}

// Ctrl-C is the PC's Ctrl-Break: "^C" at the cursor and a line end, status 255, and no
// file written, whatever was deleted.
TEST(EndToEndExit, CtrlCWhileWaitingForAKey) {
    const struct {
        const char* Name;
        std::string Keys;
        std::string Shown;  // row 24 before Ctrl-C, from column 1
        int Column;         // where the cursor waits
    } cases[] = {
        {"at the list", "", StatusHelp, 1},
        {"after a deletion", K(key::Down) + DeleteYes, "  ↑,↓,PgDn,PgUp,End,Home      *Edited", 1},
        {"at the delete prompt", K(key::Down) + K(key::Del), DeletePrompt, 66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> entries = EntryNumbers(5);
        BbsDirectory bbs(EntryRecords(entries));
        std::vector<std::string> names = bbs.Names();
        PtySession session(bbs.Path);
        WaitForEditor(session, ListOf(entries));
        session.Send(c.Keys);
        ASSERT_TRUE(session.WaitUntil([&] {
            return Row24Starts(session, c.Shown) && session.CursorColumn() == c.Column;
        })) << session.Dump();

        session.Send(key::CtrlC);
        EXPECT_EQ(session.WaitForExit(), 255);
        EXPECT_EQ(session.Text(c.Column, StatusRow, 2), "^C") << session.Dump();
        EXPECT_EQ(session.CursorRow(), 25);
        EXPECT_EQ(session.CursorColumn(), 1);
        EXPECT_TRUE(TerminalRestored(session));
        EXPECT_EQ(bbs.Names(), names);
        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(entries)));
    }
}

// On a terminal of 24 rows the status line is its last row: after a break there, "^C"
// stays where the console wrote it and the terminal scrolls one row up, so the shell's
// prompt gets a row of its own below the table. Ctrl-C during the refusal pause is
// taken when the pause ends.
TEST(EndToEndExit, CtrlCOnATerminalOf24Rows) {
    std::vector<int> entries = EntryNumbers(20);
    BbsDirectory bbs(EntryRecords(entries));
    SessionOptions options;
    options.Rows = 24;
    PtySession session(bbs.Path, options);
    WaitForEditor(session, ListOf(entries));
    session.Send(K(key::Del) + "y");
    ASSERT_TRUE(session.WaitUntil([&] { return Row24Starts(session, RefusalMessage); }))
        << session.Dump();
    session.Send(key::CtrlC);
    EXPECT_EQ(session.WaitForExit(), 255);
    EXPECT_EQ(session.Text(1, StatusRow - 1, 3), "^C\xE2\x86\x91") << session.Dump();
    EXPECT_EQ(session.RowText(StatusRow), BlankRow);
    EXPECT_EQ(EntryOnRow(session, FirstListRow - 1), 0) << "the list moved up one row";
    EXPECT_EQ(session.CursorRow(), StatusRow);
    EXPECT_EQ(session.CursorColumn(), 1);
    EXPECT_TRUE(TerminalRestored(session));
    EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(entries)));
}

// A hang-up during the pause after a refusal ends the program as a break does, without
// waiting for the pause: status 255, nothing written, the terminal given back if it is
// still there.
TEST(EndToEndExit, HangUpDuringTheRefusalPause) {
    const struct {
        const char* Name;
        bool CloseTerminal;  // else SIGHUP alone
    } cases[] = {
        {"SIGHUP", false},
        {"the terminal closed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> entries = EntryNumbers(3);
        BbsDirectory bbs(EntryRecords(entries));
        std::vector<std::string> names = bbs.Names();
        PtySession session(bbs.Path);
        WaitForEditor(session, ListOf(entries));
        session.Send(K(key::Del) + "y");
        ASSERT_TRUE(session.WaitUntil([&] { return Row24Starts(session, RefusalMessage); }))
            << session.Dump();
        if (c.CloseTerminal)
            session.CloseTerminal();
        else
            session.Signal(SIGHUP);
        EXPECT_EQ(session.WaitForExit(), 255);
        EXPECT_EQ(bbs.Names(), names);
        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(entries)));
        if (c.CloseTerminal) continue;
        EXPECT_EQ(session.Text(69, StatusRow, 2), "^C") << session.Dump();
        EXPECT_TRUE(TerminalRestored(session));
    }
}

}  // namespace
}  // namespace e2e
