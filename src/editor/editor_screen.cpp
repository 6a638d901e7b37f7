// The editor screen: frame, day list and status line, all drawn through the console
// and WriteAt from the editor's state. A list row is redrawn over what the screen
// already shows, each piece at its own column; what each row was last drawn from is
// kept, so a row that would come out the same is not drawn again.
#include "editor/editor_screen.h"

#include <array>
#include <algorithm>

#include "data/day_record.h"
#include "editor/editor_state.h"
#include "screen/console.h"
#include "screen/text.h"

namespace {

// Banner and frame texts, byte for byte; CP437 glyphs are spelled as bytes
// (0xF9 the small bullet, 0xCD the double horizontal line, 0x18/0x19 the arrows).
constexpr std::string_view BannerFileName = "      DEDIZIRU.EXE v3.00 ";
constexpr std::string_view BannerCompiled = "\xF9 Compiled August 31st, 1992 \xF9";
constexpr std::string_view BannerTitle = " Halvaran HIST Editor";
constexpr std::string_view Notice =
    "Day statistics log editor for the BBS - ALT-S saves, Q quits without saving";
constexpr std::string_view Heading1 =
    "          :Mins : #  : %      #NEW:Crit   Pub :Priv:Net :";
constexpr std::string_view Heading2 =
    "    Date  :Activ:Call:Activ   User:Errs   Post:Post:Post:#ULs:UL-k :#DLs:DL-k ";
constexpr std::string_view Separator =
    "  \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD:\xCD\xCD\xCD\xCD\xCD:\xCD\xCD\xCD\xCD:\xCD\xCD\xCD\xCD\xCD"
    "   \xCD\xCD\xCD\xCD:\xCD\xCD\xCD\xCD   \xCD\xCD\xCD\xCD:\xCD\xCD\xCD\xCD:\xCD\xCD\xCD\xCD"
    ":\xCD\xCD\xCD\xCD:\xCD\xCD\xCD\xCD\xCD:\xCD\xCD\xCD\xCD:\xCD\xCD\xCD\xCD\xCD";
constexpr std::string_view StatusHelp =
    "  \x18,\x19,PgDn,PgUp,End,Home                  Q:Quit  DEL:Delete  ALT-S:Save";
// With --view, Del and Alt-S do nothing, so their hints give way to what the view is.
constexpr std::string_view ViewStatusHelp =
    "  \x18,\x19,PgDn,PgUp,End,Home                  Q:Quit  READ-ONLY VIEW";

static_assert(BannerFileName.size() == 25 && BannerCompiled.size() == 30);
static_assert(BannerTitle.size() == 21);
// Centred in width 80, a notice of 79 or 80 characters would reach column 80 and push
// the rest of the frame down a row.
static_assert(Notice.size() <= 78);
static_assert(Heading1.size() == 57 && Heading2.size() == 78 && Separator.size() == 78);
static_assert(StatusHelp.size() == 72);
static_assert(ViewStatusHelp.substr(0, 50) == StatusHelp.substr(0, 50));

constexpr int ListTopRow = 7;
constexpr int ListRows = 16;
constexpr uint8_t SeparatorRow = 23;

using namespace PcColour;

struct Piece {
    Text Chars;
    int16_t Foreground;
};

struct RowContext {
    const DayRecord& Record;
    int16_t Index;
    bool Selected;
};

// Pieces are built in place, each step appending what NumberText and TwoDigitText give,
// so no step copies the whole text.
void Append(Text& text, std::string_view bytes) {
    const std::size_t taken = std::min<std::size_t>(bytes.size(), MaxTextLength - text.Length);
    std::copy_n(bytes.begin(), taken, text.Chars.begin() + text.Length);
    text.Length = static_cast<uint8_t>(text.Length + taken);
}

// digits padded on the left with spaces to width, appended.
void AppendPadded(Text& text, const Text& digits, int16_t width) {
    for (int i = digits.Length; i < width && text.Length < MaxTextLength; ++i) text.Chars[text.Length++] = ' ';
    Append(text, TextView(digits));
}

Piece PieceIn(int16_t foreground) {
    Piece piece;
    piece.Foreground = foreground;
    return piece;
}

// The count fields show only above zero, as at least two digits; the kilobyte figure
// goes with its count, so one placeholder covers both.
Piece CountPiece(int16_t count, std::string_view tail, std::string_view placeholder) {
    if (count <= 0) return {TextOf(placeholder), LightBlue};
    Piece piece = PieceIn(LightRed);
    AppendPadded(piece.Chars, TwoDigitText(static_cast<uint16_t>(count)), 4);
    Append(piece.Chars, tail);
    return piece;
}

Piece TransferPiece(int16_t count, uint16_t kbytes) {
    if (count <= 0) return {TextOf("  --    -- "), LightBlue};
    Piece piece = PieceIn(LightGreen);
    AppendPadded(piece.Chars, TwoDigitText(static_cast<uint16_t>(count)), 4);
    Append(piece.Chars, " ");
    AppendPadded(piece.Chars, TwoDigitText(kbytes), 5);
    Append(piece.Chars, " ");
    return piece;
}

Piece LeftMarker(const RowContext& row) {
    return {TextOf(row.Selected ? "\x10" : " "), LightBlue};
}

Piece DatePiece(const RowContext& row) {
    if (row.Index == 0) return {TextOf(" Today's  "), Yellow};
    // A damaged length above 8 shows the 8 characters the record holds.
    std::string_view date{reinterpret_cast<const char*>(DateChars(row.Record)),
                          DateShownLength(row.Record)};
    Piece piece = PieceIn(Yellow);
    Append(piece.Chars, " ");
    Append(piece.Chars, date);
    Append(piece.Chars, " ");
    return piece;
}

Piece MinutesAndCalls(const RowContext& row) {
    Piece piece = PieceIn(LightCyan);
    AppendPadded(piece.Chars, NumberText(ActiveMinutes(row.Record)), 5);
    Append(piece.Chars, " ");
    AppendPadded(piece.Chars, NumberText(Calls(row.Record)), 4);
    Append(piece.Chars, " ");
    return piece;
}

Piece PercentPiece(const RowContext& row) {
    Piece piece = PieceIn(Yellow);
    AppendPadded(piece.Chars, NumberText(PercentOfDay(ActiveMinutes(row.Record))), 4);
    Append(piece.Chars, "%   ");
    return piece;
}

Piece NewUsersPiece(const RowContext& row) {
    return CountPiece(NewUsers(row.Record), " ", "  -- ");
}

Piece CriticalErrorsPiece(const RowContext& row) {
    return CountPiece(CriticalErrors(row.Record), "   ", "  --   ");
}

Piece PostsPiece(const RowContext& row) {
    Piece piece = PieceIn(LightCyan);
    for (int16_t posts : {PublicPosts(row.Record), PrivatePosts(row.Record), NetPosts(row.Record)}) {
        AppendPadded(piece.Chars, NumberText(posts), 4);
        Append(piece.Chars, " ");
    }
    return piece;
}

Piece UploadsPiece(const RowContext& row) {
    return TransferPiece(Uploads(row.Record), UploadKBytes(row.Record));
}

Piece DownloadsPiece(const RowContext& row) {
    return TransferPiece(Downloads(row.Record), DownloadKBytes(row.Record));
}

Piece RightMarker(const RowContext& row) {
    return {TextOf(row.Selected ? "\xBA" : " "), LightBlue};
}

struct RowPiece {
    uint8_t Column;
    bool OnRowBackground;  // false: always on black, whatever the selection
    Piece (*Build)(const RowContext&);
};

// The ten pieces of a list row in drawing order, at the columns under the headings.
// Each starts at its own column, so a piece that overran is overwritten by the next.
constexpr std::array<RowPiece, 10> RowPieces = {{
    {1, false, LeftMarker},
    {2, true, DatePiece},
    {12, true, MinutesAndCalls},
    {23, true, PercentPiece},
    {31, true, NewUsersPiece},
    {36, true, CriticalErrorsPiece},
    {43, true, PostsPiece},
    {58, true, UploadsPiece},
    {69, true, DownloadsPiece},
    {80, false, RightMarker},
}};

void ShowListRow(const EditorState& state, int16_t index) {
    RowContext row{DayTable[static_cast<std::size_t>(index)], index, index == state.SelectedIndex};
    auto y = static_cast<uint8_t>(ListTopRow + index - state.TopIndex);
    int16_t background = row.Selected ? Blue : Black;
    for (const RowPiece& piece : RowPieces) {
        Piece built = piece.Build(row);
        WriteAt(piece.Column, y, built.Chars, built.Foreground,
                piece.OnRowBackground ? background : Black);
    }
}

}  // namespace

