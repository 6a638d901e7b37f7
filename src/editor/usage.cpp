// The program's --help and --version texts, and their printing on standard output.
#include "editor/usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "editor/day_fields.h"

#ifndef DEDIZIRU_VERSION
#define DEDIZIRU_VERSION "unknown"
#endif

// Ends just after the newline of the "Fields" heading, so the list PrintUsage writes next starts
// on a fresh line. The limits and defaults quoted in the text are typed in by hand: when one
// changes in the code, its words here must change too. The array is const yet visible to other
// files because usage.h, included above, declares it extern.
const char UsageText[] =
    "Usage:\n"
    "  dediziru [-C DIR] [--view]\n"
    "      Edit the day log of the BBS in DIR full screen; with --view, only look.\n"
    "  dediziru export [-C DIR] [--format csv|tsv|json|sql] [--output FILE]\n"
    "      Print every day, today's first, as CSV or TSV with a header row, JSON,\n"
    "      or SQL for sqlite3: export --format sql | sqlite3 stats.db\n"
    "  dediziru chart FIELD [-C DIR] [--days N] [--output FILE]\n"
    "      Draw FIELD for the last N days as a column chart, today's on the right.\n"
    "  dediziru check [-C DIR] [--ignore KIND[,KIND]]\n"
    "      Report what the editor would refuse, or what looks wrong, one line each\n"
    "      with what to do and its KIND; --ignore leaves out the kinds accepted.\n"
    "  dediziru report [-C DIR] [--format ansi|html|text] [--days N] [--months N]\n"
    "                  [--output FILE] [--include-suspect]\n"
    "      Totals by month, the busiest days and charts of the last N days, as an\n"
    "      ANSI bulletin, a web page or text: report --format ansi --output\n"
    "      stats.ans, report | mail -s Statistics sysop\n"
    "      A day is a date, its records summed. Dates are month/day/year (1/7/26,\n"
    "      12/24/2026), blanks before and after allowed; 80-99 are 1980-1999. An\n"
    "      undated or suspect record (a count below zero, over 1440 minutes, or\n"
    "      far above the log's usual) counts only in All days; text and ansi list\n"
    "      8 of each, html all. The charts end on today's date, or on the newest\n"
    "      date read when today's can't be.\n"
    "  dediziru restore [-C DIR] [--yes]\n"
    "      Undo the last save: exchange HISTREC.BAK and the day log, after asking.\n"
    "  dediziru trim --keep N [-C DIR] [--yes]\n"
    "      Keep only the newest N days of the day log (0 to 1095), after asking;\n"
    "      saved as the editor saves, so restore undoes it.\n"
    "  dediziru repair [-C DIR] [--yes]\n"
    "      Cut the bytes after the last whole record of a day log that ends inside\n"
    "      a record, after asking; saved as the editor saves, so restore undoes it.\n"
    "  dediziru --help | -h | --version\n"
    "      Print this help, or the version.\n"
    "\n"
    "Options:\n"
    "  -C DIR             go to DIR, the main BBS directory, before anything else\n"
    "  --view             open the day log read-only, without the lock; Del and\n"
    "                     Alt-S then change nothing\n"
    "  --format FORMAT    what export writes: csv (default), tsv, json or sql; what\n"
    "                     report writes: text (default), ansi or html\n"
    "  --days N           how many days chart draws (default: as many as fit the\n"
    "                     terminal's width, else COLUMNS, else 80 columns), or\n"
    "                     report charts (default 30)\n"
    "  --months N         how many months report's tables show (default 12)\n"
    "  --keep N           how many of the newest days trim keeps\n"
    "  --output FILE      where export, chart or report write, in place of standard\n"
    "                     output: a new file beside FILE, renamed over it when\n"
    "                     complete, never through a link; as the user who runs\n"
    "                     the program, keeping the replaced file's owner and mode\n"
    "  --yes              restore, trim or repair without asking\n"
    "  --ignore KIND,...  kinds of finding check leaves out (may be repeated)\n"
    "  --include-suspect  report counts suspect records as any other\n"
    "\n"
    "Fields (export's columns after the date; chart takes any of them):\n";
