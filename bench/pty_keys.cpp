// Types keys into a program on a pseudo-terminal, each step once the program has
// answered the one before (output came and then stopped for a while), and waits for it
// to end. The CPU script runs the editor under callgrind through it, so each key is
// read, worked on and drawn on its own, as when an operator types.
//
// Usage: pty_keys [--dir DIR] [--term TERM] [--quiet MS] STEP... -- PROGRAM [ARG...]
// STEP: a key name (down up pgdn pgup home end q enter), or NAME*COUNT for COUNT of
// them in one write. Exits with the program's status.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pty_child.h"

namespace {

// What an xterm sends for each key; the editor's decoder takes these under every TERM.
struct NamedKey {
    const char* Name;
    const char* Bytes;
};
constexpr NamedKey Keys[] = {
    {"down", "\x1b[B"}, {"up", "\x1b[A"},   {"pgdn", "\x1b[6~"}, {"pgup", "\x1b[5~"},
    {"home", "\x1b[H"}, {"end", "\x1b[F"}, {"q", "q"},          {"enter", "\r"},
};

bool KeyBytes(std::string_view step, std::string& bytes) {
    std::string_view name = step;
    long count = 1;
    if (std::size_t star = step.find('*'); star != std::string_view::npos) {
        name = step.substr(0, star);
        count = std::strtol(std::string(step.substr(star + 1)).c_str(), nullptr, 10);
        if (count < 1) return false;
    }
    for (const NamedKey& key : Keys) {
        if (name == key.Name) {
            for (long i = 0; i < count; ++i) bytes += key.Bytes;
            return true;
        }
    }
    return false;
}

long long OutputBytes = 0;

// Reads what the program wrote; false once its side of the terminal is closed.
bool Drain(int master) {
    char buffer[8192];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            OutputBytes += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

// Waits for output and then quietMs without any; false after timeoutMs.
bool AwaitAnswer(int master, int quietMs, int timeoutMs) {
    const long long start = MonotonicUs();
    const long long before = OutputBytes;
    long long last = start;
    for (;;) {
        struct pollfd fd = {master, POLLIN, 0};
        const long long now = MonotonicUs();
        if (OutputBytes > before && now - last >= quietMs * 1000LL) return true;
        if (now - start > timeoutMs * 1000LL) return false;
        if (poll(&fd, 1, 5) > 0) {
            if (!Drain(master)) return false;
            last = MonotonicUs();
        }
    }
}

void WriteAll(int master, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            Drain(master);
            struct pollfd fd = {master, POLLOUT, 0};
            poll(&fd, 1, 5);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: pty_keys [--dir DIR] [--term TERM] [--quiet MS] STEP... -- PROGRAM "
                 "[ARG...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string directory = ".", term = "xterm-256color";
    int quietMs = 300;
    std::vector<std::string> steps, program;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) {
            directory = argv[++i];
        } else if (i + 1 < argc && std::strcmp(argv[i], "--term") == 0) {
            term = argv[++i];
        } else if (i + 1 < argc && std::strcmp(argv[i], "--quiet") == 0) {
            quietMs = std::atoi(argv[++i]);
        } else {
            std::string bytes;
            if (!KeyBytes(argv[i], bytes)) return Usage();
            steps.push_back(bytes);
        }
    }
    for (++i; i < argc; ++i) program.push_back(argv[i]);
    if (program.empty()) return Usage();

    PtyChild child = StartOnPty(program, directory, term, 80, 25);
    for (const std::string& step : steps) {
        if (!AwaitAnswer(child.Master, quietMs, 120000)) {
            std::fprintf(stderr, "pty_keys: no answer from the program before a step\n");
            break;
        }
        WriteAll(child.Master, step);
    }
    const int status = WaitForChild(child, 120000);
    return status < 0 ? 3 : status;
}
