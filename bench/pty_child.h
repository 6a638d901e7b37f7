// A program started on a fresh pseudo-terminal of its own, for the benchmarks that run
// the real editor: the master side to read and type on, the child to wait for.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct PtyChild {
    int Master = -1;  // non-blocking
    pid_t Pid = -1;
};

// Runs argv (argv[0] looked up on PATH) in directory, on a columns x rows terminal with
// TERM set and a UTF-8 locale, and the extra environment entries; the rest of the
// environment is dropped but terminfo locations and PATH. With farEndFd >= 0 the child
// keeps the master side open at that descriptor. Exits the benchmark with a message
// when the pty can't be made.
PtyChild StartOnPty(const std::vector<std::string>& argv, const std::string& directory,
                    const std::string& term, int columns, int rows,
                    const std::vector<std::string>& extraEnv = {}, int farEndFd = -1);

// The child's exit status (128 + the signal's number when a signal ended it), waiting
// at most timeoutMs while reading and dropping whatever it still writes; -1 on timeout,
// after which the child is killed.
int WaitForChild(PtyChild& child, int timeoutMs);

long long MonotonicUs();
