// The live terminal backend on a pseudo-terminal, under a small job-control shell: keys
// arrive as PC bytes, signals are breaks or suspend and resume, hang-ups end pauses,
// resizes redraw, and the terminal is always given back with the modes it had.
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
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "data/exit_path.h"
#include "day_values.h"
#include "screen/console.h"
#include "screen/terminal.h"
#include "screen/text.h"
#include "screen_fixture.h"
#include "vterm_screen.h"

namespace {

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

// Key b: rows 2 to 23 repainted in other colours, a frame of some 2000 bytes, far more
// than the line may hold before a frame waits, and less than a pseudo-terminal's
// master takes in before it stops counting (4095 bytes).
void DrawBigChange() {
    for (int row = 2; row <= 23; ++row) {
        MoveCursor(1, row);
        TextAttribute = static_cast<uint8_t>((row * 53 + 9) & 0x7F);
        std::string text;
        for (int column = 1; column <= 70; ++column) text += static_cast<char>('A' + (row + column) % 26);
        WriteText(TextOf(text));
    }
    MoveCursor(1, 25);
}

// Keys 0 to 9: the digit in one cell, so what the cell showed tells the frames apart.
constexpr int DigitColumn = 40, DigitRow = 1;
void DrawDigit(uint8_t digit) {
    MoveCursor(DigitColumn, DigitRow);
    TextAttribute = 0x1E;
    WriteText(TextOf(std::string(1, static_cast<char>(digit))));
    MoveCursor(1, 25);
}

// Key x: a run of one letter, which a terminal that repeats is sent as a repeat.
void DrawRun() {
    MoveCursor(5, 12);
    TextAttribute = 0x1F;
    WriteText(TextOf(std::string(40, 'x')));
    MoveCursor(1, 25);
}

// The test screen after drawing(), as the program has it.
ScreenGrid ExpectedTestScreen(const std::function<void()>& drawing = [] {}) {
    SetConsoleBackend(ConsoleBackend{});
    ConnectConsoleToExitPath();
    SetupConsole();
    DrawTestScreen();
    drawing();
    return ConsoleGrid();
}

// Messages from the shell to the test: the program's pid, a stop, an exit.
struct ShellReport {
    char Kind;  // 'P', 'S', 'E'
    int Value;
};

// What the program's terminal says its output queue holds: what the kernel says (none,
// on a pseudo-terminal), nothing at all, or the bytes the test has not read yet from
// the output terminal, as a serial line counts the bytes it has not sent.
enum class LineQueue { Kernel, Unknown, UnreadByTest };

// How the program is started: with a signal ignored, as nohup does, with its standard
// output on a terminal of its own, so that the output side can go away alone (or be
// read apart from the input), and with what the line says of its queue.
struct LiveStart {
    int IgnoredSignal = 0;
    bool OutputApart = false;
    LineQueue Line = LineQueue::Kernel;
    bool Answers = false;  // the test's terminal answers status requests (else it stays mute)
    bool IgnoresRepeat = false;  // the test's terminal does not carry out repeats
};

// In the program, with LineQueue::UnreadByTest: the output terminal's master side.
int LineFarEnd = -1;

void StandInForLine(LineQueue line) {
    if (line == LineQueue::Unknown) TerminalLine.OutputQueued = [](int, int&) { return false; };
    if (line == LineQueue::UnreadByTest) {
        TerminalLine.OutputQueued = [](int, int& bytes) {
            return ioctl(LineFarEnd, FIONREAD, &bytes) == 0;
        };
    }
}

// The keys: q quits, p pauses briefly, l pauses longer than any test waits, w writes a
// character, so that the next wait for a key sends a frame; m moves the cursor into the
// drawn rows (column 3 of row 7), s to the start of the last drawn row; b and the digits
// draw DrawBigChange and DrawDigit; R ends the program with a run-time error.
[[noreturn]] void RunProgram(int keyPipe) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    SetConsoleBackend(TerminalBackend);
    ConnectConsoleToExitPath();
    SetupConsole();
    DrawTestScreen();
    for (;;) {
        uint8_t key = ReadKey();
        (void)!write(keyPipe, &key, 1);
        if (key == 'q') ExitProgram(0);
        if (key == 'p') Pause(300);
        if (key == 'l') Pause(65000);
        if (key == 'w') WriteText(TextOf("w"));
        if (key == 'm') MoveCursor(3, 7);
        if (key == 's') MoveCursor(1, 24);
        if (key == 'b') DrawBigChange();
        if (key >= '0' && key <= '9') DrawDigit(key);
        if (key == 'R') RunTimeErrorReport(5, 0x1234);
        if (key == 'x') DrawRun();
    }
}

