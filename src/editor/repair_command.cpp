// The repair loads the day log as a reader does, taking its whole records, and saves
// them: the save backs up the whole file, the part included, before it replaces it.
#include "editor/repair_command.h"

#include "data/day_record.h"
#include "data/load.h"
#include "data/save.h"
#include "data/shown_text.h"
#include "editor/command_save.h"
#include "editor/confirm.h"

namespace {

constexpr int Repaired = 0;
constexpr int Declined = 1;

constexpr Question RepairQuestion = {
    "Cut them, after copying the whole day log to HISTREC.BAK? [y/N] ",
    "Not repaired: there is no terminal to ask on; --yes repairs without asking.\n",
    "Not repaired: nothing was changed.\n",
};

// The repair's line for a save that put the whole records in place.
void TellRepaired(FILE* out, const char* backupName, const void*) {
    const int whole = DayCount;
    std::fprintf(out,
                 "Repaired: %s holds its %d whole record%s, and %s the whole damaged file; dediziru restore undoes "
                 "it.\n",
                 ShowFileName(DayLogFile).Chars, whole, whole == 1 ? "" : "s", backupName);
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
    return SaveAndTell({"Repaired", "Not repaired"}, TellRepaired, nullptr, out);
}
