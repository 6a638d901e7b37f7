// Time from a key written to a pseudo-terminal to the last byte of the update it brings,
// for our editor and for the same editor drawing through curses (curses_editor), both
// on the sample BBS, in one run with the measurements interleaved, as the machine's
// load changes from moment to moment. Status requests are answered as a terminal would.
// Timings only here, never in the tests.
//
// Usage: key_latency [--term TERM] [--repeats N] OURS OURS_DIR CURSES CURSES_DIR
// Each key is measured from the list's top and undone (Up, PgUp, Home) before the next.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pty_child.h"

// Last: term.h defines a macro for every capability name (columns, lines ...).
#include <term.h>

namespace {

// The keys by their terminfo names: the one measured and the one that undoes it.
struct MeasuredKey {
    const char* Name;
    const char* Cap;
    const char* UndoCap;
};
constexpr MeasuredKey MeasuredKeys[] = {
    {"Down", "kcud1", "kcuu1"},
    {"PgDn", "knp", "kpp"},
    {"End", "kend", "khome"},
};

// The terminal's part: a status request in what the editor writes is answered at once,
// as a terminal on a fast line does (the request's bytes may be split between reads).
void AnswerRequests(int master, const char* bytes, ssize_t count) {
    static constexpr char Request[] = "\x1b[5n";
    static std::size_t matched = 0;
    for (ssize_t i = 0; i < count; ++i) {
        matched = bytes[i] == Request[matched] ? matched + 1 : bytes[i] == Request[0] ? 1 : 0;
        if (matched == sizeof Request - 1) {
            (void)!write(master, "\x1b[0n", 4);
            matched = 0;
        }
    }
}

void Drain(int master) {
    char buffer[8192];
    ssize_t n = 0;
    while ((n = read(master, buffer, sizeof buffer)) > 0) AnswerRequests(master, buffer, n);
}

// Writes the key and waits for its update: output, then quietMs without any. Returns
// the microseconds from the write to the last byte read; -1 when nothing came.
long long Answer(int master, const std::string& key, int quietMs) {
    Drain(master);
    const long long start = MonotonicUs();
    if (write(master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return -1;
    long long last = -1;
    for (;;) {
        const long long now = MonotonicUs();
        const long long since = last < 0 ? now - start : now - last;
        if (last < 0 && since > 10000000) return -1;
        if (last >= 0 && since >= quietMs * 1000LL) return last - start;
        struct pollfd fd = {master, POLLIN, 0};
        const int wait = static_cast<int>(std::max(1LL, quietMs - since / 1000));
        if (poll(&fd, 1, wait) > 0) {
            char buffer[8192];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) last = MonotonicUs();
            if (n > 0) AnswerRequests(master, buffer, n);
            else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return -1;
        }
    }
}

long long Median(std::vector<long long> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string term = "xterm-256color";
    int repeats = 30;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--term") == 0) term = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--repeats") == 0) repeats = std::max(1, std::atoi(argv[++i]));
        else positional.push_back(argv[i]);
    }
    if (positional.size() != 4) {
        std::fprintf(stderr, "usage: key_latency [--term TERM] [--repeats N] OURS OURS_DIR CURSES CURSES_DIR\n");
        return 2;
    }
    int status = 0;
    if (setupterm(term.c_str(), STDERR_FILENO, &status) != 0) {
        std::fprintf(stderr, "key_latency: no terminfo entry for %s\n", term.c_str());
        return 1;
    }
    const auto keyOf = [](const char* cap) {
        const char* value = tigetstr(cap);
        return value == nullptr || value == reinterpret_cast<const char*>(-1) ? std::string() : std::string(value);
    };
    constexpr int QuietMs = 150;
    constexpr int Programs = 2;
    const char* names[Programs] = {"ours", "curses"};
    PtyChild children[Programs];
    for (int p = 0; p < Programs; ++p) {
        children[p] = StartOnPty({positional[2 * p]}, positional[2 * p + 1], term, 80, 25);
        // The first frame: output, then a quiet spell.
        if (Answer(children[p].Master, "", 500) < 0) {
            std::fprintf(stderr, "key_latency: no first frame from %s\n", names[p]);
            return 1;
        }
    }
    std::vector<long long> times[std::size(MeasuredKeys)][Programs];
    for (int r = 0; r < repeats; ++r)
        for (std::size_t k = 0; k < std::size(MeasuredKeys); ++k)
            for (int turn = 0; turn < Programs; ++turn) {
                const int p = (turn + r) % Programs;  // each goes first every other round
                const long long us = Answer(children[p].Master, keyOf(MeasuredKeys[k].Cap), QuietMs);
                if (us < 0 || Answer(children[p].Master, keyOf(MeasuredKeys[k].UndoCap), QuietMs) < 0) {
                    std::fprintf(stderr, "key_latency: %s did not answer %s\n", names[p], MeasuredKeys[k].Name);
                    return 1;
                }
                times[k][p].push_back(us);
            }
    for (PtyChild& child : children) {
        if (write(child.Master, "q", 1) != 1) return 1;
        WaitForChild(child, 10000);
    }
    std::printf("%s, 80 x 25, median of %d: microseconds from the key to its update's last byte\n", term.c_str(),
                repeats);
    std::printf("%-6s %10s %10s %12s\n", "key", "ours", "curses", "ours/curses");
    for (std::size_t k = 0; k < std::size(MeasuredKeys); ++k) {
        const long long ours = Median(times[k][0]), curses = Median(times[k][1]);
        std::printf("%-6s %10lld %10lld %12.2f\n", MeasuredKeys[k].Name, ours, curses,
                    curses > 0 ? static_cast<double>(ours) / static_cast<double>(curses) : 0.0);
    }
    return 0;
}