// The session leader on the pseudo-terminal: starts the program as the foreground job,
// reports its stops and its exit, and continues it when the test says so.
// The shell outlives a closed terminal, to report how the program ended.
[[noreturn]] void RunShell(int keyPipe, int reportPipe, int controlPipe, const LiveStart& how,
                           int outputTerminal) {
    signal(SIGTTOU, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    int go[2];
    if (pipe(go) != 0) _exit(120);
    pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        char ready;
        (void)!read(go[0], &ready, 1);
        signal(SIGTTOU, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        if (how.IgnoredSignal != 0) signal(how.IgnoredSignal, SIG_IGN);
        StandInForLine(how.Line);
        if (outputTerminal >= 0) {
            dup2(outputTerminal, STDOUT_FILENO);
            close(outputTerminal);
        }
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
        // What the program left unread on the terminal lands in the shell.
        termios modes{};
        tcgetattr(STDIN_FILENO, &modes);
        termios counting = modes;
        counting.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        tcsetattr(STDIN_FILENO, TCSANOW, &counting);
        int unread = 0;
        ioctl(STDIN_FILENO, FIONREAD, &unread);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        report = {'L', unread};
        (void)!write(reportPipe, &report, sizeof report);
        report = {'E', WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status)};
        (void)!write(reportPipe, &report, sizeof report);
        _exit(0);
    }
}

class LiveTerminal {
public:
    explicit LiveTerminal(const LiveStart& start = {}, int columns = 80, int rows = 25)
        : Screen(rows, columns, true), IgnoreRepeat(start.IgnoresRepeat), Answers(start.Answers) {
        int keys[2], reports[2], control[2];
        EXPECT_EQ(pipe(keys), 0);
        EXPECT_EQ(pipe(reports), 0);
        EXPECT_EQ(pipe(control), 0);
        struct winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        int outputSlave = -1;
        if (start.OutputApart) {
            EXPECT_EQ(openpty(&OutputMaster, &outputSlave, nullptr, nullptr, &size), 0);
        }
        if (start.Line == LineQueue::UnreadByTest) LineFarEnd = dup(OutputMaster);
        Shell = forkpty(&Master, nullptr, nullptr, &size);
        if (Shell == 0) {
            // Only the test may hold the output terminal's master, or closing it hangs up nothing.
            if (OutputMaster >= 0) close(OutputMaster);
            RunShell(keys[1], reports[1], control[0], start, outputSlave);
        }
        if (outputSlave >= 0) close(outputSlave);
        if (LineFarEnd >= 0) close(LineFarEnd);
        LineFarEnd = -1;
        if (OutputMaster < 0) OutputMaster = Master;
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
        if (OutputMaster != Master) close(OutputMaster);
        for (int fd : {Master, KeyPipe, ReportPipe, ControlPipe}) close(fd);
    }
    LiveTerminal(const LiveTerminal&) = delete;
    LiveTerminal& operator=(const LiveTerminal&) = delete;

    void Send(const std::string& bytes) { (void)!write(Master, bytes.data(), bytes.size()); }
    // The terminal goes away, as when a connection drops: its master side is closed.
    void CloseTerminal() {
        if (OutputMaster == Master) OutputMaster = -1;
        close(Master);
        Master = -1;
    }
    // Only the terminal that takes the program's output goes away.
    void CloseOutputTerminal() {
        close(OutputMaster);
        OutputMaster = -1;
    }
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
    // Bytes the program wrote that the test has not read.
    int UnreadOutput() const {
        int bytes = 0;
        return ioctl(OutputMaster, FIONREAD, &bytes) == 0 ? bytes : -1;
    }
    // From now on, each glyph the cell comes to show, in order, as the bytes arrive.
    void WatchCell(int column, int row) {
        WatchedColumn = column;
        WatchedRow = row;
        WatchedGlyphs.clear();
        LastGlyph = Screen.CellAt(column, row).chars[0];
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
    // While set, nothing is read from the program's output: the line stands still.
    bool HoldOutput = false;
    // While set, the terminal's answers are kept back, as on a line slow to carry them.
    bool HoldAnswers = false;
    std::string HeldAnswers;
    // Status answers past this many are held back as if HoldAnswers were set; -1: none.
    int AnswerLimit = -1;
    int StatusAnswersSent = 0;
    std::optional<int> LeftUnread;  // what the program left unread on its terminal
    void ReleaseAnswers() {
        HoldAnswers = false;
        Send(HeldAnswers);
        HeldAnswers.clear();
    }
    // While set, repeats the program sends are not carried out (as mosh's terminal does).
    // Set from the start, before the program's first bytes are read.
    bool IgnoreRepeat = false;
    // How many repeats (Esc [ n b) the program has sent.
    int Repeats() const {
        int count = 0;
        for (std::size_t at = Output.find("\x1b["); at != std::string::npos; at = Output.find("\x1b[", at + 1)) {
            std::size_t end = at + 2;
            while (end < Output.size() && std::isdigit(static_cast<unsigned char>(Output[end]))) ++end;
            if (end > at + 2 && end < Output.size() && Output[end] == 'b') ++count;
        }
        return count;
    }
    // How many status requests the program has sent.
    int Requests() const {
        int count = 0;
        for (std::size_t at = Output.find("\x1b[5n"); at != std::string::npos; at = Output.find("\x1b[5n", at + 1))
            ++count;
        return count;
    }
    std::string WatchedGlyphs;  // ASCII glyphs, by their low byte

private:
    void Pump(int timeoutMs) {
        struct pollfd fds[3] = {{HoldOutput ? -1 : OutputMaster, POLLIN, 0},
                                {KeyPipe, POLLIN, 0},
                                {ReportPipe, POLLIN, 0}};
        if (poll(fds, 3, timeoutMs) <= 0) return;
        char buffer[4096];
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(OutputMaster, buffer, sizeof buffer);
            if (n > 0) {
                Output.append(buffer, static_cast<std::size_t>(n));
                Take(buffer, static_cast<std::size_t>(n));
                char answer[256];
                while (std::size_t length = vterm_output_read(Screen.Term, answer, sizeof answer)) {
                    if (!Answers) continue;
                    const std::string answers(answer, length);
                    for (std::size_t at = 0; at < answers.size();) {
                        // One answer at a time, each ending with its final byte.
                        std::size_t end = answers.find_first_of("nR", at);
                        end = end == std::string::npos ? answers.size() : end + 1;
                        const std::string one = answers.substr(at, end - at);
                        at = end;
                        const bool status = one == "\x1b[0n";
                        if (status && AnswerLimit >= 0 && StatusAnswersSent >= AnswerLimit) HoldAnswers = true;
                        if (status) ++StatusAnswersSent;
                        if (HoldAnswers)
                            HeldAnswers += one;
                        else
                            Send(one);
                    }
                }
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
                if (report.Kind == 'L') LeftUnread = report.Value;
            }
        }
    }

