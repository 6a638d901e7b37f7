// The renderer through a real terminal emulator: frames are rendered for a terminfo
// description, fed into libvterm, and libvterm's cells (character, palette colours,
// attributes) are checked against the console grid, first frame and after changes.
#include <gtest/gtest.h>
#include <vterm.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "data/exit_path.h"
#include "screen/codepage.h"
#include "screen/terminal.h"
#include "screen/text.h"

namespace {

// ---- Rendering into a string ----

std::string Drained;
int DrainCount = 0;

void DrainToString(FrameBuffer& frame) {
    Drained.append(reinterpret_cast<const char*>(frame.Bytes.data()), frame.Length);
    frame.Length = 0;
    ++DrainCount;
}

// One frame's bytes; DrainCount tells whether it needed more than one write.
std::string Render(const TerminalCaps& caps, TerminalView& view, const ScreenGrid& grid,
                   int cursorColumn = 1, int cursorRow = 1) {
    static FrameBuffer frame;
    frame.Length = 0;
    frame.Drain = DrainToString;
    Drained.clear();
    DrainCount = 0;
    RenderFrame(caps, view, grid, cursorColumn, cursorRow, frame);
    std::string bytes = Drained;
    bytes.append(reinterpret_cast<const char*>(frame.Bytes.data()), frame.Length);
    return bytes;
}

// ---- The emulator ----

struct Emulator {
    VTerm* Term;
    VTermScreen* Screen;
    int Rows, Columns;

    Emulator(int rows, int columns, bool utf8) : Rows(rows), Columns(columns) {
        Term = vterm_new(rows, columns);
        vterm_set_utf8(Term, utf8 ? 1 : 0);
        Screen = vterm_obtain_screen(Term);
        vterm_screen_reset(Screen, 1);
    }
    ~Emulator() { vterm_free(Term); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void Feed(const std::string& bytes) { vterm_input_write(Term, bytes.data(), bytes.size()); }

    VTermScreenCell CellAt(int column, int row) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(Screen, VTermPos{row - 1, column - 1}, &cell);
        return cell;
    }

    VTermPos Cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(Term), &pos);
        return pos;
    }
};

// ANSI palette number of each PC colour, from the two colour orders: the PC counts
// blue, green, red as bits 0, 1, 2 and ANSI counts red, green, blue.
int AnsiOf(int pcColour) {
    static const int table[8] = {0 /*black*/, 4 /*blue*/,    2 /*green*/, 6 /*cyan*/,
                                 1 /*red*/,   5 /*magenta*/, 3 /*brown*/, 7 /*light grey*/};
    return table[pcColour & 7] + (pcColour >= 8 ? 8 : 0);
}

enum class Palette { Sixteen, EightWithBold, Monochrome };

// Success when the emulator shows every cell of the grid's top-left part exactly: the
// glyph, and the colours the attribute names (black as black, not the default).
testing::AssertionResult ShowsGrid(const Emulator& emulator, const ScreenGrid& grid,
                                   Palette palette) {
    int mismatches = 0;
    testing::Message message;
    const int rows = std::min(emulator.Rows, ScreenRows);
    const int columns = std::min(emulator.Columns, ScreenColumns);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const Cell& cell = grid[CellIndex(column, row)];
            const VTermScreenCell shown = emulator.CellAt(column, row);
            const int foreground = cell.Attribute & 15, background = (cell.Attribute >> 4) & 7;
            std::string wrong;
            const uint32_t expectedChar = Cp437ToUnicode(cell.Char);
            if (shown.chars[0] != expectedChar)
                wrong += " char U+" + std::to_string(shown.chars[0]) + " wanted U+" +
                         std::to_string(expectedChar);
            if (palette == Palette::Monochrome) {
                if (shown.attrs.reverse != (background != 0 ? 1u : 0u)) wrong += " reverse";
                if (shown.attrs.bold != (foreground >= 8 ? 1u : 0u)) wrong += " bold";
            } else {
                int wantForeground =
                    palette == Palette::Sixteen ? AnsiOf(foreground) : AnsiOf(foreground & 7);
                if (!VTERM_COLOR_IS_INDEXED(&shown.fg) || VTERM_COLOR_IS_DEFAULT_FG(&shown.fg) ||
                    shown.fg.indexed.idx != wantForeground)
                    wrong += " foreground " + std::to_string(shown.fg.indexed.idx) + " wanted " +
                             std::to_string(wantForeground);
                if (!VTERM_COLOR_IS_INDEXED(&shown.bg) || VTERM_COLOR_IS_DEFAULT_BG(&shown.bg) ||
                    shown.bg.indexed.idx != AnsiOf(background))
                    wrong += " background " + std::to_string(shown.bg.indexed.idx) + " wanted " +
                             std::to_string(AnsiOf(background));
                bool wantBold = palette == Palette::EightWithBold && foreground >= 8;
                if (shown.attrs.bold != (wantBold ? 1u : 0u)) wrong += " bold";
                if (shown.attrs.reverse) wrong += " reverse";
            }
            if (shown.attrs.blink != ((cell.Attribute & 0x80) != 0 ? 1u : 0u)) wrong += " blink";
            if (!wrong.empty() && ++mismatches <= 10)
                message << "\n  cell " << column << "," << row << " (byte " << int{cell.Char}
                        << ", attribute " << int{cell.Attribute} << "):" << wrong;
        }
    }
    if (mismatches == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << mismatches << " cells differ" << message;
}

