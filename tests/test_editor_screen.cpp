// What the editor screen shows, cell by cell: the frame, the day list rows drawn piece
// by piece over whatever the screen held, the clears of the list window, and the
// status line. The console runs on a backend that shows nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/day_record.h"
#include "editor/editor_screen.h"
#include "screen/console.h"
#include "screen/text.h"
#include "screen_fixture.h"

namespace {

const std::string Heading1 = "          :Mins : #  : %      #NEW:Crit   Pub :Priv:Net :";
const std::string Heading2 =
    "    Date  :Activ:Call:Activ   User:Errs   Post:Post:Post:#ULs:UL-k :#DLs:DL-k ";
const std::string StatusHelp =
    "  \x18,\x19,PgDn,PgUp,End,Home                  Q:Quit  DEL:Delete  ALT-S:Save";

// The separator, built from the column layout of the list: the double line over every
// field column from 3 to 78, ':' between fields, spaces elsewhere.
std::string SeparatorFromColumns() {
    const int lineRuns[][2] = {{3, 10},  {12, 16}, {18, 21}, {23, 27}, {31, 34}, {36, 39}, {43, 46},
                               {48, 51}, {53, 56}, {58, 61}, {63, 67}, {69, 72}, {74, 78}};
    const int colons[] = {11, 17, 22, 35, 47, 52, 57, 62, 68, 73};
    std::string line(78, ' ');
    for (const auto& run : lineRuns)
        for (int column = run[0]; column <= run[1]; ++column) line[column - 1] = '\xCD';
    for (int column : colons) line[column - 1] = ':';
    return line;
}

class EditorScreen : public testing::Test {
protected:
    void SetUp() override {
        ResetEditorState();
        StartHeadlessConsole();
    }
};

// ---- The frame ----

struct FrameRun {
    int Row, Column;
    std::string Chars;
    int Foreground;
};

// The frame is drawn on the background of the start-up attribute, whatever it is.
TEST_F(EditorScreen, FrameTextsAndColours) {
    const std::vector<FrameRun> runs = {
        {1, 1, "      DEDIZIRU.EXE v3.00 ", 14},
        {1, 26, "\xF9 Compiled August 31st, 1992 \xF9", 13},
        {1, 56, " Halvaran HIST Editor", 11},
        {4, 1, Heading1, 9},
        {5, 1, Heading2, 9},
        {6, 1, SeparatorFromColumns(), 9},
        {23, 1, SeparatorFromColumns(), 9},
    };
    for (uint8_t startUp : {uint8_t{0x07}, uint8_t{0x47}, uint8_t{0x1F}}) {
        SCOPED_TRACE(testing::Message() << "start-up attribute 0x" << std::hex << int{startUp});
        StartHeadlessConsole();
        PaintRows(1, 25, '#', 0x5A);  // whatever the shell left on the screen
        TextAttribute = startUp;
        ShowEditorFrame();

        const auto background = static_cast<uint8_t>(startUp & 0x70);
        // Every cell outside the runs and the notice is a blank in the start-up attribute.
        ScreenGrid expected;
        expected.fill(Cell{' ', startUp});
        for (const FrameRun& run : runs)
            for (std::size_t i = 0; i < run.Chars.size(); ++i)
                expected[CellIndex(run.Column + static_cast<int>(i), run.Row)] =
                    Cell{static_cast<uint8_t>(run.Chars[i]), static_cast<uint8_t>(background | run.Foreground)};
        for (int row = 1; row <= ScreenRows; ++row) {
            if (row == 2) continue;
            for (int column = 1; column <= ScreenColumns; ++column) {
                const Cell& want = expected[CellIndex(column, row)];
                EXPECT_TRUE(CellsAre(column, row, std::string(1, static_cast<char>(want.Char)),
                                     want.Attribute));
            }
        }

        // Row 2: the centring spaces and the notice in colour 3, ending by column 78.
        int end = 0;
        for (int column = 1; column <= ScreenColumns; ++column)
            if (CellAt(column, 2).Attribute == (background | 3)) end = column;
        ASSERT_GT(end, 0);
        EXPECT_LE(end, 78);
        std::string written = ScreenText(1, 2, end);
        std::size_t first = written.find_first_not_of(' ');
        ASSERT_NE(first, std::string::npos);
        std::string notice = written.substr(first);
        EXPECT_EQ(first, 40 - notice.size() / 2) << "notice \"" << notice << "\" is not centred";
        for (int column = 1; column <= end; ++column)
            EXPECT_EQ(CellAt(column, 2).Attribute, background | 3) << "column " << column;
        for (char c : notice) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << Printable(notice);
        EXPECT_TRUE(CellsAre(end + 1, 2, std::string(static_cast<std::size_t>(80 - end), ' '), startUp));

        EXPECT_EQ(CursorColumn(), 1);
        EXPECT_EQ(CursorRow(), 24);
        EXPECT_EQ(TextAttribute, background | 9);
    }
}

// The heading words stand over the columns of their fields.
TEST_F(EditorScreen, HeadingsStandOverTheirColumns) {
    struct Word {
        int Row, Column;
        const char* Chars;
    };
    const Word words[] = {
        {5, 5, "Date"},  {4, 12, "Mins"}, {5, 12, "Activ"}, {4, 19, "#"},    {5, 18, "Call"},
        {4, 24, "%"},    {5, 23, "Activ"}, {4, 31, "#NEW"}, {5, 31, "User"}, {4, 36, "Crit"},
        {5, 36, "Errs"}, {4, 43, "Pub"},  {5, 43, "Post"},  {4, 48, "Priv"}, {5, 48, "Post"},
        {4, 53, "Net"},  {5, 53, "Post"}, {5, 58, "#ULs"},  {5, 63, "UL-k"}, {5, 69, "#DLs"},
        {5, 74, "DL-k"},
    };
    ShowEditorFrame();
    for (const Word& word : words) EXPECT_TRUE(CellsAre(word.Column, word.Row, word.Chars, 0x09));
    for (int column : {11, 17, 22, 35, 47, 52, 57}) EXPECT_TRUE(CellsAre(column, 4, ":", 0x09));
    for (int column : {11, 17, 22, 35, 47, 52, 57, 62, 68, 73})
        EXPECT_TRUE(CellsAre(column, 5, ":", 0x09));
}

// ---- List rows ----

struct Span {
    int Column;
    std::string Chars;
    uint8_t Attribute;
};

testing::AssertionResult SpansAre(int row, const std::vector<Span>& spans) {
    for (const Span& span : spans) {
        testing::AssertionResult result = CellsAre(span.Column, row, span.Chars, span.Attribute);
        if (!result) return result;
    }
    return testing::AssertionSuccess();
}

// The spans of a row whose figures are all zero, with piece 2 given; the markers are
// on black and the rest on blue when the row is selected.
std::vector<Span> ZeroRowSpans(const std::string& datePiece, bool selected) {
    const int bg = selected ? 1 : 0;
    return {
        {1, selected ? "\x10" : " ", Attr(9, 0)},
        {2, datePiece, Attr(14, bg)},
        {12, "    0    0 ", Attr(11, bg)},
        {23, "   0%   ", Attr(14, bg)},
        {31, "  -- ", Attr(9, bg)},
        {36, "  --   ", Attr(9, bg)},
        {43, "   0    0    0 ", Attr(11, bg)},
        {58, "  --    -- ", Attr(9, bg)},
        {69, "  --    -- ", Attr(9, bg)},
        {80, selected ? "\xBA" : " ", Attr(9, 0)},
    };
}

// A typical day across all 80 columns, as today's row and as a logged day, with and
// without the selection.
TEST_F(EditorScreen, WholeRowPieceByPiece) {
    const DayRecord day = DayRecordOf({.Date = "12/31/92",
                                   .ActiveMinutes = 720,
                                   .Calls = 42,
                                   .NewUsers = 3,
                                   .PublicPosts = 10,
                                   .PrivatePosts = 2,
                                   .CriticalErrors = 0,
                                   .Uploads = 4,
                                   .Downloads = 0,
                                   .UploadKBytes = 1500,
                                   .DownloadKBytes = 99});
    struct Case {
        int16_t Index, Selected;
        int Row;
        std::string DatePiece;
    };
    const Case cases[] = {
        {0, 0, 7, " Today's  "},
        {1, 0, 8, " 12/31/92 "},
        {1, 1, 8, " 12/31/92 "},
        {0, 1, 7, " Today's  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.Index << " selected " << c.Selected);
        StartHeadlessConsole();
        PaintRows(7, 22, '#', 0x5A);
        ResetEditorState();
        DayTable[0] = day;
        DayTable[1] = day;
        DayCount = 1;
        Editor.SelectedIndex = c.Selected;
        ShowDayList(Editor);
        const bool selected = c.Index == c.Selected;
        const int bg = selected ? 1 : 0;
        EXPECT_TRUE(SpansAre(c.Row, {
                                        {1, selected ? "\x10" : " ", Attr(9, 0)},
                                        {2, c.DatePiece, Attr(14, bg)},
                                        {12, "  720   42 ", Attr(11, bg)},
                                        {23, "  50%   ", Attr(14, bg)},
                                        {31, "  03 ", Attr(12, bg)},
                                        {36, "  --   ", Attr(9, bg)},
                                        {43, "  10    2    0 ", Attr(11, bg)},
                                        {58, "  04  1500 ", Attr(10, bg)},
                                        {69, "  --    -- ", Attr(9, bg)},
                                        {80, selected ? "\xBA" : " ", Attr(9, 0)},
                                    }));
        EXPECT_EQ(TextAttribute, Attr(9, 0));
    }
}

// One logged day on row 8, not selected, on a fresh screen: what each field value
// makes of the pieces, overruns included.
TEST_F(EditorScreen, PieceContents) {
    struct Case {
        const char* Name;
        DayValues Fields;
        std::vector<Span> Spans;
    };
    const uint8_t blank = StartUpAttribute;
    const std::vector<Case> cases = {
        {"NewUsers 0", {.NewUsers = 0}, {{31, "  -- ", 0x09}}},
        {"NewUsers -3", {.NewUsers = -3}, {{31, "  -- ", 0x09}}},
        {"NewUsers 5", {.NewUsers = 5}, {{31, "  05 ", 0x0C}}},
        {"NewUsers 123", {.NewUsers = 123}, {{31, " 123 ", 0x0C}}},
        {"CriticalErrors 0", {.CriticalErrors = 0}, {{36, "  --   ", 0x09}}},
        {"CriticalErrors -1", {.CriticalErrors = -1}, {{36, "  --   ", 0x09}}},
        {"CriticalErrors 7", {.CriticalErrors = 7}, {{36, "  07   ", 0x0C}}},
        {"Uploads 0 hides the kilobytes", {.Uploads = 0, .UploadKBytes = 500}, {{58, "  --    -- ", 0x09}}},
        {"Uploads -2 hides the kilobytes", {.Uploads = -2, .UploadKBytes = 5}, {{58, "  --    -- ", 0x09}}},
        {"Uploads 3 with 0 kilobytes", {.Uploads = 3, .UploadKBytes = 0}, {{58, "  03    00 ", 0x0A}}},
        {"UploadKBytes 70000 shows its low 16 bits",
         {.Uploads = 1, .UploadKBytes = 70000},
         {{58, "  01  4464 ", 0x0A}}},
        {"Downloads 12 with 5 kilobytes",
         {.Downloads = 12, .DownloadKBytes = 5},
         {{69, "  12    05 ", 0x0A}}},
        {"Downloads 0 hides the kilobytes",
         {.Downloads = 0, .DownloadKBytes = 65535},
         {{69, "  --    -- ", 0x09}}},
        {"DownloadKBytes 0x1FFFF shows 65535",
         {.Downloads = 1, .DownloadKBytes = 0x1FFFF},
         {{69, "  01 65535 ", 0x0A}}},
        {"Calls -5", {.Calls = -5}, {{12, "    0   -5 ", 0x0B}}},
        {"Calls 12345 overruns into column 22; piece 4 overwrites column 23",
         {.Calls = 12345},
         {{12, "    0 12345", 0x0B}, {23, "   0%   ", 0x0E}}},
        {"ActiveMinutes -10000 moves Calls one column right",
         {.ActiveMinutes = -10000},
         {{12, "-10000    0", 0x0B}, {23, "-694%   ", 0x0E}}},
        {"ActiveMinutes 0", {.ActiveMinutes = 0}, {{12, "    0", 0x0B}, {23, "   0%   ", 0x0E}}},
        {"ActiveMinutes 1440", {.ActiveMinutes = 1440}, {{12, " 1440", 0x0B}, {23, " 100%   ", 0x0E}}},
        {"ActiveMinutes 756", {.ActiveMinutes = 756}, {{12, "  756", 0x0B}, {23, "  52%   ", 0x0E}}},
        {"ActiveMinutes -14393: the per-cent overruns into column 31",
         {.ActiveMinutes = -14393},
         {{12, "-14393", 0x0B}, {23, "-1000%  ", 0x0E}, {31, "  -- ", 0x09}}},
        {"posts, negative and wide",
         {.PublicPosts = -1, .PrivatePosts = 1234, .NetPosts = 7},
         {{43, "  -1 1234    7 ", 0x0B}}},
        {"NetPosts 12345 overruns into column 58",
         {.NetPosts = 12345},
         {{43, "   0    0 12345", 0x0B}, {58, "  --    -- ", 0x09}}},
        {"an 8-character date", {.Date = "12/31/92"}, {{2, " 12/31/92 ", 0x0E}}},
        {"a date length above 8 shows the 8 stored characters",
         {.Date = "ABCDEFGH", .DateLength = 200},
         {{2, " ABCDEFGH ", 0x0E}, {12, "    0", 0x0B}}},
        {"a date of length 0 leaves columns 4 to 11 alone",
         {.Date = "ABCDEFGH", .DateLength = 0},
         {{2, "  ", 0x0E}, {4, "        ", blank}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHeadlessConsole();
        ResetEditorState();
        DayTable[1] = DayRecordOf(c.Fields);
        DayCount = 1;
        ShowDayList(Editor);
        EXPECT_TRUE(SpansAre(8, c.Spans));
    }
}

// ---- The list window ----

// Logged days with 6-character dates, so that columns 10 and 11 of a drawn row keep
// whatever was there: painted '#' when the row was not cleared first, a blank in the
// attribute in force on entry when it was.
TEST_F(EditorScreen, ListWindowAndItsClears) {
    struct Case {
        const char* Name;
        int16_t Count, Top, Selected;
        bool Cleared;
    };
    const Case cases[] = {
        {"empty day log: today alone, highlighted", 0, 0, 0, true},
        {"15 entries from the top fill the window", 15, 0, 0, false},
        {"14 entries: cleared, row 22 stays blank", 14, 0, 3, true},
        {"40 entries from 25 fill the window", 40, 25, 30, false},
        {"40 entries from 40: one row", 40, 40, 40, true},
        {"16 entries from 1 fill the window", 16, 1, 16, false},
        {"16 entries from 2 leave row 22 blank", 16, 2, 2, true},
        {"a full table on its last page", 1095, 1080, 1095, false},
        {"a full table one row further", 1095, 1081, 1094, true},
    };
    const uint8_t painted = 0x5A;
    const uint8_t inForce = 0x2B;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHeadlessConsole();
        PaintRows(7, 22, '#', painted);
        ResetEditorState();
        DayTable[0] = DayRecordOf({.Date = "TODAY!!!"});  // never shown: the label stands in
        for (int i = 1; i <= c.Count; ++i) {
            char date[8];
            std::snprintf(date, sizeof date, "D%05d", i);
            DayTable[static_cast<std::size_t>(i)] = DayRecordOf({.Date = date});
        }
        DayCount = c.Count;
        Editor.TopIndex = c.Top;
        Editor.SelectedIndex = c.Selected;
        TextAttribute = inForce;
        ShowDayList(Editor);

        for (int row = 7; row <= 22; ++row) {
            SCOPED_TRACE(testing::Message() << "row " << row);
            const int index = c.Top + row - 7;
            if (index > c.Count) {
                EXPECT_TRUE(CellsAre(1, row, std::string(80, ' '), inForce));
                continue;
            }
            const bool selected = index == c.Selected;
            if (index == 0) {
                EXPECT_TRUE(SpansAre(row, ZeroRowSpans(" Today's  ", selected)));
                continue;
            }
            char date[16];
            std::snprintf(date, sizeof date, "D%05d", index);
            EXPECT_TRUE(SpansAre(row, ZeroRowSpans(std::string(" ") + date + " ", selected)));
            if (c.Cleared && row != 7)
                EXPECT_TRUE(CellsAre(10, row, "  ", inForce));
            else
                EXPECT_TRUE(CellsAre(10, row, "##", painted));
        }
        EXPECT_EQ(TextAttribute, Attr(9, 0));
    }
}

// Moving the selection down one row: the next pass draws the old row plain, on black,
// and the new one with the markers on blue.
TEST_F(EditorScreen, SelectionMovesBetweenPasses) {
    for (int i = 1; i <= 20; ++i) DayTable[static_cast<std::size_t>(i)] = DayRecordOf({.Date = "01/01/93"});
    DayCount = 20;
    struct Pass {
        int16_t Selected;
        int SelectedRow, PlainRow;
    };
    const Pass passes[] = {{3, 10, 11}, {4, 11, 10}, {5, 12, 11}};
    for (const Pass& pass : passes) {
        SCOPED_TRACE(testing::Message() << "selection " << pass.Selected);
        Editor.SelectedIndex = pass.Selected;
        ShowDayList(Editor);
        EXPECT_TRUE(SpansAre(pass.SelectedRow, ZeroRowSpans(" 01/01/93 ", true)));
        EXPECT_TRUE(SpansAre(pass.PlainRow, ZeroRowSpans(" 01/01/93 ", false)));
    }
}

// Rows the last pass left as they are may be skipped, but a row something else wrote
// over, or whose entry changed, is drawn again.
TEST_F(EditorScreen, RowsOverwrittenOrChangedAreDrawnAgain) {
    DayCount = 15;
    for (int i = 1; i <= 15; ++i) DayTable[static_cast<std::size_t>(i)] = DayRecordOf({.Date = "12/31/92"});
    ShowDayList(Editor);
    WriteAt(1, 10, TextOf("garbage over the row"), 15, 4);
    DayTable[5] = DayRecordOf({.Date = "06/06/93"});
    ShowDayList(Editor);
    EXPECT_TRUE(SpansAre(10, ZeroRowSpans(" 12/31/92 ", false)));
    EXPECT_TRUE(CellsAre(2, 12, " 06/06/93 ", 0x0E));
}

// A short date drawn where a longer one stood leaves the old characters behind it
// (15 entries, so that the window is not cleared between the passes).
TEST_F(EditorScreen, ShortDateKeepsOldCharacters) {
    DayCount = 15;
    for (int i = 1; i <= 15; ++i) DayTable[static_cast<std::size_t>(i)] = DayRecordOf({.Date = "12/31/92"});
    ShowDayList(Editor);
    DayTable[1] = DayRecordOf({.Date = "1/2/93"});
    ShowDayList(Editor);
    EXPECT_TRUE(CellsAre(2, 8, " 1/2/93 2 ", 0x0E));
}

// ---- The status line ----

TEST_F(EditorScreen, StatusLine) {
    struct Case {
        const char* Name;
        uint8_t InForce;      // the attribute left by whatever ran before
        int PreviousEdited;   // -1: no earlier status line on the row
        bool EditedNow;
        std::string Mark;     // columns 31 to 39
        uint8_t TailAttribute;  // columns 73 to 80, blanked by the clear
    };
    const Case cases[] = {
        {"not edited", 0x09, -1, false, "         ", 0x09},
        {"edited", 0x09, -1, true, "*Edited  ", 0x09},
        {"after a save the mark goes", 0x09, 1, false, "         ", 0x09},
        {"the clear uses the attribute in force", 0x0C, -1, true, "*Edited  ", 0x0C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHeadlessConsole();
        PaintRows(24, 24, '#', 0x5A);  // a prompt or message left on the row
        if (c.PreviousEdited >= 0) {
            Editor.Edited = c.PreviousEdited == 1;
            ShowStatusLine(Editor);
        }
        Editor.Edited = c.EditedNow;
        TextAttribute = c.InForce;
        ShowStatusLine(Editor);
        std::string expected = StatusHelp;
        expected.replace(30, 9, c.Mark);
        EXPECT_TRUE(CellsAre(1, 24, expected, 0x09));
        EXPECT_TRUE(CellsAre(73, 24, std::string(8, ' '), c.TailAttribute));
        EXPECT_EQ(CursorColumn(), 1);
        EXPECT_EQ(CursorRow(), 24);
        EXPECT_EQ(TextAttribute, Attr(9, 0));
    }
}

// ---- Passes on a screen that did not start on black ----

// On the first pass the list window is cleared in colour 9 over the start-up
// background, as the frame left it; once the status line has run, clears are black.
TEST_F(EditorScreen, StartUpBackgroundOnlyOnTheFirstPass) {
    TextAttribute = 0x47;
    ShowEditorFrame();
    DayCount = 2;
    ShowDayList(Editor);
    for (int row = 10; row <= 22; ++row) EXPECT_TRUE(CellsAre(1, row, std::string(80, ' '), 0x49));
    EXPECT_TRUE(CellsAre(1, 3, std::string(80, ' '), 0x47));
    // The list's last piece left 9 on 0, so the status line's clear is black already.
    ShowStatusLine(Editor);
    EXPECT_TRUE(CellsAre(73, 24, std::string(8, ' '), 0x09));

    DayCount = 1;  // a deletion: one row fewer on the next pass
    ShowDayList(Editor);
    for (int row = 9; row <= 22; ++row) EXPECT_TRUE(CellsAre(1, row, std::string(80, ' '), 0x09));
}

}  // namespace
