// What the report writes for a request on DayTable, and what a command prints: the
// captures the report's tests share.
#pragma once

#include <string>

#include "editor/report.h"

// The report as WriteReport writes it; a failed write fails the test.
std::string ReportOutput(const ReportRequest& request);

// A shell command's standard output.
std::string CommandOutput(const std::string& command);
