// Test helpers for the screen: record images from field values, a console with no
// terminal behind it, and read-back of its cells.
#include "screen_fixture.h"

#include <algorithm>
#include <cstdio>

namespace {

void Put16(DayRecord& record, std::size_t offset, uint16_t value) {
    record.Bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    record.Bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(DayRecord& record, std::size_t offset, uint32_t value) {
    Put16(record, offset, static_cast<uint16_t>(value & 0xFFFF));
    Put16(record, offset + 2, static_cast<uint16_t>(value >> 16));
}

// Shows nothing, has no keys and never breaks; the full screen is always available.
const ConsoleBackend HeadlessBackend = {
    [](const uint8_t*, std::size_t) {},
    [] { return true; },
    [](const ScreenGrid&, int, int) {},
    [](int) { return -1; },
    [] { return false; },
    [] {},
    [] { return false; },
    [] {},
    [] {},
};

}  // namespace

DayRecord MakeDay(const DayFields& fields) {
    // Offsets of the day record image: the date's length byte and 8 characters, 10
    // bytes nobody reads, then the 16-bit counts and the two 32-bit kilobyte fields.
    DayRecord record;
    std::size_t stored = std::min<std::size_t>(fields.Date.size(), 8);
    record.Bytes[0] = static_cast<uint8_t>(fields.DateLength < 0 ? stored : fields.DateLength);
    std::copy_n(fields.Date.begin(), stored, record.Bytes.begin() + 1);
    Put16(record, 19, static_cast<uint16_t>(fields.ActiveMinutes));
    Put16(record, 21, static_cast<uint16_t>(fields.Calls));
    Put16(record, 23, static_cast<uint16_t>(fields.NewUsers));
    Put16(record, 25, static_cast<uint16_t>(fields.PublicPosts));
    Put16(record, 27, static_cast<uint16_t>(fields.PrivatePosts));
    Put16(record, 29, static_cast<uint16_t>(fields.NetPosts));
    Put16(record, 31, static_cast<uint16_t>(fields.CriticalErrors));
    Put16(record, 33, static_cast<uint16_t>(fields.Uploads));
    Put16(record, 35, static_cast<uint16_t>(fields.Downloads));
    Put32(record, 37, fields.UploadKBytes);
    Put32(record, 41, fields.DownloadKBytes);
    return record;
}

void StartHeadlessConsole() {
    SetConsoleBackend(HeadlessBackend);
    SetupConsole();
    ClearWindow();  // the first full-screen operation; blanks in the start-up attribute
}

void ResetEditorState() {
    DayTable.fill(DayRecord{});
    DayCount = 0;
    TopIndex = 0;
    SelectedIndex = 0;
    Edited = false;
    QuitRequested = false;
}

Cell CellAt(int column, int row) { return ConsoleGrid()[CellIndex(column, row)]; }

std::string ScreenText(int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(CellAt(column + i, row).Char);
    return text;
}

void PaintRows(int first, int last, uint8_t character, uint8_t attribute) {
    uint8_t saved = TextAttribute;
    TextAttribute = attribute;
    for (int row = first; row <= last; ++row) {
        // Columns 1 to 79 by writing, column 80 too unless a scroll could follow.
        MoveCursor(1, row);
        WriteText(TextOf(std::string(row == ScreenRows ? 79 : 80, static_cast<char>(character))));
    }
    TextAttribute = saved;
}

testing::AssertionResult CellsAre(int column, int row, std::string_view text, uint8_t attribute) {
    std::string problems;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int x = column + static_cast<int>(i);
        Cell cell = CellAt(x, row);
        auto wanted = static_cast<uint8_t>(text[i]);
        if (cell.Char == wanted && cell.Attribute == attribute) continue;
        char line[96];
        std::snprintf(line, sizeof line, "\n  column %d: 0x%02X in 0x%02X, wanted 0x%02X in 0x%02X", x,
                      cell.Char, cell.Attribute, wanted, attribute);
        problems += line;
    }
    if (problems.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "row " << row << " from column " << column << " shows \""
           << Printable(ScreenText(column, row, static_cast<int>(text.size()))) << "\", wanted \""
           << Printable(text) << "\"" << problems;
}

std::string Printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}
