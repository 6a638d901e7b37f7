// The same short editing session on terminals whose terminfo entries differ: colours
// sent as 16-colour codes or as bold with the eight base colours, the keys each terminal
// itself sends (read from terminfo), and, without colour (a terminal that has none, or
// NO_COLOR), the selection in reverse video; and a TERM that names no usable description.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_bbs.h"
#include "pty_session.h"

namespace e2e {
namespace {

std::string K(std::string_view bytes) {
    return std::string(bytes);
}

// What the terminal sends for a key: its terminfo entry's string, or the xterm form
// when the entry names none.
std::string KeyOf(const std::string& term, const char* capName, std::string_view xterm) {
    return TerminfoKey(term, capName).value_or(std::string(xterm));
}

// The banner's title in yellow, light magenta and light cyan, the notice in cyan and the
// headings in light blue, all on black.
testing::AssertionResult FrameColours(const PtySession& session) {
    const struct {
        int Column, Row;
        const char* Glyph;
        int Foreground;
    } cells[] = {
        {7, 1, "D", 14}, {26, 1, "∙", 13}, {55, 1, "∙", 13}, {57, 1, "H", 11},
        {11, 4, ":", 9}, {5, 5, "D", 9},   {3, 6, "═", 9},   {3, 23, "═", 9},
    };
    std::string problems;
    for (const auto& cell : cells) {
        ShownCell shown = session.CellAt(cell.Column, cell.Row);
        if (shown.Glyph != cell.Glyph || shown.Foreground != cell.Foreground ||
            shown.Background != 0)
            problems += " (" + std::to_string(cell.Column) + ", " + std::to_string(cell.Row) +
                        ") shows \"" + shown.Glyph + "\" in " + std::to_string(shown.Foreground) +
                        " on " + std::to_string(shown.Background) + ";";
    }
    for (int column = 1; column <= 80; ++column) {
        ShownCell shown = session.CellAt(column, 2);
        if (shown.Glyph != " " && (shown.Foreground != 3 || shown.Background != 0)) {
            problems += " the notice is not cyan on black;";
            break;
        }
    }
    if (problems.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "frame colours:" << problems << "\n" << session.Dump();
}

TEST(EndToEndTerminals, ShortSessionOnEachTerminal) {
    for (const char* term : {"xterm-256color", "screen-256color", "tmux-256color", "linux"}) {
        SCOPED_TRACE(term);
        const std::string down = KeyOf(term, "kcud1", key::Down);
        const struct {
            const char* Name;
            std::string Keys;
            std::vector<int> Kept;
            int Top, Selected;
            bool Edited;
        } steps[] = {
            {"Down", down, EntryNumbers(20), 0, 1, false},
            {"End", KeyOf(term, "kend", key::End), EntryNumbers(20), 5, 20, false},
            {"PgUp", KeyOf(term, "kpp", key::PgUp), EntryNumbers(20), 0, 5, false},
            {"Home", KeyOf(term, "khome", key::Home), EntryNumbers(20), 0, 0, false},
            {"PgDn", KeyOf(term, "knp", key::PgDn), EntryNumbers(20), 15, 15, false},
            {"Up", KeyOf(term, "kcuu1", key::Up), EntryNumbers(20), 14, 14, false},
            {"Del, y", KeyOf(term, "kdch1", key::Del) + "y", Without(EntryNumbers(20), {14}), 14,
             14, true},
            {"Alt-S", K(key::AltS), Without(EntryNumbers(20), {14}), 14, 14, false},
        };
        std::vector<int> entries = EntryNumbers(20);
        BbsDirectory bbs(EntryRecords(entries));
        SessionOptions options;
        options.Term = term;
        PtySession session(bbs.Path, options);
        WaitForEditor(session, ListOf(entries));
        EXPECT_TRUE(FrameColours(session));
        for (const auto& step : steps) {
            SCOPED_TRACE(step.Name);
            session.Send(step.Keys);
            session.WaitUntil([&] {
                return WindowShows(session, ListOf(step.Kept), step.Top, step.Selected) &&
                       StatusLineShows(session, step.Edited);
            });
            EXPECT_TRUE(WindowShows(session, ListOf(step.Kept), step.Top, step.Selected));
            EXPECT_TRUE(StatusLineShows(session, step.Edited));
        }
        session.Send("q");
        EXPECT_EQ(session.WaitForExit(), 0);
        EXPECT_EQ(session.Text(1, 4, 18), " * Completed edit.");
        EXPECT_EQ(session.CellAt(3, 4).Foreground, 9);
        EXPECT_TRUE(session.PenIsReset());
        EXPECT_TRUE(session.CursorVisible());
        EXPECT_EQ(session.Modes().c_lflag, session.ModesAtStart().c_lflag);
        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(Without(entries, {14}))));
        EXPECT_EQ(RecordList(bbs.Backup()), RecordList(EntryRecords(entries)));
    }
}

// Which list rows are in reverse video, for a terminal without colour.
std::vector<int> ReversedRows(const PtySession& session) {
    std::vector<int> rows;
    for (int row = FirstListRow; row < FirstListRow + ListRows; ++row)
        if (session.CellAt(3, row).Reverse && session.CellAt(79, row).Reverse) rows.push_back(row);
    return rows;
}

// Whether any cell of the screen shows a colour.
bool AnyColour(const PtySession& session) {
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            const ShownCell cell = session.CellAt(column, row);
            if (cell.Background != DefaultColour) return true;
            if (cell.Glyph != " " && cell.Foreground != DefaultColour) return true;
        }
    return false;
}

