// The bulletin checker: the escape grammar of a plain ANSI terminal, code page 437 into
// UTF-8 through the program's own glyph table, and libvterm per page.
#include "bulletin_screen.h"

#include "screen/codepage.h"

namespace {

// Taking an unsigned char keeps c >> 4 within 0 to 15, so both halves index Digits; 0x9B gives
// "0x9B".
std::string Hex(unsigned char c) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    return std::string("0x") + Digits[c >> 4] + Digits[c & 15];
}

}  // namespace

// Three bytes are the longest form written, so c must not exceed 0xFFFF. U+2588 becomes E2 96 88:
// 2 from the top four bits, then 0x16 and 0x08 in the two trailing bytes.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

ShownBulletin ShowBulletin(const std::string& bulletin) {
    ShownBulletin shown;
    std::string page;
    int lines = 0;
    const auto showPage = [&] {
        // A new emulator for each page means colours and cursor position do not carry over; a page
        // that needs a colour has to set it itself.
        auto emulator = std::make_unique<Emulator>(25, 80, true);
        emulator->Feed(page);
        const std::string name = "page " + std::to_string(shown.Pages.size() + 1);
        const VTermPos cursor = emulator->Cursor();
        // Cursor rows count from 0, so after n line ends the cursor belongs at row n, column 0. A
        // full page ends on row 24, the screen's last, without scrolling. A line that wraps, or
        // text left without a line end, breaks the match.
        if (cursor.row != lines || cursor.col != 0)
            shown.Problems.push_back(name + ": cursor at row " + std::to_string(cursor.row + 1) +
                                     " column " + std::to_string(cursor.col + 1) + " after " +
                                     std::to_string(lines) + " lines");
        for (int row = 1; row <= 25; ++row)
            if (emulator->CharAt(80, row) != U' ')
                shown.Problems.push_back(name + ": row " + std::to_string(row) + " reaches column 80");
        shown.Pages.push_back(std::move(emulator));
        page.clear();
        lines = 0;
    };
    for (std::size_t at = 0; at < bulletin.size(); ++at) {
        const auto c = static_cast<unsigned char>(bulletin[at]);
        const std::string where = " at byte " + std::to_string(at);
        if (c == 0x1B) {
            std::size_t end = at + 1;
            if (end < bulletin.size() && bulletin[end] == '[') {
                ++end;
                while (end < bulletin.size() && ((bulletin[end] >= '0' && bulletin[end] <= '9') || bulletin[end] == ';'))
                    ++end;
            }
            // Here end is the index of the final byte: for ESC [ 1 ; 3 1 m at 0 it is 6, and seven
            // bytes are taken. When the bulletin stops inside a sequence, substr takes what is
            // left and the range test below comes first.
            const std::string sequence = bulletin.substr(at, end + 1 - at);
            const bool known = end < bulletin.size() && bulletin[at + 1] == '[' &&
                               (bulletin[end] == 'm' || sequence == "\x1b[2J" || sequence == "\x1b[H");
            if (!known) shown.Problems.push_back("unknown escape" + where);
            page += sequence;
            at = end;
        } else if (c == '\r') {
            if (at + 1 >= bulletin.size() || bulletin[at + 1] != '\n')
                shown.Problems.push_back("CR without LF" + where);
            page += "\r\n";
            ++at;
            if (++lines == BulletinPageLines) showPage();
        } else if (c < 0x20 || c == 0x7F) {
            // The byte is reported but not added to the page, so it cannot move the cursor and set
            // off the page checks as well.
            shown.Problems.push_back("control byte " + Hex(c) + where);
        } else if (c >= 0x80 && c < 0xA0) {
            // Code page 437 letters, but C1 controls to an 8-bit terminal.
            shown.Problems.push_back("C1 byte " + Hex(c) + where);
        } else {
            AppendUtf8(page, Cp437ToUnicode(c));
        }
    }
    // Shows a last page shorter than 24 lines. A bulletin ending exactly on a page boundary leaves
    // nothing here, and an empty one yields no pages.
    if (!page.empty() || lines > 0) showPage();
    return shown;
}

std::string RowText(const Emulator& emulator, int row) {
    std::string text;
    for (int column = 1; column <= emulator.Columns; ++column) AppendUtf8(text, emulator.CharAt(column, row));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
