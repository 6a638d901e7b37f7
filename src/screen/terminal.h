// The real terminal behind the console: the live tty, its signals and its keys. It
// draws through the renderer with the capabilities terminfo gives. Nothing else in the
// program touches the terminal.
#pragma once

#include "data/exit_path.h"
#include "screen/console.h"

// The backend the program's entry chooses for the console.
extern const ConsoleBackend TerminalBackend;

// Sets up the handling of break requests and reads the locale's character set; the
// console calls it at set-up when this backend is used.
void StartTerminal();

// Why the last switch to the full screen failed.
NoTerminalCause TerminalFailureCause();

// The terminal's output queue (TIOCOUTQ): how many bytes written to fd the line has not
// sent yet; false where the terminal can't tell. Frames wait while it holds more than a
// little. A table, so that tests can stand in for a slow line: a pseudo-terminal
// reports none, however slowly its other side reads.
struct TerminalLineCalls {
    bool (*OutputQueued)(int fd, int& bytes);
};
extern TerminalLineCalls TerminalLine;