    // Into the emulator; a byte at a time while a cell is watched, so every frame that
    // reaches the cell is seen, however many arrive together.
    void Take(const char* bytes, std::size_t count) {
        if (IgnoreRepeat) {
            // A terminal that ignores the repeat (Esc [ n b): the emulator never sees it.
            std::string kept;
            for (std::size_t i = 0; i < count; ++i) {
                const char c = bytes[i];
                if (HeldCsi.empty() && c != '\x1b') {
                    kept += c;
                    continue;
                }
                HeldCsi += c;
                if (HeldCsi.size() == 2 && c != '[') {
                    kept += HeldCsi;
                    HeldCsi.clear();
                } else if (HeldCsi.size() > 2 && c >= 0x40 && c <= 0x7E) {
                    if (c != 'b') kept += HeldCsi;
                    HeldCsi.clear();
                }
            }
            Screen.Feed(kept);
            return;
        }
        if (WatchedColumn == 0) {
            Screen.Feed(std::string(bytes, count));
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            Screen.Feed(reinterpret_cast<const uint8_t*>(bytes + i), 1);
            const uint32_t glyph = Screen.CellAt(WatchedColumn, WatchedRow).chars[0];
            if (glyph != LastGlyph) WatchedGlyphs += static_cast<char>(glyph);
            LastGlyph = glyph;
        }
    }

    bool Answers = false;
    std::string HeldCsi;  // a control sequence not yet whole, while IgnoreRepeat
    int WatchedColumn = 0, WatchedRow = 0;
    uint32_t LastGlyph = 0;
    int Master = -1, KeyPipe = -1, ReportPipe = -1, ControlPipe = -1;
    int OutputMaster = -1;  // where the program's output is read: Master unless apart
    pid_t Shell = -1;
};

bool InScreenModes(const termios& modes) { return (modes.c_lflag & (ICANON | ECHO)) == 0; }

// Every mode flag and control character as before the program started.
testing::AssertionResult SameModes(const termios& after, const termios& before) {
    std::string differ;
    if (after.c_iflag != before.c_iflag) differ += " input";
    if (after.c_oflag != before.c_oflag) differ += " output";
    if (after.c_cflag != before.c_cflag) differ += " control";
    if (after.c_lflag != before.c_lflag) differ += " local";
    if (std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc) != 0) differ += " characters";
    if (differ.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "modes differ:" << differ;
}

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
        {"a line-drawing character in UTF-8", "\xE2\x95\x90", "\xCD"},
        {"Alt-S as xterm's 8-bit meta sends it in UTF-8", "\xC3\xB3", std::string("\0\x1f", 2)},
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
    // More than the program's input buffer holds: the rest waits in the terminal.
    std::string many;
    for (int i = 0; i < 400; ++i) many += static_cast<char>('a' + i % 11);
    live.Keys.clear();
    live.Send("p");
    live.WaitUntil([&] { return live.Keys == "p"; });
    live.Send(many);
    EXPECT_TRUE(live.WaitUntil([&] { return live.Keys.size() >= 1 + many.size(); }));
    EXPECT_EQ(live.Keys, "p" + many);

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
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ}) {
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
        EXPECT_TRUE(SameModes(live.Modes(), before));
    }
}

