// Scratch BBS directories, the numbered day logs the end-to-end tests use, and the
// editor screen read back from the emulator.
#include "e2e_bbs.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// Glyphs in UTF-8 text: each takes one cell.
std::size_t ColumnsOf(const std::string& text) {
    std::size_t columns = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so only the first byte of a
    // glyph adds a column: "↑" is three bytes but counts 1.
    for (unsigned char c : text) columns += (c & 0xC0) != 0x80;
    return columns;
}

namespace fs = std::filesystem;

constexpr std::size_t RecordSize = 45;

std::string Join(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers) text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

}  // namespace

std::string EntryRecord(int n) {
    char date[16];
    // n has to stay within 1 to 99. "%02d" then gives exactly two digits, which RecordList and
    // EntryOnRow read back to recover n, and both of them use 0 for something other than an entry.
    std::snprintf(date, sizeof date, "ENTRY-%02d", n);
    DayValues figures;
    figures.Date = date;
    figures.ActiveMinutes = static_cast<int16_t>(10 * n);
    figures.Calls = static_cast<int16_t>(n);
    figures.NewUsers = static_cast<int16_t>(n % 3);
    figures.PublicPosts = static_cast<int16_t>(2 * n);
    figures.PrivatePosts = static_cast<int16_t>(n % 5);
    figures.NetPosts = static_cast<int16_t>(n % 7);
    figures.CriticalErrors = static_cast<int16_t>(n % 2);
    figures.Uploads = static_cast<int16_t>(n % 4);
    figures.Downloads = static_cast<int16_t>(n % 6);
    // The constant fills the upper two bytes, so a copy that loses or swaps the high half no
    // longer equals the record. Entry 3 stores 0x0101012C, the low half being 300.
    figures.UploadKBytes = 0x0101'0000u + static_cast<uint32_t>(100 * n);
    figures.DownloadKBytes = 0x0202'0000u + static_cast<uint32_t>(200 * n);
    // Neighbouring entries get different fill values, so unread bytes that end up in the wrong
    // record show as a difference too.
    figures.Opaque = static_cast<uint8_t>(0x40 + n);
    return BytesOf(DayRecordOf(figures));
}

std::string EntryRecords(const std::vector<int>& entries) {
    std::string bytes;
    for (int n : entries) bytes += EntryRecord(n);
    return bytes;
}

std::vector<int> EntryNumbers(int count) {
    std::vector<int> entries;
    for (int n = 1; n <= count; ++n) entries.push_back(n);
    return entries;
}

std::vector<int> ListOf(const std::vector<int>& entries) {
    // Today takes index 0, which pushes the log's first record to index 1. With EntryNumbers as
    // input, entry n therefore sits at index n.
    std::vector<int> list = {0};
    list.insert(list.end(), entries.begin(), entries.end());
    return list;
}

std::vector<int> Without(std::vector<int> entries, const std::vector<int>& removed) {
    // Order is kept, and a number in removed that entries does not hold has no effect.
    std::erase_if(entries, [&](int n) {
        return std::find(removed.begin(), removed.end(), n) != removed.end();
    });
    return entries;
}

std::vector<std::string> RecordList(const std::optional<std::string>& file) {
    // A missing file gives one line, while an empty file gives an empty list, so a comparison
    // tells the two apart.
    if (!file) return {"no file"};
    std::vector<std::string> list;
    for (std::size_t offset = 0; offset < file->size(); offset += RecordSize) {
        std::string record = file->substr(offset, RecordSize);
        if (record.size() < RecordSize) {
            list.push_back("a partial record of " + std::to_string(record.size()) + " bytes");
            break;
        }
        // Byte 0 is the date's length and its characters start at byte 1, so the two digits of
        // "ENTRY-nn" are bytes 7 and 8. The number is only a candidate; a record is named as an
        // entry after all 45 bytes match.
        int n =
            static_cast<unsigned char>(record[0]) == 8 ? std::atoi(record.substr(7, 2).c_str()) : 0;
        if (n > 0 && record == EntryRecord(n)) {
            list.push_back("entry " + std::to_string(n));
            continue;
        }
        std::string hex;
        // The cast keeps bytes from 0x80 up at two digits; a negative char would be widened to an
        // int and print as ffffff80.
        for (char byte : record) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
            hex += pair;
        }
        list.push_back(hex);
    }
    return list;
}

