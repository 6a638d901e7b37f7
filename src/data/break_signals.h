// The signals the program takes as a break request: those sent to end a program or to
// tell it a limit has passed, and the user signals. The terminal layer turns them into
// breaks; restore holds them off while it swaps the files. One list for both.
#pragma once

#include <signal.h>

#include <array>

inline constexpr std::array<int, 11> BreakSignals = {
    SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
};