// SIGPIPE is ignored, and so is a signal that was ignored when the program started:
// the program goes on reading keys and quits with 0.
TEST(TerminalLive, SignalsThatAreNoBreakLeaveTheProgramRunning) {
    const struct {
        const char* Name;
        int Sent;
        LiveStart Start;
    } cases[] = {
        {"SIGPIPE", SIGPIPE, {}},
        {"SIGHUP, ignored at the start as under nohup", SIGHUP, {SIGHUP, false}},
        {"SIGTERM, ignored at the start", SIGTERM, {SIGTERM, false}},
        {"SIGUSR1, ignored at the start", SIGUSR1, {SIGUSR1, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ScreenGrid expected = ExpectedTestScreen();
        LiveTerminal live(c.Start);
        ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
        kill(live.Program, c.Sent);
        live.Send("k");
        EXPECT_TRUE(live.WaitUntil([&] { return live.Keys == "k" || live.ExitStatus; }));
        EXPECT_EQ(live.Keys, "k");
        live.Send("q");
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
        EXPECT_EQ(*live.ExitStatus, 0);
        EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
    }
}

// A hang-up does not wait for a pause to end. The program's pause here is far longer
// than any wait of the test, so only an early end can pass.
TEST(TerminalLive, AHangUpEndsAPauseAtOnce) {
    const struct {
        const char* Name;
        bool CloseTerminal;  // else SIGHUP, with the terminal still there
    } cases[] = {
        {"SIGHUP", false},
        {"the terminal closed: its input ends", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ScreenGrid expected = ExpectedTestScreen();
        LiveTerminal live;
        ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
        live.Send("l");
        ASSERT_TRUE(live.WaitUntil([&] { return live.Keys == "l"; }));
        if (c.CloseTerminal)
            live.CloseTerminal();
        else
            kill(live.Program, SIGHUP);
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
        EXPECT_EQ(*live.ExitStatus, 255);
        if (c.CloseTerminal) continue;
        live.WaitUntil([&] { return live.Screen.CellAt(2, 24).chars[0] == 'C'; }, std::chrono::seconds(2));
        EXPECT_EQ(live.Screen.CellAt(1, 24).chars[0], uint32_t{'^'});
        EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
    }
}

// A write the terminal refuses means it has gone: the program ends as on a hang-up and
// gives the modes back on its input side, which is still there.
TEST(TerminalLive, AFailedWriteIsAHangUp) {
    const ScreenGrid expected = ExpectedTestScreen();
    LiveTerminal live(LiveStart{0, true});
    ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen)); }));
    live.CloseOutputTerminal();
    live.Send("w");
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
    EXPECT_EQ(*live.ExitStatus, 255);
    EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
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

// The glyphs of count cells from (column, row) on, as ASCII.
std::string ShownText(const Emulator& screen, int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const uint32_t glyph = screen.CellAt(column + i, row).chars[0];
        text += glyph == 0 ? ' ' : glyph < 0x80 ? static_cast<char>(glyph) : '?';
    }
    return text;
}

// A terminal smaller than 80 x 24 gets a notice of both sizes on the last row it shows,
// black on light grey over the whole row, and keys still work; each resize draws the
// screen anew, with the notice for the new size or, once the screen fits, none.
TEST(TerminalLive, ASmallTerminalShowsANoticeOfTheSizes) {
    const struct {
        int Columns, Rows;
        const char* Notice;  // nullptr: none
    } sizes[] = {
        {60, 20, " Terminal is 60x20; dediziru needs 80x24. "},
        {100, 23, " Terminal is 100x23; dediziru needs 80x24. "},
        {79, 30, " Terminal is 79x30; dediziru needs 80x24. "},  // on row 25, the last drawn
        {80, 24, nullptr},
        {30, 10, " Terminal is 30x10; dediziru n"},  // cut at the terminal's width
        {81, 26, nullptr},
    };
    LiveTerminal live({}, sizes[0].Columns, sizes[0].Rows);
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.Columns) + "x" + std::to_string(size.Rows));
        live.Resize(size.Columns, size.Rows);
        ScreenGrid expected = ExpectedTestScreen();
        if (size.Notice != nullptr) {
            const int row = std::min(size.Rows, ScreenRows);
            const std::string notice = size.Notice;
            for (int column = 1; column <= std::min(size.Columns, ScreenColumns); ++column) {
                const char glyph = column <= static_cast<int>(notice.size()) ? notice[column - 1] : ' ';
                expected[CellIndex(column, row)] = Cell{static_cast<uint8_t>(glyph), 0x70};
            }
        }
        EXPECT_TRUE(live.WaitUntil([&] {
            return bool(ShowsGrid(live.Screen, expected, Palette::Sixteen));
        })) << ShowsGrid(live.Screen, expected, Palette::Sixteen).message();
        live.Keys.clear();
        live.Send("k");
        EXPECT_TRUE(live.WaitUntil([&] { return live.Keys == "k"; }));
    }
}

