// Holding the break signals around file work that must run to its end.
#include "data/break_signals.h"

sigset_t BlockBreakSignals() {
    sigset_t breaks, before;
    sigemptyset(&breaks);
    for (int signal : BreakSignals) sigaddset(&breaks, signal);
    sigprocmask(SIG_BLOCK, &breaks, &before);
    return before;
}

void UnblockBreakSignals(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

bool BreakPending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signal : BreakSignals)
        if (sigismember(&pending, signal) == 1) return true;
    return false;
}
