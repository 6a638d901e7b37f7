// Reading the command line. One table of long options, one of commands, and one of
// which command each option belongs to; getopt_long hands over options and operands in
// the order given, so the command may stand anywhere and no environment setting changes
// how the line is read. Every argument echoed in a message is escaped, so a name with
// control bytes can't reach the terminal as one.
#include "editor/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "editor/check_command.h"
#include "data/day_record.h"
#include "data/file_names.h"
#include "data/owner_rights.h"
#include "editor/restore_command.h"
#include "data/shown_text.h"
#include "editor/trim_command.h"
#include "editor/chart.h"
#include "editor/repair_command.h"
#include "editor/day_fields.h"
#include "editor/output_command.h"
#include "editor/usage.h"

namespace {

// Long-only options have codes past every character.
enum OptionCode : int {
    DirectoryOption = 'C',
    HelpOption = 'h',
    VersionOption = 256,
    ViewOption,
    FormatOption,
    DaysOption,
    YesOption,
    MonthsOption,
    KeepOption,
    IgnoreOption,
    OutputOption,
    IncludeSuspectOption,
    OptionCodeEnd,  // sizes the table of options given
};

// '-' hands operands over in place, ':' reports a missing value as ':' and silences
// getopt's own messages, which could not be made to say what ours say.
constexpr char ShortOptions[] = "-:C:h";
constexpr option LongOptions[] = {
    {"help", no_argument, nullptr, HelpOption},
    {"version", no_argument, nullptr, VersionOption},
    {"view", no_argument, nullptr, ViewOption},
    {"format", required_argument, nullptr, FormatOption},
    {"days", required_argument, nullptr, DaysOption},
    {"yes", no_argument, nullptr, YesOption},
    {"months", required_argument, nullptr, MonthsOption},
    {"keep", required_argument, nullptr, KeepOption},
    {"ignore", required_argument, nullptr, IgnoreOption},
    {"output", required_argument, nullptr, OutputOption},
    {"include-suspect", no_argument, nullptr, IncludeSuspectOption},
    {nullptr, 0, nullptr, 0},
};

constexpr unsigned Bit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned EveryCommand = Bit(Command::Edit) | Bit(Command::Export) | Bit(Command::Chart) |
                                  Bit(Command::Check) | Bit(Command::Restore) | Bit(Command::Report) |
                                  Bit(Command::Trim) | Bit(Command::Repair);

// Which commands take each option, how it is spelt in a message, and what its value is.
struct OptionUse {
    int Code;
    const char* Spelling;
    unsigned Commands;
    const char* OnlyFor;  // named when the option is given to another command
    const char* Value;    // what a missing value should have been
};
constexpr OptionUse OptionUses[] = {
    {DirectoryOption, "-C", EveryCommand, nullptr, "a directory"},
    {ViewOption, "--view", Bit(Command::Edit), "the editor", nullptr},
    {FormatOption, "--format", Bit(Command::Export) | Bit(Command::Report), "export and report",
     "a format"},
    {DaysOption, "--days", Bit(Command::Chart) | Bit(Command::Report), "chart and report",
     "a number of days"},
    {MonthsOption, "--months", Bit(Command::Report), "report", "a number of months"},
    {YesOption, "--yes", Bit(Command::Restore) | Bit(Command::Trim) | Bit(Command::Repair),
     "restore, trim and repair", nullptr},
    {KeepOption, "--keep", Bit(Command::Trim), "trim", "a number of days"},
    {IgnoreOption, "--ignore", Bit(Command::Check), "check", "a kind of finding"},
    {OutputOption, "--output", Bit(Command::Export) | Bit(Command::Chart) | Bit(Command::Report),
     "export, chart and report", "a file name"},
    {IncludeSuspectOption, "--include-suspect", Bit(Command::Report), "report", nullptr},
    {HelpOption, "--help", EveryCommand, nullptr, nullptr},
    {VersionOption, "--version", EveryCommand, nullptr, nullptr},
};

const OptionUse* UseOf(int code) {
    for (const OptionUse& use : OptionUses)
        if (use.Code == code) return &use;
    return nullptr;
}

struct CommandName {
    const char* Name;
    Command Which;
    const char* Spelling;  // in a message
};
constexpr CommandName CommandNames[] = {
    {"export", Command::Export, "export"},
    {"chart", Command::Chart, "chart"},
    {"check", Command::Check, "check"},
    {"restore", Command::Restore, "restore"},
    {"report", Command::Report, "report"},
    {"trim", Command::Trim, "trim"},
    {"repair", Command::Repair, "repair"},
};

const char* SpellingOf(Command which) {
    for (const CommandName& name : CommandNames)
        if (name.Which == which) return name.Spelling;
    return "the editor";
}

constexpr int MaxChartDays = DayTableCapacity + 1;

// Message building in the fixed buffer, cut at its end.
struct Writer {
    UsageError& Error;
    std::size_t Length = 0;
};

// A piece that does not fit is left out whole, so a message never ends inside a
// character; every message fits (an argument is quoted from at most 64 bytes).
void Put(Writer& w, std::string_view text) {
    if (text.empty() || text.size() > w.Error.Text.size() - 1 - w.Length) return;
    std::memcpy(w.Error.Text.data() + w.Length, text.data(), text.size());
    w.Length += text.size();
    w.Error.Text[w.Length] = '\0';
}

// An argument in quotes, shown as every message shows outside bytes (printable UTF-8
// stands, as the operator typed it), and a long one cut with "...".
void PutQuoted(Writer& w, const char* argument) {
    const std::size_t length = std::strlen(argument);
    EscapeRule rule;
    rule.Quote = '\'';
    rule.Utf8Text = true;
    rule.Longest = 64;
    // Every piece of a message fits its buffer: 64 bytes shown take at most 256 characters.
    char shown[4 * 64 + 1];
    const EscapedBytes done =
        EscapeBytes(reinterpret_cast<const uint8_t*>(argument), length, rule, shown, sizeof shown);
    Put(w, "'");
    Put(w, {shown, done.Length});
    Put(w, done.Taken < length ? "...'" : "'");
}

bool Fail(UsageError& error, std::string_view before, const char* argument = nullptr,
          std::string_view after = {}) {
    Writer w{error};
    Put(w, before);
    if (argument != nullptr) PutQuoted(w, argument);
    Put(w, after);
    return false;
}

// A long option as written, without any "=value".
void PutOptionName(Writer& w, const char* written) {
    const char* equals = std::strchr(written, '=');
    std::size_t length = equals ? static_cast<std::size_t>(equals - written) : std::strlen(written);
    char name[80];
    if (length >= sizeof name) length = sizeof name - 1;
    std::memcpy(name, written, length);
    name[length] = '\0';
    PutQuoted(w, name);
}

// What went wrong with the option getopt_long stopped at.
bool FailOption(UsageError& error, int result, int code, const char* written) {
    Writer w{error};
    const OptionUse* use = UseOf(code);
    if (result == ':' && use != nullptr) {
        Put(w, "option ");
        Put(w, use->Spelling);
        Put(w, " needs ");
        Put(w, use->Value);
        return false;
    }
    // A long option given a value it takes not; --help has a short code, but was written long.
    if (use != nullptr && (use->Code > 255 || std::strncmp(written, "--", 2) == 0)) {
        Put(w, "option ");
        Put(w, use->Spelling);
        Put(w, " takes no value");
        return false;
    }
    if (code != 0) {
        const char shortName[3] = {'-', static_cast<char>(code), '\0'};
        Put(w, "unknown option ");
        PutQuoted(w, shortName);
        return false;
    }
    // A long option that is unknown, or the start of more than one.
    int matches = 0;
    const char* name = written + 2;
    const std::size_t length = std::strcspn(name, "=");
    for (const option* o = LongOptions; o->name != nullptr; ++o)
        if (std::strncmp(o->name, name, length) == 0) ++matches;
    Put(w, matches > 1 ? "ambiguous option " : "unknown option ");
    PutOptionName(w, written);
    return false;
}

bool ReadCount(const char* option, const char* text, int& days, UsageError& error) {
    // Digits only: no sign, no spaces, nothing after.
    long value = 0;
    bool valid = text[0] != '\0';
    for (const char* c = text; *c != '\0' && valid; ++c) {
        valid = *c >= '0' && *c <= '9';
        value = value * 10 + (*c - '0');
        if (value > MaxChartDays) valid = false;
    }
    if (!valid || value < 1) {
        char before[80];
        std::snprintf(before, sizeof before, "%s takes a whole number from 1 to %d, not ", option,
                      MaxChartDays);
        return Fail(error, before, text);
    }
    days = static_cast<int>(value);
    return true;
}

bool ReadReportFormat(const char* text, ReportFormat& format, UsageError& error) {
    constexpr struct {
        const char* Name;
        ReportFormat Format;
    } formats[] = {{"ansi", ReportFormat::Ansi}, {"html", ReportFormat::Html}, {"text", ReportFormat::Text}};
    for (const auto& known : formats)
        if (std::strcmp(text, known.Name) == 0) {
            format = known.Format;
            return true;
        }
    return Fail(error, "report's --format takes ansi, html or text, not ", text);
}

bool ReadKeep(const char* text, int& days, UsageError& error) {
    long value = 0;
    bool valid = text[0] != '\0';
    for (const char* c = text; *c != '\0' && valid; ++c) {
        valid = *c >= '0' && *c <= '9';
        value = value * 10 + (*c - '0');
        if (value > DayTableCapacity) valid = false;
    }
    if (!valid) {
        char before[80];
        std::snprintf(before, sizeof before, "--keep takes a whole number from 0 to %d, not ", DayTableCapacity);
        return Fail(error, before, text);
    }
    days = static_cast<int>(value);
    return true;
}

bool ReadFormat(const char* text, ExportFormat& format, UsageError& error) {
    static constexpr struct {
        const char* Name;
        ExportFormat Format;
    } Formats[] = {{"csv", ExportFormat::Csv},
                   {"tsv", ExportFormat::Tsv},
                   {"json", ExportFormat::Json},
                   {"sql", ExportFormat::Sql}};
    for (const auto& known : Formats) {
        if (std::strcmp(text, known.Name) == 0) {
            format = known.Format;
            return true;
        }
    }
    return Fail(error, "--format takes csv, tsv, json or sql, not ", text);
}

// A comma-separated list of finding kinds, added to those already given.
bool ReadKinds(const char* text, FindingKindSet& kinds, UsageError& error) {
    for (const char* at = text;;) {
        const std::size_t length = std::strcspn(at, ",");
        FindingKind kind;
        if (!FindFindingKind(at, length, kind)) {
            char name[65];
            std::snprintf(name, sizeof name, "%.*s", static_cast<int>(std::min<std::size_t>(length, 64)), at);
            Writer w{error};
            Put(w, "unknown kind of finding ");
            PutQuoted(w, name);
            Put(w, "; one of:");
            for (const FindingKindInfo& known : FindingKinds) {
                Put(w, " ");
                Put(w, known.Name);
            }
            return false;
        }
        kinds |= KindBit(kind);
        if (at[length] == '\0') return true;
        at += length + 1;
    }
}

bool FailField(UsageError& error, const char* field) {
    Writer w{error};
    if (field == nullptr) {
        Put(w, "chart needs a FIELD, one of:");
    } else {
        Put(w, "unknown field ");
        PutQuoted(w, field);
        Put(w, "; one of:");
    }
    for (const DayField& known : DayFields) {
        Put(w, " ");
        Put(w, known.Name);
    }
    return false;
}

// The operands in order: the command first, then chart's field.
struct Operands {
    const char* List[3] = {};
    int Count = 0;
    const char* Extra = nullptr;  // the first beyond what fits
};

void AddOperand(Operands& operands, const char* operand) {
    if (operands.Count < 3)
        operands.List[operands.Count++] = operand;
    else if (operands.Extra == nullptr)
        operands.Extra = operand;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, CommandLine& line, UsageError& error) {
    line = CommandLine{};
    error = UsageError{};
    bool given[OptionCodeEnd] = {};
    const char* format = nullptr;  // read once the command is known
    bool help = false, version = false;
    Operands operands;
    opterr = 0;
    optind = 0;  // a fresh start, for a caller that reads more than one line
    for (;;) {
        const int previous = optind;
        const int result = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr);
        if (result == -1) break;
        switch (result) {
        case 1: AddOperand(operands, optarg); break;
        case DirectoryOption: line.Directory = optarg; break;
        case HelpOption: help = true; break;
        case VersionOption: version = true; break;
        case ViewOption: line.ViewOnly = true; break;
        case FormatOption: format = optarg; break;
        case DaysOption:
            if (!ReadCount("--days", optarg, line.ChartDays, error)) return false;
            break;
        case MonthsOption:
            if (!ReadCount("--months", optarg, line.ReportMonths, error)) return false;
            break;
        case YesOption: line.AssumeYes = true; break;
        case IncludeSuspectOption: line.IncludeSuspect = true; break;
        case KeepOption:
            if (!ReadKeep(optarg, line.KeepDays, error)) return false;
            break;
        case IgnoreOption:
            if (!ReadKinds(optarg, line.IgnoredKinds, error)) return false;
            break;
        case OutputOption:
            if (optarg[0] == '\0') return Fail(error, "--output needs a file name");
            line.Output = optarg;
            break;
        default: {
            // The option as written: getopt has moved past it unless it was in a cluster.
            const int at = optind > previous ? optind - 1 : previous;
            return FailOption(error, result, optopt, at < argc ? argv[at] : "");
        }
        }
        if (result > 1 && result < OptionCodeEnd) given[result] = true;
    }
    for (int i = optind; i < argc; ++i) AddOperand(operands, argv[i]);  // after "--"

