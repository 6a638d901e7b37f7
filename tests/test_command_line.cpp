// The command line of the real program, run as a child with its output in files: each
// option, command and mistake with its exit status and the first line it writes on
// standard output and standard error. A wrong line must be answered before anything
// is opened: the BBS directory is watched (inotify), and must see no open and no read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "day_values.h"
#include "editor/day_fields.h"
#include "e2e_bbs.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder holding the BBS directory "bbs" (STATUS.DAT, gfiles/Hist.dat with
// three days) and the files the child's output goes to.
struct Scratch {
    // Builds the whole fixture on disk before a test runs anything: a unique folder, then the BBS
    // tree inside it. A failed mkdtemp throws, so no test runs against a folder that was not made.
    Scratch() {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "dediziru-cli-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        Path = pattern;
        fs::create_directories(Path + "/bbs/gfiles");
        // The "gfiles/" put into the status image names the folder created just above, where
        // Hist.dat is written next. The rows that run with -C bbs from outside also depend on that
        // relative path being found.
        e2e::WriteFile(Path + "/bbs/STATUS.DAT",
                       StatusImage("gfiles/", DayRecordOf(e2e::TodayFigures())));
        // Three records here plus today's figures in STATUS.DAT make the "4 days" that the chart
        // rows expect, and the "3 days" that the trim rows expect for the file alone.
        e2e::WriteFile(Path + "/bbs/gfiles/Hist.dat", e2e::EntryRecords({1, 2, 3}));
    }
    // Removes the folder with all output files. The error_code overload is used because an
    // exception leaving a destructor would end the test program.
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    std::string Path;
};

// What one child left behind, filled in by RunProgram after the child has ended.
struct ChildRun {
    // An exit status from 0 to 255, or 1000 plus the signal number if a signal ended the child.
    // Signal 11 gives 1011, which no expected status can match by accident.
    int Status = -1;
    std::string Out, Err;
    bool Opened = false;  // something in the BBS directory was opened or read
};

