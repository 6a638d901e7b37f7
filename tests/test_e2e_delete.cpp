// Deleting entries in the real program on a pseudo-terminal: the prompt and its answers,
// where the selection and the window go afterwards, the refusal on today's row, and the
// PC keys that act as twins of Del and of the answers. Each run ends with a save, so the
// day log shows exactly which records the table kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_bbs.h"
#include "pty_session.h"

namespace e2e {
namespace {

struct DeleteCase {
    const char* Name;
    int DayCount;
    std::string Before;  // keys that choose the entry
    std::string Answer;  // keys typed at the prompt
    std::vector<int> Removed;
    int Top;  // window afterwards
    int Selected;
};

std::string K(std::string_view bytes) {
    return std::string(bytes);
}

std::string Times(int count, std::string_view keys) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += keys;
    return bytes;
}

// Selects, sends Del and waits for the prompt, then answers and checks the list, the
// status line and, after Alt-S and Q, the files.
void RunDelete(const DeleteCase& c, std::string_view deleteKey) {
    SCOPED_TRACE(c.Name);
    std::vector<int> entries = EntryNumbers(c.DayCount);
    BbsDirectory bbs(EntryRecords(entries));
    PtySession session(bbs.Path);
    WaitForEditor(session, ListOf(entries));
    session.Send(c.Before);
    session.Send(deleteKey);
    ASSERT_TRUE(session.WaitUntil([&] { return Row24Starts(session, DeletePrompt); }))
        << session.Dump();
    // The prompt stands alone on row 24 in light red on black, the cursor behind it.
    EXPECT_EQ(session.RowText(StatusRow), std::string(DeletePrompt) + std::string(80 - 65, ' '));
    EXPECT_EQ(session.CellAt(3, StatusRow).Foreground, 12);
    EXPECT_EQ(session.CellAt(3, StatusRow).Background, 0);
    EXPECT_EQ(session.CursorColumn(), 66);
    EXPECT_EQ(session.CursorRow(), StatusRow);

    session.Send(c.Answer);
    std::vector<int> kept = Without(entries, c.Removed);
    bool edited = !c.Removed.empty();
    session.WaitUntil([&] {
        return WindowShows(session, ListOf(kept), c.Top, c.Selected) &&
               StatusLineShows(session, edited);
    });
    EXPECT_TRUE(WindowShows(session, ListOf(kept), c.Top, c.Selected));
    EXPECT_TRUE(StatusLineShows(session, edited));

    session.Send(key::AltS);
    session.WaitUntil([&] { return bbs.Backup() && StatusLineShows(session, false); });
    session.Send("q");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(kept)));
    EXPECT_EQ(RecordList(bbs.Backup()), RecordList(EntryRecords(entries)));
}

TEST(EndToEndDelete, AnswersAndPositions) {
    const std::string down5 = Times(5, key::Down);
    // Keys that are no answer are dropped and the prompt waits on: letters, digits, the
    // quit key, Esc-prefixed keys whose codes are neither Y nor N, Del itself.
    const std::string ignoredThenY =
        "xq1 " + K(key::Up) + K(key::Del) + K(key::F5) + K(key::AltS) + "y";
    const std::string ignoredThenN = "a" + K(key::PgDn) + K(key::AltQ) + "n";
    const DeleteCase cases[] = {
        {"middle entry, y", 10, down5, "y", {5}, 0, 5},
        {"middle entry, Y", 10, down5, "Y", {5}, 0, 5},
        {"middle entry, n", 10, down5, "n", {}, 0, 5},
        {"middle entry, N", 10, down5, "N", {}, 0, 5},
        {"middle entry, Enter", 10, down5, K(key::Enter), {}, 0, 5},
        {"ignored keys, then y", 10, down5, ignoredThenY, {5}, 0, 5},
        {"ignored keys, then n", 10, down5, ignoredThenN, {}, 0, 5},
        {"first entry", 10, K(key::Down), "y", {1}, 0, 1},
        {"last entry: the selection follows", 10, K(key::End), "y", {10}, 0, 9},
        {"last entry, below a scrolled window", 40, K(key::End), "y", {40}, 25, 39},
        {"alone after PgDn to the end", 40, Times(3, key::PgDn), "y", {40}, 39, 39},
        {"the only entry", 1, K(key::PgDn), "y", {1}, 0, 0},
        // The PC gives these the codes of Y and N (0x59, 0x79, 0x6E); upper-cased, the
        // prompt reads them as answers.
        {"Shift-F6 answers yes", 10, down5, K(key::ShiftF6), {5}, 0, 5},
        {"Alt-2 answers yes", 10, down5, K(key::Alt2), {5}, 0, 5},
        {"Alt-F7 answers no", 10, down5, K(key::AltF7), {}, 0, 5},
        {"Alt-F1 moves up first", 10, down5 + K(key::AltF1), "y", {4}, 0, 4},
    };
    for (const DeleteCase& c : cases) RunDelete(c, key::Del);
}

