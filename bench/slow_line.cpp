// Holding Down over a slow line: the real editor on a pseudo-terminal whose other side
// is read at a line's speed (960 bytes a second, 9600 baud) while Down is typed at the
// keyboard's repeat rate (30 a second for 5 seconds). Reports how long after the last
// key the screen settles (the last byte arrives and the screen, read through libvterm,
// shows what the keys left) and the bytes sent for the keys.
//
// The final screen is taken from a run at full speed with the same keys in one write.
// With --line serial the editor is told the bytes not yet read as its output queue,
// as a serial line would tell it (line_queue.cpp, preloaded: by default the
// libline_queue.so beside this program); with --line pty (the default) it gets what a
// pseudo-terminal tells, which is nothing. bench/slow_line.sh runs both.
//
// Usage: slow_line --dir BBS [--editor PATH] [--line pty|serial] [--shim PATH]
//                  [--rate BYTES_PER_S] [--repeat KEYS_PER_S] [--seconds S]
#include <poll.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pty_child.h"

namespace {

constexpr const char* Down = "\x1b[B";
constexpr int Columns = 80, Rows = 25;
constexpr int FarEndFd = 100;  // where the editor keeps the master side for the shim

struct Screen {
    VTerm* Term;
    VTermScreen* Cells;
    Screen() : Term(vterm_new(Rows, Columns)) {
        vterm_set_utf8(Term, 1);
        Cells = vterm_obtain_screen(Term);
        vterm_screen_reset(Cells, 1);
    }
    ~Screen() { vterm_free(Term); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    void Feed(const char* bytes, std::size_t count) { vterm_input_write(Term, bytes, count); }
};

// An erased cell holds no character and a written blank a space; both show a blank.
bool SameGlyph(const VTermScreenCell& a, const VTermScreenCell& b) {
    const uint32_t first = a.chars[0] == 0 ? ' ' : a.chars[0];
    const uint32_t second = b.chars[0] == 0 ? ' ' : b.chars[0];
    return first == second &&
           std::memcmp(a.chars + 1, b.chars + 1, sizeof a.chars - sizeof a.chars[0]) == 0;
}

// A blank not in reverse video shows only its background, so its foreground and
// boldness, which depend on what was drawn before it, are not compared.
bool SameCell(const VTermScreenCell& a, const VTermScreenCell& b) {
    const bool blank = (a.chars[0] == 0 || a.chars[0] == ' ') && !a.attrs.reverse;
    return SameGlyph(a, b) && (blank || a.attrs.bold == b.attrs.bold) &&
           a.attrs.reverse == b.attrs.reverse && a.attrs.blink == b.attrs.blink &&
           a.attrs.underline == b.attrs.underline && (blank || vterm_color_is_equal(&a.fg, &b.fg)) &&
           vterm_color_is_equal(&a.bg, &b.bg);
}

bool SameScreen(const Screen& a, const Screen& b) {
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            VTermScreenCell x{}, y{};
            vterm_screen_get_cell(a.Cells, VTermPos{row, column}, &x);
            vterm_screen_get_cell(b.Cells, VTermPos{row, column}, &y);
            if (!SameCell(x, y)) return false;
        }
    }
    return true;
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
    }
}

// Reads at most limit bytes into the screen; the count, or -1 once the editor's side
// of the terminal is closed.
long ReadInto(int master, Screen& screen, std::size_t limit) {
    char buffer[4096];
    if (limit > sizeof buffer) limit = sizeof buffer;
    if (limit == 0) return 0;
    ssize_t n = read(master, buffer, limit);
    if (n > 0) {
        screen.Feed(buffer, static_cast<std::size_t>(n));
        return n;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;
}

// Reads at full speed until nothing has come for quietMs.
void ReadUntilQuiet(int master, Screen& screen, int quietMs) {
    long long last = MonotonicUs();
    while (MonotonicUs() - last < quietMs * 1000LL) {
        struct pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, 5) > 0) {
            long n = ReadInto(master, screen, 4096);
            if (n < 0) return;
            if (n > 0) last = MonotonicUs();
        }
    }
}

struct Options {
    std::string Directory, Editor = "build/dediziru", Line = "pty", Shim;
    double Rate = 960, Repeat = 30, Seconds = 5;
};