void ShowEditorFrame() {
    ClearWindow();
    SetTextColor(Yellow);
    WriteText(TextOf(BannerFileName));
    SetTextColor(LightMagenta);
    WriteText(TextOf(BannerCompiled));
    SetTextColor(LightCyan);
    WriteLine(TextOf(BannerTitle));
    SetTextColor(Cyan);
    WriteLine(CenterText(TextOf(Notice), ScreenColumns));
    SetTextColor(LightBlue);
    WriteLine(Text{});
    WriteLine(TextOf(Heading1));
    WriteLine(TextOf(Heading2));
    WriteLine(TextOf(Separator));
    MoveCursor(1, SeparatorRow);
    WriteLine(TextOf(Separator));
}

namespace {

// What each list row was last drawn from, and the cells that left on the screen: a row
// drawn again from the same entry over the same cells comes out the same, so it is
// skipped, which leaves a step of the highlight two rows to draw instead of sixteen.
struct DrawnRow {
    bool Valid = false;
    int16_t Index = 0;
    bool Selected = false;
    DayRecord Entry;
    std::array<Cell, ScreenColumns> Cells;
};
// Page-aligned, as the day table is, so the compares of every pass cost the same
// wherever the build puts it.
alignas(4096) std::array<DrawnRow, ListRows> DrawnRows;

const Cell* RowCells(int row) { return &ConsoleGrid()[CellIndex(1, row)]; }

bool StillShown(const DrawnRow& drawn, int16_t index, bool selected, int row) {
    return drawn.Valid && drawn.Index == index && drawn.Selected == selected &&
           drawn.Entry.Bytes == DayTable[static_cast<std::size_t>(index)].Bytes &&
           std::equal(drawn.Cells.begin(), drawn.Cells.end(), RowCells(row));
}

void Remember(DrawnRow& drawn, int16_t index, bool selected, int row) {
    drawn.Valid = true;
    drawn.Index = index;
    drawn.Selected = selected;
    drawn.Entry = DayTable[static_cast<std::size_t>(index)];
    std::copy_n(RowCells(row), ScreenColumns, drawn.Cells.begin());
}

}  // namespace

