// The pseudo-terminal harness: a child on a fresh pty, its output fed into libvterm,
// waits that poll the emulator's screen against a deadline, and the exit status.
#include "pty_session.h"

#include "vterm_screen.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// How long the output must stay quiet before a wait trusts what the screen shows; the
// program answers a key within microseconds, so this only guards against a frame that
// arrives in pieces.
constexpr std::chrono::milliseconds QuietTime{80};

// The PC colour a cell shows, from its palette index (the map is the emulator's).
int PcColour(const VTermColor& colour, bool isDefault, bool brighten) {
    if (isDefault) return DefaultColour;
    if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx >= 16) return OtherColour;
    int index = colour.indexed.idx;
    if (brighten && index < 8) index += 8;
    return PcColourOfAnsi(index);
}

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The environment of the child: only what a terminal session needs, so the runner's
// own TERM, locale or COLUMNS never leak in. terminfo locations are passed on.
std::vector<std::string> ChildEnvironment(const std::string& directory,
                                          const SessionOptions& options) {
    std::vector<std::string> env = {
        "TERM=" + options.Term, "LANG=" + options.Locale, "LC_ALL=" + options.Locale,
        "HOME=" + directory,    "PATH=/usr/bin:/bin",
    };
    if (options.TermUnset) env.erase(env.begin());
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), options.Environment.begin(), options.Environment.end());
    return env;
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

