// Every end of the program comes here. The registered closer (the console's) runs first,
// so the terminal is restored before the report line is written; files still open are
// left to the system.
#include "data/exit_path.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "data/shown_text.h"

namespace {

// What the way out was told before it is taken.
struct ExitState {
    // Stays null until SetExitCloser is called, and Close then does nothing, so a program without
    // a console may exit through here too.
    void (*Closer)() = nullptr;
    int ReportFd = STDOUT_FILENO;
    // Only the pointer is kept, for this line and for Note: the text must stay in place and
    // unchanged until the process ends.
    const char* Detail = nullptr;  // the line after the report line
    const char* Note = nullptr;    // the line after a normal end
};
// constinit has the defaults in place before any code runs, so an exit taken while other globals
// are still being set up finds a valid state.
constinit ExitState Exit;

void Close() {
    if (Exit.Closer != nullptr) Exit.Closer();
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. A result of
// zero or less drops the rest without a word, as the process is about to end anyway.
void WriteAll(int fd, const char* bytes, int length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, static_cast<std::size_t>(length));
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<int>(n);
    }
}

// Copies without the terminating zero and without a bounds check: Length alone marks the end, and
// the caller's texts must fit in Chars.
void AppendText(ReportLine& line, const char* text) {
    while (*text) line.Chars[line.Length++] = *text++;
}

}  // namespace

// Error 5 at 0x0001ABCD gives "Runtime error 005 at 0001:ABCD." and CR LF. The length is always 14
// + 3 + 4 + 9 + 3 = 33 characters, which fits the 40 of Chars.
ReportLine FormatReportLine(uint8_t errorNumber, uint32_t location) {
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    ReportLine line{{}, 0};
    AppendText(line, "Runtime error ");
    // A uint8_t is at most 255, so three digits always suffice. For 162 they are 162 / 100 = 1, 16
    // % 10 = 6 and 162 % 10 = 2.
    line.Chars[line.Length++] = static_cast<char>('0' + errorNumber / 100);
    line.Chars[line.Length++] = static_cast<char>('0' + errorNumber / 10 % 10);
    line.Chars[line.Length++] = static_cast<char>('0' + errorNumber % 10);
    AppendText(line, " at ");
    // Takes the eight hex digits from the highest down. The one at shift 16 is the fourth, so the
    // colon after it parts the upper 16 bits from the lower: 0x12345678 becomes 1234:5678.
    for (int shift = 28; shift >= 0; shift -= 4) {
        line.Chars[line.Length++] = HexDigits[(location >> shift) & 0xF];
        if (shift == 16) line.Chars[line.Length++] = ':';
    }
    AppendText(line, ".\r\n");
    return line;
}

void SetExitCloser(void (*closer)()) { Exit.Closer = closer; }

void ExitProgram(int status) {
    Close();
    if (Exit.Note != nullptr) {
        WriteAll(STDERR_FILENO, Exit.Note, static_cast<int>(std::strlen(Exit.Note)));
        WriteAll(STDERR_FILENO, "\n", 1);
    }
    // _exit runs no atexit handlers or static destructors and flushes no stdio buffers, so
    // anything printed through stdio must be flushed before coming here.
    _exit(status);
}

void SetExitNote(const char* line) { Exit.Note = line; }

void RunTimeErrorReport(uint8_t errorNumber, uint32_t location) {
    Close();
    ReportLine line = FormatReportLine(errorNumber, location);
    WriteAll(Exit.ReportFd, line.Chars, line.Length);
    // The detail goes to standard error even when the report line goes elsewhere, so it never
    // mixes with what reads ReportFd unless both are the same descriptor.
    if (Exit.Detail != nullptr) {
        WriteAll(STDERR_FILENO, Exit.Detail, static_cast<int>(std::strlen(Exit.Detail)));
        WriteAll(STDERR_FILENO, "\n", 1);
    }
    _exit(errorNumber);
}