// Every byte and every attribute, in a pattern where neighbours differ.
ScreenGrid VariedGrid() {
    ScreenGrid grid;
    for (int i = 0; i < ScreenColumns * ScreenRows; ++i)
        grid[i] = Cell{static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i * 7 % 256)};
    return grid;
}

ScreenGrid BlankGrid(uint8_t attribute = 0x07) {
    ScreenGrid grid;
    grid.fill(Cell{' ', attribute});
    return grid;
}

TerminalCaps CapsFor(const char* term, bool utf8 = true) {
    TerminalCaps caps;
    EXPECT_TRUE(LoadTerminalCaps(term, utf8, caps)) << term;
    return caps;
}

struct TermCase {
    const char* Term;
    Palette Colours;
};
const TermCase ColourTerms[] = {
    {"xterm-256color", Palette::Sixteen},
    {"linux", Palette::EightWithBold},
    {"screen", Palette::EightWithBold},
    {"vt100", Palette::Monochrome},
};

// ---- First frame and changes ----

TEST(TerminalRender, FirstFrameShowsEveryGlyphAndColourInOneWrite) {
    for (const TermCase& t : ColourTerms) {
        SCOPED_TRACE(t.Term);
        TerminalCaps caps = CapsFor(t.Term);
        TerminalView view;
        ResetTerminalView(view, 80, 25);
        Emulator emulator(25, 80, true);
        const ScreenGrid grid = VariedGrid();
        emulator.Feed(Render(caps, view, grid));
        EXPECT_EQ(DrainCount, 0) << "the frame did not fit one write";
        EXPECT_TRUE(ShowsGrid(emulator, grid, t.Colours));
    }
}

TEST(TerminalRender, LaterFramesSendOnlyWhatChangedAndStayExact) {
    for (const TermCase& t : ColourTerms) {
        SCOPED_TRACE(t.Term);
        TerminalCaps caps = CapsFor(t.Term);
        TerminalView view;
        ResetTerminalView(view, 80, 25);
        Emulator emulator(25, 80, true);
        ScreenGrid grid = BlankGrid();
        emulator.Feed(Render(caps, view, grid));

        EXPECT_EQ(Render(caps, view, grid), "") << "nothing changed, nothing sent";

        std::mt19937 random(12345);
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE(frame);
            // A few runs of cells, each in one attribute, as the editor's pieces are.
            int runs = 1 + static_cast<int>(random() % 6);
            for (int r = 0; r < runs; ++r) {
                int start = static_cast<int>(random() % (ScreenColumns * ScreenRows));
                int length = 1 + static_cast<int>(random() % 30);
                auto attribute = static_cast<uint8_t>(random());
                for (int i = start; i < start + length && i < ScreenColumns * ScreenRows; ++i)
                    grid[i] = Cell{static_cast<uint8_t>(random()), attribute};
            }
            int column = 1 + static_cast<int>(random() % 80), row = 1 + static_cast<int>(random() % 25);
            emulator.Feed(Render(caps, view, grid, column, row));
            ASSERT_TRUE(ShowsGrid(emulator, grid, t.Colours));
            EXPECT_EQ(emulator.Cursor().row, row - 1);
            EXPECT_EQ(emulator.Cursor().col, column - 1);
        }
    }
}

