// Starts a benchmarked program on a pseudo-terminal; see pty_child.h.
#include "pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

}  // namespace

// Microseconds on a clock that wall-time changes don't move, so differences between two calls can
// serve as deadlines: 2 s and 5,000,000 ns give 2,005,000.
long long MonotonicUs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

PtyChild StartOnPty(const std::vector<std::string>& argv, const std::string& directory,
                    const std::string& term, int columns, int rows,
                    const std::vector<std::string>& extraEnv, int farEndFd) {
    PtyChild child;
    // O_NOCTTY keeps the new terminal from becoming the benchmark's own controlling terminal.
    child.Master = posix_openpt(O_RDWR | O_NOCTTY);
    if (child.Master < 0) Fail("posix_openpt");
    if (grantpt(child.Master) != 0 || unlockpt(child.Master) != 0) Fail("grantpt");
    char slaveName[128];
    if (ptsname_r(child.Master, slaveName, sizeof slaveName) != 0) Fail("ptsname_r");
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // Set before the fork, so the program finds the right size at its first query.
    if (ioctl(child.Master, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");

    std::vector<std::string> env = {"TERM=" + term, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                    "HOME=" + directory};
    for (const char* name : {"PATH", "TERMINFO", "TERMINFO_DIRS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // These arrays point into the strings of env and argCopy, so neither vector may change once
    // they are filled.
    std::vector<char*> envp, args;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (std::string& arg : argCopy) args.push_back(arg.data());
    args.push_back(nullptr);

    child.Pid = fork();
    if (child.Pid < 0) Fail("fork");
    if (child.Pid == 0) {
        // The order matters: only a session leader without a controlling terminal can take one
        // with TIOCSCTTY.
        setsid();
        int slave = open(slaveName, O_RDWR);
        if (slave < 0) _exit(126);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        // When farEndFd is already the master's number, dup2 changes nothing and the next line
        // leaves it open.
        if (farEndFd >= 0) dup2(child.Master, farEndFd);
        if (child.Master != farEndFd) close(child.Master);
        // Ignored signals and the signal mask outlive exec, so the program would otherwise inherit
        // the benchmark's.
        for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTOU, SIGCHLD})
            signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(directory.c_str()) != 0) _exit(126);
        environ = envp.data();
        execvp(args[0], args.data());
        // Reached only if exec failed; _exit leaves the stdio buffers copied from the parent
        // unflushed, so nothing is printed twice.
        _exit(127);
    }
    fcntl(child.Master, F_SETFL, fcntl(child.Master, F_GETFL) | O_NONBLOCK);
    return child;
}

int WaitForChild(PtyChild& child, int timeoutMs) {
    // Widened before multiplying, as an int would overflow above 2,147,483 ms.
    const long long deadline = MonotonicUs() + static_cast<long long>(timeoutMs) * 1000;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs, so the loop goes on; a child ended by SIGKILL
        // (9) gives 137.
        if (waitpid(child.Pid, &status, WNOHANG) == child.Pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (MonotonicUs() >= deadline) {
            kill(child.Pid, SIGKILL);
            // Reaps the killed child, so no zombie remains.
            waitpid(child.Pid, &status, 0);
            return -1;
        }
        struct pollfd fd = {child.Master, POLLIN, 0};
        // Waits at most 10 ms, then checks the child again. Without the reads, a child with much
        // left to write could block on a full terminal and never exit.
        if (poll(&fd, 1, 10) > 0) {
            char bytes[4096];
            while (read(child.Master, bytes, sizeof bytes) > 0) {
            }
        }
    }
}
