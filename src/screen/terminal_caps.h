// What the terminal can do, from its terminfo description: the capability strings the
// renderer sends, the colours and renditions, the glyph each code page 437 byte gets,
// and the key sequences it names. Every terminfo call of the program is here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "screen/codepage.h"
#include "screen/console.h"

// Capability strings longer than this are treated as missing; real ones are far shorter.
inline constexpr int MaxCapLength = 64;

using CapString = std::array<char, MaxCapLength + 1>;  // NUL-terminated; empty when missing

// A parameterised capability expanded for one set of values, kept because cursor moves
// send the same few strings again and again and each expansion through terminfo costs
// thousands of instructions.
struct Expansion {
    std::array<char, 24> Bytes{};  // NUL-terminated
    uint8_t Length = 0;
    enum : uint8_t { NotYet, Kept, TooLong } State = NotYet;
    bool HasDelay = false;  // holds a $<..> delay, so its cost depends on the line
};

// The expansions the renderer keeps, by value: filled on first use. Whoever changes a
// parameterised capability of a loaded description must empty it (ForgetExpansions).
inline constexpr int CursorAddressSlots = 128;  // more than the cells a frame moves to
struct ExpansionCache {
    // cup, by cell: each cell in the slot of its index modulo the slots, marked with it.
    std::array<Expansion, CursorAddressSlots> CursorAddress;
    std::array<uint16_t, CursorAddressSlots> CursorAddressCell{};  // the cell's index + 1
    std::array<Expansion, ScreenColumns + 1> ColumnAddress;           // hpa, by column
    std::array<Expansion, ScreenColumns + 1> RowAddress;              // vpa, by row
    std::array<Expansion, ScreenColumns + 1> CursorRightBy;           // cuf, by count
    std::array<Expansion, ScreenColumns + 1> EraseChars;              // ech, by count
    std::array<Expansion, ScreenColumns + 1> RepeatTail;              // see Repeat
};

inline bool HasCap(const CapString& cap) { return cap[0] != '\0'; }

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
    // Modes a program run before may have left changed, put back on every redraw: wrapping
    // at the margin, which the renderer relies on where the description has am, and
    // insert mode, in which every character would push the rest of its row right.
    CapString EnterAutoMargins;  // smam
    CapString ExitInsert;        // rmir
    // Short moves and erases, each used where it sends fewer bytes than a cursor address
    // or the cells themselves.
    CapString CarriageReturn;   // cr
    CapString CursorDown;       // cud1
    CapString CursorRight;      // cuf1
    CapString CursorRightBy;    // cuf
    CapString ColumnAddress;    // hpa
    CapString RowAddress;       // vpa
    CapString EraseChars;       // ech
    CapString EraseLine;        // el
    // rep, "repeat a character n times", used where its expansion is the character
    // followed by a sequence that repeats the one before it (as ECMA-48's REP does).
    CapString Repeat;
    bool BackColourErase = false;  // bce: erases paint the current background
    CapString BellString;     // bel
    // Keypad transmit on and off (smkx, rmkx): with it on, the keys send the strings the
    // description names for them.
    CapString KeypadTransmit, KeypadLocal;
    // Whether the description is of an ECMA-48 terminal, one that reports its cursor on
    // a device status request (u7 is Esc [ 6 n): such a terminal also answers Esc [ 5 n
    // with Esc [ 0 n once it has shown everything sent before.
    bool AnswersStatus = false;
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
    // Delays ($<n> in a capability) are sent as pad characters where they are mandatory
    // ($<n/>), or where the terminal lacks XON/XOFF flow control and the line runs at or
    // above its padding baud rate, as ncurses decides; never without a pad character.
    bool XonXoff = false;        // xon
    int PaddingBaudRate = 0;     // pb
    bool NoPadChar = false;      // npc
    char PadChar = '\0';         // pad
    int Baud = 0;                // the line's speed, set by whoever knows the line; 0: none
    std::array<CapString, 16> Foreground;  // the sequence for each PC foreground colour
    std::array<CapString, 8> Background;   // and each PC background colour
    std::array<Glyph, 256> Glyphs;
    mutable ExpansionCache Expansions;  // the renderer's, filled as it goes
};

// Empties the cache of expanded capabilities, after a capability string was changed.
void ForgetExpansions(const TerminalCaps& caps);

// Reads the description of termName (nullptr: the TERM variable) from terminfo and
// builds the glyphs for a UTF-8 or a plain locale. False when there is no description
// or it cannot address the cursor, which a full screen needs.
bool LoadTerminalCaps(const char* termName, bool utf8, TerminalCaps& caps);
// Whether terminfo has an entry of that name (nullptr: TERM's), usable or not.
bool TerminfoHasEntry(const char* termName);

// Gives the key decoder the key sequences the loaded description names.
void AddTerminfoKeys();

// A parameterised capability with its parameters filled in, in a buffer (terminfo's or
// this layer's) that the next call may reuse; nullptr when it can't be expanded.
const char* CapWithParameters(const char* cap, int first, int second = 0);

// The rendition a PC attribute gets on the terminal described by caps.
struct Rendition {
    int8_t Foreground = -1;  // index into TerminalCaps::Foreground; -1: terminal default
    int8_t Background = -1;
    bool Bold = false, Blink = false, Reverse = false;
    friend bool operator==(const Rendition&, const Rendition&) = default;
};
Rendition RenditionOf(const TerminalCaps& caps, uint8_t attribute);

// How a code page 437 byte is drawn: UTF-8 in a UTF-8 locale; elsewhere printable ASCII
// as it is, a line-drawing character from acsc (when `acsc` is given), or an ASCII
// stand-in. Never a control byte.
Glyph GlyphFor(uint8_t byte, bool utf8, const char* acsc);

// The bytes the line mode writes for text: the glyphs for the locale, with 7, 8, 10 and
// 13 passed on as they are. Returns the count written to out (room for 3 per byte).
std::size_t LineModeBytes(const uint8_t* text, std::size_t count, bool utf8, char* out);
