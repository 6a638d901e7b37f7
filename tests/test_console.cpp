// The PC console model on a stand-in backend: writing with wrap, scroll and control
// bytes, windows, cursor and colour rules, line mode, when the display is updated,
// key reading, the break request, pauses and held breaks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "day_values.h"
#include "screen/console.h"

namespace {

// ---- A backend that records what the console asks of it ----

struct Recorder {
    std::string LineMode;           // bytes written before the full screen
    bool FullScreenAvailable = true;
    // Counts attempts, not successes: the callback adds one before it answers whether a full
    // screen is available.
    int FullScreenEntries = 0;
    std::vector<std::string> Calls;  // "present", "restore", "discard", "read"
    // One entry is one byte, so an extended key takes two entries, such as 0 followed by 0x50.
    std::deque<int> Keys;
    bool Break = false;
    bool HangUp = false;
    int Bells = 0;
    int PresentCursorColumn = 0, PresentCursorRow = 0;
};
// The backend callbacks below capture nothing, so they reach their state through this global.
// StartLineMode replaces it, so a test has to set its fields after the start helper has run, or
// the settings are lost.
Recorder Rec;

// Rows whose text the stand-in reports on stderr when the console is closed, so a test
// of a path that ends the process can read the last screen in the exit message.
std::vector<int> ReportRows;

// Reads the console's own grid, not what was last presented, so it shows text even when no display
// update has happened. The row is a screen row counted from 1.
std::string RowText(int row) {
    std::string text;
    for (int column = 1; column <= ScreenColumns; ++column)
        text += static_cast<char>(ConsoleGrid()[CellIndex(column, row)].Char);
    // For a blank row find_last_not_of gives npos; adding 1 wraps that to 0, so the result is an
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The callbacks are given by position, so their order must match the order of the fields in
// ConsoleBackend. HangUpRequested and Wait get no callback in this list; PausingBackend sets them
// by name.
const ConsoleBackend RecordingBackend = {
    [](const uint8_t* bytes, std::size_t count) {
        Rec.LineMode.append(reinterpret_cast<const char*>(bytes), count);
    },
    [] {
        // Counting before the answer lets a test tell that the full screen was entered once, or
        // was never asked for.
        ++Rec.FullScreenEntries;
        return Rec.FullScreenAvailable;
    },
    [](const ScreenGrid&, int column, int row) {
        Rec.Calls.push_back("present");
        Rec.PresentCursorColumn = column;
        Rec.PresentCursorRow = row;
    },
    [](int) {
        // The timeout is ignored and an empty queue gives -1 at once, so no test blocks here. Code
        // that keeps asking until a key arrives would loop, which is why the tests of waiting
        // bring their own ReadKeyByte.
        Rec.Calls.push_back("read");
        if (Rec.Keys.empty()) return -1;
        int key = Rec.Keys.front();
        Rec.Keys.pop_front();
        return key;
    },
    [] { return !Rec.Keys.empty(); },
    [] {
        Rec.Calls.push_back("discard");
        Rec.Keys.clear();
    },
    [] { return Rec.Break; },
    [] { ++Rec.Bells; },
    [] {
        // "restore" is recorded before the report is built, so it appears in the report as well.
        // EXPECT_EXIT runs its statement in a child process, whose changes to Rec never reach the
        // parent; the text on stderr is what carries the final state back to be matched.
        Rec.Calls.push_back("restore");
        std::string report = "line mode [" + Rec.LineMode + "]";
        for (int row : ReportRows) report += " row " + std::to_string(row) + " [" + RowText(row) + "]";
        report += " cursor " + std::to_string(CursorColumn()) + "," + std::to_string(CursorRow());
        for (const std::string& call : Rec.Calls) report += " " + call;
        std::fprintf(stderr, "%s\n", report.c_str());
    },
};

// What comes from outside during a wait of the pausing backend.
enum class Arrival { Nothing, Break, HangUp };
// Used once: the next Wait delivers it and sets it back to Nothing.
Arrival Arriving = Arrival::Nothing;

// Sets the flags that the backend's BreakRequested-style callbacks report. Arrival::Break leaves
// HangUp false, while Arrival::HangUp sets both, so code that looks only at Break notices either
// one.
void Arrive(Arrival what) {
    if (what == Arrival::Nothing) return;
    Rec.Break = true;  // a hang-up is a break request too
    Rec.HangUp = what == Arrival::HangUp;
}

// The recorder with a terminal that can go away, and a wait that sleeps its time as a
// terminal's does, unless something arrives during it, which ends it early.
ConsoleBackend PausingBackend() {
    // A copy, so the two callbacks added below leave RecordingBackend as it was for the other
    // tests.
    ConsoleBackend backend = RecordingBackend;
    backend.HangUpRequested = [] { return Rec.HangUp; };
    backend.Wait = [](int timeoutMs) {
        Rec.Calls.push_back("wait");
        if (Arriving != Arrival::Nothing) {
            Arrive(Arriving);
            // Cleared before returning so that a second wait in the same pause really sleeps;
            // otherwise each wait would be cut short.
            Arriving = Arrival::Nothing;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    };
    return backend;
}

// A fresh console on the recorder, before any full-screen operation.
void StartLineMode() {
    // The recorder and the arrival are reset before the console is set up, so nothing from an
    // earlier test or loop pass shows in the new one. ReportRows is emptied too, so tests fill it
    // after calling this.
    Rec = Recorder{};
    Arriving = Arrival::Nothing;
    ReportRows.clear();
    SetConsoleBackend(RecordingBackend);
    ConnectConsoleToExitPath();
    SetupConsole();
}

// A fresh console already in full screen, every cell a blank in 0x07.
void StartFullScreen() {
    StartLineMode();
    // ClearWindow is a positioned operation, so it is what switches the console from line mode to
    // full screen.
    ClearWindow();
    // Drops whatever the start-up recorded, so a test can compare Calls with exactly the calls it
    // caused itself. The other recorder fields are kept; FullScreenEntries, for one, still counts
    // the entry made above.
    Rec.Calls.clear();
}

// Takes screen coordinates from 1, whatever window is set, and returns a copy of the cell.
Cell At(int column, int row) { return ConsoleGrid()[CellIndex(column, row)]; }

// Building the string byte by byte keeps a 0 in it; made from a plain literal, the string would
// end at the first zero byte.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Each row gets its number as a letter in column 1 ('A' for row 1), so a scroll shows
// as letters that moved up.
void LabelRows() {
    // Rows 1 to 25 get 'A' to 'Y'. MoveCursor is window-relative, so this has to run while the
    // window is the whole screen, before a test narrows it. One letter in column 1 never reaches
    // the right edge, so labelling row 25 does not scroll.
    for (int row = 1; row <= ScreenRows; ++row) {
        MoveCursor(1, row);
        WriteText(TextOf(std::string(1, static_cast<char>('A' + row - 1))));
    }
}

// Screen coordinates from 1 with both edges included: {10, 5, 20, 8} is 11 columns by 4 rows.
struct Window {
    int Left, Top, Right, Bottom;
};
constexpr Window WholeScreen{1, 1, 80, 25};

// ---- Writing ----

struct WriteCase {
    const char* Name;
    Window Win;
    int StartColumn, StartRow;  // window-relative
    std::string Text;
    int EndColumn, EndRow;  // screen coordinates
    // Cells that must hold these characters afterwards, screen coordinates.
    std::vector<std::tuple<int, int, char>> Expect;
};

// Each case runs on a labelled screen, so a moved row is seen by its letter. For example, "!" at
// column 80 of row 25 fills the cell and wraps at once; that scrolls the screen, leaving "!" in
// row 24, 'B' in row 1 and the cursor at 1,25. In the window {10, 5, 20, 8}, start column 10 is
// screen column 19, so "abc" puts 'a' and 'b' in columns 19 and 20 and 'c' at 10,6.
TEST(ConsoleWrite, BytesLandWrapAndScrollAsOnThePc) {
    const std::vector<WriteCase> cases = {
        {"plain text moves right", WholeScreen, 5, 3, "abc", 8, 3, {{5, 3, 'a'}, {7, 3, 'c'}}},
        {"column 80 wraps to the next row at once", WholeScreen, 79, 3, "xyz", 2, 4,
         {{79, 3, 'x'}, {80, 3, 'y'}, {1, 4, 'z'}, {1, 3, 'C'}}},
        {"column 80 of row 22 scrolls nothing", WholeScreen, 80, 22, "!", 1, 23,
         {{80, 22, '!'}, {1, 1, 'A'}, {1, 23, 'W'}}},
        {"column 80 of row 25 scrolls the screen", WholeScreen, 80, 25, "!", 1, 25,
         {{80, 24, '!'}, {1, 1, 'B'}, {1, 24, 'Y'}, {1, 25, ' '}}},
        {"LF at the bottom scrolls, the column stays", WholeScreen, 7, 25, "\n", 7, 25,
         {{1, 1, 'B'}, {1, 24, 'Y'}, {1, 25, ' '}}},
        {"CR goes to the left column", WholeScreen, 30, 4, "\r", 1, 4, {{1, 4, 'D'}}},
        {"LF goes one row down", WholeScreen, 30, 4, "\n", 30, 5, {{1, 5, 'E'}}},
        {"backspace moves left, erasing nothing", WholeScreen, 3, 6, "xy\b", 4, 6,
         {{3, 6, 'x'}, {4, 6, 'y'}}},
        {"backspace at the left edge stays", WholeScreen, 1, 6, "\b", 1, 6, {{1, 6, 'F'}}},
        {"bell leaves cells and cursor", WholeScreen, 10, 7, "\a", 10, 7, {{10, 7, ' '}}},
        {"other control bytes are glyphs", WholeScreen, 1, 8, Bytes({0, 9, 0x1B, 0x7F, 0xFF}), 6, 8,
         {{1, 8, '\0'}, {2, 8, '\t'}, {3, 8, '\x1B'}, {4, 8, '\x7F'}, {5, 8, '\xFF'}}},
        {"a window wraps at its own right edge", {10, 5, 20, 8}, 10, 1, "abc", 11, 6,
         {{19, 5, 'a'}, {20, 5, 'b'}, {10, 6, 'c'}, {21, 5, ' '}}},
        {"CR goes to the window's left column", {10, 5, 20, 8}, 5, 2, "\r", 10, 6, {}},
        {"backspace stops at the window's left edge", {10, 5, 20, 8}, 1, 2, "\b", 10, 6, {}},
        {"a window scrolls only itself", {10, 5, 20, 8}, 11, 4, "#", 10, 8,
         {{20, 7, '#'}, {1, 5, 'E'}, {1, 8, 'H'}, {1, 9, 'I'}, {20, 8, ' '}}},
        {"rows 3 to 25 scroll below a kept banner", {1, 3, 80, 25}, 1, 23, "\n", 1, 25,
         {{1, 1, 'A'}, {1, 2, 'B'}, {1, 3, 'D'}, {1, 24, 'Y'}, {1, 25, ' '}}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartFullScreen();
        // Labels go in before SetWindow, because a smaller window would refuse most of the rows.
        // The start position comes after it, being relative to the new window.
        LabelRows();
        SetWindow(c.Win.Left, c.Win.Top, c.Win.Right, c.Win.Bottom);
        MoveCursor(c.StartColumn, c.StartRow);
        WriteText(TextOf(c.Text));
        EXPECT_EQ(CursorColumn(), c.EndColumn);
        EXPECT_EQ(CursorRow(), c.EndRow);
        for (const auto& [column, row, character] : c.Expect) {
            // The expected char goes through uint8_t because char may be signed: '\xFF' would
            // otherwise compare as -1 and not as 255.
            EXPECT_EQ(static_cast<int>(At(column, row).Char), static_cast<uint8_t>(character))
                << "cell " << column << "," << row;
        }
    }
}

TEST(ConsoleWrite, CellsTakeTheAttributeInForceAndScrolledInRowsAreBlankInIt) {
    StartFullScreen();
    TextAttribute = 0x1E;
    // The last cell of the screen makes a single letter do both things under test: it is stored
    // with 0x1E, then the wrap scrolls it to row 24 and brings in a new row 25.
    MoveCursor(80, 25);
    WriteText(TextOf("Z"));
    EXPECT_EQ(At(80, 24), (Cell{'Z', 0x1E}));
    for (int column = 1; column <= ScreenColumns; ++column)
        ASSERT_EQ(At(column, 25), (Cell{' ', 0x1E})) << "column " << column;
    EXPECT_EQ(At(79, 24), (Cell{' ', 0x07}));  // scrolled up unchanged
}

TEST(ConsoleWrite, BellGoesToTheBackendOnce) {
    StartFullScreen();
    // Two bell bytes in one write must give two backend calls; they are not merged.
    WriteText(TextOf("\a\a"));
    EXPECT_EQ(Rec.Bells, 2);
}

TEST(ConsoleWrite, WriteLineEndsWithCarriageReturnAndLineFeed) {
    StartFullScreen();
    SetWindow(5, 10, 40, 12);
    // Window column 3 is screen column 5 + 2 = 7, on row 10. After "ab" the carriage return goes
    // to the window's left column, 5, and not to screen column 1; the line feed then gives row 11.
    MoveCursor(3, 1);
    WriteLine(TextOf("ab"));
    EXPECT_EQ(At(7, 10).Char, 'a');
    EXPECT_EQ(CursorColumn(), 5);
    EXPECT_EQ(CursorRow(), 11);
}

// ---- Window, cursor, clears ----

TEST(ConsoleWindow, CallsOutsideTheScreenAreIgnored) {
    struct Case {
        Window Win;
        bool Taken;
    };
    // Windows of one cell or one row are valid. An edge at 0, beyond 80 or 25, or a left or top
    // past its right or bottom makes the whole call void; nothing is clamped.
    const Case cases[] = {
        {{1, 1, 80, 25}, true},   {{5, 5, 5, 5}, true},     {{10, 3, 20, 3}, true},
        {{80, 25, 80, 25}, true}, {{0, 1, 80, 25}, false},  {{1, 0, 80, 25}, false},
        {{1, 1, 81, 25}, false},  {{1, 1, 80, 26}, false},  {{6, 5, 5, 10}, false},
        {{5, 11, 10, 10}, false}, {{-3, 1, 10, 10}, false}, {{1, 1, 0, 25}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "SetWindow(" << c.Win.Left << "," << c.Win.Top << ","
                                          << c.Win.Right << "," << c.Win.Bottom << ")");
        StartFullScreen();
        // A window and cursor unlike the defaults, so that an ignored call can be told from one
        // that reset them: 21 + 6 = 27 and 11 + 3 = 14.
        SetWindow(21, 11, 60, 20);
        MoveCursor(7, 4);  // screen (27,14)
        SetWindow(c.Win.Left, c.Win.Top, c.Win.Right, c.Win.Bottom);
        if (c.Taken) {
            EXPECT_EQ(CursorColumn(), c.Win.Left);
            EXPECT_EQ(CursorRow(), c.Win.Top);
        } else {
            EXPECT_EQ(CursorColumn(), 27);
            EXPECT_EQ(CursorRow(), 14);
            // Had the refused call put the whole screen in force, this would end at 40,10 and not
            // at 60,20.
            MoveCursor(40, 10);  // still the old window: its bottom-right cell
            EXPECT_EQ(CursorColumn(), 60);
            EXPECT_EQ(CursorRow(), 20);
        }
    }
}

TEST(ConsoleWindow, MoveCursorIsWindowRelativeAndIgnoresPositionsOutside) {
    struct Case {
        int Column, Row;
        int ScreenColumn, ScreenRow;  // where the cursor ends; (30,14) is where it started
    };
    // The window is 20 columns by 10 rows. A position with one bad coordinate is dropped entirely:
    // {21, 1} does not even move to row 1 of the window.
    const Case cases[] = {
        {1, 1, 11, 6},   {20, 10, 30, 15}, {20, 1, 30, 6}, {1, 10, 11, 15},
        {0, 1, 30, 14},  {1, 0, 30, 14},   {21, 1, 30, 14}, {1, 11, 30, 14},
        {-1, 5, 30, 14}, {5, -1, 30, 14},  {0, 0, 30, 14},  {80, 25, 30, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "MoveCursor(" << c.Column << "," << c.Row << ")");
        StartFullScreen();
        SetWindow(11, 6, 30, 15);
        MoveCursor(20, 9);
        MoveCursor(c.Column, c.Row);
        EXPECT_EQ(CursorColumn(), c.ScreenColumn);
        EXPECT_EQ(CursorRow(), c.ScreenRow);
    }
}

TEST(ConsoleWindow, ClearsBlankTheirAreaInTheCurrentAttribute) {
    StartFullScreen();
    LabelRows();
    TextAttribute = 0x4E;
    SetWindow(1, 5, 10, 7);
    // Window row 2 is screen row 6. The clear then covers columns 4 to 10 of that row, stopping at
    // the window's edge, and the cursor stays put.
    MoveCursor(4, 2);
    ClearToLineEnd();
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(CursorRow(), 6);
    EXPECT_EQ(At(1, 6), (Cell{'F', 0x07}));
    EXPECT_EQ(At(3, 6), (Cell{' ', 0x07}));
    EXPECT_EQ(At(4, 6), (Cell{' ', 0x4E}));
    EXPECT_EQ(At(10, 6), (Cell{' ', 0x4E}));
    EXPECT_EQ(At(11, 6), (Cell{' ', 0x07}));

    TextAttribute = 0x2F;
    ClearWindow();
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 5);
    // The loop goes one row above and below the window and one column to its right, so a clear
    // that spills over is caught. Outside, column 1 still holds its label, 'D' in row 4 and 'H' in
    // row 8, in 0x07.
    for (int row = 4; row <= 8; ++row) {
        for (int column = 1; column <= 11; ++column) {
            bool inside = row >= 5 && row <= 7 && column <= 10;
            Cell expected = inside ? Cell{' ', 0x2F}
                                   : Cell{static_cast<uint8_t>(column == 1 ? 'A' + row - 1 : ' '), 0x07};
            EXPECT_EQ(At(column, row), expected) << "cell " << column << "," << row;
        }
    }
}

TEST(ConsoleColour, SetTextColorKeepsTheBackgroundAndBlinksAbove15) {
    struct Case {
        uint8_t Before;
        int Colour;
        uint8_t After;
    };
    // The result keeps bits 4 to 6 of the old attribute, takes the low four bits of the colour,
    // and sets bit 7 only for colours above 15. So 0x20 with 28 (0x1C) gives 0x20 + 0x0C + 0x80 =
    // 0xAC, and 0x9F with 3 loses its blink and gives 0x13. With 256 the low bits are 0 but blink
    // is still set, so the comparison must use the full value and not its low byte.
    const Case cases[] = {
        {0x07, 4, 0x04},   {0x17, 14, 0x1E}, {0x70, 1, 0x71},   {0x9F, 3, 0x13},
        {0x10, 16, 0x90},  {0x10, 31, 0x9F}, {0x20, 28, 0xAC},  {0x4F, 255, 0xCF},
        {0x30, 256, 0xB0}, {0x07, 15, 0x0F}, {0x57, 0, 0x50},
    };
    for (const Case& c : cases) {
        // Braced to int because a uint8_t would be streamed as a character.
        SCOPED_TRACE(::testing::Message() << "attribute 0x" << std::hex << int{c.Before}
                                          << ", colour " << std::dec << c.Colour);
        StartFullScreen();
        TextAttribute = c.Before;
        SetTextColor(c.Colour);
        EXPECT_EQ(int{TextAttribute}, int{c.After});
    }
}

// ---- Line mode and the display ----

TEST(ConsoleLineMode, TextBeforeTheFullScreenGoesOutAsPlainLines) {
    StartLineMode();
    EXPECT_EQ(int{TextAttribute}, 0x07);
    WriteLine(TextOf(""));
    WriteLine(TextOf(" Unable to open"));
    EXPECT_EQ(Rec.LineMode, "\r\n Unable to open\r\n");
    EXPECT_EQ(Rec.FullScreenEntries, 0);
    // Line mode text goes to the backend only; the grid stays blank.
    EXPECT_EQ(RowText(1), "");
    EXPECT_FALSE(ConsoleIsFullScreen());
}

TEST(ConsoleLineMode, TheFirstPositionedOperationEntersTheFullScreenOnce) {
    using Step = void (*)();
    const std::pair<const char*, Step> steps[] = {
        {"ClearWindow", [] { ClearWindow(); }},
        {"ClearToLineEnd", [] { ClearToLineEnd(); }},
        {"MoveCursor", [] { MoveCursor(3, 3); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        StartLineMode();
        step();
        // The second call must find the full screen already entered and not ask the backend again.
        step();
        EXPECT_TRUE(ConsoleIsFullScreen());
        EXPECT_EQ(Rec.FullScreenEntries, 1);
        // Once in full screen, text goes into the grid, so nothing may reach the line mode output.
        WriteText(TextOf("x"));
        EXPECT_EQ(Rec.LineMode, "");
    }
}

TEST(ConsoleLineModeDeathTest, NoTerminalForTheFullScreenEndsWithAMessage) {
    StartLineMode();
    // Set after StartLineMode, which resets the recorder, and before any positioned operation,
    // since the first one asks for the full screen.
    Rec.FullScreenAvailable = false;
    EXPECT_EXIT(ClearWindow(), ::testing::ExitedWithCode(1), "needs a terminal");
}

TEST(ConsoleDisplay, PresentedOnlyWhenTheProgramIsAboutToWait) {
    StartFullScreen();
    WriteText(TextOf("abc"));
    ClearToLineEnd();
    EXPECT_TRUE(Rec.Calls.empty());

    // Keys already queued: each is taken without a display update.
    Rec.Keys = {0, 0x50, 0, 0x50};
    // ReadKey hands out one byte per call, so the two extended keys take four calls.
    for (int i = 0; i < 4; ++i) ReadKey();
    EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"read", "read", "read", "read"}));

    // Nothing queued: the display catches up before the wait.
    Rec.Calls.clear();
    MoveCursor(4, 2);
    Rec.Keys = {};
    // The stand-in has no key: ReadKeyByte gives -1 once, then a key arrives.
    static int reads = 0;
    // The counter is static so that the callback can use it without a capture; it is set to 0
    // again in case the test is repeated in the same process.
    reads = 0;
    ConsoleBackend waiting = RecordingBackend;
    waiting.ReadKeyByte = [](int) {
        Rec.Calls.push_back("read");
        // A -1 is not returned to the caller: ReadKey goes round again, presenting before each
        // read, which gives the two present and read pairs expected below.
        return ++reads == 1 ? -1 : 'q';
    };
    SetConsoleBackend(waiting);
    ConnectConsoleToExitPath();
    EXPECT_EQ(ReadKey(), 'q');
    EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"present", "read", "present", "read"}));
    EXPECT_EQ(Rec.PresentCursorColumn, 4);
    EXPECT_EQ(Rec.PresentCursorRow, 2);

    Rec.Calls.clear();
    // A pause of zero length does not even update the display, whereas one of a millisecond does.
    Pause(0);
    EXPECT_TRUE(Rec.Calls.empty());
    Pause(1);
    EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"present"}));
}

