// The signals this program takes as break requests, in one list: the terminal's
// handlers are built over it, and work that must not be cut short holds them.
#pragma once

#include <signal.h>

#include <array>

// The signals sent to end a program or to tell it that a limit has passed, the hang-up,
// and the user signals.
inline constexpr std::array<int, 11> BreakSignals = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2,
                                                    SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

constexpr bool IsBreakSignal(int number) {
    for (int signal : BreakSignals)
        if (signal == number) return true;
    return false;
}

// The status of a program ended by a break.
inline constexpr int BreakStatus = 255;

// Blocks every break signal, for a program without the console's own holding; a break
// sent meanwhile takes effect when they are let through again.
sigset_t BlockBreakSignals();
void UnblockBreakSignals(const sigset_t& before);
// Whether a break signal arrived while they were blocked: the work under way is done,
// its outcome told, and the program then ends with BreakStatus.
bool BreakPending();
