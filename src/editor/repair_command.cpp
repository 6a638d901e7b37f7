// The repair loads the day log as a reader does, taking its whole records, and saves
// them: the save backs up the whole file, the part included, before it replaces it.
#include "editor/repair_command.h"

#include "data/break_signals.h"
#include "data/day_record.h"
#include "data/load.h"
#include "data/save.h"
#include "data/shown_text.h"
#include "editor/confirm.h"

namespace {

constexpr int Repaired = 0;
constexpr int Declined = 1;
constexpr int NotRepaired = 5;

constexpr Question RepairQuestion = {
    "Cut them, after copying the whole day log to HISTREC.BAK? [y/N] ",
    "Not repaired: there is no terminal to ask on; --yes repairs without asking.\n",
    "Not repaired: nothing was changed.\n",
};

// The save, and the line that tells how it ended.
int SaveAndTell(const ShownBytes& name, int whole, FILE* out) {
    const SaveResult result = SaveDayLog();
    RecordFile backup;
    BindBackupName(backup, Status);
    switch (result.Outcome) {
    case SaveOutcome::Changed:
        std::fprintf(out, "Not repaired: %s changed since it was read; nothing was changed.\n", name.Chars);
        return NotRepaired;
    case SaveOutcome::SavedNotFlushed:
        std::fprintf(out,
                     "Repaired, but not safely: I/O error %d (%s) flushing the directory of %s; a power cut could "
                     "still undo it.\n",
                     result.Flush.Error, IoErrorMeaning(result.Flush), name.Chars);
        return SavedNotFlushedStatus;
    default:
        std::fprintf(out,
                     "Repaired: %s holds its %d whole record%s, and %s the whole damaged file; dediziru restore "
                     "undoes it.\n",
                     name.Chars, whole, whole == 1 ? "" : "s", ShowFileName(backup).Chars);
        return Repaired;
    }
}

}  // namespace

int RunRepair(bool assumeYes, FILE* in, FILE* out) {
    LoadDayLog(LoadPurpose::Repair);
    const ShownBytes name = ShowFileName(DayLogFile);
    const std::size_t part = LoadedDayLogImage.PartSize;
    const int whole = DayCount;
    if (part == 0) {
        std::fprintf(out, "%s: %d whole record%s and nothing after the last: nothing to repair.\n", name.Chars, whole,
                     whole == 1 ? "" : "s");
        return Repaired;
    }
    std::fprintf(out, "%s: size %zu, %d whole record%s and %zu byte%s more", name.Chars, LoadedDayLogImage.Size, whole,
                 whole == 1 ? "" : "s", part, part == 1 ? "" : "s");
    if (whole > 0) {
        const DayRecord& last = DayTable[static_cast<std::size_t>(whole)];
        std::fprintf(out, "; the last whole record is \"%s\"",
                     ShowBytes(DateChars(last), DateShownLength(last)).Chars);
    }
    std::fprintf(out, ".\nCut the %zu byte%s after the last whole record.\n", part, part == 1 ? "" : "s");
    if (!assumeYes && !Confirmed(RepairQuestion, in, out)) return Declined;
    // What was shown is out before a failed file operation ends the program.
    std::fflush(out);

    // A break during the file work waits until it is done and told, as in the editor;
    // then the repair ends as broken off, its outcome line already out.
    const sigset_t before = BlockBreakSignals();
    const int status = SaveAndTell(name, whole, out);
    std::fflush(out);
    if (BreakPending()) return BreakStatus;
    UnblockBreakSignals(before);
    return status;
}
