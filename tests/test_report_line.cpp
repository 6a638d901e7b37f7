// The exit path's lines: the run-time error report, its exact bytes, and that a real
// child writes it on standard output, not on the screen, and ends with the error number
// as its status; and the line that names the TERM value when there is no terminal.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/exit_path.h"
#include "data_fixture.h"
#include "screen/console.h"
#include "screen/text.h"

namespace {

TEST(ReportLine, FormatsNumberAndLocation) {
    struct Case {
        int Number;
        uint32_t Location;
        const char* Expected;
    };
    const Case cases[] = {
        {2, 0x0001'0010, "Runtime error 002 at 0001:0010.\r\n"},
        {100, 0x0001'0050, "Runtime error 100 at 0001:0050.\r\n"},
        {162, 0x0002'00B0, "Runtime error 162 at 0002:00B0.\r\n"},
        {5, 0xABCD'EF09, "Runtime error 005 at ABCD:EF09.\r\n"},
        {255, 0xFFFF'FFFF, "Runtime error 255 at FFFF:FFFF.\r\n"},
        {1, 0x0000'0000, "Runtime error 001 at 0000:0000.\r\n"},
        {42, 0x000A'F000, "Runtime error 042 at 000A:F000.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        ReportLine line = FormatReportLine(static_cast<uint8_t>(c.Number), c.Location);
        EXPECT_EQ(std::string(line.Chars, static_cast<std::size_t>(line.Length)), c.Expected);
    }
}

// The line goes to standard output through the operating system even while the full
// screen is up, and the exit status is the error number.
TEST(ReportLine, ChildWritesItOnStandardOutputAndExitsWithTheNumber) {
    struct Case {
        int Number;
        uint32_t Location;
        const char* Expected;
    };
    const Case cases[] = {
        {2, 0x0002'0020, "Runtime error 002 at 0002:0020.\r\n"},
        {101, 0x0002'00B0, "Runtime error 101 at 0002:00B0.\r\n"},
        {255, 0x12AB'34CD, "Runtime error 255 at 12AB:34CD.\r\n"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        ChildResult result = RunDataLayer(dir.Path, [&] {
            WriteAt(1, 24, TextOf("  * Saving HIST file - creating backup."), 12, 0);
            RunTimeErrorReport(static_cast<uint8_t>(c.Number), c.Location);
        });
        EXPECT_EQ(result.Output, c.Expected);
        EXPECT_EQ(result.Status, c.Number);
    }
}

// Each reason there is no full screen has its own line and remedy.
TEST(NoTerminalMessage, NamesEachCauseAndItsRemedy) {
    const struct {
        NoTerminalCause Cause;
        const char* Term;
        const char* Line;
    } cases[] = {
        {NoTerminalCause::InputNotTerminal, "xterm",
         "dediziru: the editor needs a terminal, but standard input is not one (run it in a terminal, or with ssh "
         "-t; export, chart and report read no keys).\n"},
        {NoTerminalCause::OutputNotTerminal, "xterm",
         "dediziru: the editor needs a terminal, but standard output is not one (run it without a pipe or "
         "redirection; export, chart and report write to a pipe).\n"},
        {NoTerminalCause::TermUnset, nullptr,
         "dediziru: the editor needs a terminal, but TERM is not set (set it to the terminal's type, for example "
         "TERM=xterm-256color).\n"},
        {NoTerminalCause::TermUnknown, "xterm-kitty",
         "dediziru: the editor needs a terminal, but terminfo has no entry for TERM \"xterm-kitty\" (install "
         "Debian's ncurses-term for more entries, or run with TERM=xterm-256color).\n"},
        {NoTerminalCause::NoCursorAddressing, "dumb",
         "dediziru: the editor needs a terminal that can position the cursor, and terminfo's entry for TERM "
         "\"dumb\" can't (run it on one that can, with TERM set to its type, for example TERM=xterm-256color).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        const NoTerminalMessage message = FormatNoTerminalMessage(c.Cause, c.Term);
        EXPECT_EQ(std::string(message.Chars, static_cast<std::size_t>(message.Length)), c.Line);
    }
}

// TERM comes from outside: whatever it holds, the line stays one line of printable
// ASCII that shows the value unambiguously, and a long value is cut.
TEST(NoTerminalMessage, ShowsTheTermValueSafely) {
    const std::string start = "dediziru: the editor needs a terminal, but terminfo has no entry for TERM ";
    const std::string remedy = " (install Debian's ncurses-term for more entries, or run with TERM=xterm-256color).\n";
    struct Case {
        const char* Name;
        std::string Term;
        std::string Shown;
    };
    const Case cases[] = {
        {"empty", "", "\"\""},
        {"a name terminfo lacks", "xterm-nosuch", "\"xterm-nosuch\""},
        {"escape sequences and a bell", "vt\x1b[2J\x1b]0;x\a", "\"vt\\x1B[2J\\x1B]0;x\\x07\""},
        {"a line end and a carriage return", "a\nb\r", "\"a\\x0Ab\\x0D\""},
        {"quotes and backslashes", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"UTF-8 and 8-bit bytes", "\xC3\xA9\x9B\xFF", "\"\\xC3\\xA9\\x9B\\xFF\""},
        {"64 bytes, all shown", std::string(64, 'x'), "\"" + std::string(64, 'x') + "\""},
        {"65 bytes", std::string(64, 'x') + "y",
         "\"" + std::string(64, 'x') + "\", the first 64 of its 65 bytes"},
        {"escapes in a long value", std::string(70, '\x1b'),
         "\"" + [] { std::string s; for (int i = 0; i < 64; ++i) s += "\\x1B"; return s; }() +
             "\", the first 64 of its 70 bytes"},
        {"a very long value", std::string(100000, 'v'),
         "\"" + std::string(64, 'v') + "\", the first 64 of its 100000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const NoTerminalMessage message = FormatNoTerminalMessage(NoTerminalCause::TermUnknown, c.Term.c_str());
        ASSERT_GT(message.Length, 0);
        ASSERT_LE(static_cast<std::size_t>(message.Length), sizeof message.Chars);
        EXPECT_EQ(std::string(message.Chars, static_cast<std::size_t>(message.Length)), start + c.Shown + remedy);
    }
}

}  // namespace