void PtySession::Resize(int columns, int rows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    vterm_set_size(Terminal, rows, columns);
    if (ioctl(Master, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
}

PtySession::PtySession(const std::string& directory, const SessionOptions& options) {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0) Fail("posix_openpt");
    if (grantpt(Master) != 0 || unlockpt(Master) != 0) Fail("grantpt/unlockpt");
    std::array<char, 128> slaveName{};
    if (ptsname_r(Master, slaveName.data(), slaveName.size()) != 0) Fail("ptsname_r");
    SlaveName = slaveName.data();

    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.Rows);
    size.ws_col = static_cast<unsigned short>(options.Columns);
    if (ioctl(Master, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
    // The modes a shell leaves on a fresh terminal: the pty's defaults, which are cooked
    // with echo and signals; kept to compare with what the program leaves.
    if (tcgetattr(Master, &StartModes) != 0) Fail("tcgetattr");

    std::vector<std::string> env = ChildEnvironment(directory, options);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string binary = DEDIZIRU_BINARY;
    std::vector<std::string> arguments = options.Arguments;
    std::vector<char*> argv = {binary.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    Terminal = vterm_new(options.Rows, options.Columns);
    vterm_set_utf8(Terminal, 1);
    Screen = vterm_obtain_screen(Terminal);
    // As a real xterm: an alternate screen exists, so a program that used it would lose
    // its last screen at exit, which the tests would see.
    vterm_screen_enable_altscreen(Screen, 1);
    Callbacks.settermprop = &PtySession::OnTermProp;
    vterm_screen_set_callbacks(Screen, &Callbacks, this);
    vterm_screen_reset(Screen, 1);

    Child = fork();
    if (Child < 0) Fail("fork");
    if (Child == 0) {
        // Only async-signal-safe calls from here to exec. A new session whose
        // controlling terminal is the pty's slave side.
        setsid();
        int slave = open(slaveName.data(), O_RDWR);
        if (slave < 0) _exit(126);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        close(Master);
        // A runner in the background may ignore or block signals, and exec keeps that;
        // the program must meet them as on a terminal of its own.
        for (int number :
             {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
            signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(directory.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
    LastActivity = Clock::now();
}

PtySession::~PtySession() {
    if (Child > 0 && !Exited) {
        kill(Child, SIGKILL);
        int status = 0;
        while (waitpid(Child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (Master >= 0) close(Master);
    if (Terminal) vterm_free(Terminal);
}

int PtySession::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) session->CursorShown = value->boolean != 0;
    return 1;
}

void PtySession::Send(std::string_view bytes) {
    LastActivity = Clock::now();
    while (!bytes.empty() && !HungUp) {
        ssize_t n = write(Master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            // The program is not reading: take its output so that it can go on.
            Pump(std::chrono::milliseconds(10));
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

void PtySession::WriteToTerminal(std::string_view bytes) {
    const int slave = open(SlaveName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) Fail("open " + SlaveName);
    while (!bytes.empty()) {
        const ssize_t n = write(slave, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR)
            break;
    }
    close(slave);
    LastActivity = Clock::now();
}

void PtySession::Signal(int number) {
    if (Child > 0 && !Exited) kill(Child, number);
}

void PtySession::CloseTerminal() {
    if (Master >= 0) close(Master);
    Master = -1;
    HungUp = true;
}

bool PtySession::Pump(std::chrono::milliseconds timeout) {
    if (HungUp) {
        Reap();
        if (!Exited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    pollfd fd{Master, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
    bool got = false;
    if (ready > 0) {
        std::array<char, 8192> buffer;
        for (;;) {
            ssize_t n = read(Master, buffer.data(), buffer.size());
            if (n > 0) {
                Written.append(buffer.data(), static_cast<std::size_t>(n));
                vterm_input_write(Terminal, buffer.data(), static_cast<std::size_t>(n));
                got = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EIO (or end of file): every holder of the slave side has closed it.
            if (n == 0 || errno != EAGAIN) HungUp = true;
            break;
        }
    }
    if (got) {
        vterm_screen_flush_damage(Screen);
        LastActivity = Clock::now();
        // Answers the emulator owes to queries go back, as a real terminal's would.
        std::array<char, 256> reply;
        while (std::size_t n = vterm_output_read(Terminal, reply.data(), reply.size()))
            if (write(Master, reply.data(), n) < 0) break;
    }
    Reap();
    return got;
}

void PtySession::Reap() {
    if (Exited || Child <= 0) return;
    int status = 0;
    if (waitpid(Child, &status, WNOHANG) == Child) {
        Exited = true;
        Status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
}

bool PtySession::WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        bool got = Pump(std::chrono::milliseconds(10));
        if (!got && Clock::now() - LastActivity >= QuietTime && ready()) return true;
        if (Exited && HungUp) return ready();
        if (Clock::now() >= deadline) return false;
    }
}

std::optional<int> PtySession::WaitForExit(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (!(Exited && HungUp)) {
        if (Clock::now() >= deadline) return std::nullopt;
        Pump(std::chrono::milliseconds(10));
    }
    return Status;
}

ShownCell PtySession::CellAt(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(Screen, VTermPos{row - 1, column - 1}, &cell);
    ShownCell shown;
    if (cell.chars[0] == 0) {
        shown.Glyph = " ";
    } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            AppendUtf8(shown.Glyph, cell.chars[i]);
    }
    shown.Bold = cell.attrs.bold != 0;
    shown.Blink = cell.attrs.blink != 0;
    shown.Reverse = cell.attrs.reverse != 0;
    shown.Foreground = PcColour(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg), shown.Bold);
    shown.Background = PcColour(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg), false);
    return shown;
}

std::string PtySession::Text(int column, int row, int count) const {
    std::string text;
    for (int c = column; c < column + count; ++c) text += CellAt(c, row).Glyph;
    return text;
}

std::string PtySession::RowText(int row) const {
    int rows = 0, columns = 0;
    vterm_get_size(Terminal, &rows, &columns);
    return Text(1, row, columns);
}

int PtySession::CursorColumn() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(Terminal), &position);
    return position.col + 1;
}

int PtySession::CursorRow() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(Terminal), &position);
    return position.row + 1;
}

bool PtySession::PenIsReset() const {
    VTermState* state = vterm_obtain_state(Terminal);
    VTermValue value{};
    for (VTermAttr flag :
         {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE, VTERM_ATTR_ITALIC}) {
        vterm_state_get_penattr(state, flag, &value);
        if (value.boolean) return false;
    }
    vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
    if (value.number != 0) return false;
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
    return VTERM_COLOR_IS_DEFAULT_BG(&value.color);
}

termios PtySession::Modes() const {
    termios modes{};
    tcgetattr(Master, &modes);
    return modes;
}

std::string PtySession::Dump() const {
    int rows = 0, columns = 0;
    vterm_get_size(Terminal, &rows, &columns);
    std::string dump = "screen (cursor at column " + std::to_string(CursorColumn()) + ", row " +
                       std::to_string(CursorRow()) + "):\n";
    for (int row = 1; row <= rows; ++row) {
        char label[16];
        std::snprintf(label, sizeof label, "%2d |", row);
        dump += label + RowText(row) + "|\n";
    }
    return dump;
}

}  // namespace e2e

namespace {

// Every program that drives the editor on a pty needs one: where none can be had (a chroot
// or container without /dev/pts) its tests are skipped with the reason, not failed.
class PtyAvailable : public ::testing::Environment {
public:
    void SetUp() override {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0) GTEST_SKIP() << "no pseudo-terminal can be opened: " << std::strerror(errno);
        close(master);
    }
};

[[maybe_unused]] ::testing::Environment* const PtyCheck =
    ::testing::AddGlobalTestEnvironment(new PtyAvailable);

}  // namespace
