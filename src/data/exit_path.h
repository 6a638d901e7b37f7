// The one way out of the program: fix the status, close the console, write the
// run-time error report if there is one, end the process. Nothing here returns.
#pragma once

#include <cstddef>
#include <cstdint>

// Registers what must run before the process ends, as atexit does: the console's
// close, so the terminal is restored before anything else is written.
void SetExitCloser(void (*closer)());

[[noreturn]] void ExitProgram(int status);
// A line (no line end) that ExitProgram writes on standard error once the terminal is
// given back: what the operator should know of a run that ended as it should.
void SetExitNote(const char* line);

// "Runtime error NNN at HHHH:LLLL." on standard output (or the descriptor set below),
// then exit with the number.
[[noreturn]] void RunTimeErrorReport(uint8_t errorNumber, uint32_t location);
// A line (no line end) written on standard error after the next report line, once the
// terminal is given back: the file and the system's reason behind the number.
void SetRunTimeErrorDetail(const char* line);
// Where the report line goes: a program whose standard output carries data sends it
// to standard error instead.
void SetReportDescriptor(int fd);

// One line (a line end is added) on standard error, then exit with status.
[[noreturn]] void ExitWithMessage(const char* line, int status);

// Why the full screen could not be had; each has its own line and remedy.
enum class NoTerminalCause : uint8_t {
    InputNotTerminal,
    OutputNotTerminal,
    TermUnset,
    TermUnknown,         // terminfo has no entry of that name
    NoCursorAddressing,  // an entry, but one that can't position the cursor
};

// The full screen was needed but could not be had: a line on standard error that says
// why (showing the TERM value where it matters) and what to do, then exit with 1.
[[noreturn]] void ExitWithoutTerminal(NoTerminalCause cause);

// The exact report line, CR LF included; exposed for tests.
struct ReportLine {
    char Chars[40];
    int Length;
};
ReportLine FormatReportLine(uint8_t errorNumber, uint32_t location);

// That line, newline included, for the cause and the TERM value given (nullptr: TERM is
// not set). At most MaxTermShown bytes of the value are shown, each outside printable
// ASCII, a quote or a backslash escaped; exposed for tests.
inline constexpr std::size_t MaxTermShown = 64;
struct NoTerminalMessage {
    char Chars[512 + 4 * MaxTermShown];
    int Length;
};
NoTerminalMessage FormatNoTerminalMessage(NoTerminalCause cause, const char* term);