PtyChild Start(const Options& options, bool serial) {
    std::vector<std::string> env;
    if (serial) {
        env.push_back("LD_PRELOAD=" + options.Shim);
        env.push_back("LINE_FAR_END=" + std::to_string(FarEndFd));
    }
    return StartOnPty({options.Editor}, options.Directory, "xterm-256color", Columns, Rows, env,
                      serial ? FarEndFd : -1);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: slow_line --dir BBS [--editor PATH] [--line pty|serial] [--shim PATH]\n"
                 "                 [--rate BYTES_PER_S] [--repeat KEYS_PER_S] [--seconds S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--dir") options.Directory = value;
        else if (name == "--editor") options.Editor = value;
        else if (name == "--line") options.Line = value;
        else if (name == "--shim") options.Shim = value;
        else if (name == "--rate") options.Rate = std::atof(value.c_str());
        else if (name == "--repeat") options.Repeat = std::atof(value.c_str());
        else if (name == "--seconds") options.Seconds = std::atof(value.c_str());
        else return Usage();
    }
    if (options.Shim.empty()) {
        // By default the stand-in built beside this program.
        if (char* self = realpath("/proc/self/exe", nullptr)) {
            std::string path = self;
            std::free(self);
            options.Shim = path.substr(0, path.rfind('/') + 1) + "libline_queue.so";
        }
    }
    if (argc % 2 == 0 || options.Directory.empty() || options.Rate <= 0 || options.Repeat <= 0 ||
        (options.Line != "pty" && options.Line != "serial") ||
        (options.Line == "serial" && options.Shim.empty()))
        return Usage();
    if (options.Editor.find('/') != std::string::npos && options.Editor[0] != '/') {
        char* absolute = realpath(options.Editor.c_str(), nullptr);
        if (absolute != nullptr) options.Editor = absolute;
        std::free(absolute);
    }
    const bool serial = options.Line == "serial";
    const int keyCount = static_cast<int>(options.Repeat * options.Seconds + 0.5);
    std::string allKeys;
    for (int k = 0; k < keyCount; ++k) allKeys += Down;

    // What the keys leave, drawn at full speed.
    Screen final;
    {
        PtyChild child = Start(options, false);
        ReadUntilQuiet(child.Master, final, 500);
        WriteAll(child.Master, allKeys);
        ReadUntilQuiet(child.Master, final, 500);
        WriteAll(child.Master, "q");
        WaitForChild(child, 10000);
        close(child.Master);
    }

    // The slow line: bytes taken no faster than the rate allows, keys on their schedule.
    Screen shown;
    PtyChild child = Start(options, serial);
    const long long start = MonotonicUs();
    long long taken = 0;  // bytes read since start
    auto allowance = [&] {
        const long long due = static_cast<long long>(static_cast<double>(MonotonicUs() - start) * options.Rate / 1e6);
        return due > taken ? static_cast<std::size_t>(due - taken) : std::size_t{0};
    };
    // Start-up: the first screen arrives at the line's speed before any key is typed.
    long long lastByte = start;
    bool closed = false;
    while (!closed && MonotonicUs() - lastByte < 500000) {
        long n = ReadInto(child.Master, shown, allowance());
        if (n < 0) closed = true;
        if (n > 0) {
            taken += n;
            lastByte = MonotonicUs();
        }
        poll(nullptr, 0, 5);
    }

    const long long keysStart = MonotonicUs();
    const long long keysTaken = taken;
    const long long period = static_cast<long long>(1e6 / options.Repeat);
    int sent = 0;
    long long lastKey = keysStart;
    while (!closed) {
        const long long now = MonotonicUs();
        if (sent < keyCount && now >= keysStart + sent * period) {
            WriteAll(child.Master, Down);
            lastKey = now;
            ++sent;
        }
        long n = ReadInto(child.Master, shown, allowance());
        if (n < 0) closed = true;
        if (n > 0) {
            taken += n;
            lastByte = MonotonicUs();
        }
        // Done once every key is in and the line has stood idle for two seconds.
        if (sent == keyCount && MonotonicUs() - lastByte > 2000000 && MonotonicUs() - lastKey > 2000000)
            break;
        poll(nullptr, 0, 2);
    }
    const bool settled = SameScreen(shown, final);
    const double settleS = static_cast<double>(lastByte > lastKey ? lastByte - lastKey : 0) / 1e6;

    WriteAll(child.Master, "q");
    WaitForChild(child, 10000);

    std::printf("%s, line %s, %.0f bytes/s, %d Down at %.0f/s: settled %.2f s after the last key, "
                "%lld bytes for the keys, final screen %s\n",
                options.Editor.c_str(), options.Line.c_str(), options.Rate, keyCount, options.Repeat,
                settleS, taken - keysTaken, settled ? "right" : "WRONG");
    return settled ? 0 : 1;
}