// What the shell writes next lands below the drawn rows, never inside them: a cursor
// inside them goes to the start of the row after the last one in use, or, past the
// terminal's last row, the terminal scrolls one row up. The "^C" of a break stays where
// the console wrote it; the size notice goes.
TEST(TerminalLive, TheTerminalGoesBackWithTheCursorBelowTheScreen) {
    const struct {
        const char* Name;
        int Columns, Rows;
        bool Break;       // else q, which quits
        int Scrolled;     // rows the terminal scrolled up at the end
        int CursorRow;    // 1-based, column 1
    } cases[] = {
        {"a break, 80x25", 80, 25, true, 0, 25},
        {"a quit, 80x25", 80, 25, false, 0, 25},
        {"a break, 80x24: row 24 is in use", 80, 24, true, 1, 24},
        {"a break, 100x30", 100, 30, true, 0, 25},
        {"a break, 60x20, with the notice up", 60, 20, true, 1, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LiveTerminal live({}, c.Columns, c.Rows);
        ASSERT_TRUE(live.WaitUntil([&] { return ShownText(live.Screen, 1, 6, 6) == "row 6 "; }));
        live.Send("m");
        ASSERT_TRUE(live.WaitUntil([&] { return live.Keys == "m"; }));
        if (c.Break)
            kill(live.Program, SIGINT);
        else
            live.Send("q");
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
        EXPECT_EQ(*live.ExitStatus, c.Break ? 255 : 0);
        // The exit status can come before the last output is read.
        live.WaitUntil([&] { return live.Screen.Cursor().row + 1 == c.CursorRow; },
                       std::chrono::seconds(2));
        EXPECT_EQ(live.Screen.Cursor().row + 1, c.CursorRow);
        EXPECT_EQ(live.Screen.Cursor().col, 0);
        EXPECT_EQ(ShownText(live.Screen, 1, 7 - c.Scrolled, 4), c.Break ? "ro^C" : "row ");
        const int lastDrawn = std::min(c.Rows, 24);
        EXPECT_EQ(ShownText(live.Screen, 1, lastDrawn - c.Scrolled, 7),
                  "row " + std::to_string(lastDrawn) + " ") << "the last row drawn, the notice gone";
        for (int row = lastDrawn - c.Scrolled + 1; row <= std::min(c.Rows, 25); ++row)
            EXPECT_EQ(ShownText(live.Screen, 1, row, std::min(c.Columns, 80)),
                      std::string(static_cast<std::size_t>(std::min(c.Columns, 80)), ' '))
                << "row " << row;
        EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
    }
}

// Ctrl-Z gives the shell a fresh row below the screen even from the last row in use.
TEST(TerminalLive, ASuspendLeavesTheCursorBelowTheLastRowInUse) {
    LiveTerminal live;
    ASSERT_TRUE(live.WaitUntil([&] { return ShownText(live.Screen, 1, 24, 7) == "row 24 "; }));
    live.Send("s");
    ASSERT_TRUE(live.WaitUntil([&] { return live.Keys == "s"; }));
    live.Send("\x1a");
    ASSERT_TRUE(live.WaitUntil([&] { return live.Stopped; }));
    live.WaitUntil([&] { return live.Screen.Cursor().row + 1 == 25; }, std::chrono::seconds(2));
    EXPECT_EQ(live.Screen.Cursor().row + 1, 25);
    EXPECT_EQ(live.Screen.Cursor().col, 0);
    live.Continue();
    live.Send("q");
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
}

// ---- Pacing to a slow line ----
//
// The test is the line: the program's output terminal is read apart from its input, and
// the program is told the bytes the test has not read yet, as a serial line counts what
// it has not sent. While the test reads nothing the line stands still, so what the
// program sends meanwhile is known exactly, whatever the timing.

const std::string Digits = "123456789";

// The first screen read, then the line stopped with key b's frame on it, unread; the
// digits' cell watched from the first screen on.
void PutLineBehind(LiveTerminal& live) {
    const ScreenGrid first = ExpectedTestScreen();
    ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, first, Palette::Sixteen)); }))
        << ShowsGrid(live.Screen, first, Palette::Sixteen).message();
    live.WatchCell(DigitColumn, DigitRow);
    live.HoldOutput = true;
    live.Keys.clear();
    live.Send("b");
    ASSERT_TRUE(live.WaitUntil([&] { return live.Keys == "b" && live.UnreadOutput() > 1000; }))
        << "key b's frame, unread";
}