TEST(EndToEndTerminals, WithoutColourTheSelectionIsInReverseVideo) {
    const struct {
        const char* Term;
        std::vector<std::string> Environment;
    } cases[] = {
        {"vt100", {}},
        {"xterm-256color", {"NO_COLOR=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Term) + (c.Environment.empty() ? "" : " with " + c.Environment[0]));
        const std::string term = c.Term;
        std::vector<int> entries = EntryNumbers(5);
        BbsDirectory bbs(EntryRecords(entries));
        SessionOptions options;
        options.Term = term;
        options.Environment = c.Environment;
        PtySession session(bbs.Path, options);
        ASSERT_TRUE(session.WaitUntil([&] {
            return EntryOnRow(session, 7) == 0 && ReversedRows(session) == std::vector<int>{7};
        })) << session.Dump();
        EXPECT_EQ(session.Text(1, 7, 1) + session.Text(80, 7, 1), "►║");
        EXPECT_FALSE(AnyColour(session)) << session.Dump();
        session.Send(KeyOf(term, "kcud1", key::Down) + KeyOf(term, "kcud1", key::Down));
        EXPECT_TRUE(session.WaitUntil([&] { return ReversedRows(session) == std::vector<int>{9}; }))
            << session.Dump();
        EXPECT_EQ(session.Text(1, 9, 1) + session.Text(80, 9, 1), "►║");
        EXPECT_EQ(session.Text(1, 7, 1) + session.Text(80, 7, 1), "  ");
        EXPECT_FALSE(AnyColour(session)) << session.Dump();
        session.Send("q");
        EXPECT_EQ(session.WaitForExit(), 0);
        EXPECT_TRUE(session.PenIsReset());
    }
}

// Each reason the full screen can't be had ends the start with its own line and remedy,
// TERM's bytes shown escaped where it is named, so a hostile value reaches the terminal
// as text and never as a sequence.
TEST(EndToEndTerminals, EachReasonForNoScreenHasItsOwnLine) {
    const std::string unknown = "dediziru: the editor needs a terminal, but terminfo has no entry for TERM ";
    const std::string install = " (install Debian's ncurses-term for more entries, or run with TERM=xterm-256color).";
    const struct {
        const char* Name;
        std::string Term;
        bool Unset;
        std::string Line;
    } cases[] = {
        {"a name terminfo lacks", "vt-nosuch", false, unknown + "\"vt-nosuch\"" + install},
        {"escape sequences", "x\x1b[2J\x1b[31m\x1b]0;t\a", false,
         unknown + "\"x\\x1B[2J\\x1B[31m\\x1B]0;t\\x07\"" + install},
        {"empty", "", false, unknown + "\"\"" + install},
        {"not set", "", true,
         "dediziru: the editor needs a terminal, but TERM is not set (set it to the terminal's type, for example "
         "TERM=xterm-256color)."},
        {"an entry that can't position the cursor", "dumb", false,
         "dediziru: the editor needs a terminal that can position the cursor, and terminfo's entry for TERM \"dumb\" "
         "can't (run it on one that can, with TERM set to its type, for example TERM=xterm-256color)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        BbsDirectory bbs(EntryRecords(EntryNumbers(3)));
        SessionOptions options;
        options.Term = c.Term;
        options.TermUnset = c.Unset;
        PtySession session(bbs.Path, options);
        EXPECT_EQ(session.WaitForExit(), 1);
        // The terminal turns the line end into CR LF.
        EXPECT_EQ(session.Output(), c.Line + "\r\n");
        EXPECT_EQ(session.Modes().c_lflag, session.ModesAtStart().c_lflag);
    }
}

// Keys from a terminal but the screen into a pipe (dediziru | less): standard output is
// named, not TERM.
TEST(EndToEndTerminals, AScreenIntoAPipeIsNamedAsSuch) {
    BbsDirectory bbs(EntryRecords(EntryNumbers(3)));
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string far = ptsname(terminal);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int keys = open(far.c_str(), O_RDWR);
        if (keys < 0 || dup2(keys, 0) < 0 || dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0 ||
            chdir(bbs.Path.c_str()) != 0)
            _exit(126);
        char* argv[] = {const_cast<char*>(DEDIZIRU_BINARY), nullptr};
        char* envp[] = {const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        execve(argv[0], argv, envp);
        _exit(127);
    }
    close(out[1]);
    std::string written;
    char chunk[512];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) written.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(written,
              "dediziru: the editor needs a terminal, but standard output is not one (run it without a pipe or "
              "redirection; export, chart and report write to a pipe).\n");
}

// Below 80 x 24 the selection and row 24's question may be out of sight: the editor
// waits, showing the size it needs, and takes only Q (and Ctrl-C, Ctrl-L, a resize).
// Down, Del with its answer and Alt-S typed meanwhile change nothing; once the terminal
// is resized to fit, every key works again, and Q quits at any size.
TEST(EndToEndTerminals, BelowTheSizeTheScreenNeedsTheEditorWaits) {
    const std::vector<int> entries = EntryNumbers(5);
    BbsDirectory bbs(EntryRecords(entries));
    SessionOptions options;
    options.Columns = 70;
    options.Rows = 20;
    PtySession session(bbs.Path, options);
    const std::string notice = " Terminal is 70x20; dediziru needs 80x24. ";
    ASSERT_TRUE(session.WaitUntil([&] { return session.Text(1, 20, 42) == notice; })) << session.Dump();

    session.Send(K(key::Down) + K(key::Down) + K(key::Del) + "y" + K(key::AltS) + K(key::PgDn) + "y");
    ASSERT_TRUE(session.WaitUntil([] { return true; }));
    EXPECT_EQ(session.Text(1, 20, 42), notice) << session.Dump();

    session.Resize(80, 25);
    ASSERT_TRUE(session.WaitUntil([&] { return bool(WindowShows(session, ListOf(entries), 0, 0)); }))
        << WindowShows(session, ListOf(entries), 0, 0).message() << session.Dump();
    EXPECT_TRUE(StatusLineShows(session, false)) << session.Dump();
    EXPECT_EQ(bbs.DayLog(), EntryRecords(entries));
    EXPECT_FALSE(bbs.Backup().has_value()) << "Alt-S saved while the screen could not be seen";

    // At full size the keys act again.
    session.Send(K(key::Down) + K(key::Del) + "y");
    const std::vector<int> left = Without(entries, {1});
    ASSERT_TRUE(session.WaitUntil([&] { return bool(WindowShows(session, ListOf(left), 0, 1)); }))
        << WindowShows(session, ListOf(left), 0, 1).message() << session.Dump();
    EXPECT_TRUE(StatusLineShows(session, true)) << session.Dump();

    // Small again: Q still quits, and nothing was saved.
    session.Resize(70, 20);
    ASSERT_TRUE(session.WaitUntil([&] { return session.Text(1, 20, 42) == notice; })) << session.Dump();
    session.Send("q");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(bbs.DayLog(), EntryRecords(entries));
}

}  // namespace
}  // namespace e2e