// Ctrl-Left's PC code upper-cases to Del's, so it opens the same prompt.
TEST(EndToEndDelete, CtrlLeftOpensThePrompt) {
    RunDelete({"Ctrl-Left, y", 10, Times(3, key::Down), "y", {3}, 0, 3}, key::CtrlLeft);
    RunDelete({"Ctrl-Left, n", 10, Times(3, key::Down), "n", {}, 0, 3}, key::CtrlLeft);
}

TEST(EndToEndDelete, SuccessiveDeletionsShiftTheRest) {
    std::vector<int> entries = EntryNumbers(6);
    BbsDirectory bbs(EntryRecords(entries));
    PtySession session(bbs.Path);
    WaitForEditor(session, ListOf(entries));
    session.Send(Times(2, key::Down));
    // Entry 2, then the entry that moved into its place, then the last one.
    const struct {
        std::string Keys;
        std::vector<int> Removed;
        int Selected;
    } steps[] = {
        {K(key::Del) + "y", {2}, 2},
        {K(key::Del) + "y", {2, 3}, 2},
        {K(key::End) + K(key::Del) + "y", {2, 3, 6}, 3},
    };
    for (const auto& step : steps) {
        std::vector<int> kept = Without(entries, step.Removed);
        session.Send(step.Keys);
        session.WaitUntil(
            [&] { return bool(WindowShows(session, ListOf(kept), 0, step.Selected)); });
        EXPECT_TRUE(WindowShows(session, ListOf(kept), 0, step.Selected));
    }
    session.Send(key::AltS);
    session.WaitUntil([&] { return bbs.Backup().has_value(); });
    session.Send("q");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords({1, 4, 5})));
}

// Today's row is display only: whatever the answer, the refusal replaces the prompt for
// a while, then the list comes back unchanged and unedited. A key typed during the
// refusal waits its turn.
TEST(EndToEndDelete, TodaysRowIsRefused) {
    const struct {
        const char* Name;
        int DayCount;
        std::string Answer;
    } cases[] = {
        {"y", 3, "y"},
        {"Enter", 3, K(key::Enter)},
        {"n, empty log", 0, "n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> entries = EntryNumbers(c.DayCount);
        BbsDirectory bbs(EntryRecords(entries));
        PtySession session(bbs.Path);
        WaitForEditor(session, ListOf(entries));
        session.Send(key::Del);
        ASSERT_TRUE(session.WaitUntil([&] { return Row24Starts(session, DeletePrompt); }))
            << session.Dump();
        session.Send(c.Answer);
        ASSERT_TRUE(session.WaitUntil([&] { return Row24Starts(session, RefusalMessage); }))
            << session.Dump();
        EXPECT_EQ(session.RowText(StatusRow),
                  std::string(RefusalMessage) + std::string(80 - 68, ' '));
        EXPECT_EQ(session.CellAt(5, StatusRow).Foreground, 12);
        session.Send(key::Down);
        int selected = c.DayCount > 0 ? 1 : 0;
        session.WaitUntil([&] {
            return WindowShows(session, ListOf(entries), 0, selected) &&
                   StatusLineShows(session, false);
        });
        EXPECT_TRUE(WindowShows(session, ListOf(entries), 0, selected));
        EXPECT_TRUE(StatusLineShows(session, false));
        session.Send("q");
        EXPECT_EQ(session.WaitForExit(), 0);
        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(entries)));
    }
}

}  // namespace
}  // namespace e2e