TEST(TerminalRender, OneChangedCellCostsOneMoveAndItsGlyph) {
    TerminalCaps caps = CapsFor("xterm-256color");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    Render(caps, view, grid, 1, 24);
    grid[CellIndex(40, 10)] = Cell{'x', 0x07};
    // Cursor to the cell, the glyph (the pen is still light grey on black), cursor back.
    EXPECT_EQ(Render(caps, view, grid, 1, 24), "\x1b[10;40Hx\x1b[24;1H");

    // Neighbouring changes in one attribute go out as one run with one move.
    for (int column = 20; column < 26; ++column) grid[CellIndex(column, 5)] = Cell{'=', 0x1F};
    EXPECT_EQ(Render(caps, view, grid, 1, 24), "\x1b[5;20H\x1b[97m\x1b[44m======\x1b[24;1H");
}

TEST(TerminalRender, BlackIsSentAsBlackNeverAsTheDefault) {
    TerminalCaps caps = CapsFor("xterm-256color");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    Emulator emulator(25, 80, true);
    emulator.Feed(Render(caps, view, BlankGrid(0x00)));
    EXPECT_TRUE(ShowsGrid(emulator, BlankGrid(0x00), Palette::Sixteen));
}

// ---- Glyphs ----

TEST(TerminalGlyphs, NoByteOfTheGridReachesTheTerminalRaw) {
    TerminalCaps caps = CapsFor("xterm-256color");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    // Every control byte a file could hold, in a run on row 3.
    for (int byte = 0; byte < 32; ++byte) grid[CellIndex(byte + 1, 3)] = Cell{static_cast<uint8_t>(byte), 0x07};
    grid[CellIndex(33, 3)] = Cell{0x7F, 0x07};
    const std::string bytes = Render(caps, view, grid);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<uint8_t>(bytes[i]);
        ASSERT_TRUE(byte >= 0x20 ? byte != 0x7F : byte == 0x1B)
            << "raw byte " << int{byte} << " at offset " << i;
    }
    Emulator emulator(25, 80, true);
    emulator.Feed(bytes);
    EXPECT_TRUE(ShowsGrid(emulator, grid, Palette::Sixteen));
}

TEST(TerminalGlyphs, WithoutUtf8LinesUseTheAlternateSetAndTheRestAscii) {
    TerminalCaps caps = CapsFor("xterm-256color", false);
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    struct Case {
        uint8_t Byte;
        uint32_t Shown;  // what the emulator shows
    };
    const Case cases[] = {
        {0xCD, 0x2500},  // double horizontal line as the single one
        {0xBA, 0x2502},  // double vertical line
        {0xC9, 0x250C},  // corner
        {0xDB, '#'},     // full block: not in xterm's set
        {0x82, 'e'},     // accented letter as its base letter
        {0x10, '>'},     // the selection marker, no arrow in xterm's set
        {0x01, 'o'},     // a face, from a control byte
        {'A', 'A'},
    };
    int column = 1;
    for (const Case& c : cases) grid[CellIndex(column++, 2)] = Cell{c.Byte, 0x07};
    const std::string bytes = Render(caps, view, grid);
    for (char b : bytes) ASSERT_LT(static_cast<uint8_t>(b), 0x80) << "only ASCII leaves";
    Emulator emulator(25, 80, false);
    emulator.Feed(bytes);
    column = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "byte " << int{c.Byte});
        EXPECT_EQ(emulator.CellAt(column++, 2).chars[0], c.Shown);
    }
    // Back to ASCII after the line glyphs: the next cell is plain.
    EXPECT_EQ(emulator.CellAt(column, 2).chars[0], uint32_t{' '});
}

