/*
 * Captures text in strings, the report through a memory stream and a command's output through a
 * pipe.
 */
#include "report_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

std::string ReportOutput(const ReportRequest& request) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    EXPECT_TRUE(WriteReport(request, out));
    // Closing flushes the stream and settles buffer and size, so both are read only afterwards.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

std::string CommandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}