// These figures fit no numbered entry: 720 minutes would need n = 72, but the calls are 99.
// Today's record can thus never pass for one from the day log.
DayValues TodayFigures() {
    DayValues today;
    today.Date = "TODAY!!!";
    today.ActiveMinutes = 720;
    today.Calls = 99;
    today.NewUsers = 4;
    today.PublicPosts = 12;
    today.Opaque = 0x20;
    return today;
}

BbsDirectory::BbsDirectory(const std::string& dayLog) {
    std::string pattern = (fs::temp_directory_path() / "dediziru-e2e-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the string itself, so pattern holds the real
    // directory name only after this call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Path = pattern;
    DataDir = Path + "/gfiles";
    fs::create_directory(DataDir);

    // The data directory is named relative to the main directory, so the names the
    // program builds stay short whatever the runner's temporary directory is.
    const std::string dataPath = "gfiles/";
    // The relative data path resolves only when the program starts in Path, which PtySession does
    // when given Path as its directory.
    WriteFile(Path + "/STATUS.DAT", StatusImage(dataPath, DayRecordOf(TodayFigures())));
    WriteFile(DayLogPath(), dayLog);
}

BbsDirectory::~BbsDirectory() {
    std::error_code ignored;
    // A test may have taken away write permission; give it back so everything goes.
    for (const auto& entry : fs::recursive_directory_iterator(Path, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(Path, ignored);
}

std::optional<std::string> BbsDirectory::DayLog() const {
    return ReadFile(DayLogPath());
}

std::optional<std::string> BbsDirectory::Backup() const {
    std::error_code ignored;
    // With the error_code overload a data directory that cannot be opened gives an empty loop, and
    // so the same answer as no backup.
    for (const auto& entry : fs::directory_iterator(DataDir, ignored))
        if (strcasecmp(entry.path().filename().c_str(), "HISTREC.BAK") == 0 &&
            entry.is_regular_file())
            return ReadFile(entry.path().string());
    return std::nullopt;
}

std::vector<std::string> BbsDirectory::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Path)) {
        std::string name = fs::relative(entry.path(), Path).string();
        names.push_back(entry.is_directory() ? name + "/" : name);
    }
    // Directory iteration has no fixed order. Sorting is by byte, capitals first, so an untouched
    // directory reads STATUS.DAT, gfiles/, gfiles/Hist.dat.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int EntryOnRow(const PtySession& session, int row) {
    std::string date = session.Text(3, row, 8);
    if (date == "Today's ") return 0;
    // A blank date alone does not make an empty row: leftovers anywhere in the 80 columns turn it
    // into UnknownEntry.
    if (date == "        ")
        return session.RowText(row) == std::string(80, ' ') ? NoEntry : UnknownEntry;
    int n = 0;
    char tail = 0;
    // The extra %c catches anything after the number. "ENTRY-12" converts one item and is
    // accepted; "ENTRY-1x" converts two and is not.
    if (std::sscanf(date.c_str(), "ENTRY-%2d%c", &n, &tail) == 1) return n;
    return UnknownEntry;
}

