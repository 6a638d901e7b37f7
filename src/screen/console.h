// The PC text console: an 80 x 25 grid of code page 437 cells with a window, a cursor
// and the current attribute. Everything above it draws through these operations; a
// backend (the real terminal, or a stand-in in tests) shows the grid and supplies keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "screen/text.h"

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
inline constexpr uint8_t StartUpAttribute = 0x07;  // light grey on black

// The 16 PC text colours by their numbers; backgrounds take the first 8.
namespace PcColour {
inline constexpr int16_t Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5,
                         Brown = 6, LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10,
                         LightCyan = 11, LightRed = 12, LightMagenta = 13, Yellow = 14, White = 15;
}  // namespace PcColour

struct Cell {
    uint8_t Char = ' ';
    uint8_t Attribute = StartUpAttribute;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Row-major, screen coordinates: cell (column, row), both 1-based, is at
// (row - 1) * ScreenColumns + (column - 1).
using ScreenGrid = std::array<Cell, ScreenColumns * ScreenRows>;

constexpr std::size_t CellIndex(int column, int row) {
    return static_cast<std::size_t>((row - 1) * ScreenColumns + (column - 1));
}

// What the console needs from whatever shows it. A member left null does nothing (a
// full screen is then always there, no key ever comes, a wait just sleeps), so the
// default backend, ConsoleBackend{}, is a display that shows nothing.
struct ConsoleBackend {
    // Before the first full-screen operation: plain bytes at the terminal's cursor.
    void (*WriteLineMode)(const uint8_t* bytes, std::size_t count) = nullptr;
    // Switches to the full screen; false when there is nothing to show it on.
    bool (*EnterFullScreen)() = nullptr;
    // Brings the display up to date with the grid; cursor in screen coordinates.
    void (*Present)(const ScreenGrid& grid, int cursorColumn, int cursorRow) = nullptr;
    // The next PC key byte, waiting at most timeoutMs (-1: no limit); -1 when none came.
    int (*ReadKeyByte)(int timeoutMs) = nullptr;
    // Whether a key byte can be read without waiting.
    bool (*KeyPending)() = nullptr;
    // Drops every key byte read but not yet taken.
    void (*DiscardKeys)() = nullptr;
    // True once a break request (Ctrl-C, a terminating signal or a hang-up) is waiting.
    bool (*BreakRequested)() = nullptr;
    void (*Bell)() = nullptr;
    // Leaves the terminal as the program found it; the last screen stays visible.
    void (*Restore)() = nullptr;
    // True once the terminal has gone away (a hang-up), which also ends a pause.
    bool (*HangUpRequested)() = nullptr;
    // Waits up to timeoutMs without taking keys; may return early for a signal or a
    // hang-up, and keeps what is typed meanwhile for later reads.
    void (*Wait)(int timeoutMs) = nullptr;
    // At set-up, before anything is written.
    void (*Start)() = nullptr;
    // Before the frame drawn to wait for a key: returns once the display has room for
    // it, or true as soon as a key byte is pending, so that the frame waits for that
    // key's work and keys typed while a slow line catches up are drawn once.
    bool (*AwaitOutputRoom)() = nullptr;
    // Whether the display shows the whole screen the editor needs; a display that can't
    // tell is taken to.
    bool (*ShowsWholeScreen)() = nullptr;
};

// Chooses the backend; call before SetupConsole. Without a call the default one is used.
void SetConsoleBackend(const ConsoleBackend& backend);

// How the console ends the program: after a break request, with status 255, and when
// the full screen is needed but there is nothing to show it on. Neither returns. The
// program's entry sets its exit path here; until then the console closes itself and
// ends the process with that status (1 without a terminal).
struct ConsoleExits {
    void (*Break)(int status) = nullptr;
    void (*NoTerminal)() = nullptr;
};
void SetConsoleExits(const ConsoleExits& exits);

extern uint8_t TextAttribute;

void SetupConsole();
// Whether the operator can see the whole screen now (false below the size it needs):
// what the screen asks may be out of sight until then.
bool WholeScreenSeen();
// Shows the last state, restores the terminal; called once, by the exit path.
void CloseConsole();

void SetWindow(int left, int top, int right, int bottom);
void ClearWindow();
void ClearToLineEnd();
void MoveCursor(int column, int row);
void SetTextColor(int colour);
void WriteText(const Text& text);
// Coloured text at a window position; the attribute stays in force afterwards.
void WriteAt(uint8_t column, uint8_t row, const Text& text, int16_t foreground, int16_t background);
void WriteLine(const Text& text);
uint8_t ReadKey();
// Whether a key byte is waiting, so ReadKey would not wait.
bool KeyPressed();
// Waits the full time without taking keys, so keys typed meanwhile stay queued; a break
// takes effect at the next write or key read, but a hang-up ends the program at once.
void Pause(uint16_t milliseconds);

// Brings the display up to date before work that keeps the program from waiting for a
// while, such as a save, so its progress message is seen.
void ShowConsoleNow();

// For work that must not be cut short, such as the save's file work: a hang-up is
// held as well, holds may nest, and no key is read while breaks are held.
//
// While held, a break request waits: the work in between runs to its end.
void HoldBreaks();
// Lets a held break take effect at the next console write or key read.
void ReleaseBreaks();

// Puts drawing off until the screen is next used: it runs before the next operation
// that reads or changes the screen, or shows it. Work done for keys already queued is
// then drawn once, for the last of them.
// context is handed to drawing as it is.
void DrawBeforeNextUse(void (*drawing)(const void* context), const void* context);

// Read back by the backend, the benchmark and tests.
const ScreenGrid& ConsoleGrid();
int CursorColumn();  // screen coordinates, 1-based
int CursorRow();
bool ConsoleIsFullScreen();
