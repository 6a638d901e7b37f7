// A command's output written to a file the operator names, as a save writes the day
// log: a new file beside it, flushed, renamed over it in one step, the directory
// flushed; so a web server or a caller never reads half a page. Never written through
// a link, nor onto anything but a regular file with one name; the replaced file's
// owner and mode are kept, and a new one gets the directory owner's.
#pragma once

#include "data/file_calls.h"
#include "data/file_names.h"

struct OutputFile {
    RecordFile Target;  // the name given
    RecordFile Fresh;   // the new file beside it, open for writing once started
    FileIdentity Like;  // the owner, group and mode the new file was given
};

// Binds name (relative to the current directory, every byte as written), opens its
// directory one component at a time as any name's, refuses a name that is anything but
// a regular file with one name (5, the errno telling what), and makes the new file
// beside it under a name no one can foresee.
IoStatus StartOutputFile(const char* name, OutputFile& output);
// Flushes and closes the new file, renames it over the name and flushes the directory.
IoStatus FinishOutputFile(OutputFile& output);
// Closes and removes the new file, after a failure; the name keeps what it held.
void AbandonOutputFile(OutputFile& output);
// What a refusal of StartOutputFile means, in a few words ("a symbolic link").
const char* OutputRefusalWhat(const IoStatus& status);