// Each key is taken while the line is behind; the frames wait, and the last one shows
// what the keys left, once.
TEST(TerminalLivePacing, KeysTypedWhileTheLineIsBehindAreDrawnOnce) {
    const ScreenGrid last = ExpectedTestScreen([] {
        DrawBigChange();
        DrawDigit('9');
    });
    LiveTerminal live(LiveStart{0, true, LineQueue::UnreadByTest});
    PutLineBehind(live);
    for (char digit : Digits) {
        live.Send(std::string(1, digit));
        ASSERT_TRUE(live.WaitUntil([&] { return live.Keys.back() == digit; })) << digit;
    }
    live.HoldOutput = false;
    EXPECT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, last, Palette::Sixteen)); }))
        << ShowsGrid(live.Screen, last, Palette::Sixteen).message();
    EXPECT_EQ(live.WatchedGlyphs, "9") << "one frame for the nine keys";
    live.Send("q");
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
    EXPECT_EQ(*live.ExitStatus, 0);
}

// A line that can't tell its queue, or tells none as a pseudo-terminal does, never holds
// a frame back: each key is sent while the line stands still.
TEST(TerminalLivePacing, ALineThatTellsNoQueueGetsAFramePerKey) {
    const struct {
        const char* Name;
        LineQueue Line;
    } cases[] = {
        {"the output queue can't be asked", LineQueue::Unknown},
        {"a pseudo-terminal's own count", LineQueue::Kernel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ScreenGrid last = ExpectedTestScreen([] {
            DrawBigChange();
            DrawDigit('9');
        });
        LiveTerminal live(LiveStart{0, true, c.Line});
        PutLineBehind(live);
        for (char digit : Digits) {
            const int unread = live.UnreadOutput();
            live.Send(std::string(1, digit));
            ASSERT_TRUE(live.WaitUntil([&] {
                return live.Keys.back() == digit && live.UnreadOutput() > unread;
            })) << "the frame for " << digit;
        }
        live.HoldOutput = false;
        EXPECT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, last, Palette::Sixteen)); }))
            << ShowsGrid(live.Screen, last, Palette::Sixteen).message();
        EXPECT_EQ(live.WatchedGlyphs, Digits);
    }
}

// Waiting for the line is no shelter: a break or a hang-up ends the program at once,
// while the line still stands.
TEST(TerminalLivePacing, ABreakOrAHangUpEndsTheWaitForTheLine) {
    const struct {
        const char* Name;
        int Signal;  // 0: the terminal is closed
    } cases[] = {
        {"SIGTERM", SIGTERM},
        {"SIGHUP", SIGHUP},
        {"the terminal closed: its input ends", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LiveTerminal live(LiveStart{0, true, LineQueue::UnreadByTest});
        PutLineBehind(live);
        live.Send("1");
        ASSERT_TRUE(live.WaitUntil([&] { return live.Keys == "b1"; }));
        // Time for the program to draw the key and start waiting for the line; on a
        // machine too slow for that the break is taken before the wait, and still passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (c.Signal != 0)
            kill(live.Program, c.Signal);
        else
            live.CloseTerminal();
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
        EXPECT_EQ(*live.ExitStatus, 255);
        if (c.Signal == 0) continue;
        live.HoldOutput = false;
        EXPECT_TRUE(live.WaitUntil([&] { return live.Screen.CellAt(2, 24).chars[0] == 'C'; }))
            << "the break's ^C, after the frames that waited";
        EXPECT_EQ(live.Screen.CellAt(1, 24).chars[0], uint32_t{'^'});
    }
}

// ---- Pacing a pseudo-terminal by its answers ----
//
// The test's terminal answers the status requests that end the frames; holding its
// answers back stands for a line slow to show the frame before them.

constexpr std::string_view KeypadOn = "\x1b[?1h\x1b=", KeypadOff = "\x1b[?1l\x1b>";

// The first screen, shown and answered, with the digits' cell watched.
void ShowFirstScreen(LiveTerminal& live) {
    const ScreenGrid first = ExpectedTestScreen();
    ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, first, Palette::Sixteen)); }))
        << ShowsGrid(live.Screen, first, Palette::Sixteen).message();
    live.WatchCell(DigitColumn, DigitRow);
}

// Once the answers have shown the line slow, a frame waits while the line still carries
// the one before, at that rate: keys typed meanwhile are taken at once, and one frame
// then shows what they left. Here the first frame's answer comes a second late, so the
// line shows some 2.7 kB a second, and key b's 2 kB frame keeps it busy for most of one.
TEST(TerminalLiveAnswers, AFrameWaitsWhileTheLineCarriesTheOneBefore) {
    const ScreenGrid last = ExpectedTestScreen([] {
        DrawBigChange();
        DrawDigit('9');
    });
    LiveTerminal live(LiveStart{.Answers = true});
    live.AnswerLimit = 1;  // the request ahead of the first frame: the round trip
    ShowFirstScreen(live);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    live.ReleaseAnswers();
    live.AnswerLimit = -1;
    ASSERT_TRUE(live.WaitUntil([&] { return live.StatusAnswersSent >= 2; }));
    live.Keys.clear();
    live.Send("b");
    ASSERT_TRUE(live.WaitUntil([&] { return live.Keys == "b" && live.Screen.CellAt(1, 2).chars[0] != uint32_t{'r'}; }))
        << "key b's frame";
    live.Send("123456789");
    ASSERT_TRUE(live.WaitUntil([&] { return live.Keys == "b123456789"; }));
    EXPECT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, last, Palette::Sixteen)); }))
        << ShowsGrid(live.Screen, last, Palette::Sixteen).message();
    EXPECT_EQ(live.WatchedGlyphs, "9") << "one frame, from the newest state";
    live.Send("q");
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
    EXPECT_EQ(*live.ExitStatus, 0);
    EXPECT_EQ(live.LeftUnread, 0);
}