TEST(ConsoleDisplay, ReadKeyPassesExtendedKeysAsTwoBytes) {
    StartFullScreen();
    Rec.Keys = {0, 0x1F, 'q', 0x1B};
    // The 0 is an ordinary result that announces an extended key; its code follows on the next
    // call.
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(ReadKey(), 0x1F);
    EXPECT_EQ(ReadKey(), 'q');
    EXPECT_EQ(ReadKey(), 0x1B);
}

TEST(ConsoleDisplay, ClosingShowsTheLastStateThenRestoresOnce) {
    StartFullScreen();
    WriteText(TextOf("bye"));
    // The restore callback prints its report to stderr; capturing it keeps it out of the test
    // output.
    testing::internal::CaptureStderr();
    CloseConsole();
    CloseConsole();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"present", "restore"}));
    EXPECT_EQ(Rec.PresentCursorColumn, 4);
}

// ---- Break requests ----

TEST(ConsoleBreakDeathTest, TheNextWriteShowsCaretCAndEndsWith255) {
    StartFullScreen();
    ReportRows = {5};
    MoveCursor(1, 5);
    // The recorder's restore report lists "discard" first, before the final present, which shows
    // these answers were thrown away and not read.
    Rec.Keys = {'y', 'n'};
    Rec.Break = true;
    // The write completes first; queued keys are dropped before "^C" and a line end.
    EXPECT_EXIT(WriteText(TextOf("ab")), ::testing::ExitedWithCode(255),
                "line mode \\[\\] row 5 \\[ab\\^C\\] cursor 1,6 discard present restore");
}