void ShowDayList(const EditorState& state) {
    const int16_t top = state.TopIndex;
    constexpr int16_t BelowTop = ListRows - 1;  // rows under the first
    int16_t last = DayCount;
    if (top + BelowTop < DayCount) last = static_cast<int16_t>(top + BelowTop);
    // Rows are cleared only when the window reaches past the last entry; row 7 always
    // gets an entry, so only rows 8 to 22 are blanked, in the attribute left in force.
    if (DayCount - BelowTop < top) {
        for (int k = 1; k < ListRows; ++k) {
            MoveCursor(1, ListTopRow + k);
            ClearToLineEnd();
        }
    }
    for (int16_t i = top; i <= last; ++i) {
        const int slot = i - top;
        const int row = ListTopRow + slot;
        const bool selected = i == state.SelectedIndex;
        // The last row is always drawn: it leaves the cursor and the colours in force.
        if (i != last && StillShown(DrawnRows[slot], i, selected, row)) continue;
        ShowListRow(state, i);
        Remember(DrawnRows[slot], i, selected, row);
    }
}

void ShowStatusLine(const EditorState& state) {
    MoveCursor(1, StatusRow);
    ClearToLineEnd();
    WriteAt(1, StatusRow, TextOf(state.ViewOnly ? ViewStatusHelp : StatusHelp), LightBlue, Black);
    WriteAt(31, StatusRow, TextOf(state.Edited ? "*Edited" : "         "), LightBlue, Black);
    WriteAt(1, StatusRow, Text{}, LightBlue, Black);
}

void ShowMessage(Text message) {
    MoveCursor(1, StatusRow);
    ClearToLineEnd();
    WriteAt(1, StatusRow, message, LightRed, Black);
}
