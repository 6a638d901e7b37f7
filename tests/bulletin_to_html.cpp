// Paints an ANSI bulletin, as libvterm shows it at 80x25 page by page, as an HTML page
// of coloured cells in the PC's palette, for a browser to turn into a picture:
//   bulletin_to_html BULLETIN >page.html
// Exits 1, naming them, when the bulletin holds what a plain ANSI terminal would not take.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bulletin_screen.h"

namespace {

// The PC's sixteen colours, in ANSI's order (red is 1, blue is 4).
constexpr const char* VgaColours[16] = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
};

int ColourIndex(const VTermColor& colour, int otherwise) {
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx & 15;
    return otherwise;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: bulletin_to_html BULLETIN\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    if (!file) {
        std::cerr << argv[1] << ": can't be read\n";
        return 2;
    }
    const ShownBulletin shown = ShowBulletin(bytes.str());
    for (const std::string& problem : shown.Problems) std::cerr << argv[1] << ": " << problem << "\n";

    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>\n"
        "body{margin:0;background:#202020}\n"
        ".screen{margin:12px;width:max-content;background:#000;padding:4px;"
        "font:16px/18px 'DejaVu Sans Mono',monospace;white-space:pre}\n"
        ".row{height:18px;overflow:hidden}\n"
        "</style></head><body>\n";
    for (const auto& page : shown.Pages) {
        html += "<div class=\"screen\">";
        for (int row = 1; row <= page->Rows; ++row) {
            html += "<div class=\"row\">";
            for (int column = 1; column <= page->Columns; ++column) {
                const VTermScreenCell cell = page->CellAt(column, row);
                int foreground = ColourIndex(cell.fg, 7);
                if (cell.attrs.bold && foreground < 8) foreground += 8;
                const int background = ColourIndex(cell.bg, 0);
                html += "<span style=\"color:";
                html += VgaColours[foreground];
                html += ";background:";
                html += VgaColours[background];
                html += "\">";
                const uint32_t c = cell.chars[0] == 0 ? U' ' : cell.chars[0];
                if (c == '<') html += "&lt;";
                else if (c == '&') html += "&amp;";
                else AppendUtf8(html, c);
                html += "</span>";
            }
            html += "</div>";
        }
        html += "</div>\n";
    }
    html += "</body></html>\n";
    std::cout << html;
    return shown.Problems.empty() ? 0 : 1;
}