TEST(ConsoleBreakDeathTest, ReadKeyGivesNoQueuedKeyOnceABreakIsWaiting) {
    StartFullScreen();
    ReportRows = {1};
    Rec.Keys = {'y'};
    Rec.Break = true;
    // No "read" stands between the cursor and "discard", so the break is noticed before the queue
    // is touched.
    EXPECT_EXIT(ReadKey(), ::testing::ExitedWithCode(255),
                "row 1 \\[\\^C\\] cursor 1,2 discard present restore");
}

TEST(ConsoleBreakDeathTest, ABreakDuringTheWaitEndsReadKey) {
    StartFullScreen();
    ReportRows = {1};
    ConsoleBackend breaking = RecordingBackend;
    // This replacement does not record "read", so the expected calls go straight from "present" to
    // "discard".
    breaking.ReadKeyByte = [](int) {
        Rec.Break = true;  // a signal woke the wait
        return -1;
    };
    SetConsoleBackend(breaking);
    ConnectConsoleToExitPath();
    EXPECT_EXIT(ReadKey(), ::testing::ExitedWithCode(255), "row 1 \\[\\^C\\] cursor 1,2 present discard");
}

TEST(ConsoleBreakDeathTest, InLineModeTheCaretCIsAPlainLine) {
    StartLineMode();
    Rec.Break = true;
    // The grid is never used in line mode, so the cursor is still at 1,1 and no "present" comes
    // before "restore".
    EXPECT_EXIT(WriteLine(TextOf("x")), ::testing::ExitedWithCode(255),
                "line mode \\[x\r\n\\^C\r\n\\] cursor 1,1 discard restore");
}