TEST(TerminalGlyphs, LineModeTextIsTranslatedButKeepsTheConsoleControls) {
    const std::string text = "\x01\x82\x07\x08\r\n\x09\xCD";
    char out[3 * 16];
    std::size_t n = LineModeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, out);
    EXPECT_EQ(std::string(out, n), "\u263A\u00E9\x07\x08\r\n\u25CB\u2550");
    n = LineModeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, out);
    EXPECT_EQ(std::string(out, n), "oe\x07\x08\r\no=");
}

// ---- Terminal size, redraw, leaving ----

TEST(TerminalSize, ASmallerTerminalShowsTheTopLeftPartAndNeverScrolls) {
    const std::pair<int, int> sizes[] = {{80, 24}, {40, 10}, {79, 25}, {100, 30}};
    TerminalCaps caps = CapsFor("xterm-256color");
    for (const auto& [columns, rows] : sizes) {
        SCOPED_TRACE(::testing::Message() << columns << "x" << rows);
        TerminalView view;
        ResetTerminalView(view, columns, rows);
        Emulator emulator(rows, columns, true);
        ScreenGrid grid = VariedGrid();
        emulator.Feed(Render(caps, view, grid, 80, 25));
        EXPECT_TRUE(ShowsGrid(emulator, grid, Palette::Sixteen));
        EXPECT_EQ(emulator.Cursor().row, std::min(rows, 25) - 1);
        EXPECT_EQ(emulator.Cursor().col, std::min(columns, 80) - 1);
        grid[CellIndex(1, 1)] = Cell{'#', 0x4E};
        emulator.Feed(Render(caps, view, grid, 80, 25));
        EXPECT_TRUE(ShowsGrid(emulator, grid, Palette::Sixteen));
    }
}

TEST(TerminalSize, WithoutTheNewlineGlitchTheBottomRightCellIsLeftAlone) {
    // "ansi" wraps and scrolls as soon as its last cell is written.
    TerminalCaps caps = CapsFor("ansi");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    grid[CellIndex(80, 25)] = Cell{'Z', 0x07};
    grid[CellIndex(1, 1)] = Cell{'A', 0x07};
    const std::string bytes = Render(caps, view, grid);
    EXPECT_EQ(bytes.find('Z'), std::string::npos);
    Emulator emulator(25, 80, true);
    emulator.Feed(bytes);
    EXPECT_EQ(emulator.CellAt(1, 1).chars[0], uint32_t{'A'});
}

TEST(TerminalSize, AfterAResetTheWholeScreenIsDrawnAgain) {
    TerminalCaps caps = CapsFor("xterm-256color");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    Emulator emulator(25, 80, true);
    const ScreenGrid grid = VariedGrid();
    emulator.Feed(Render(caps, view, grid));
    emulator.Feed("\x1b[H\x1b[41mjunk from a suspended shell\x1b[2J\x1b[5;5Hmore");
    ResetTerminalView(view, 80, 25);
    emulator.Feed(Render(caps, view, grid));
    EXPECT_TRUE(ShowsGrid(emulator, grid, Palette::Sixteen));
}

TEST(TerminalSize, LeavingResetsAttributesAndShowsTheCursorWhereItIs) {
    TerminalCaps caps = CapsFor("xterm-256color", false);
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    grid[CellIndex(10, 4)] = Cell{0xCD, 0x9E};  // blinking, in the alternate set
    Emulator emulator(25, 80, false);
    emulator.Feed(Render(caps, view, grid, 11, 4));
    static FrameBuffer frame;
    frame.Length = 0;
    RenderLeave(caps, view, frame);
    emulator.Feed(std::string(reinterpret_cast<const char*>(frame.Bytes.data()), frame.Length));
    emulator.Feed("x");  // what the shell writes next is plain
    const VTermScreenCell cell = emulator.CellAt(11, 4);
    EXPECT_EQ(cell.chars[0], uint32_t{'x'});
    EXPECT_EQ(cell.attrs.blink, 0u);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
}

TEST(TerminalCapsLoad, ATerminalThatCannotAddressTheCursorIsRefused) {
    TerminalCaps caps;
    EXPECT_FALSE(LoadTerminalCaps("dumb", true, caps));
    EXPECT_FALSE(LoadTerminalCaps("no-such-terminal-here", true, caps));
    EXPECT_TRUE(LoadTerminalCaps("xterm-256color", true, caps));
}