NoTerminalMessage FormatNoTerminalMessage(NoTerminalCause cause, const char* term) {
    NoTerminalMessage message{{}, 0};
    // Like AppendText, this checks no bounds: the fixed texts of one message together must stay
    // within the 512 characters that Chars has beyond its four for each shown byte of TERM.
    auto append = [&message](const char* text) {
        while (*text) message.Chars[message.Length++] = *text++;
    };
    // Each cause's line, in two parts around the TERM value where it is shown.
    struct CauseText {
        NoTerminalCause Cause;
        const char* Before;
        const char* After;  // nullptr: TERM is not shown
    };
    static constexpr CauseText Texts[] = {
        {NoTerminalCause::InputNotTerminal,
         "dediziru: the editor needs a terminal, but standard input is not one (run it in a terminal, or with "
         "ssh -t; export, chart and report read no keys)",
         nullptr},
        {NoTerminalCause::OutputNotTerminal,
         "dediziru: the editor needs a terminal, but standard output is not one (run it without a pipe or "
         "redirection; export, chart and report write to a pipe)",
         nullptr},
        {NoTerminalCause::TermUnset,
         "dediziru: the editor needs a terminal, but TERM is not set (set it to the terminal's type, for example "
         "TERM=xterm-256color)",
         nullptr},
        {NoTerminalCause::TermUnknown, "dediziru: the editor needs a terminal, but terminfo has no entry for TERM ",
         " (install Debian's ncurses-term for more entries, or run with TERM=xterm-256color)"},
        {NoTerminalCause::NoCursorAddressing,
         "dediziru: the editor needs a terminal that can position the cursor, and terminfo's entry for TERM ",
         " can't (run it on one that can, with TERM set to its type, for example TERM=xterm-256color)"},
    };
    // Starting at the first entry keeps the pointer valid even for a cause that has no entry in
    // the table.
    const CauseText* text = &Texts[0];
    for (const CauseText& candidate : Texts)
        if (candidate.Cause == cause) text = &candidate;
    append(text->Before);
    if (text->After == nullptr || term == nullptr) {
        append(".\n");
        return message;
    }
    // TERM comes from whoever started the program: bytes that could move the cursor or
    // change the terminal's modes are escaped, and a value no terminal is named by is cut.
    message.Chars[message.Length++] = '"';
    EscapeRule rule;
    rule.Longest = MaxTermShown;
    std::size_t all = std::strlen(term);
    // Writes straight into the rest of the message. Length counts the characters written, Taken
    // the bytes of TERM they stand for; the two differ as soon as one byte is escaped.
    const EscapedBytes shown = EscapeBytes(reinterpret_cast<const uint8_t*>(term), all, rule,
                                           message.Chars + message.Length,
                                           sizeof message.Chars - static_cast<std::size_t>(message.Length));
    message.Length += static_cast<int>(shown.Length);
    message.Chars[message.Length++] = '"';
    const std::size_t length = shown.Taken;
    // The value was cut, so its full length is named. The digits come out lowest first and are
    // then copied backwards: 120 is stored as 0, 2, 1 and shown as 120. A 64-bit count has at most
    // 20 digits, so 24 are enough.
    if (all > length) {
        char digits[24];
        int count = 0;
        do digits[count++] = static_cast<char>('0' + all % 10);
        while ((all /= 10) > 0);
        static_assert(MaxTermShown == 64, "the message names the count shown");
        append(", the first 64 of its ");
        while (count > 0) message.Chars[message.Length++] = digits[--count];
        append(" bytes");
    }
    append(text->After);
    append(".\n");
    return message;
}

void SetReportDescriptor(int fd) { Exit.ReportFd = fd; }

void SetRunTimeErrorDetail(const char* line) { Exit.Detail = line; }

// Neither the exit note nor the run-time error detail is written on this way out.
void ExitWithMessage(const char* line, int status) {
    Close();
    WriteAll(STDERR_FILENO, line, static_cast<int>(std::strlen(line)));
    WriteAll(STDERR_FILENO, "\n", 1);
    _exit(status);
}

void ExitWithoutTerminal(NoTerminalCause cause) {
    Close();
    // getenv gives nullptr when TERM is not set, which the formatter accepts for every cause.
    const NoTerminalMessage message = FormatNoTerminalMessage(cause, std::getenv("TERM"));
    WriteAll(STDERR_FILENO, message.Chars, message.Length);
    _exit(1);
}