// ---- Pauses and held breaks ----

// The refusal pause's length: were a hang-up not to end it, the pause would return and
// the test would fail for want of an exit.
constexpr uint16_t LongPause = 3000;

TEST(ConsolePauseDeathTest, AHangUpEndsThePauseThroughTheExitPath) {
    const struct {
        const char* Name;
        bool KnownBefore;  // else the terminal goes away during the wait
        const char* Report;
    } cases[] = {
        {"during the wait", false, "row 1 \\[\\^C\\] cursor 1,2 present wait discard present restore"},
        {"already known, from the pause's first frame", true,
         "row 1 \\[\\^C\\] cursor 1,2 present discard present restore"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartFullScreen();
        ReportRows = {1};
        SetConsoleBackend(PausingBackend());
        ConnectConsoleToExitPath();
        // A hang-up known beforehand ends the pause after its first display update, with no "wait"
        // in the report. One that arrives later needs that wait to deliver it.
        if (c.KnownBefore)
            Arrive(Arrival::HangUp);
        else
            Arriving = Arrival::HangUp;
        EXPECT_EXIT(Pause(LongPause), ::testing::ExitedWithCode(255), c.Report);
    }
}

TEST(ConsolePauseDeathTest, ABreakDuringThePauseWaitsForItsEnd) {
    StartFullScreen();
    ReportRows = {1};
    SetConsoleBackend(PausingBackend());
    ConnectConsoleToExitPath();
    // The first wait returns early with the break set. "paused" in the report proves that Pause
    // still returned normally and that the next write ended the process. The second wait is
    // optional in the pattern, as a slow run may have used up the 200 ms already.
    Arriving = Arrival::Break;
    // Woken by the signal, the pause redraws and waits out the rest.
    EXPECT_EXIT(
        {
            Pause(200);
            Rec.Calls.push_back("paused");
            WriteText(TextOf("x"));
        },
        ::testing::ExitedWithCode(255),
        "row 1 \\[x\\^C\\] cursor 1,2 present wait( present wait)? paused discard present restore");
}

TEST(ConsoleBreakDeathTest, AHeldBreakWaitsForTheRelease) {
    const struct {
        const char* Name;
        Arrival What;
        // This many HoldBreaks calls are made; all but one are released before "held " is written,
        // and the last one after it.
        int Holds;
        // If the extra release were counted as -1, the hold after it would only bring the count to
        // 0 and the break would end the run at "saving".
        bool ReleaseFirst;  // an unmatched release before the hold
    } cases[] = {
        {"a break", Arrival::Break, 1, false},
        {"a hang-up, through a pause as well", Arrival::HangUp, 1, false},
        {"nested holds: only the last release lets it through", Arrival::Break, 2, false},
        {"a release without a hold leaves the next hold whole", Arrival::Break, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartFullScreen();
        ReportRows = {1, 2};
        SetConsoleBackend(PausingBackend());
        ConnectConsoleToExitPath();
        // The last release does not end the process itself: "released" is recorded first, and the
        // write of "x" then acts on the break. Both rows being complete shows that no earlier
        // write or pause did. The ".*" skips the calls made by the pause, whose number may vary.
        EXPECT_EXIT(
            {
                if (c.ReleaseFirst) ReleaseBreaks();
                for (int i = 0; i < c.Holds; ++i) HoldBreaks();
                Arrive(c.What);
                WriteText(TextOf("saving"));
                Pause(20);
                WriteLine(TextOf(" done"));
                for (int i = 1; i < c.Holds; ++i) ReleaseBreaks();
                WriteText(TextOf("held "));
                ReleaseBreaks();
                Rec.Calls.push_back("released");
                WriteText(TextOf("x"));
            },
            ::testing::ExitedWithCode(255),
            "row 1 \\[saving done\\] row 2 \\[held x\\^C\\] cursor 1,3 .* released discard present restore");
    }
}

}  // namespace
