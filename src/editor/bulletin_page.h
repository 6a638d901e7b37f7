// The bulletin's lines and pages, shared by its writer (report_bulletin) and its own
// room (bulletin_page) only: a line of 79 cells, code page 437 glyphs with PC attributes,
// and the writer that pages them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "editor/report.h"

namespace report::bulletin {

// Nothing is written into column 80: a terminal that wraps on its last column would
// otherwise break every full line in two.
constexpr int LineWidth = 79;
constexpr int PageRows = 24;

// PC attributes: foreground in bits 0-3, background in bits 4-6.
enum Attribute : uint8_t {
    Plain = 0x07,
    Bright = 0x0F,
    Heading = 0x0E,
    ColumnHeading = 0x03,
    TitleBar = 0x1F,
    CallsBar = 0x0A,
    MinutesBar = 0x0B,
    Note = 0x03,
};

struct Cell {
    uint8_t Glyph = ' ';
    uint8_t Attribute = Plain;
};

struct Line {
    std::array<Cell, LineWidth> Cells{};
    int Length = 0;
};

struct Writer {
    const ReportRequest& Request;
    std::FILE* Out;
    bool Ansi;
    bool Written = true;
    bool Started = false;
    int PageRow = 0;  // lines already on the current page
    // The lines a section going on over a page starts the next one with: its heading
    // (", continued" added) and its column headings.
    std::array<Line, 2> Repeat{};
    int RepeatCount = 0;
};

// Text from column `column` on (1-based past the margin: column 0 is the first cell),
// cut at the line's end.
void PutAt(Line& line, int column, std::string_view text, uint8_t attribute);
void PutGlyph(Line& line, int column, uint8_t glyph, uint8_t attribute);
void Put(Line& line, std::string_view text, uint8_t attribute = Plain);
// Text right-aligned so that it ends just before column `end`.
void PutRight(Line& line, int end, std::string_view text, uint8_t attribute = Plain);
void Fill(Line& line, int end, uint8_t attribute);
// The date as the record holds it, in quotes: the bytes are the record's, so they go
// into cells as glyphs and are made safe by the writer.
void PutRecordDate(Line& line, const DayRecord& record);

void Write(Writer& w, std::string_view bytes);
// A line on the page, the page's first carrying the section's headings again.
void Emit(Writer& w, const Line& line);
void EmitBlank(Writer& w);
// A new section whose first `together` lines are kept on one page (see the source).
void StartSection(Writer& w, int together);
// The next `lines` lines on one page, without a blank before them.
void KeepTogether(Writer& w, int lines);
// The heading of the section just started, emitted and kept for the next page.
void EmitHeading(Writer& w, const Line& heading);
void EmitColumnHeadings(Writer& w, const Line& headings);
Line HeadingLine(std::string_view text);

}  // namespace report::bulletin
