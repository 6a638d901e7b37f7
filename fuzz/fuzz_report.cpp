// The report of any table in its three formats: whatever the records hold (dates of any
// length byte and any bytes, any figures, any order), the bulletin holds nothing but
// text, colours, a clear and CR LF, stays within 80 columns and 24 lines a page on
// libvterm; the text is printable UTF-8, or printable ASCII without Unicode; and the
// page carries no byte from a date as markup or as a control.
//
// Input: bytes 0-1 the charted days (little-endian, modulo 1097; 0 means 1), byte 2 the
// months shown (its low 7 bits, 0 meaning 1; the high bit asks for suspect records
// counted as any other); then today's 45-byte record and the day log's, whole
// records only, at most 1096 in all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bulletin_screen.h"
#include "data/day_record.h"
#include "editor/report.h"
#include "fuzz_input.h"

namespace {

std::string Capture(const ReportRequest& request) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) FuzzFailure("open_memstream");
    if (!WriteReport(request, out)) FuzzFailure("a write to memory failed");
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Printable UTF-8 from U+00A0 on, besides printable ASCII and LF.
void CheckPrintable(const std::string& text, bool ascii, const char* what) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if ((lead >= 0x20 && lead < 0x7F) || lead == '\n') {
            ++at;
            continue;
        }
        if (ascii) FuzzFailure(std::string(what) + ": not ASCII at " + std::to_string(at));
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || at + length > text.size()) FuzzFailure(std::string(what) + ": a bad byte at " + std::to_string(at));
        uint32_t code = lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) FuzzFailure(std::string(what) + ": broken UTF-8 at " + std::to_string(at));
            code = code << 6 | (next & 0x3F);
        }
        if (code < 0xA0) FuzzFailure(std::string(what) + ": a control at " + std::to_string(at));
        at += length;
    }
}

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input{data, size};
    ReportRequest request;
    const int low = input.Next();
    request.Days = (low | input.Next() << 8) % (DayTableCapacity + 2);
    if (request.Days == 0) request.Days = 1;
    const int months = input.Next();
    request.Months = months & 0x7F;
    if (request.Months == 0) request.Months = 1;
    request.IncludeSuspect = (months & 0x80) != 0;
    int16_t records = 0;
    while (input.Left() >= DayRecordSize && records <= DayTableCapacity) {
        for (uint8_t& byte : DayTable[static_cast<std::size_t>(records)].Bytes) byte = input.Next();
        ++records;
    }
    if (records == 0) DayTable[0] = DayRecord{};
    DayCount = static_cast<int16_t>(records == 0 ? 0 : records - 1);

    request.Format = ReportFormat::Ansi;
    const ShownBulletin shown = ShowBulletin(Capture(request));
    if (!shown.Problems.empty()) FuzzFailure("bulletin: " + shown.Problems.front());

    request.Format = ReportFormat::Text;
    CheckPrintable(Capture(request), false, "text");
    request.Unicode = false;
    CheckPrintable(Capture(request), true, "ASCII text");

    request.Format = ReportFormat::Html;
    const std::string html = Capture(request);
    CheckPrintable(html, false, "HTML");
    // The page's own markup only: as many rows, items and sections as the writer opened,
    // and nothing a date could have added.
    if (Count(html, "<tr>") != Count(html, "</tr>") || Count(html, "<li>") != Count(html, "</li>") ||
        Count(html, "<section") != Count(html, "</section>") || Count(html, "<") != Count(html, ">"))
        FuzzFailure("HTML: markup out of balance");
    if (Count(html, "<script") != 0 || html.compare(html.size() - 8, 8, "</html>\n") != 0)
        FuzzFailure("HTML: not the page's own end");
    return 0;
}
