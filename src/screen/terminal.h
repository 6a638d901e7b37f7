// The real terminal behind the console: capabilities from terminfo, the tty modes and
// signals, a renderer that sends only the cells that changed in one write, and key
// input through the key decoder. Nothing else in the program touches the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "screen/codepage.h"
#include "screen/console.h"

// The backend the console uses unless a test chooses another.
extern const ConsoleBackend TerminalBackend;

// Sets up the handling of break requests (every terminating signal but the faults;
// SIGPIPE is ignored) and reads the locale's character set; the console calls it at
// set-up when this backend is used.
void StartTerminal();

// ---- The renderer, open to tests and the benchmark ----

// Capability strings longer than this are treated as missing; real ones are far shorter.
inline constexpr int MaxCapLength = 64;

using CapString = std::array<char, MaxCapLength + 1>;  // NUL-terminated; empty when missing

enum class ColourMode : uint8_t {
    None,    // no colours: attributes only (reverse video for a coloured background)
    Ansi,    // setaf/setab, colour numbers in ANSI order
    Legacy,  // setf/setb, colour numbers in the PC's own order
};

// How one code page 437 byte is drawn: its bytes, in the alternate character set or not.
struct Glyph {
    std::array<char, MaxGlyphUtf8> Bytes{};
    uint8_t Length = 0;
    bool Alternate = false;
};

// What the renderer knows about the terminal, taken from its terminfo description.
struct TerminalCaps {
    CapString CursorAddress;  // cup
    CapString ClearScreen;    // clear
    CapString ExitAttributes; // sgr0
    CapString Bold, Blink, Reverse;
    CapString EnterAlternate, ExitAlternate, EnableAlternate;  // smacs, rmacs, enacs
    CapString CursorVisible;  // cnorm
    CapString BellString;     // bel
    // Moving a band of rows: a scroll region (csr) scrolled by ind/ri, once or indn/rin
    // times, or lines deleted and inserted (dl1/il1, dl/il) above and below the band.
    CapString ScrollRegion;                      // csr
    CapString ScrollForward, ScrollReverse;      // ind, ri
    CapString ScrollForwardBy, ScrollReverseBy;  // indn, rin
    CapString DeleteLine, InsertLine;            // dl1, il1
    CapString DeleteLines, InsertLines;          // dl, il
    ColourMode Colours = ColourMode::None;
    bool BrightByBold = true;      // fewer than 16 colours: bright foregrounds by bold
    bool AutoMargins = false;      // am
    bool NewlineGlitch = false;    // xenl
    int Columns = ScreenColumns;   // from the description; the tty's own size wins
    int Rows = ScreenRows;
    std::array<CapString, 16> Foreground;  // the sequence for each PC foreground colour
    std::array<CapString, 8> Background;   // and each PC background colour
    std::array<Glyph, 256> Glyphs;
};

// Reads the description of termName (nullptr: the TERM variable) from terminfo and
// builds the glyphs for a UTF-8 or a plain locale. False when there is no description
// or it cannot address the cursor, which a full screen needs.
bool LoadTerminalCaps(const char* termName, bool utf8, TerminalCaps& caps);

// The rendition a PC attribute gets on the terminal described by caps.
struct Rendition {
    int8_t Foreground = -1;  // index into TerminalCaps::Foreground; -1: terminal default
    int8_t Background = -1;
    bool Bold = false, Blink = false, Reverse = false;
    friend bool operator==(const Rendition&, const Rendition&) = default;
};
Rendition RenditionOf(const TerminalCaps& caps, uint8_t attribute);

// What the terminal shows, as far as the renderer knows: the second grid the diffs are
// made against, the rendition and character set in force and the cursor.
struct TerminalView {
    ScreenGrid Shown;
    std::array<bool, ScreenColumns * ScreenRows> Known{};  // false: must be sent
    int Columns = ScreenColumns;  // the terminal's size; cells beyond it are not drawn
    int Rows = ScreenRows;
    bool RedrawPending = true;    // clear the terminal and send every cell
    bool EnablePending = true;    // enacs still to be sent
    bool PenKnown = false;
    Rendition Pen;
    bool InAlternate = false;
    int CursorColumn = 0;  // 0: unknown (after a write in the last column, for instance)
    int CursorRow = 0;
    bool BellPending = false;
};

// Forgets what the terminal shows; the next frame clears it and draws every cell.
void ResetTerminalView(TerminalView& view, int columns, int rows);

// Where a frame's bytes go. Drain is called when the buffer is full and should empty it;
// a frame of any screen fits without that, so an update is one write.
inline constexpr std::size_t FrameCapacity = 96 * 1024;
struct FrameBuffer {
    std::array<uint8_t, FrameCapacity> Bytes;
    std::size_t Length = 0;
    void (*Drain)(FrameBuffer& frame) = nullptr;
};

// Appends to frame what brings the terminal from view to grid with the cursor at
// (cursorColumn, cursorRow), screen coordinates, and updates view to match. When the
// grid is what the terminal shows with a band of rows moved up or down, and the
// terminal is at least the grid's size, the band is moved on the terminal first if that
// sends fewer bytes.
void RenderFrame(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
                 int cursorColumn, int cursorRow, FrameBuffer& frame);

// The bytes that leave the full screen: attributes reset, character set back, cursor
// visible. The cursor stays where the last frame put it.
void RenderLeave(const TerminalCaps& caps, TerminalView& view, FrameBuffer& frame);

// The bytes the line mode writes for text: CP437 glyphs for the locale, with 7, 8, 10
// and 13 passed on as they are. Returns the count written to out (room for 3 per byte).
std::size_t LineModeBytes(const uint8_t* text, std::size_t count, bool utf8, char* out);
