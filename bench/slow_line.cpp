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
// pseudo-terminal tells, which is nothing. The reader plays the terminal: bytes leave
// the line no faster than its rate, and libvterm's answers to status requests go back
// as soon as the bytes before them have been taken, unless --terminal mute. With a
// terminal that answers, the time the last frame (the bytes after the last answer but
// one) takes on the line is shown beside the settling time. bench/slow_line.sh runs
// them all.
//
// With a command after "--" (ssh or mosh to the same directory), that command runs on the
// pseudo-terminal in place of the editor, on a real link (bench/ssh_link.sh): --rate 0
// then reads at full speed, the settling time is when the screen last came to equal
// the final one, and --bursts 2 types the keys a second time after five seconds in
// which nothing is read.
//
// Usage: slow_line --dir BBS [--editor PATH] [--line pty|serial] [--terminal answers|mute]
//                  [--shim PATH] [--rate BYTES_PER_S] [--repeat KEYS_PER_S] [--seconds S]
//                  [--bursts 1|2] [--label TEXT] [-- COMMAND...]
#include <poll.h>
#include <sys/ioctl.h>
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

constexpr char StatusRequest[] = "\x1b[5n";

// The terminal at the far end: libvterm, which answers what the editor asks, and where
// in the bytes taken each status request ended.
struct Screen {
    VTerm* Term;
    VTermScreen* Cells;
    int Answerback = -1;  // where the answers go; -1: the terminal stays mute
    long long Taken = 0;  // bytes fed
    std::vector<long long> RequestEnds;
    std::size_t Matched = 0;  // bytes of StatusRequest matched so far
    bool Logging = false;     // keep what is fed in Log
    std::string Log;
    Screen() : Term(vterm_new(Rows, Columns)) {
        vterm_set_utf8(Term, 1);
        Cells = vterm_obtain_screen(Term);
        vterm_screen_reset(Cells, 1);
    }
    ~Screen() { vterm_free(Term); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    void Feed(const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            Matched = bytes[i] == StatusRequest[Matched] ? Matched + 1 : bytes[i] == StatusRequest[0] ? 1 : 0;
            if (Matched == sizeof StatusRequest - 1) {
                RequestEnds.push_back(Taken + static_cast<long long>(i) + 1);
                Matched = 0;
            }
        }
        Taken += static_cast<long long>(count);
        if (Logging) Log.append(bytes, count);
        vterm_input_write(Term, bytes, count);
        char answer[256];
        while (std::size_t n = vterm_output_read(Term, answer, sizeof answer))
            if (Answerback >= 0) (void)!write(Answerback, answer, n);
    }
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

// What the terminal sends for Down in the mode the program has set: Esc O B once keypad
// transmit is on (a curses program knows only that form), Esc [ B before.
std::string DownKey(Screen& screen) {
    vterm_keyboard_key(screen.Term, VTERM_KEY_DOWN, VTERM_MOD_NONE);
    char bytes[16];
    const std::size_t n = vterm_output_read(screen.Term, bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, n) : std::string(Down);
}

// The rows of a that differ from b's, as text, for a run whose screen came out wrong.
void PrintDifferences(const Screen& a, const Screen& b) {
    auto text = [](const Screen& screen, int row) {
        std::string line;
        for (int column = 0; column < Columns; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen.Cells, VTermPos{row, column}, &cell);
            const uint32_t c = cell.chars[0] == 0 ? ' ' : cell.chars[0];
            line += c < 0x80 ? static_cast<char>(c) : '#';
        }
        return line;
    };
    int shown = 0;
    for (int row = 0; row < Rows && shown < 4; ++row) {
        for (int column = 0; column < Columns; ++column) {
            VTermScreenCell x{}, y{};
            vterm_screen_get_cell(a.Cells, VTermPos{row, column}, &x);
            vterm_screen_get_cell(b.Cells, VTermPos{row, column}, &y);
            if (SameCell(x, y)) continue;
            std::fprintf(stderr, "row %d column %d differs:\n  shown %s\n  final %s\n", row + 1, column + 1,
                         text(a, row).c_str(), text(b, row).c_str());
            ++shown;
            break;
        }
    }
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

// SLOW_LINE_DUMP=FILE keeps every byte read with its time, and the keys' times.
FILE* Dump() {
    static FILE* dump = getenv("SLOW_LINE_DUMP") ? std::fopen(getenv("SLOW_LINE_DUMP"), "w") : nullptr;
    return dump;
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
        if (FILE* dump = Dump()) {
            std::fprintf(dump, "\n@%lld %zd:", MonotonicUs() / 1000, n);
            std::fwrite(buffer, 1, static_cast<std::size_t>(n), dump);
            std::fflush(dump);
        }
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
    std::string Directory, Editor = "build/dediziru", Line = "pty", Terminal = "answers", Shim, Label;
    double Rate = 960, Repeat = 30, Seconds = 5;
    int Bursts = 1;
    int KeysAlone = 0;  // with a command: only type the keys, and time the command's end
    std::vector<std::string> Via;  // the command that reaches the editor over a link
};

// The editor itself, or with overLink the command that reaches it.
PtyChild Start(const Options& options, bool serial, bool overLink = false) {
    std::vector<std::string> env;
    if (serial) {
        env.push_back("LD_PRELOAD=" + options.Shim);
        env.push_back("LINE_FAR_END=" + std::to_string(FarEndFd));
    }
    return StartOnPty(overLink ? options.Via : std::vector<std::string>{options.Editor},
                      options.Directory, "xterm-256color", Columns, Rows, env, serial ? FarEndFd : -1);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: slow_line --dir BBS [--editor PATH] [--line pty|serial]\n"
                 "                 [--terminal answers|mute] [--shim PATH] [--rate BYTES_PER_S]\n"
                 "                 [--repeat KEYS_PER_S] [--seconds S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int named = argc;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--") {
            named = i;
            for (int j = i + 1; j < argc; ++j) options.Via.push_back(argv[j]);
            break;
        }
    for (int i = 1; i + 1 < named; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--dir") options.Directory = value;
        else if (name == "--editor") options.Editor = value;
        else if (name == "--line") options.Line = value;
        else if (name == "--terminal") options.Terminal = value;
        else if (name == "--shim") options.Shim = value;
        else if (name == "--rate") options.Rate = std::atof(value.c_str());
        else if (name == "--repeat") options.Repeat = std::atof(value.c_str());
        else if (name == "--seconds") options.Seconds = std::atof(value.c_str());
        else if (name == "--bursts") options.Bursts = std::atoi(value.c_str());
        else if (name == "--label") options.Label = value;
        else if (name == "--keys-alone") options.KeysAlone = std::atoi(value.c_str());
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
    const bool via = !options.Via.empty();
    if (named % 2 == 0 || options.Directory.empty() || options.Rate < 0 || (options.Rate == 0) != via ||
        options.Repeat <= 0 || options.Bursts < 1 || options.Bursts > 2 ||
        (options.Line != "pty" && options.Line != "serial") ||
        (options.Terminal != "answers" && options.Terminal != "mute") ||
        (options.Line == "serial" && options.Shim.empty()))
        return Usage();
    if (options.Editor.find('/') != std::string::npos && options.Editor[0] != '/') {
        char* absolute = realpath(options.Editor.c_str(), nullptr);
        if (absolute != nullptr) options.Editor = absolute;
        std::free(absolute);
    }
    const bool serial = options.Line == "serial";
    const bool answers = options.Terminal == "answers";
    const int keyCount = static_cast<int>(options.Repeat * options.Seconds + 0.5);
    std::string allKeys;

    // The keys' own floor: the command reads the keys' bytes and ends (over the link,
    // `head -c N` in a raw terminal), so the time from the last key to its end is what the
    // keys take to get there, and the end's way back.
    if (via && options.KeysAlone > 0) {
        PtyChild child = Start(options, false, true);
        Screen screen;
        ReadUntilQuiet(child.Master, screen, 3000);
        const long long keysStart = MonotonicUs();
        const long long period = static_cast<long long>(1e6 / options.Repeat);
        long long lastKey = keysStart;
        bool closed = false;
        for (int sent = 0; !closed;) {
            const long long now = MonotonicUs();
            if (sent < keyCount * options.Bursts && now >= keysStart + sent * period) {
                WriteAll(child.Master, Down);
                lastKey = now;
                ++sent;
            }
            if (ReadInto(child.Master, screen, 4096) < 0) closed = true;
            if (now - keysStart > 120000000LL) break;
            poll(nullptr, 0, 1);
        }
        const int status = WaitForChild(child, 10000);
        std::printf("%s: %d Down at %.0f/s: the far end had them all %.2f s after the last key, status %d\n",
                    options.Label.c_str(), keyCount, options.Repeat,
                    static_cast<double>(MonotonicUs() - lastKey) / 1e6, status);
        return status == 0 ? 0 : 1;
    }

    // What the keys leave, drawn at full speed, and the first screen.
    Screen final, start;
    {
        PtyChild child = Start(options, false);
        final.Answerback = child.Master;
        final.Logging = true;
        ReadUntilQuiet(child.Master, final, 500);
        start.Feed(final.Log.data(), final.Log.size());
        final.Logging = false;
        allKeys.clear();
        for (int k = 0; k < keyCount * options.Bursts; ++k) allKeys += DownKey(final);
        WriteAll(child.Master, allKeys);
        ReadUntilQuiet(child.Master, final, 500);
        WriteAll(child.Master, "q");
        Screen after;
        after.Answerback = child.Master;
        ReadUntilQuiet(child.Master, after, 300);
        WaitForChild(child, 10000);
        close(child.Master);
    }

    // The slow line: bytes taken no faster than the rate allows, keys on their schedule.
    Screen shown;
    PtyChild child = Start(options, serial, via);
    if (via) options.Editor = options.Via[0];
    if (answers) shown.Answerback = child.Master;
    const long long begin = MonotonicUs();
    long long taken = 0;  // bytes read since start
    // What the line may carry now: its rate since the last look, and no more than a
    // moment's worth, since an idle line saves up nothing.
    double credit = 0;
    long long lastLook = begin;
    const double burst = options.Rate * 0.01 > 16 ? options.Rate * 0.01 : 16;
    auto allowance = [&] {
        const long long now = MonotonicUs();
        if (via) return static_cast<std::size_t>(4096);
        credit += static_cast<double>(now - lastLook) * options.Rate / 1e6;
        if (credit > burst) credit = burst;
        lastLook = now;
        return static_cast<std::size_t>(credit);
    };
    auto take = [&](long n) {
        credit -= static_cast<double>(n);
        taken += n;
    };
    // Start-up: the first screen arrives at the line's speed before any key is typed.
    long long lastByte = begin;
    bool closed = false;
    // Over a link the first screen may come in one piece seconds long: the keys wait
    // until it is shown whole (for at most a minute), then for a second of quiet.
    const long long startQuietUs = via ? 1000000 : 500000;
    while (!closed && (MonotonicUs() - lastByte < startQuietUs ||
                       (via && !SameScreen(shown, start) && MonotonicUs() - begin < 60000000))) {
        long n = ReadInto(child.Master, shown, allowance());
        if (n < 0) closed = true;
        if (n > 0) {
            take(n);
            lastByte = MonotonicUs();
        }
        poll(nullptr, 0, 2);
    }

    long long keysStart = MonotonicUs();
    const long long keysTaken = taken;
    const long long period = static_cast<long long>(1e6 / options.Repeat);
    int sent = 0, burstsTyped = 1;
    long long lastKey = keysStart;
    long long lastKeyTaken = taken;  // bytes taken when the last key was typed
    bool lastKeyInFlight = false;    // and whether a frame was then still on the line
    long long equalSince = -1;       // when the screen last came to equal the final one
    const std::size_t requestsBefore = shown.RequestEnds.size();
    while (!closed) {
        const long long now = MonotonicUs();
        if (sent < keyCount && now >= keysStart + sent * period) {
            WriteAll(child.Master, DownKey(shown));
            if (FILE* dump = Dump()) std::fprintf(dump, "\n@%lld K:", MonotonicUs() / 1000);
            lastKey = now;
            lastKeyTaken = taken;
            int unread = 0;
            lastKeyInFlight = ioctl(child.Master, FIONREAD, &unread) == 0 && unread > 0;
            ++sent;
            equalSince = -1;
        }
        // The second burst: five seconds in which the terminal reads nothing, then the
        // keys again.
        if (sent == keyCount && burstsTyped < options.Bursts) {
            poll(nullptr, 0, 5000);
            ++burstsTyped;
            sent = 0;
            keysStart = MonotonicUs();
            continue;
        }
        long n = ReadInto(child.Master, shown, allowance());
        if (n < 0) closed = true;
        if (n > 0) {
            take(n);
            lastByte = MonotonicUs();
            if (via && sent == keyCount && burstsTyped == options.Bursts) {
                const bool equal = SameScreen(shown, final);
                if (!equal) equalSince = -1;
                else if (equalSince < 0) equalSince = lastByte;
            }
        }
        // Done once every key is in and the line has stood idle for two seconds.
        const long long idleUs = via ? 8000000 : 2000000;
        if (sent == keyCount && burstsTyped == options.Bursts && MonotonicUs() - lastByte > idleUs &&
            MonotonicUs() - lastKey > idleUs)
            break;
        poll(nullptr, 0, via ? 1 : 2);
    }
    const bool settled = SameScreen(shown, final);
    if (!settled) PrintDifferences(shown, final);
    const long long settledAt = via && equalSince >= 0 ? equalSince : lastByte;
    const double settleS = static_cast<double>(settledAt > lastKey ? settledAt - lastKey : 0) / 1e6;
    const std::size_t requests = shown.RequestEnds.size() - requestsBefore;

    // The last frame, drawn from what every key left: the bytes after the request that
    // ended the frame on the line when the last key was typed (or, with none on it,
    // after what had been taken then), to the last request. It may come in parts.
    const std::vector<long long>& ends = shown.RequestEnds;
    long long lastFrame = 0;
    if (!ends.empty() && ends.back() > lastKeyTaken) {
        long long from = lastKeyTaken;
        if (lastKeyInFlight)
            for (long long end : ends)
                if (end > lastKeyTaken) {
                    from = end;
                    break;
                }
        lastFrame = ends.back() - from;
    }
    const double lastFrameS = static_cast<double>(lastFrame) / options.Rate;

    // Quitting: the line at full speed, the terminal answering as before, until the
    // editor has closed its side.
    WriteAll(child.Master, "q");
    const long long quit = MonotonicUs();
    while (MonotonicUs() - quit < 10000000LL) {
        struct pollfd fd = {child.Master, POLLIN, 0};
        poll(&fd, 1, 5);
        if (ReadInto(child.Master, shown, 4096) < 0) break;
    }
    const double quitS = static_cast<double>(MonotonicUs() - quit) / 1e6;
    const int status = WaitForChild(child, 10000);

    if (via) {
        std::printf("%s: %d Down at %.0f/s%s: settled %.2f s after the last key, %zu status requests, "
                    "%lld bytes, final screen %s; q to exit %.2f s, status %d\n",
                    options.Label.empty() ? options.Via[0].c_str() : options.Label.c_str(), keyCount,
                    options.Repeat, options.Bursts == 2 ? " (the second burst)" : "", settleS, requests,
                    taken - keysTaken, settled ? "right" : "WRONG", quitS, status);
        return settled && status == 0 ? 0 : 1;
    }
    std::printf("%s, line %s, terminal %s, %.0f bytes/s, %d Down at %.0f/s: settled %.2f s after the last key, "
                "%lld bytes for the keys, final screen %s",
                options.Editor.c_str(), options.Line.c_str(), options.Terminal.c_str(), options.Rate, keyCount,
                options.Repeat, settleS, taken - keysTaken, settled ? "right" : "WRONG");
    if (lastFrame > 0)
        std::printf("; last frame %lld bytes, %.2f s on the line: settled in %.2f x that + 0.1 s", lastFrame,
                    lastFrameS, (settleS - 0.1) / lastFrameS);
    std::printf("; q to exit %.2f s, status %d\n", quitS, status);
    return settled && status == 0 ? 0 : 1;
}
