// The save of the commands that change the day log without the editor (trim, repair):
// the editor's own save, a break held until its outcome has been told.
#pragma once

#include <cstdio>

// The command's words for how a save ended: "Trimmed", "Not trimmed".
struct SaveWords {
    const char* Done;
    const char* NotDone;
};

// Writes the command's own line for a save that put the table in place; backupName is
// HISTREC.BAK's name as shown.
using TellSaved = void (*)(FILE* out, const char* backupName, const void* context);

// Saves with the breaks held and writes the line that says what became of the files.
// 0 saved; 5 the day log changed since it was read, and nothing was written; 7 saved,
// but the directory's flush failed; BreakStatus when a break came during the work, once
// the line is out.
int SaveAndTell(const SaveWords& words, TellSaved tellSaved, const void* context, FILE* out);
