// An ANSI bulletin as a caller's terminal shows it: its code page 437 bytes turned into
// the glyphs they stand for, and each page of 24 lines shown on its own 80x25 libvterm
// screen. Every byte that a plain ANSI terminal would not take as text, colour, a clear
// or a line end is reported.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vterm_screen.h"

inline constexpr int BulletinPageLines = 24;

struct ShownBulletin {
    std::vector<std::unique_ptr<Emulator>> Pages;  // 25 rows, 80 columns each
    std::vector<std::string> Problems;             // empty when the bulletin is clean
};

// Accepts ESC [ digits-and-semicolons m, ESC [ 2 J, ESC [ H, and CR LF as line ends;
// anything else is a problem. Each page is shown from a blank screen; a page that
// leaves its last row or writes into column 80 is a problem too.
ShownBulletin ShowBulletin(const std::string& bulletin);

// Appends the UTF-8 of one character of the Basic Multilingual Plane.
void AppendUtf8(std::string& out, char32_t c);

// A row of an emulator as UTF-8, trailing blanks left off (rows are 1-based).
std::string RowText(const Emulator& emulator, int row);