// A terminal that never answers is drawn a frame per key from the start; it is asked
// until it has been silent for seconds past the time its answers were due, then no
// more; it quits as usual.
TEST(TerminalLiveAnswers, ATerminalThatNeverAnswersIsDrawnAtOnceAndThenNoLongerAsked) {
    LiveTerminal live;
    ShowFirstScreen(live);
    for (char digit : std::string("123")) {
        live.Send(std::string(1, digit));
        ASSERT_TRUE(live.WaitUntil([&] { return !live.WatchedGlyphs.empty() && live.WatchedGlyphs.back() == digit; })) << digit;
    }
    EXPECT_EQ(live.WatchedGlyphs, "123");
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    live.Send("4");
    ASSERT_TRUE(live.WaitUntil([&] { return live.WatchedGlyphs.back() == '4'; }));
    const int requests = live.Requests();
    for (char digit : std::string("56")) {
        live.Send(std::string(1, digit));
        ASSERT_TRUE(live.WaitUntil([&] { return live.WatchedGlyphs.back() == digit; })) << digit;
    }
    EXPECT_EQ(live.Requests(), requests) << "not asked again";
    live.Send("q");
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
    EXPECT_EQ(*live.ExitStatus, 0);
    EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
}

// A terminal that answers its first request and then no more never freezes the editor:
// each key is drawn within a second or two, the terminal is still asked, and q ends
// the program within a second of its last answer's due time.
TEST(TerminalLiveAnswers, ATerminalThatStopsAnsweringNeverFreezesTheEditor) {
    LiveTerminal live(LiveStart{.Answers = true});
    live.AnswerLimit = 1;
    ShowFirstScreen(live);
    const int requests = live.Requests();
    for (char digit : std::string("123")) {
        live.Send(std::string(1, digit));
        ASSERT_TRUE(live.WaitUntil([&] { return !live.WatchedGlyphs.empty() && live.WatchedGlyphs.back() == digit; },
                                   std::chrono::seconds(3)))
            << "the frame for " << digit;
    }
    EXPECT_GT(live.Requests(), requests) << "still asked";
    live.Send("q");
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }, std::chrono::seconds(3)));
    EXPECT_EQ(*live.ExitStatus, 0);
    EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
}

