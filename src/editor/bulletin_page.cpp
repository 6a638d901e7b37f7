// The bulletin's lines and pages: cells put in a line, and a line written as ANSI (the
// glyphs' own bytes, colours in SGR sequences, CR LF, pages of 24 lines with a
// section's headings again at the top) or as plain text.
#include "editor/bulletin_page.h"

#include <algorithm>

#include "screen/codepage.h"

namespace report::bulletin {
namespace {

// A byte of a cell that no terminal takes as a control: C0 and C1 controls and DEL,
// which only a damaged or hostile date can hold, become their look-alikes.
uint8_t SafeByte(uint8_t glyph) {
    if (glyph < 0x20 || glyph == 0x7F || (glyph >= 0x80 && glyph < 0xA0))
        return static_cast<uint8_t>(Cp437AsciiFallback(glyph));
    return glyph;
}

// SGR for a PC attribute: a reset, bold for the bright half of the colours, then
// foreground and background in ANSI's colour order (which swaps blue and red).
std::size_t AppendRendition(char* out, uint8_t attribute) {
    static constexpr char AnsiOfPc[] = "04261537";
    std::size_t n = 0;
    for (char c : std::string_view("\x1b[0")) out[n++] = c;
    if (attribute & 0x08) out[n++] = ';', out[n++] = '1';
    out[n++] = ';', out[n++] = '3', out[n++] = AnsiOfPc[attribute & 7];
    if (attribute & 0x70) out[n++] = ';', out[n++] = '4', out[n++] = AnsiOfPc[(attribute >> 4) & 7];
    out[n++] = 'm';
    return n;
}

void EmitLine(Writer& w, const Line& line) {
    // Blanks at the end are left off, but for a coloured bar in the bulletin.
    int length = line.Length;
    while (length > 0 && line.Cells[static_cast<std::size_t>(length - 1)].Glyph == ' ' &&
           (!w.Ansi || (line.Cells[static_cast<std::size_t>(length - 1)].Attribute & 0x70) == 0))
        --length;
    std::array<char, LineWidth * 16 + 16> bytes;
    std::size_t n = 0;
    if (w.Ansi) {
        uint8_t current = Plain;
        for (int i = 0; i < length; ++i) {
            const Cell& cell = line.Cells[static_cast<std::size_t>(i)];
            // A blank shows only its background, so it goes under whatever pen has that one.
            const bool blankAlike = cell.Glyph == ' ' && (cell.Attribute & 0x70) == (current & 0x70);
            if (cell.Attribute != current && !blankAlike)
                n += AppendRendition(bytes.data() + n, current = cell.Attribute);
            bytes[n++] = static_cast<char>(SafeByte(cell.Glyph));
        }
        if (current != Plain) n += AppendRendition(bytes.data() + n, Plain);
        bytes[n++] = '\r';
    } else {
        for (int i = 0; i < length; ++i) {
            const uint8_t glyph = line.Cells[static_cast<std::size_t>(i)].Glyph;
            if (w.Request.Unicode)
                n += static_cast<std::size_t>(Cp437ToUtf8(glyph, bytes.data() + n));
            else
                bytes[n++] = Cp437AsciiFallback(glyph);
        }
    }
    bytes[n++] = '\n';
    Write(w, {bytes.data(), n});
    ++w.PageRow;
    w.Started = true;
}

}  // namespace

void PutAt(Line& line, int column, std::string_view text, uint8_t attribute) {
    for (char c : text) {
        if (column >= LineWidth) break;
        line.Cells[static_cast<std::size_t>(column)] = {static_cast<uint8_t>(c), attribute};
        line.Length = std::max(line.Length, ++column);
    }
}

void PutGlyph(Line& line, int column, uint8_t glyph, uint8_t attribute) {
    const char byte = static_cast<char>(glyph);
    PutAt(line, column, {&byte, 1}, attribute);
}

void Put(Line& line, std::string_view text, uint8_t attribute) {
    PutAt(line, line.Length, text, attribute);
}

void PutRight(Line& line, int end, std::string_view text, uint8_t attribute) {
    PutAt(line, std::max(end - static_cast<int>(text.size()), line.Length), text, attribute);
}

void Fill(Line& line, int end, uint8_t attribute) {
    while (line.Length < end) PutAt(line, line.Length, " ", attribute);
}

void PutRecordDate(Line& line, const DayRecord& record) {
    Put(line, "\"");
    const uint8_t* chars = DateChars(record);
    for (std::size_t i = 0; i < DateShownLength(record); ++i)
        Put(line, {reinterpret_cast<const char*>(chars + i), 1});
    Put(line, "\"");
}

void Write(Writer& w, std::string_view bytes) {
    if (w.Written && !bytes.empty()) w.Written = std::fwrite(bytes.data(), 1, bytes.size(), w.Out) == bytes.size();
}

void Emit(Writer& w, const Line& line) {
    if (w.PageRow == PageRows) {
        w.PageRow = 0;
        if (w.Ansi)
            for (int i = 0; i < w.RepeatCount; ++i) {
                Line repeated = w.Repeat[static_cast<std::size_t>(i)];
                if (i == 0) Put(repeated, ", continued", Heading);
                EmitLine(w, repeated);
            }
    }
    EmitLine(w, line);
}

void EmitBlank(Writer& w) { Emit(w, Line{}); }

// A new section whose first `together` lines are kept on one page: the bulletin starts
// a page for them when the rest of this one is too short, and a blank line parts the
// section from the one before unless it starts a page. Tables and lists keep only
// their headings and a first row together and go on over the page, so every page but
// the last is full, but for those few lines; only a chart, kept whole, can end a page
// earlier.
void StartSection(Writer& w, int together) {
    w.RepeatCount = 0;
    if (!w.Started) return;
    if (!w.Ansi) {
        EmitBlank(w);
        return;
    }
    if (w.PageRow > 0 && w.PageRow < PageRows && w.PageRow + 1 + together > PageRows)
        while (w.PageRow < PageRows) EmitBlank(w);
    if (w.PageRow > 0 && w.PageRow < PageRows) EmitBlank(w);
}

void KeepTogether(Writer& w, int lines) {
    if (w.Ansi && w.PageRow > 0 && w.PageRow < PageRows && w.PageRow + lines > PageRows)
        while (w.PageRow < PageRows) EmitBlank(w);
}

void EmitHeading(Writer& w, const Line& heading) {
    Emit(w, heading);
    w.Repeat[0] = heading;
    w.RepeatCount = 1;
}

void EmitColumnHeadings(Writer& w, const Line& headings) {
    Emit(w, headings);
    w.Repeat[1] = headings;
    w.RepeatCount = 2;
}

Line HeadingLine(std::string_view text) {
    Line line;
    Put(line, " ");
    Put(line, text, Heading);
    return line;
}

}  // namespace report::bulletin