TEST(TerminalRender, APendingBellRingsAfterTheFrame) {
    TerminalCaps caps = CapsFor("xterm-256color");
    TerminalView view;
    ResetTerminalView(view, 80, 25);
    ScreenGrid grid = BlankGrid();
    Render(caps, view, grid);
    view.BellPending = true;
    EXPECT_EQ(Render(caps, view, grid), "\a");
    EXPECT_EQ(Render(caps, view, grid), "");
}

// ---- The live backend on a pseudo-terminal ----
//
// A small program runs the console on the real backend in a pseudo-terminal, under a
// minimal job-control shell (so Ctrl-Z can really stop it). It draws a known screen and
// reports every byte ReadKey gives through a pipe; everything it writes goes into
// libvterm. Waits have generous limits and never measure time.

// The screen the program draws: each row in its own colours, with line glyphs.
void DrawTestScreen() {
    TextAttribute = 0x07;
    ClearWindow();
    for (int row = 1; row <= 24; ++row) {
        MoveCursor(1, row);
        TextAttribute = static_cast<uint8_t>((row * 37) & 0x7F);
        std::string text = "row " + std::to_string(row) + " \xCD\xCD\xBA\x10 \x82t\x82";
        WriteText(TextOf(text));
    }
    MoveCursor(1, 25);
}

ScreenGrid ExpectedTestScreen() {
    static const ConsoleBackend quiet = {
        [](const uint8_t*, std::size_t) {}, [] { return true; }, [](const ScreenGrid&, int, int) {},
        [](int) { return -1; }, [] { return false; }, [] {}, [] { return false; }, [] {}, [] {},
    };
    SetConsoleBackend(quiet);
    SetupConsole();
    DrawTestScreen();
    return ConsoleGrid();
}

// Messages from the shell to the test: the program's pid, a stop, an exit.
struct ShellReport {
    char Kind;  // 'P', 'S', 'E'
    int Value;
};

[[noreturn]] void RunProgram(int keyPipe) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    SetConsoleBackend(TerminalBackend);
    SetupConsole();
    DrawTestScreen();
    for (;;) {
        uint8_t key = ReadKey();
        (void)!write(keyPipe, &key, 1);
        if (key == 'q') ExitProgram(0);
        if (key == 'p') Pause(300);
    }
}

// The session leader on the pseudo-terminal: starts the program as the foreground job,
// reports its stops and its exit, and continues it when the test says so.
[[noreturn]] void RunShell(int keyPipe, int reportPipe, int controlPipe) {
    signal(SIGTTOU, SIG_IGN);
    int go[2];
    if (pipe(go) != 0) _exit(120);
    pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        char ready;
        (void)!read(go[0], &ready, 1);
        signal(SIGTTOU, SIG_DFL);
        RunProgram(keyPipe);
    }
    setpgid(program, program);
    tcsetpgrp(STDIN_FILENO, program);
    // The test reads the terminal's modes first, so it knows what must come back.
    char start;
    if (read(controlPipe, &start, 1) != 1) _exit(123);
    (void)!write(go[1], "g", 1);
    ShellReport report{'P', program};
    (void)!write(reportPipe, &report, sizeof report);
    for (;;) {
        int status = 0;
        if (waitpid(program, &status, WUNTRACED) != program) _exit(121);
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            report = {'S', WSTOPSIG(status)};
            (void)!write(reportPipe, &report, sizeof report);
            char command;
            if (read(controlPipe, &command, 1) != 1) _exit(122);
            tcsetpgrp(STDIN_FILENO, program);
            kill(-program, SIGCONT);
            continue;
        }
        report = {'E', WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status)};
        (void)!write(reportPipe, &report, sizeof report);
        _exit(0);
    }
}

