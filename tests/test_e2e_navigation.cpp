// Moving through the day list in the real program on a pseudo-terminal: each key's
// effect on the window's first entry, the highlighted row and the blank rows, for long,
// short and empty day logs, and the PC keys that act as twins of the navigation keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_bbs.h"
#include "pty_session.h"

namespace e2e {
namespace {

struct Step {
    const char* Name;
    std::string Keys;
    int Top;       // index on the window's first row afterwards
    int Selected;  // highlighted index afterwards
};

std::string Times(int count, std::string_view keys) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += keys;
    return bytes;
}

// Starts on a log of dayCount entries, takes the steps one after another from index 0,
// and checks the window after each.
void RunWalk(int dayCount, const std::vector<Step>& steps) {
    SCOPED_TRACE(std::to_string(dayCount) + " entries");
    std::vector<int> entries = EntryNumbers(dayCount);
    std::vector<int> list = ListOf(entries);
    BbsDirectory bbs(EntryRecords(entries));
    PtySession session(bbs.Path);
    WaitForEditor(session, list);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.Name);
        session.Send(step.Keys);
        session.WaitUntil(
            [&] { return bool(WindowShows(session, list, step.Top, step.Selected)); });
        ASSERT_TRUE(WindowShows(session, list, step.Top, step.Selected));
        EXPECT_TRUE(StatusLineShows(session, false));
        EXPECT_EQ(session.CursorRow(), StatusRow);
        EXPECT_EQ(session.CursorColumn(), 1);
    }
    session.Send("q");
    EXPECT_EQ(session.WaitForExit(), 0);
    // Moving around never writes a file.
    EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(entries)));
    EXPECT_EQ(bbs.Backup(), std::nullopt);
}

std::string Key(std::string_view bytes) {
    return std::string(bytes);
}

TEST(EndToEndNavigation, WorkedExamplesWithFortyEntries) {
    RunWalk(40, {
                    {"End", Key(key::End), 25, 40},
                    {"PgUp", Key(key::PgUp), 10, 25},
                    {"PgUp", Key(key::PgUp), 0, 10},
                    {"PgUp", Key(key::PgUp), 0, 0},
                    {"PgUp at index 0 is ignored", Key(key::PgUp), 0, 0},
                    {"PgDn", Key(key::PgDn), 15, 15},
                    {"PgDn", Key(key::PgDn), 30, 30},
                    {"PgDn leaves the last entry alone", Key(key::PgDn), 40, 40},
                    {"PgDn at the last entry is ignored", Key(key::PgDn), 40, 40},
                    {"Up", Key(key::Up), 39, 39},
                    {"End", Key(key::End), 25, 40},
                    {"Home", Key(key::Home), 0, 0},
                    {"Down, 15 times", Times(15, key::Down), 0, 15},
                    {"Down scrolls one row", Key(key::Down), 1, 16},
                });
}

TEST(EndToEndNavigation, WorkedExamplesWithTenEntries) {
    RunWalk(10, {
                    {"PgDn from the start", Key(key::PgDn), 10, 10},
                    {"PgUp", Key(key::PgUp), 0, 0},
                    {"End", Key(key::End), 0, 10},
                    {"Up within the window", Key(key::Up), 0, 9},
                    {"Down at the last entry is ignored", Times(2, key::Down), 0, 10},
                    {"Home", Key(key::Home), 0, 0},
                    {"Up at index 0 is ignored", Key(key::Up), 0, 0},
                });
}

TEST(EndToEndNavigation, EveryKeyStaysOnTodayWithAnEmptyLog) {
    RunWalk(0, {
                   {"End", Key(key::End), 0, 0},
                   {"PgDn", Key(key::PgDn), 0, 0},
                   {"Down", Key(key::Down), 0, 0},
                   {"Up", Key(key::Up), 0, 0},
                   {"PgUp", Key(key::PgUp), 0, 0},
                   {"Home", Key(key::Home), 0, 0},
               });
}

// Both key bytes are upper-cased before they are tested, so these function keys, whose
// PC scan codes are the navigation codes plus 0x20, act like them.
TEST(EndToEndNavigation, AltAndCtrlFunctionKeysActAsTheirTwins) {
    RunWalk(40, {
                    {"Alt-F8 as End", Key(key::AltF8), 25, 40},
                    {"Alt-F2 as PgUp", Key(key::AltF2), 10, 25},
                    {"Alt-F1 as Up", Key(key::AltF1), 10, 24},
                    {"Ctrl-F10 as Home", Key(key::CtrlF10), 0, 0},
                    {"Alt-F10 as PgDn", Key(key::AltF10), 15, 15},
                    {"Alt-F9 as Down", Key(key::AltF9), 15, 16},
                });
}

// Keys without a meaning change nothing; each is followed by a Down, so a key that did
// act would show in the next window.
TEST(EndToEndNavigation, KeysWithoutAMeaningAreIgnored) {
    RunWalk(20, {
                    {"Down", Key(key::Down), 0, 1},
                    {"x, then Down", "x" + Key(key::Down), 0, 2},
                    {"Alt-Q, then Down", Key(key::AltQ) + Key(key::Down), 0, 3},
                    {"F5, then Down", Key(key::F5) + Key(key::Down), 0, 4},
                    {"Enter, then Down", Key(key::Enter) + Key(key::Down), 0, 5},
                });
}

}  // namespace
}  // namespace e2e
