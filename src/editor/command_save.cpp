// The one way trim and repair save: the outcome told in the command's words, and a
// break during the file work taking effect only after that.
#include "editor/command_save.h"

#include "data/break_signals.h"
#include "data/day_record.h"
#include "data/load.h"
#include "data/save.h"
#include "data/shown_text.h"

namespace {

constexpr int Saved = 0;
constexpr int NotSaved = 5;

int SaveAndTellHeld(const SaveWords& words, TellSaved tellSaved, const void* context, FILE* out) {
    const ShownBytes name = ShowFileName(DayLogFile);
    const SaveResult result = SaveDayLog();
    switch (result.Outcome) {
    case SaveOutcome::Changed:
        std::fprintf(out, "%s: %s changed since it was read; nothing was changed.\n", words.NotDone, name.Chars);
        return NotSaved;
    case SaveOutcome::SavedNotFlushed:
        std::fprintf(out,
                     "%s, but not safely: I/O error %d (%s) flushing the directory of %s; a power cut could still "
                     "undo it.\n",
                     words.Done, result.Flush.Error, IoErrorMeaning(result.Flush), name.Chars);
        return SavedNotFlushedStatus;
    default: {
        RecordFile backup;
        BindBackupName(backup, Status);
        tellSaved(out, ShowFileName(backup).Chars, context);
        return Saved;
    }
    }
}

}  // namespace

int SaveAndTell(const SaveWords& words, TellSaved tellSaved, const void* context, FILE* out) {
    // What was shown is out before a failed file operation ends the program.
    std::fflush(out);
    // A break during the file work waits until it is done and told, as in the editor;
    // then the command ends as broken off, its outcome line already out.
    const sigset_t before = BlockBreakSignals();
    const int status = SaveAndTellHeld(words, tellSaved, context, out);
    std::fflush(out);
    if (BreakPending()) return BreakStatus;
    UnblockBreakSignals(before);
    return status;
}