// Between the two: the fields' names, from the one table of them.
const char UsageTail[] =
    "  Export also writes date (first), today (true for today's record) and day\n"
    "  (last: the date read as the report reads it, as 2026-01-02; empty or null\n"
    "  when it can't be read);\n"
    "  in CSV and TSV a date that begins with =, +, -, @, a tab or a CR gets a\n"
    "  leading ', so a spreadsheet shows it as text.\n"
    "\n"
    "Finding kinds (check's lines end with one, in brackets):\n"
    "  unreadable status-size datapath-nul datapath-nowhere datapath-outside link\n"
    "  second-name not-writable partial-record too-many-days date-length\n"
    "  date-control suspect-record locked left-over restore-left-over backup\n"
    "  partial-backup directory\n"
    "\n"
    "Keys: Up and Down move a day, PgUp and PgDn 15 days, Home goes to today's\n"
    "record, End to the last day; Del deletes the highlighted day after Y; Alt-S\n"
    "saves, after copying the day log to HISTREC.BAK; Q quits without saving;\n"
    "Ctrl-C ends the editor without saving; Ctrl-L draws the screen again. Esc\n"
    "then a key within ESCDELAY ms (default 1000) is Alt with it: Esc S saves.\n"
    "\n"
    "Files: STATUS.DAT in the current directory (or DIR) names the data directory\n"
    "(DataPath); the day log is DataPath followed by Hist.dat, and the backup\n"
    "HISTREC.BAK beside it. A name is matched exactly, else without regard to case.\n"
    "Run as root in a directory that belongs to another user, or whose STATUS.DAT\n"
    "does, the BBS's files are read and written with that user's rights (their\n"
    "groups, their quota); the terminal stays root's.\n"
    "\n"
    "Exit status: 0 done; 1 no terminal for the editor, check found something, or\n"
    "restore or trim declined; 2 a wrong command line, or a DIR that can't be\n"
    "entered; 5 a file can't be opened; 255 a break; another number: that I/O\n"
    "error. A line on standard error names the file and why. See dediziru(1).\n"
    "\n"
    "Report bugs on the dediziru issue tracker.\n";

// One array, joined from adjacent literals with the version between them. It goes out through
// fputs, not as a printf format, so a percent sign in the version would print as it stands.
const char VersionText[] =
    "dediziru " DEDIZIRU_VERSION "\n"
    "Copyright (c) 2026 the dediziru developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

namespace {

// The last step of both printers, and the source of their exit status. Text given to fputs may
// still sit in stdout's buffer, so a full disk, say, may show only at this flush; without it the
// program could return 0 before the failure appeared.
int Finish() {
    if (std::fflush(stdout) == 0) return 0;
    // strerror reads errno while the arguments are evaluated, before fprintf writes to stderr and
    // could change it. Nothing that can set errno may come between the flush and this line.
    std::fprintf(stderr, "dediziru: standard output: %s\n", std::strerror(errno));
    return 1;
}

// For a text held in one piece. PrintUsage writes several pieces and so calls Finish itself, once,
// after the last.
int PrintAndFinish(const char* text) {
    std::fputs(text, stdout);
    return Finish();
}

}  // namespace

// The usage, the fields' names filled in as words on lines of at most 79 columns.
int PrintUsage() {
    std::fputs(UsageText, stdout);
    // Indent must stay the length of the blanks written at the start of a line below, or the count
    // drifts from what is printed. Columns is the longest line allowed, so a line leaves the last
    // column of an 80-column terminal free.
    constexpr std::size_t Indent = 2, Columns = 79;
    // Characters already on the current line; 0 means that nothing, not even the indent, has been
    // written on it.
    std::size_t column = 0;
    for (const DayField& field : DayFields) {
        const std::size_t length = std::strlen(field.Name);
        // The 1 is the blank before the name. With column at 70, a name of 8 makes 79 and stays;
        // one of 9 makes 80 and moves to the next line. The test for column > 0 keeps a newline
        // from coming before the first name. Names are never split, so one too long for a line
        // would overrun it.
        if (column > 0 && column + 1 + length > Columns) {
            std::fputc('\n', stdout);
            column = 0;
        }
        // Tested after the wrap above, which sets column to 0, so a wrapped line gets its indent
        // here just as the first does. The separating blank is written before a name, not after
        // it, so no line ends in one.
        if (column == 0) {
            std::fputs("  ", stdout);
            column = Indent;
        } else {
            std::fputc(' ', stdout);
            ++column;
        }
        std::fputs(field.Name, stdout);
        // From an empty line, a name of 4 leaves column at 2 + 4 = 6; a name of 5 after it adds
        // the blank and itself, making 12.
        column += length;
    }
    // The loop leaves its last line open, and UsageTail starts with text, not a newline, so this
    // keeps the two apart.
    std::fputc('\n', stdout);
    std::fputs(UsageTail, stdout);
    return Finish();
}

int PrintVersion() { return PrintAndFinish(VersionText); }