// An answer that comes late is still an answer: it is taken, never shown as a key, and
// the terminal is asked on.
TEST(TerminalLiveAnswers, ALateAnswerIsTakenAndTheTerminalAskedOn) {
    LiveTerminal live(LiveStart{.Answers = true});
    live.AnswerLimit = 1;
    ShowFirstScreen(live);
    live.Keys.clear();
    live.Send("1");
    ASSERT_TRUE(live.WaitUntil([&] { return live.WatchedGlyphs == "1"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    live.ReleaseAnswers();
    live.AnswerLimit = -1;
    const int requests = live.Requests();
    live.Send("2");
    ASSERT_TRUE(live.WaitUntil([&] { return live.WatchedGlyphs == "12" && live.Requests() > requests; }))
        << "drawn and asked";
    live.Send("q");
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
    EXPECT_EQ(*live.ExitStatus, 0);
    EXPECT_EQ(live.Keys, "12q") << "no answer taken as a key";
    EXPECT_EQ(live.LeftUnread, 0);
}

// A hang-up ends the wait for an answer, and so does a break.
TEST(TerminalLiveAnswers, AHangUpOrABreakEndsTheWaitForAnAnswer) {
    const struct {
        const char* Name;
        int Signal;  // 0: the terminal is closed
    } cases[] = {
        {"SIGHUP", SIGHUP},
        {"the terminal closed: its input ends", 0},
        {"SIGTERM", SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LiveTerminal live(LiveStart{.Answers = true});
        ShowFirstScreen(live);
        live.HoldAnswers = true;
        live.Keys.clear();
        live.Send("1");
        ASSERT_TRUE(live.WaitUntil([&] { return live.WatchedGlyphs == "1"; }));
        live.Send("2");
        ASSERT_TRUE(live.WaitUntil([&] { return live.Keys == "12"; }));
        if (c.Signal != 0)
            kill(live.Program, c.Signal);
        else
            live.CloseTerminal();
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
        EXPECT_EQ(*live.ExitStatus, 255);
        if (c.Signal != 0) {
            EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
        }
    }
}

// The answer owed when the program ends is waited for, so it never reaches the shell;
// the terminal stays the program's until then.
TEST(TerminalLiveAnswers, TheExitWaitsForTheAnswerOwed) {
    LiveTerminal live(LiveStart{.Answers = true});
    ShowFirstScreen(live);
    live.HoldAnswers = true;
    const int requests = live.Requests();
    live.Send("q");
    ASSERT_TRUE(live.WaitUntil([&] { return live.Requests() > requests; })) << "the last frame's request";
    EXPECT_FALSE(live.ExitStatus.has_value());
    EXPECT_TRUE(InScreenModes(live.Modes())) << "not given back before the answer";
    live.ReleaseAnswers();
    ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
    EXPECT_EQ(*live.ExitStatus, 0);
    EXPECT_EQ(live.LeftUnread, 0) << "the answer was taken, not left to the shell";
    EXPECT_TRUE(SameModes(live.Modes(), live.StartModes));
}

// The repeat the description claims is used only once the terminal has shown it carries
// it out: a cursor position request after a repeat of blanks, before the first frame.
// A terminal that ignores it is drawn without, and shows the right screen; one that
// answers nothing is drawn with what its description claims.
TEST(TerminalLiveAnswers, RepeatsAreUsedOnlyWhereTheTerminalCarriesThemOut) {
    const struct {
        const char* Name;
        bool Answers;
        bool IgnoresRepeat;
        bool RepeatsUsed;
    } cases[] = {
        {"a terminal that repeats", true, false, true},
        {"a terminal that ignores the repeat", true, true, false},
        {"a terminal that answers nothing", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ScreenGrid last = ExpectedTestScreen([] { DrawRun(); });
        LiveTerminal live(LiveStart{.Answers = c.Answers, .IgnoresRepeat = c.IgnoresRepeat});
        ShowFirstScreen(live);
        const int probes = c.Answers ? 1 : live.Repeats();
        live.Send("x");
        ASSERT_TRUE(live.WaitUntil([&] { return bool(ShowsGrid(live.Screen, last, Palette::Sixteen)); }))
            << ShowsGrid(live.Screen, last, Palette::Sixteen).message();
        EXPECT_GE(live.Repeats(), 1) << "the probe";
        EXPECT_EQ(live.Repeats() > probes, c.RepeatsUsed) << live.Repeats() << " repeats";
        live.Send("q");
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
        EXPECT_EQ(*live.ExitStatus, 0);
        EXPECT_EQ(live.LeftUnread, 0);
    }
}

// Keypad transmit goes on with the first frame and off on every way out.
TEST(TerminalLive, KeypadTransmitIsOnWhileTheScreenIsUp) {
    const struct {
        const char* Name;
        char Way;  // q quits, c a break, z a suspend, R a run-time error
        int Status;
    } cases[] = {{"a quit", 'q', 0}, {"a break", 'c', 255}, {"a suspend", 'z', -1}, {"a run-time error", 'R', 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LiveTerminal live(LiveStart{.Answers = true});
        ShowFirstScreen(live);
        ASSERT_NE(live.Output.find(KeypadOn), std::string::npos);
        EXPECT_LT(live.Output.find(KeypadOn), live.Output.find("row 1 ")) << "with the first frame";
        if (c.Way == 'c')
            kill(live.Program, SIGINT);
        else if (c.Way == 'z')
            live.Send("\x1a");
        else
            live.Send(std::string(1, c.Way));
        if (c.Way == 'z') {
            ASSERT_TRUE(live.WaitUntil([&] { return live.Stopped; }));
        } else {
            ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
            EXPECT_EQ(*live.ExitStatus, c.Status);
        }
        live.WaitUntil([&] { return live.Output.rfind(KeypadOff) != std::string::npos; }, std::chrono::seconds(2));
        ASSERT_NE(live.Output.rfind(KeypadOff), std::string::npos);
        EXPECT_GT(live.Output.rfind(KeypadOff), live.Output.rfind(KeypadOn)) << "taken back";
        if (c.Way != 'z') continue;
        live.Continue();
        EXPECT_TRUE(live.WaitUntil([&] {
            return live.Output.rfind(KeypadOn) != std::string::npos &&
                   live.Output.rfind(KeypadOn) > live.Output.rfind(KeypadOff);
        })) << "on again after the resume";
        live.Send("q");
        ASSERT_TRUE(live.WaitUntil([&] { return live.ExitStatus.has_value(); }));
    }
}

TEST(TerminalLiveDeathTest, WithoutATerminalTheFullScreenIsRefused) {
    // Standard input from /dev/null: line mode works, the first full-screen step ends.
    EXPECT_EXIT(
        {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            SetConsoleBackend(TerminalBackend);
            ConnectConsoleToExitPath();
            SetupConsole();
            WriteLine(TextOf("line mode"));
            ClearWindow();
        },
        ::testing::ExitedWithCode(1), "needs a terminal");
}

}  // namespace
