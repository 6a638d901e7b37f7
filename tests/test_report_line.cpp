// The run-time error report line: its exact bytes, and that a real child writes it on
// standard output, not on the screen, and ends with the error number as its status.
#include <gtest/gtest.h>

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

}  // namespace