class LiveTerminal {
public:
    explicit LiveTerminal(int columns = 80, int rows = 25) : Screen(rows, columns, true) {
        int keys[2], reports[2], control[2];
        EXPECT_EQ(pipe(keys), 0);
        EXPECT_EQ(pipe(reports), 0);
        EXPECT_EQ(pipe(control), 0);
        struct winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        Shell = forkpty(&Master, nullptr, nullptr, &size);
        if (Shell == 0) RunShell(keys[1], reports[1], control[0]);
        close(keys[1]);
        close(reports[1]);
        close(control[0]);
        KeyPipe = keys[0];
        ReportPipe = reports[0];
        ControlPipe = control[1];
        StartModes = Modes();
        (void)!write(ControlPipe, "s", 1);
        WaitUntil([&] { return Program > 0; });
    }
    ~LiveTerminal() {
        if (Program > 0 && !ExitStatus) kill(Program, SIGKILL);
        if (Shell > 0) {
            kill(Shell, SIGKILL);
            waitpid(Shell, nullptr, 0);
        }
        for (int fd : {Master, KeyPipe, ReportPipe, ControlPipe}) close(fd);
    }
    LiveTerminal(const LiveTerminal&) = delete;
    LiveTerminal& operator=(const LiveTerminal&) = delete;

    void Send(const std::string& bytes) { (void)!write(Master, bytes.data(), bytes.size()); }
    void Continue() { (void)!write(ControlPipe, "c", 1); Stopped = false; }
    void Resize(int columns, int rows) {
        vterm_set_size(Screen.Term, rows, columns);
        Screen.Rows = rows;
        Screen.Columns = columns;
        struct winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(Master, TIOCSWINSZ, &size);
    }
    termios Modes() const {
        termios modes{};
        tcgetattr(Master, &modes);
        return modes;
    }

    // Takes in output, keys and reports until ready() holds; false after the limit.
    bool WaitUntil(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Pump(50);
        }
        return true;
    }

    Emulator Screen;
    termios StartModes{};  // the terminal's modes before the program started
    pid_t Program = -1;
    std::string Keys;  // the bytes ReadKey gave, in order
    bool Stopped = false;
    std::optional<int> ExitStatus;
    std::string Output;

private:
    void Pump(int timeoutMs) {
        struct pollfd fds[3] = {{Master, POLLIN, 0}, {KeyPipe, POLLIN, 0}, {ReportPipe, POLLIN, 0}};
        if (poll(fds, 3, timeoutMs) <= 0) return;
        char buffer[4096];
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(Master, buffer, sizeof buffer);
            if (n > 0) {
                Output.append(buffer, static_cast<std::size_t>(n));
                Screen.Feed(std::string(buffer, static_cast<std::size_t>(n)));
            }
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(KeyPipe, buffer, sizeof buffer);
            if (n > 0) Keys.append(buffer, static_cast<std::size_t>(n));
        }
        if (fds[2].revents & POLLIN) {
            ShellReport report{};
            if (read(ReportPipe, &report, sizeof report) == sizeof report) {
                if (report.Kind == 'P') Program = report.Value;
                if (report.Kind == 'S') Stopped = true;
                if (report.Kind == 'E') ExitStatus = report.Value;
            }
        }
    }

    int Master = -1, KeyPipe = -1, ReportPipe = -1, ControlPipe = -1;
    pid_t Shell = -1;
};

bool InScreenModes(const termios& modes) { return (modes.c_lflag & (ICANON | ECHO)) == 0; }

