// The trim loads the day log the way the editor does, but keeps only its last records
// in the table, so a log too long for the editor can be brought back under; the save
// still compares and backs up the whole file.
#include "editor/trim_command.h"

#include "data/day_record.h"
#include "data/load.h"
#include "data/save.h"
#include "data/shown_text.h"
#include "editor/command_save.h"
#include "editor/confirm.h"

namespace {

constexpr int Trimmed = 0;
constexpr int Declined = 1;

ShownBytes DateOf(const DayRecord& record) { return ShowBytes(DateChars(record), DateShownLength(record)); }

// "N days, "first" to "last"", or one day's date alone.
void ShowSpan(FILE* out, const char* label, long long days, const DayRecord& first, const DayRecord& last) {
    if (days == 1)
        std::fprintf(out, "%s 1 day, \"%s\".\n", label, DateOf(first).Chars);
    else
        std::fprintf(out, "%s %lld days, \"%s\" to \"%s\".\n", label, days, DateOf(first).Chars, DateOf(last).Chars);
}

constexpr Question TrimQuestion = {
    "Remove them, after copying the day log to HISTREC.BAK? [y/N] ",
    "Not trimmed: there is no terminal to ask on; --yes trims without asking.\n",
    "Not trimmed: nothing was changed.\n",
};

// The trim's line for a save that put the trimmed table in place.
void TellTrimmed(FILE* out, const char* backupName, const void* context) {
    const auto& tail = *static_cast<const DayLogTail*>(context);
    const ShownBytes name = ShowFileName(DayLogFile);
    if (DayCount == 0)
        std::fprintf(out, "Trimmed: %s is empty, and %s holds all %lld days; dediziru restore undoes it.\n",
                     name.Chars, backupName, tail.Days);
    else
        std::fprintf(out, "Trimmed: %s holds the last %d, and %s all %lld days; dediziru restore undoes it.\n",
                     name.Chars, static_cast<int>(DayCount), backupName, tail.Days);
}

}  // namespace

int RunTrim(int16_t keep, bool assumeYes, FILE* in, FILE* out) {
    DayLogTail tail;
    LoadDayLogTail(keep, tail);
    const ShownBytes name = ShowFileName(DayLogFile);
    const char* bytes = tail.Part == 1 ? "byte" : "bytes";
    if (tail.Days <= keep) {
        std::fprintf(out, "%s: %lld day%s, no more than the %d to keep: nothing to remove.\n", name.Chars, tail.Days,
                     tail.Days == 1 ? "" : "s", keep);
        if (tail.Part > 0)
            std::fprintf(out, "It ends inside a record: dediziru repair cuts the %zu %s after the last whole one.\n",
                         tail.Part, bytes);
        return Trimmed;
    }
    const long long removed = tail.Days - DayCount;
    const DayRecord& last = DayCount > 0 ? DayTable[static_cast<std::size_t>(DayCount)] : tail.LastRemoved;
    char label[sizeof name.Chars + 8];
    std::snprintf(label, sizeof label, "%s:", name.Chars);
    ShowSpan(out, label, tail.Days, tail.First, last);
    if (DayCount == 0)
        std::fputs("Keep none of them.\n", out);
    else
        ShowSpan(out, "Keep the last", DayCount, DayTable[1], last);
    ShowSpan(out, DayCount == 0 ? "Remove all" : "Remove the first", removed, tail.First, tail.LastRemoved);
    // What a BBS cut short in an append is no day; it goes with the rest.
    if (tail.Part > 0) std::fprintf(out, "Cut the %zu %s after the last whole record too.\n", tail.Part, bytes);
    if (!assumeYes && !Confirmed(TrimQuestion, in, out)) return Declined;
    return SaveAndTell({"Trimmed", "Not trimmed"}, TellTrimmed, &tail, out);
}
