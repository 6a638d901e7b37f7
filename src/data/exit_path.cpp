// Every end of the program comes here. The registered closer (the console's) runs first,
// so the terminal is restored before the report line is written; files still open are
// left to the system.
#include "data/exit_path.h"

#include <unistd.h>

#include <cstring>

namespace {

void (*Closer)() = nullptr;
int ReportFd = STDOUT_FILENO;

void Close() {
    if (Closer != nullptr) Closer();
}

void WriteAll(int fd, const char* bytes, int length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, static_cast<std::size_t>(length));
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<int>(n);
    }
}

void AppendText(ReportLine& line, const char* text) {
    while (*text) line.Chars[line.Length++] = *text++;
}

}  // namespace

ReportLine FormatReportLine(uint8_t errorNumber, uint32_t location) {
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    ReportLine line{{}, 0};
    AppendText(line, "Runtime error ");
    line.Chars[line.Length++] = static_cast<char>('0' + errorNumber / 100);
    line.Chars[line.Length++] = static_cast<char>('0' + errorNumber / 10 % 10);
    line.Chars[line.Length++] = static_cast<char>('0' + errorNumber % 10);
    AppendText(line, " at ");
    for (int shift = 28; shift >= 0; shift -= 4) {
        line.Chars[line.Length++] = HexDigits[(location >> shift) & 0xF];
        if (shift == 16) line.Chars[line.Length++] = ':';
    }
    AppendText(line, ".\r\n");
    return line;
}

void SetExitCloser(void (*closer)()) { Closer = closer; }

void ExitProgram(int status) {
    Close();
    _exit(status);
}

void RunTimeErrorReport(uint8_t errorNumber, uint32_t location) {
    Close();
    ReportLine line = FormatReportLine(errorNumber, location);
    WriteAll(ReportFd, line.Chars, line.Length);
    _exit(errorNumber);
}

void SetReportDescriptor(int fd) { ReportFd = fd; }

void ExitWithMessage(const char* line, int status) {
    Close();
    WriteAll(STDERR_FILENO, line, static_cast<int>(std::strlen(line)));
    WriteAll(STDERR_FILENO, "\n", 1);
    _exit(status);
}

void ExitWithoutTerminal() {
    Close();
    static constexpr char Message[] =
        "dediziru: the editor needs a terminal on standard input and output, and a TERM "
        "that terminfo describes with cursor addressing.\n";
    WriteAll(STDERR_FILENO, Message, static_cast<int>(sizeof Message - 1));
    _exit(1);
}