    if (help || version) {
        line.Which = help ? Command::Help : Command::Version;
        return true;
    }
    int next = 0;
    if (operands.Count > 0) {
        const CommandName* found = nullptr;
        for (const CommandName& name : CommandNames)
            if (std::strcmp(name.Name, operands.List[0]) == 0) found = &name;
        if (found == nullptr) return Fail(error, "unknown command ", operands.List[0]);
        line.Which = found->Which;
        next = 1;
    }
    if (line.Which == Command::Chart) {
        if (next == operands.Count) return FailField(error, nullptr);
        line.ChartField = FindDayField(operands.List[next]);
        if (line.ChartField < 0) return FailField(error, operands.List[next]);
        ++next;
    }
    if (next < operands.Count) return Fail(error, "unexpected argument ", operands.List[next]);
    // Removing days is never a default: how many to keep is always said.
    if (line.Which == Command::Trim && !given[KeepOption]) return Fail(error, "trim needs --keep N, the days to keep");
    if (operands.Extra != nullptr) return Fail(error, "unexpected argument ", operands.Extra);

    for (const OptionUse& use : OptionUses) {
        if (!given[use.Code] || (use.Commands & Bit(line.Which)) != 0) continue;
        Writer w{error};
        Put(w, "option ");
        Put(w, use.Spelling);
        Put(w, " is for ");
        Put(w, use.OnlyFor);
        Put(w, " only, not for ");
        Put(w, SpellingOf(line.Which));
        return false;
    }
    if (format != nullptr && line.Which == Command::Report) return ReadReportFormat(format, line.ReportAs, error);
    if (format != nullptr) return ReadFormat(format, line.Format, error);
    return true;
}

