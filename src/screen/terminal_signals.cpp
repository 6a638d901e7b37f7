// The live terminal's signals: which ones the program takes over and what each asks for,
// the handler that only sets flags and wakes a wait, and the stop for a suspend. Every
// signal handler of the program is here; restore only holds the same break signals off.
#include <unistd.h>

#include <cerrno>

#include "screen/terminal_state.h"

namespace tty {

namespace {

// What each signal the program takes over sets. The break signals end the program
// through the exit path, which restores the terminal. Left alone: the faults (SIGSEGV
// and the like), as a handler could only return into them, and SIGPOLL, SIGPWR and the
// real-time signals, which nothing sends to a program that never asked for them.
// SIGPIPE is ignored: a write to a closed pipe then fails, and a failed write is a
// hang-up. Suspend, resume and resize matter only while the full screen is up; the rest
// from start-up on.
using SignalFlag = volatile sig_atomic_t SignalFlags::*;
struct SignalRule {
    int Number = 0;
    SignalFlag Flag = nullptr;  // nullptr: the signal is ignored
    bool FullScreenOnly = false;
};
constexpr SignalRule OtherSignalRules[] = {
    {SIGPIPE, nullptr, false},
    {SIGTSTP, &SignalFlags::Suspend, true},
    {SIGCONT, &SignalFlags::Resume, true},
    {SIGWINCH, &SignalFlags::Resize, true},
};
constexpr auto SignalRules = [] {
    std::array<SignalRule, std::tuple_size_v<decltype(TerminalState::SavedSignals)>> rules{};
    std::size_t n = 0;
    // A hang-up is a break request too, one that also ends pauses and waits.
    for (int number : BreakSignals)
        rules[n++] = {number, number == SIGHUP ? &SignalFlags::HangUp : &SignalFlags::Break, false};
    for (const SignalRule& rule : OtherSignalRules) rules[n++] = rule;
    return rules;
}();
static_assert(BreakSignals.size() + std::size(OtherSignalRules) == SignalRules.size());

// Flags only: the work is done where the program waits or writes, never in the handler.
void OnSignal(int number) {
    const int savedErrno = errno;
    for (const SignalRule& rule : SignalRules)
        if (rule.Number == number && rule.Flag != nullptr) Tty.Signals.*rule.Flag = Tty.Signals.*rule.Flag + 1;
    if (Tty.Signals.WakePipe[1] >= 0) {
        const char wake = 0;
        (void)!write(Tty.Signals.WakePipe[1], &wake, 1);
    }
    errno = savedErrno;
}

void InstallSignal(const SignalRule& rule, SavedSignal& saved) {
    if (saved.Installed) return;
    struct sigaction action {};
    action.sa_handler = rule.Flag != nullptr ? OnSignal : SIG_IGN;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // waits (poll, nanosleep) still end with EINTR
    if (sigaction(rule.Number, &action, &saved.Previous) != 0) return;
    if (saved.Previous.sa_handler == SIG_IGN) {
        sigaction(rule.Number, &saved.Previous, nullptr);
        return;
    }
    saved.Installed = true;
}

// An ignored signal stays ignored to the end: the exit path still writes after the
// terminal is restored, and its status must not become a signal's.
void RestoreSignal(const SignalRule& rule, SavedSignal& saved) {
    if (!saved.Installed || rule.Flag == nullptr) return;
    sigaction(rule.Number, &saved.Previous, nullptr);
    saved.Installed = false;
}

}  // namespace

void InstallSignals(bool fullScreen) {
    for (std::size_t i = 0; i < SignalRules.size(); ++i)
        if (SignalRules[i].FullScreenOnly == fullScreen) InstallSignal(SignalRules[i], Tty.SavedSignals[i]);
}

void RestoreSignals() {
    for (std::size_t i = 0; i < SignalRules.size(); ++i) RestoreSignal(SignalRules[i], Tty.SavedSignals[i]);
}

// The terminal has gone away: its input ended or failed, or a write to it failed.
void HangUp() { Tty.Signals.HangUp = 1; }

void DrainWakePipe() {
    uint8_t bytes[64];
    while (Tty.Signals.WakePipe[0] >= 0 && read(Tty.Signals.WakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool EventPending() {
    const SignalFlags& s = Tty.Signals;
    return s.Break || s.HangUp || s.Suspend || s.Resume || s.Resize;
}

// Ctrl-Z: the terminal goes back to the shell as it was, the process stops, and after
// it continues the modes come back and the whole screen is drawn again.
void Suspend() {
    GiveBackTerminal(true);
    struct sigaction standard {}, ours {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, &ours);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    Tty.Signals.Resume = 1;
}

}  // namespace tty
