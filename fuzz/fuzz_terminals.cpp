// The terminals of the screen fuzz targets and the checks on a rendered frame.
#include "fuzz_terminals.h"

#include <unistd.h>

#include <cstdio>

// Last: ncurses' term.h defines a macro for every capability name.
#include <term.h>

namespace {

struct TerminalName {
    const char* Name;
    Palette Colours;  // from each description's colour count: 256, 8, 256, none, 8
};
constexpr TerminalName TerminalNames[FuzzTerminalCount] = {
    {"xterm-256color", Palette::Sixteen}, {"linux", Palette::EightWithBold},
    {"screen-256color", Palette::Sixteen}, {"vt100", Palette::Monochrome},
    {"xterm", Palette::EightWithBold},
};

FuzzTerminal Terminals[FuzzTerminalCount][2];
bool Loaded[FuzzTerminalCount][2];
int CurrentTerminal = -1;  // whose description terminfo has in force

// tputs decides on padding by the description in force, not by the string it is given:
// a padded vt100 string sent while xterm's description is current (no xon) would sleep
// for the padding. So the description of the terminal rendered for is made current, as
// it is in the program, which only ever has one.
void MakeCurrent(int index) {
    if (CurrentTerminal == index) return;
    TERMINAL* previous = cur_term;
    int status = 0;
    if (setupterm(TerminalNames[index].Name, STDOUT_FILENO, &status) != 0 || status != 1)
        FuzzFailure(std::string("no terminfo description of ") + TerminalNames[index].Name);
    if (previous != nullptr && previous != cur_term) del_curterm(previous);
    CurrentTerminal = index;
}

FrameBuffer Frame;
std::vector<uint8_t>* Drained = nullptr;
int DrainCount = 0;

void DrainInto(FrameBuffer& frame) {
    Drained->insert(Drained->end(), frame.Bytes.data(), frame.Bytes.data() + frame.Length);
    frame.Length = 0;
    ++DrainCount;
}

}  // namespace

const FuzzTerminal& FuzzTerminalFor(int index, bool utf8) {
    index %= FuzzTerminalCount;
    FuzzTerminal& terminal = Terminals[index][utf8];
    if (!Loaded[index][utf8]) {
        terminal.Name = TerminalNames[index].Name;
        terminal.Colours = TerminalNames[index].Colours;
        if (!LoadTerminalCaps(terminal.Name, utf8, terminal.Caps))
            FuzzFailure(std::string("no terminfo description of ") + terminal.Name);
        // The alternate set as this description enables it, read from terminfo itself.
        terminal.Glyphs.Utf8 = utf8;
        const char* acsc = tigetstr("acsc");
        const char* enter = tigetstr("smacs");
        if (acsc != nullptr && acsc != reinterpret_cast<char*>(-1) && enter != nullptr &&
            enter != reinterpret_cast<char*>(-1))
            terminal.Glyphs.Acsc = acsc;
        terminal.Shown = ExpectedGlyphs(terminal.Glyphs);
        Loaded[index][utf8] = true;
        CurrentTerminal = index;
    }
    MakeCurrent(index);
    return terminal;
}

int RenderInto(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
               int cursorColumn, int cursorRow, std::vector<uint8_t>& out) {
    Frame.Length = 0;
    Frame.Drain = DrainInto;
    Drained = &out;
    DrainCount = 0;
    RenderFrame(caps, view, grid, cursorColumn, cursorRow, Frame);
    out.insert(out.end(), Frame.Bytes.data(), Frame.Bytes.data() + Frame.Length);
    Drained = nullptr;
    return DrainCount;
}

std::string RawControlIn(const std::vector<uint8_t>& bytes, bool utf8, bool shifts) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t byte = bytes[i];
        std::string what;
        if (byte < 0x20) {
            if (byte == 0x1B || (shifts && (byte == 0x0E || byte == 0x0F))) continue;
            what = "C0 control";
        } else if (byte == 0x7F) {
            what = "DEL";
        } else if (byte >= 0x80 && !utf8) {
            what = "8-bit byte";
        } else if (byte >= 0x80) {
            // A whole UTF-8 character whose code point is no C1 control.
            int length = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3 : 0;
            if (length == 0 || i + length > bytes.size()) {
                what = "malformed UTF-8";
            } else {
                for (int k = 1; k < length; ++k)
                    if ((bytes[i + k] & 0xC0) != 0x80) what = "malformed UTF-8";
                if (what.empty() && byte == 0xC2 && bytes[i + 1] < 0xA0) what = "C1 control";
            }
            if (what.empty()) {
                i += static_cast<std::size_t>(length - 1);
                continue;
            }
        } else {
            continue;
        }
        char where[64];
        std::snprintf(where, sizeof where, " 0x%02X at offset %zu of %zu", byte, i, bytes.size());
        return what + where;
    }
    return "";
}
