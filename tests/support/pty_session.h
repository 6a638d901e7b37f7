// Runs the real program in a pseudo-terminal and feeds everything it writes into a
// terminal emulator (libvterm), so end-to-end tests can type the bytes a terminal sends
// for keys and read back glyphs, PC colours, the cursor, the modes and the exit status.
#pragma once

#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The bytes an xterm sends for each key. The program's key decoder accepts these forms
// under every TERM, so a test may use them whatever terminal it runs the program on.
namespace key {
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Home = "\x1b[H";
inline constexpr std::string_view End = "\x1b[F";
inline constexpr std::string_view PgUp = "\x1b[5~";
inline constexpr std::string_view PgDn = "\x1b[6~";
inline constexpr std::string_view Del = "\x1b[3~";
inline constexpr std::string_view F5 = "\x1b[15~";
inline constexpr std::string_view AltS = "\x1bs";
inline constexpr std::string_view AltQ = "\x1bq";
inline constexpr std::string_view Alt2 =
    "\x1b"
    "2";
inline constexpr std::string_view AltF1 = "\x1b[1;3P";
inline constexpr std::string_view AltF2 = "\x1b[1;3Q";
inline constexpr std::string_view AltF7 = "\x1b[18;3~";
inline constexpr std::string_view AltF8 = "\x1b[19;3~";
inline constexpr std::string_view AltF9 = "\x1b[20;3~";
inline constexpr std::string_view AltF10 = "\x1b[21;3~";
inline constexpr std::string_view CtrlF10 = "\x1b[21;5~";
inline constexpr std::string_view CtrlLeft = "\x1b[1;5D";
inline constexpr std::string_view ShiftF6 = "\x1b[17;2~";
inline constexpr std::string_view CtrlC = "\x03";
inline constexpr std::string_view Enter = "\r";
}  // namespace key

// What a terminal of the given type sends for a terminfo key capability ("kcuu1",
// "kdch1", ...), or nothing when its description has no such key.
std::optional<std::string> TerminfoKey(const std::string& term, const char* capName);

struct SessionOptions {
    std::string Term = "xterm-256color";
    bool TermUnset = false;  // no TERM at all
    std::string Locale = "C.UTF-8";  // LANG and LC_ALL
    int Columns = 80;
    int Rows = 25;
    std::vector<std::string> Arguments;  // after the program's name
    std::vector<std::string> Environment;  // NAME=value, beside TERM and the locale
};

// Colours of a cell as PC colour numbers, 0 black to 15 white; these two mark a cell
// left in the terminal's default colour and one outside the 16 colours.
inline constexpr int DefaultColour = -1;
inline constexpr int OtherColour = -2;

// One cell as the emulator shows it. A bold cell with one of the eight base foregrounds
// counts as the bright colour, as an 8-colour terminal shows it.
struct ShownCell {
    std::string Glyph;  // UTF-8; a space for an empty cell
    int Foreground = DefaultColour;
    int Background = DefaultColour;
    bool Bold = false;
    bool Blink = false;
    bool Reverse = false;
};

inline constexpr std::chrono::milliseconds DefaultDeadline{10000};

class PtySession {
public:
    // Starts the program in directory, on a new terminal of its own (no controlling
    // terminal of the test runner is used).
    explicit PtySession(const std::string& directory, const SessionOptions& options = {});
    // Ends the program if it still runs.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Types bytes, as the terminal would send them.
    void Send(std::string_view bytes);
    // Writes bytes to the terminal itself, behind the program's back, as wall or a
    // background job does: the emulator shows them, the program is not told.
    void WriteToTerminal(std::string_view bytes);
    // Sends the program a signal.
    void Signal(int number);
    // Resizes the terminal and the emulator, as a window resize does: the program, in
    // the terminal's foreground, gets SIGWINCH.
    void Resize(int columns, int rows);
    // Closes the terminal, as a dropped connection does: the program, its session
    // leader, gets SIGHUP and its input ends. The screen stays as last read.
    void CloseTerminal();

    // Takes in output until ready() holds and nothing has arrived for a moment since the
    // last output or the last Send; false when limit passes first. A program that has
    // ended and written everything stops the wait early.
    bool WaitUntil(const std::function<bool()>& ready,
                   std::chrono::milliseconds limit = DefaultDeadline);
    // The exit status (1000 + the signal number when a signal ended it) once the program
    // has ended and all its output is in; nothing when limit passes first.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit = DefaultDeadline);
    bool Ended() const { return Exited; }

    // Screen read-back, 1-based column and row.
    ShownCell CellAt(int column, int row) const;
    // count glyphs from (column, row) on, as UTF-8.
    std::string Text(int column, int row, int count) const;
    std::string RowText(int row) const;
    int CursorColumn() const;
    int CursorRow() const;
    bool CursorVisible() const { return CursorShown; }
    // Whether the pen the terminal is left with carries no attribute: default colours,
    // no bold, blink, reverse or underline.
    bool PenIsReset() const;
    // The terminal's modes now, and as they were before the program started.
    termios Modes() const;
    const termios& ModesAtStart() const { return StartModes; }
    // Everything the program has written so far.
    const std::string& Output() const { return Written; }
    // The screen as 25 numbered lines, with the cursor, for failure messages.
    std::string Dump() const;

private:
    // Waits up to timeout for output and takes in what came; true when bytes arrived.
    bool Pump(std::chrono::milliseconds timeout);
    void Reap();
    static int OnTermProp(VTermProp prop, VTermValue* value, void* user);

    int Master = -1;
    std::string SlaveName;
    pid_t Child = -1;
    bool Exited = false;
    bool HungUp = false;
    int Status = -1;
    termios StartModes{};
    VTerm* Terminal = nullptr;
    VTermScreen* Screen = nullptr;
    VTermScreenCallbacks Callbacks{};
    bool CursorShown = true;
    std::string Written;
    std::chrono::steady_clock::time_point LastActivity;
};

}  // namespace e2e