// Differences are collected over all rows before the result is built, so one failure describes the
// whole window. When selected lies outside the rows shown, success means that no row is
// highlighted.
testing::AssertionResult WindowShows(const PtySession& session, const std::vector<int>& list,
                                     int top, int selected) {
    std::ostringstream problems;
    for (int r = 0; r < ListRows; ++r) {
        int row = FirstListRow + r;
        // With top 5, the fourth row (r = 3, screen row 10) must show list[8]. A list of 10 from
        // top 0 fills rows 7 to 16 and leaves 17 to 22 to the blank check.
        std::size_t index = static_cast<std::size_t>(top + r);
        int shown = EntryOnRow(session, row);
        if (index >= list.size()) {
            if (shown != NoEntry) problems << "row " << row << " should be blank\n";
            // Black must have been set explicitly: a cell left in the terminal's default colour
            // reads as -1 and fails. The first wrong column ends the loop, giving one message per
            // row.
            for (int column = 1; column <= 80; ++column)
                if (session.CellAt(column, row).Background != 0) {
                    problems << "row " << row << " should be on black, column " << column
                             << " is not\n";
                    break;
                }
            continue;
        }
        if (shown != list[index])
            problems << "row " << row << " should show entry " << list[index] << " (index " << index
                     << "), shows " << shown << "\n";
        bool isSelected = static_cast<int>(index) == selected;
        ShownCell left = session.CellAt(1, row);
        ShownCell right = session.CellAt(80, row);
        std::string markers = left.Glyph + right.Glyph;
        if (markers != (isSelected ? "►║" : "  "))
            problems << "row " << row << " markers are \"" << markers << "\"\n";
        if (isSelected && (left.Foreground != 9 || right.Foreground != 9))
            problems << "row " << row << " markers should be light blue\n";
        if (left.Background != 0 || right.Background != 0)
            problems << "row " << row << " columns 1 and 80 should be on black\n";
        int background = isSelected ? 1 : 0;
        // The bar covers columns 2 to 79 only, since the marker columns stay black even on the
        // selected row.
        for (int column = 2; column <= 79; ++column)
            if (session.CellAt(column, row).Background != background) {
                problems << "row " << row << " column " << column << " should be on "
                         << (isSelected ? "blue" : "black") << "\n";
                break;
            }
    }
    std::string found = problems.str();
    if (found.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "window from index " << top << ", selected " << selected
                                       << ", list [" << Join(list) << "]:\n"
                                       << found << session.Dump();
}

testing::AssertionResult StatusLineShows(const PtySession& session, bool edited, bool view) {
    std::string expected = view ? ViewStatusHelp : StatusHelp;
    // resize counts bytes, so the extra bytes of the arrows are added to reach 72 columns. The
    // view's text has 68 bytes in 64 columns and grows to 76 bytes.
    expected.resize(expected.size() + 72 - ColumnsOf(expected), ' ');
    // Columns 31 to 37 lie inside the help text's run of spaces; the mark is written
    // there, and nine spaces when there is none.
    std::string row = session.RowText(StatusRow);
    std::string help = session.Text(1, StatusRow, 30) + "       " + session.Text(38, StatusRow, 35);
    std::string mark = session.Text(31, StatusRow, 7);
    std::string rest = session.Text(73, StatusRow, 8);
    // Everything on row 24 is light blue on black.
    bool colours = true;
    // The samples fall on visible text: the first arrow, both ends of the mark, the starts of two
    // hints and the last letter. The view's text ends at column 64, so column 72 would be padding
    // there and column 3 is repeated instead.
    for (int column : {3, 31, 37, 43, 51, view ? 3 : 72})
        colours = colours && session.CellAt(column, StatusRow).Foreground == 9 &&
                  session.CellAt(column, StatusRow).Background == 0;
    if (help == expected && mark == (edited ? "*Edited" : "       ") &&
        rest == std::string(8, ' ') && colours)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << (view ? "view's status line " : "status line ") << (edited ? "with" : "without")
           << " the edited mark expected in light blue on black, row 24 is \"" << row << "\"";
}

bool Row24Starts(const PtySession& session, const std::string& text) {
    return session.RowText(StatusRow).starts_with(text);
}

void WaitForEditor(PtySession& session, const std::vector<int>& list, bool view) {
    // Both checks must hold on the same settled screen. On a timeout they run again for their
    // messages, where the one that passes adds nothing; the failure is non-fatal, so the calling
    // test goes on.
    bool shown = session.WaitUntil(
        [&] { return WindowShows(session, list, 0, 0) && StatusLineShows(session, false, view); });
    if (!shown)
        ADD_FAILURE() << "the editor's first screen did not come:\n"
                      << WindowShows(session, list, 0, 0).message() << "\n"
                      << StatusLineShows(session, false, view).message();
}

}  // namespace e2e