namespace {

// The BBS owner's rights could not be taken: no file of the BBS may be touched.
constexpr int OwnerRefusedStatus = 5;

}  // namespace

int StartCommandLine(int argc, char** argv, CommandLine& line) {
    UsageError error;
    if (!ParseCommandLine(argc, argv, line, error)) {
        std::fprintf(stderr, "dediziru: %s\nTry 'dediziru --help' for more information.\n",
                     error.Text.data());
        return UsageErrorStatus;
    }
    if (line.Which == Command::Help) return PrintUsage();
    if (line.Which == Command::Version) return PrintVersion();
    // The main directory is opened once, without following an untrusted link, and every
    // name is looked up from there.
    if (const IoStatus opened = OpenMainDirectory(line.Directory); opened != 0) {
        const int reason = opened.Errno != 0 ? opened.Errno : EACCES;
        Writer w{error};
        Put(w, "can't enter ");
        PutQuoted(w, line.Directory);
        Put(w, ": ");
        Put(w, std::strerror(reason));
        std::fprintf(stderr, "dediziru: %s\n", error.Text.data());
        if (opened.Operation == FileOperation::FollowLink) std::fprintf(stderr, "%s\n", LinkRefusalReason());
        return UsageErrorStatus;
    }
    if (ChooseFileRights() != 0) {
        std::fprintf(stderr, "%s\n", RightsFailure());
        return OwnerRefusedStatus;
    }
    return ContinueToCommand;
}

int RunCommand(const CommandLine& line) {
    // Every command works on the BBS's files with their owner's rights from here on.
    ActAsOwner();
    SetOutputName(line.Output);
    switch (line.Which) {
    case Command::Export: return RunExport(line.Format, stdout);
    case Command::Chart: return RunChart(line.ChartField, line.ChartDays, stdout);
    case Command::Check: return RunCheck(stdout, line.IgnoredKinds);
    case Command::Restore: return RunRestore(line.AssumeYes, stdin, stdout);
    case Command::Report: return RunReport(line.ReportAs, line.ChartDays, line.ReportMonths, line.IncludeSuspect, stdout);
    case Command::Trim: return RunTrim(static_cast<int16_t>(line.KeepDays), line.AssumeYes, stdin, stdout);
    case Command::Repair: return RunRepair(line.AssumeYes, stdin, stdout);
    default: return UsageErrorStatus;
    }
}
