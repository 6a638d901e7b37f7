// The keys every full-screen program has, in the real program on a pseudo-terminal:
// Ctrl-L draws the whole screen again after output that came behind its back, and an
// Esc typed by hand makes the next key an Alt key while ESCDELAY lasts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_bbs.h"
#include "pty_session.h"

namespace e2e {
namespace {

using Screen = std::vector<ShownCell>;

Screen ScreenOf(const PtySession& session) {
    Screen cells;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) cells.push_back(session.CellAt(column, row));
    return cells;
}

// Alike as the operator sees them: a blank not in reverse video shows only its
// background, so its foreground and boldness don't count.
bool LookAlike(const ShownCell& a, const ShownCell& b) {
    if (a.Glyph != b.Glyph || a.Background != b.Background || a.Reverse != b.Reverse ||
        a.Blink != b.Blink)
        return false;
    if (a.Glyph == " " && !a.Reverse) return true;
    return a.Foreground == b.Foreground && a.Bold == b.Bold;
}

// Success when the session shows the screen; otherwise the first cells that differ.
testing::AssertionResult Shows(const PtySession& session, const Screen& expected) {
    const Screen now = ScreenOf(session);
    std::string problems;
    int count = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (LookAlike(now[i], expected[i])) continue;
        if (++count <= 5)
            problems += " (" + std::to_string(i % 80 + 1) + ", " + std::to_string(i / 80 + 1) +
                        ") shows \"" + now[i].Glyph + "\", not \"" + expected[i].Glyph + "\";";
    }
    if (count == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << count << " cells differ:" << problems << "\n"
                                       << session.Dump();
}

// What wall and a careless background job leave on a terminal: a message that scrolls
// the screen, a bell, colours left on, a scroll region and insert mode.
constexpr std::string_view StrayOutput =
    "\x1b[1;31;44m\r\n\aBroadcast message from root@bbs (pts/3) (Fri Dec 25 19:00:00 2026):"
    "\r\n\r\nThe system is going down for maintenance NOW!\r\n\r\n"
    "\x1b[4h\x1b[5;15r";

TEST(EndToEndKeys, CtrlLDrawsTheScreenAfreshAfterStrayOutput) {
    std::vector<int> entries = EntryNumbers(30);
    BbsDirectory bbs(EntryRecords(entries));
    PtySession session(bbs.Path);
    WaitForEditor(session, ListOf(entries));
    const Screen clean = ScreenOf(session);
    const int column = session.CursorColumn(), row = session.CursorRow();

    session.WriteToTerminal(StrayOutput);
    ASSERT_TRUE(session.WaitUntil([&] { return !Shows(session, clean); })) << session.Dump();
    // Moving away and back draws only what the program thinks changed.
    session.Send(std::string(key::PgDn) + std::string(key::PgUp));
    session.WaitUntil([] { return true; });

    session.Send("\x0c");
    EXPECT_TRUE(session.WaitUntil([&] { return bool(Shows(session, clean)); }));
    EXPECT_TRUE(Shows(session, clean));
    EXPECT_EQ(session.CursorColumn(), column);
    EXPECT_EQ(session.CursorRow(), row);
    // The editor goes on as before: Ctrl-L is no other key.
    session.Send(key::Down);
    EXPECT_TRUE(session.WaitUntil([&] { return WindowShows(session, ListOf(entries), 0, 1); }))
        << session.Dump();
    session.Send("q");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(entries)));
}

TEST(EndToEndKeys, EscThenAKeyIsAltWhileEscdelayLasts) {
    const struct {
        const char* Name;
        std::vector<std::string> Environment;
        int GapMs;  // between the Esc and the s
        bool Saves;
    } cases[] = {
        {"ESCDELAY=400, s 150 ms after Esc: Alt-S", {"ESCDELAY=400"}, 150, true},
        {"ESCDELAY=400, s 1200 ms after Esc: Esc, then s", {"ESCDELAY=400"}, 1200, false},
        {"no ESCDELAY, s 500 ms after Esc: Alt-S within the second", {}, 500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> entries = EntryNumbers(5);
        BbsDirectory bbs(EntryRecords(entries));
        SessionOptions options;
        options.Environment = c.Environment;
        PtySession session(bbs.Path, options);
        WaitForEditor(session, ListOf(entries));
        const std::vector<int> kept = Without(entries, {1});
        session.Send(std::string(key::Down) + std::string(key::Del) + "y");
        ASSERT_TRUE(session.WaitUntil([&] {
            return WindowShows(session, ListOf(kept), 0, 1) && StatusLineShows(session, true);
        })) << session.Dump();

        session.Send("\x1b");
        std::this_thread::sleep_for(std::chrono::milliseconds(c.GapMs));
        session.Send("s");
        // A Down after it shows that both were taken.
        session.Send(key::Down);
        ASSERT_TRUE(session.WaitUntil([&] {
            return WindowShows(session, ListOf(kept), 0, 2) && StatusLineShows(session, !c.Saves);
        })) << session.Dump();
        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(c.Saves ? kept : entries)));
        EXPECT_EQ(bbs.Backup().has_value(), c.Saves);
        session.Send("q");
        EXPECT_EQ(session.WaitForExit(), 0);
    }
}

}  // namespace
}  // namespace e2e