// Returns the text up to the first newline, without a trailing carriage return: "Usage:\r\nmore"
// gives "Usage:". Text with no newline is returned whole, since find then gives npos, and empty
// text stays empty. An expected "" therefore also matches output that starts with a blank line.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Reads a file byte for byte. A file that can't be opened gives an empty string, the same as an
// empty file.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs the program with arguments in scratch/where, input from /dev/null, a plain
// environment with extra (NAME=value) added, and no terminal.
ChildRun RunProgram(const Scratch& scratch, const std::string& where,
               const std::vector<std::string>& arguments, const std::vector<std::string>& extra) {
    // Non-blocking, so that the read at the end returns at once when there were no events; a
    // blocking read would hang on each case that rightly opens nothing. Close-on-exec keeps the
    // descriptor out of the tested program.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) throw std::runtime_error("inotify_init1 failed");
    // inotify does not look into subdirectories, so gfiles needs a watch of its own. The watches
    // are set after Scratch has written its files, so the fixture's own opens are not counted.
    for (const char* dir : {"/bbs", "/bbs/gfiles"})
        inotify_add_watch(watch, (scratch.Path + dir).c_str(), IN_OPEN | IN_ACCESS);

    // Both files lie beside bbs, not in it, so creating and reading them raises no event on the
    // watched directories.
    const std::string out = scratch.Path + "/out", err = scratch.Path + "/err";
    const std::string directory = scratch.Path + "/" + where;
    std::string binary = DEDIZIRU_BINARY;
    // Copied because execve wants pointers to writable characters. The pointers in argv point into
    // these strings, so neither args nor binary may change once argv is filled.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv = {binary.data()};
    for (std::string& a : args) argv.push_back(a.data());
    // execve finds the end of the list by this null pointer; the environment list below needs one
    // too.
    argv.push_back(nullptr);
    // The child gets only this environment and nothing from the shell running the tests. COLUMNS
    // is left out on purpose of the base list: rows that don't set it get the 80-column default
    // whatever the developer's window is.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm"};
    // Added before the pointers are taken below, as growing the vector could move the strings.
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // Input from /dev/null is what makes the "no terminal" rows hold even when the tests are
        // started from a terminal.
        const int in = open("/dev/null", O_RDONLY);
        // O_TRUNC matters because all cases share one scratch folder: without it, a short output
        // would leave the tail of an earlier one behind.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child leaves by _exit, not exit, so that it does not run the parent's exit handlers
        // or flush its copy of the parent's buffers. Status 126 marks a failed setup and 127 a
        // failed execve, and no row expects either.
        if (in < 0 || o < 0 || e < 0 || chdir(directory.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // There is no PATH search here, and the working directory has already changed, so a
        // relative DEDIZIRU_BINARY would be looked up from the child's directory.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ChildRun run;
    int status = 0;
    // Waiting comes before reading the files and the events, so both are complete by then.
    waitpid(child, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    run.Out = Slurp(out);
    run.Err = Slurp(err);
    char events[4096];
    // One event is enough, so the buffer need not hold them all. With none queued the read fails
    // with EAGAIN and returns -1, which leaves Opened false. Changing into bbs is not an open, so
    // rows that start there can still expect false.
    run.Opened = read(watch, events, sizeof events) > 0;
    close(watch);
    return run;
}

// The second line after a usage mistake; the test compares it together with the message.
constexpr const char* Hint = "Try 'dediziru --help' for more information.";
constexpr const char* NoTerminal =
    "dediziru: the editor needs a terminal, but standard input is not one (run it in a terminal, or with ssh -t; "
    "export, chart and report read no keys).";
// The fields' names joined by separator, as export's header and the field lists give
// them (test_day_fields holds the names in place).
std::string JoinedFields(const char* before, const char* separator, const char* after) {
    // The separator goes in front of each name, so with fields a and b, ("date", ",",
    // ",today,day") gives "date,a,b,today,day". An empty first part leaves a leading separator.
    std::string joined = before;
    for (const DayField& field : DayFields) joined += separator + std::string(field.Name);
    return joined + after;
}
const std::string CsvHeader = JoinedFields("date", ",", ",today,day");
const std::string TsvHeader = JoinedFields("date", "\t", "\ttoday\tday");
// Starts with a space because of that leading separator, which is what follows "one of:" in the
// messages.
const std::string FieldList = JoinedFields("", " ", "");

// Spelled out by hand, unlike the field list, so a new, renamed or reordered kind in the program's
// message must be changed here too. It begins with a space for the same reason as FieldList.
constexpr const char* KindList =
    " unreadable status-size datapath-nul datapath-nowhere datapath-outside link second-name not-writable "
    "partial-record too-many-days date-length date-control suspect-record locked left-over restore-left-over backup partial-backup directory";

// Table-driven: each row is one run of the program, and a new option or message needs only a new
// row. The rows use EXPECT, so one failure does not stop the others.
TEST(CommandLine, EachOptionAndMistake) {
    const std::string unknownField = std::string("dediziru: unknown field 'visits'; one of:") + FieldList;
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        // Relative to the scratch folder: "bbs" starts the child in the BBS directory itself, "."
        // one level above, where -C bbs is needed to reach it.
        const char* Where;  // the child's directory in the scratch folder
        int Status;
        // An empty string means that the stream's first line must be empty, so rows with output on
        // one stream also check that the other stays quiet.
        std::string Out;  // first lines
        std::string Err;
        // Checked in both directions: a row with true fails if the program answers without
        // touching the BBS files.
        bool Opens;  // whether the BBS files are to be read
        // The default lets most rows leave this out; only the COLUMNS rows set it.
        std::vector<std::string> Environment = {};
    } cases[] = {
        // Help and version: on standard output, nothing read.
        {"--help", {"--help"}, "bbs", 0, "Usage:", "", false},
        {"-h", {"-h"}, "bbs", 0, "Usage:", "", false},
        {"--help after a command", {"export", "--help"}, "bbs", 0, "Usage:", "", false},
        {"--version", {"--version"}, "bbs", 0, DEDIZIRU_VERSION_LINE, "", false},
        // Commands that run.
        {"export, CSV by default", {"-C", "bbs", "export"}, ".", 0, CsvHeader, "", true},
        {"export as JSON", {"export", "--format", "json", "-C", "bbs"}, ".", 0, "[", "", true},
        {"export --format=csv", {"export", "--format=csv"}, "bbs", 0, CsvHeader, "", true},
        {"export as TSV", {"export", "--format", "tsv"}, "bbs", 0, TsvHeader, "", true},
        {"report as HTML", {"--format", "html", "report", "--days", "7", "--months", "2"}, "bbs", 0,
         "<!DOCTYPE html>", "", true},
        {"report as text", {"report", "-C", "bbs"}, ".", 0, " Day statistics", "", true},
        {"-C after --", {"-C", "bbs", "--", "export"}, ".", 0, CsvHeader, "", true},
        {"chart, options before the field", {"chart", "--days", "2", "-C", "bbs", "calls"}, ".", 0,
         "calls, last 2 of 4 days, today's on the right", "", true},
        // Not a terminal: the width comes from COLUMNS, else 80 columns.
        {"chart into a pipe, 30 COLUMNS", {"-C", "bbs", "chart", "calls"}, ".", 0,
         "calls, last 4 of 4 days", "", true, {"COLUMNS=30"}},
        {"chart into a pipe, COLUMNS unusable", {"-C", "bbs", "chart", "calls"}, ".", 0,
         "calls, last 4 of 4 days, today's on the right", "", true, {"COLUMNS=30x"}},
        {"check of a sound BBS: nothing to say", {"-C", "bbs", "check"}, ".", 0, "", "", true},
        {"restore without a backup", {"restore", "--yes"}, "bbs", 5,
         "Not restored: there is no backup, gfiles/HISTREC.BAK.", "", true},
        {"the editor without a terminal", {}, "bbs", 1, "", NoTerminal, true},
        {"--view without a terminal", {"--view"}, "bbs", 1, "", NoTerminal, true},
        {"export where there is no STATUS.DAT", {"export"}, ".", 5, "",
         "dediziru: STATUS.DAT can't be opened in the current directory; run in the main BBS "
         "directory, or give it with -C DIR.", false},
        // -C that can't be entered: status 2, no hint.
        {"-C to nowhere", {"-C", "nowhere", "export"}, ".", 2, "",
         "dediziru: can't enter 'nowhere': No such file or directory", false},
        {"-C with control bytes", {"-C", "\x1b]0;owned\x07\xc3\xa9", "export"}, ".", 2, "",
         "dediziru: can't enter '\\x1B]0;owned\\x07\xc3\xa9': No such file or directory", false},
        // Mistakes: status 2, the message and the hint, nothing read.
        {"unknown long option", {"--frobnicate"}, "bbs", 2, "", "dediziru: unknown option '--frobnicate'", false},
        {"unknown short option", {"-x"}, "bbs", 2, "", "dediziru: unknown option '-x'", false},
        {"ambiguous option", {"--v"}, "bbs", 2, "", "dediziru: ambiguous option '--v'", false},
        {"value for a flag", {"--view=yes"}, "bbs", 2, "", "dediziru: option --view takes no value", false},
        {"value for --help", {"--help=me"}, "bbs", 2, "", "dediziru: option --help takes no value", false},
        {"-C without a directory", {"-C"}, "bbs", 2, "", "dediziru: option -C needs a directory", false},
        {"--format without a value", {"export", "--format"}, "bbs", 2, "",
         "dediziru: option --format needs a format", false},
        {"unknown format", {"export", "--format", "xml"}, "bbs", 2, "",
         "dediziru: --format takes csv, tsv, json or sql, not 'xml'", false},
        {"--days not a number", {"chart", "calls", "--days", "12x"}, "bbs", 2, "",
         "dediziru: --days takes a whole number from 1 to 1096, not '12x'", false},
        {"--days zero", {"chart", "calls", "--days", "0"}, "bbs", 2, "",
         "dediziru: --days takes a whole number from 1 to 1096, not '0'", false},
        {"--days negative", {"chart", "calls", "--days", "-3"}, "bbs", 2, "",
         "dediziru: --days takes a whole number from 1 to 1096, not '-3'", false},
        {"--days too many", {"chart", "calls", "--days", "1097"}, "bbs", 2, "",
         "dediziru: --days takes a whole number from 1 to 1096, not '1097'", false},
        {"chart without a field", {"chart"}, "bbs", 2, "",
         std::string("dediziru: chart needs a FIELD, one of:") + FieldList, false},
        {"chart of an unknown field", {"chart", "visits"}, "bbs", 2, "", unknownField, false},
        {"chart of the date", {"chart", "date"}, "bbs", 2, "",
         std::string("dediziru: unknown field 'date'; one of:") + FieldList, false},
        {"unknown command", {"edit"}, "bbs", 2, "", "dediziru: unknown command 'edit'", false},
        {"extra operand", {"export", "days"}, "bbs", 2, "", "dediziru: unexpected argument 'days'", false},
        {"extra operand after --", {"check", "--", "now"}, "bbs", 2, "",
         "dediziru: unexpected argument 'now'", false},
        {"--view with export", {"export", "--view"}, "bbs", 2, "",
         "dediziru: option --view is for the editor only, not for export", false},
        {"--format for the editor", {"--format", "csv"}, "bbs", 2, "",
         "dediziru: option --format is for export and report only, not for the editor", false},
        {"--output with trim", {"trim", "--keep", "3", "--output", "x"}, "bbs", 2, "",
         "dediziru: option --output is for export, chart and report only, not for trim", false},
        {"--output without a name", {"export", "--output="}, "bbs", 2, "", "dediziru: --output needs a file name",
         false},
        {"--days with check", {"check", "--days", "3"}, "bbs", 2, "",
         "dediziru: option --days is for chart and report only, not for check", false},
        {"--months with chart", {"chart", "calls", "--months", "3"}, "bbs", 2, "",
         "dediziru: option --months is for report only, not for chart", false},
        {"report format of export's", {"report", "--format", "csv"}, "bbs", 2, "",
         "dediziru: report's --format takes ansi, html or text, not 'csv'", false},
        {"export format of report's", {"--format=html", "export"}, "bbs", 2, "",
         "dediziru: --format takes csv, tsv, json or sql, not 'html'", false},
        {"--months zero", {"report", "--months", "0"}, "bbs", 2, "",
         "dediziru: --months takes a whole number from 1 to 1096, not '0'", false},
        {"--yes with chart", {"chart", "calls", "--yes"}, "bbs", 2, "",
         "dediziru: option --yes is for restore, trim and repair only, not for chart", false},
        {"trim without --keep", {"trim", "--yes"}, "bbs", 2, "", "dediziru: trim needs --keep N, the days to keep",
         false},
        {"--keep too many", {"trim", "--keep", "1096"}, "bbs", 2, "",
         "dediziru: --keep takes a whole number from 0 to 1095, not '1096'", false},
        {"--keep not a number", {"trim", "--keep=-1"}, "bbs", 2, "",
         "dediziru: --keep takes a whole number from 0 to 1095, not '-1'", false},
        {"--keep with export", {"export", "--keep", "3"}, "bbs", 2, "",
         "dediziru: option --keep is for trim only, not for export", false},
        {"trim with nothing to remove", {"trim", "--keep", "3", "-C", "bbs"}, ".", 0,
         "gfiles/Hist.dat: 3 days, no more than the 3 to keep: nothing to remove.", "", true},
        {"trim, no terminal to ask on", {"trim", "--keep", "1", "-C", "bbs"}, ".", 1,
         "gfiles/Hist.dat: 3 days, \"ENTRY-01\" to \"ENTRY-03\".", "", true},
        {"--view with restore", {"restore", "--view"}, "bbs", 2, "",
         "dediziru: option --view is for the editor only, not for restore", false},
        {"check leaving out two kinds", {"check", "--ignore", "date-length,locked", "-C", "bbs"}, ".", 0, "", "",
         true},
        {"check --ignore given twice", {"check", "--ignore=date-length", "--ignore", "partial-record"}, "bbs", 0, "",
         "", true},
        {"check --ignore of an unknown kind", {"check", "--ignore", "date-length,dates"}, "bbs", 2, "",
         std::string("dediziru: unknown kind of finding 'dates'; one of:") + KindList, false},
        {"check --ignore of an empty kind", {"check", "--ignore", "locked,"}, "bbs", 2, "",
         std::string("dediziru: unknown kind of finding ''; one of:") + KindList, false},
        {"--ignore with export", {"export", "--ignore", "locked"}, "bbs", 2, "",
         "dediziru: option --ignore is for check only, not for export", false},
    };
    // One folder serves all rows, so no row may change the BBS files. The trim rows keep to this:
    // one has nothing to remove, the other has no terminal to confirm on and ends with status 1.
    Scratch scratch;
    for (const auto& c : cases) {
        // Names the row in each failure message, since all rows fail at the same source lines.
        SCOPED_TRACE(c.Name);
        const ChildRun run = RunProgram(scratch, c.Where, c.Arguments, c.Environment);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_EQ(FirstLine(run.Out), c.Out);
        EXPECT_EQ(FirstLine(run.Err), c.Err);
        // A wrong command line is followed by the hint and nothing else.
        if (c.Status == 2 && c.Err.find("can't enter") == std::string::npos) {
            // Compares the whole of standard error, not just its first line, so a second message
            // or a usage text after the hint fails. A -C directory that can't be entered also
            // gives status 2 but no hint, so it is left out by its wording.
            EXPECT_EQ(run.Err, c.Err + "\n" + Hint + "\n");
        }
        EXPECT_EQ(run.Opened, c.Opens);
    }
}

}  // namespace
