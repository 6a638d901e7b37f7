// The command line: which command runs, with which options, read with getopt_long.
// A wrong command line is answered before any file is opened or the terminal touched:
// one line and a hint on standard error, status 2.
#pragma once

#include <array>

#include "data/check.h"
#include "editor/export.h"
#include "editor/report.h"

enum class Command { Edit, Export, Chart, Check, Restore, Report, Trim, Repair, Help, Version };

struct CommandLine {
    Command Which = Command::Edit;
    const char* Directory = nullptr;  // -C: entered before anything else is done
    bool ViewOnly = false;            // --view
    ExportFormat Format = ExportFormat::Csv;
    int ChartField = -1;  // chart: index in DayFields
    int ChartDays = 0;    // --days; 0: as many as fit the terminal (report: 30)
    ReportFormat ReportAs = ReportFormat::Text;  // report --format
    int ReportMonths = 0;  // report --months; 0: the default
    bool IncludeSuspect = false;  // report --include-suspect
    bool AssumeYes = false;  // restore, trim and repair --yes
    int KeepDays = -1;       // trim --keep
    FindingKindSet IgnoredKinds = 0;  // check --ignore
    const char* Output = nullptr;  // export, chart, report --output; nullptr: standard output
};

inline constexpr int UsageErrorStatus = 2;

// The one-line message for a wrong command line, without the program's name.
struct UsageError {
    std::array<char, 512> Text{};
};

// Reads argv into line; false with the message when it can't be run as it stands.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, UsageError& error);

// Everything the entry does before a command runs: reads the command line, answers
// --help, --version and a wrong command line, and enters -C's directory. Returns the
// exit status when the program is done, or ContinueToCommand.
inline constexpr int ContinueToCommand = -1;
int StartCommandLine(int argc, char** argv, CommandLine& line);

// Runs any command but Edit, which the entry runs itself; the exit status.
int RunCommand(const CommandLine& line);

