// The restore's dialogue: the file work (opening, looking, exchanging) is the data
// layer's, and each of its steps hands back the line that says how it ended.
#include "editor/restore_command.h"

#include "data/break_signals.h"
#include "data/restore.h"
#include "data/shown_text.h"
#include "editor/confirm.h"

namespace {

constexpr int Restored = 0;
constexpr int Declined = 1;

constexpr Question RestoreQuestion = {
    "Exchange them, so that the backup becomes the day log? [y/N] ",
    "Not restored: there is no terminal to ask on; --yes restores without asking.\n",
    "Not restored: nothing was changed.\n",
};

void ShowSide(const RestoreSide& side, FILE* out) {
    const ShownBytes name = ShowFileName(side.File);
    const ShownBytes first = ShowBytes(DateChars(side.First), DateShownLength(side.First));
    const ShownBytes last = ShowBytes(DateChars(side.Last), DateShownLength(side.Last));
    if (side.Days == 0)
        std::fprintf(out, "%s, the %s: no days", name.Chars, side.Role);
    else if (side.Days == 1)
        std::fprintf(out, "%s, the %s: 1 day, \"%s\"", name.Chars, side.Role, first.Chars);
    else
        std::fprintf(out, "%s, the %s: %lld days, \"%s\" to \"%s\"", name.Chars, side.Role, side.Days, first.Chars,
                     last.Chars);
    // A file that ends inside a record is exchanged whole, that part too.
    if (side.Part > 0)
        std::fprintf(out, ", and %lld byte%s after the last whole record", side.Part, side.Part == 1 ? "" : "s");
    std::fputc('\n', out);
}

// The report's line where a step stopped; a refused link says why on standard error
// first.
int Told(const RestoreReport& report, int status, FILE* out) {
    if (report.LinkRefused) std::fprintf(stderr, "%s\n", LinkRefusalReason());
    std::fputs(report.Line, out);
    return status;
}

}  // namespace

int RunRestore(bool assumeYes, FILE* in, FILE* out) {
    RestorePair pair;
    RestoreReport report;
    if (const int status = OpenRestorePair(pair, report); status != 0) return Told(report, status, out);
    bool same = false;
    if (const int status = CompareRestorePair(pair, same, report); status != 0 || same) {
        if (same)
            std::fprintf(out, "Nothing to restore: %s holds the same bytes as %s; nothing was changed.\n",
                         ShowFileName(pair.Backup.File).Chars, ShowFileName(pair.DayLog.File).Chars);
        else
            Told(report, status, out);
        CloseRestorePair(pair);
        return status;
    }
    ShowSide(pair.DayLog, out);
    ShowSide(pair.Backup, out);
    int status = Declined;
    if (!assumeYes && !Confirmed(RestoreQuestion, in, out)) {
        CloseRestorePair(pair);
        return status;
    }
    // A break during the file work waits until it is done and told, as a save's does;
    // then the restore ends as broken off, its outcome line already out.
    const sigset_t before = BlockBreakSignals();
    status = ExchangeRestorePair(pair, report);
    Told(report, status, out);
    if (status == Restored)
        std::fprintf(out, "Restored: %s holds what the backup held, and %s what the day log held.\n",
                     ShowFileName(pair.DayLog.File).Chars, ShowFileName(pair.Backup.File).Chars);
    CloseRestorePair(pair);
    std::fflush(out);
    if (BreakPending()) return BreakStatus;
    UnblockBreakSignals(before);
    return status;
}