TEST(TerminalLive, KeysArriveAsPcBytesAndTheExitGivesTheTerminalBack) {
    const ScreenGrid expected = ExpectedTestScreen();
    LiveTerminal live;
    const termios before = live.StartModes;
    ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }))
        << ShowsGrid(live.Screen, expected, Palette::Sixteen).message();
    EXPECT_TRUE(InScreenModes(live.Modes()));

    const struct {
        const char* Name;
        std::string Typed;
        std::string Read;
    } cases[] = {
        {"a letter", "x", "x"},
        {"Down", "\x1b[B", std::string("\0\x50", 2)},
        {"a lone Esc, after the wait", "\x1b", "\x1b"},
        {"Alt-S", "\x1bs", std::string("\0\x1f", 2)},
        {"an accented letter in UTF-8", "\xC3\xA9", "\x82"},
        {"Enter", "\r", "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        live.Keys.clear();
        live.Send(c.Typed);
        EXPECT_TRUE(live.WaitUntil([&] { return live.Keys.size() >= c.Read.size(); }));
        EXPECT_EQ(live.Keys, c.Read);
    }

    // Typed while the program pauses: nothing is lost, nothing reordered.
    live.Keys.clear();
    live.Send("p");
    live.WaitUntil([&] { return live.Keys == "p"; });
    live.Send("abc");
    EXPECT_TRUE(live.WaitUntil([&] { return live.Keys.size() >= 4; }));
    EXPECT_EQ(live.Keys, "pabc");

    live.Send("q");
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
    EXPECT_EQ(*live.ExitStatus, 0);
    const termios after = live.Modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    live.WaitUntil([] { return false; }, std::chrono::seconds(0));
    EXPECT_EQ(live.Screen.Cursor().row, 24) << "the cursor stays where the PC's was";
    EXPECT_EQ(live.Screen.Cursor().col, 0);
}

TEST(TerminalLive, ATerminatingSignalIsABreakRequest) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const ScreenGrid expected = ExpectedTestScreen();
        LiveTerminal live;
        const termios before = live.StartModes;
        ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
        kill(live.Program, signalNumber);
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
        EXPECT_EQ(*live.ExitStatus, 255);
        // "^C" and a line end at the cursor on row 25 scroll the screen up one row.
        live.WaitUntil([&] { return live.Screen.CellAt(2, 24).chars[0] == 'C'; }, std::chrono::seconds(2));
        EXPECT_EQ(live.Screen.CellAt(1, 24).chars[0], uint32_t{'^'});
        EXPECT_EQ(live.Screen.CellAt(2, 24).chars[0], uint32_t{'C'});
        EXPECT_EQ(live.Screen.CellAt(1, 23).chars[0], uint32_t{'r'}) << "row 24's text moved up";
        EXPECT_EQ(live.Screen.Cursor().row, 24);
        EXPECT_EQ(live.Modes().c_lflag, before.c_lflag);
    }
}

TEST(TerminalLive, AResizeRedrawsTheWholeScreen) {
    const ScreenGrid expected = ExpectedTestScreen();
    LiveTerminal live;
    ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
    // Whatever the terminal did to its contents on the resize, the program draws anew.
    live.Screen.Feed("\x1b[H\x1b[2Jscrambled");
    live.Resize(80, 24);
    EXPECT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }))
        << ShowsGrid(live.Screen, expected, Palette::Sixteen).message();
    live.Screen.Feed("\x1b[H\x1b[2Jscrambled");
    live.Resize(100, 30);
    EXPECT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }))
        << ShowsGrid(live.Screen, expected, Palette::Sixteen).message();
}

TEST(TerminalLive, CtrlZStopsWithTheTerminalRestoredAndResumeRedraws) {
    const ScreenGrid expected = ExpectedTestScreen();
    LiveTerminal live;
    const termios before = live.StartModes;
    ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
    live.Send("\x1a");
    ASSERT_TRUE(live.WaitUntil([&] { return live.Stopped; }));
    EXPECT_EQ(live.Modes().c_lflag, before.c_lflag) << "the shell gets its modes back";

    live.Screen.Feed("\x1b[H\x1b[2J$ fg");
    live.Continue();
    EXPECT_TRUE(live.WaitUntil([&] {
        return InScreenModes(live.Modes()) && ShowsGrid(live.Screen, expected, Palette::Sixteen);
    })) << ShowsGrid(live.Screen, expected, Palette::Sixteen).message();

    live.Keys.clear();
    live.Send("k");
    EXPECT_TRUE(live.WaitUntil([&] { return live.Keys == "k"; })) << "keys still work after resuming";
}

TEST(TerminalLiveDeathTest, WithoutATerminalTheFullScreenIsRefused) {
    // Standard input from /dev/null: line mode works, the first full-screen step ends.
    EXPECT_EXIT(
        {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            SetConsoleBackend(TerminalBackend);
            SetupConsole();
            WriteLine(TextOf("line mode"));
            ClearWindow();
        },
        ::testing::ExitedWithCode(1), "needs a terminal");
}

}  // namespace
