// Undoing the last save: the day log and HISTREC.BAK exchange places, so the backup
// becomes the day log and the day log the backup; a second restore undoes the first.
#pragma once

#include <cstdio>

// Where names can't be swapped, what the backup held is copied to the day log's name
// plus this before it is renamed over the day log. Until then it may be the only copy,
// so the name is one a save never removes.
inline constexpr char RestoreFileSuffix[] = ".restore";

// Shows both files' day counts and first and last dates on `out` and asks there, the
// answer read from `in`, unless assumeYes; with no terminal on `in` the answer is no.
// Runs under the editor's lock, and only on two whole, regular files that have no other
// name. Every line goes to `out`. Status 0 when restored; 1 when declined; 7 when
// restored but the directory's flush after it failed; 5 when refused or when a file
// operation failed, the line then saying what became of the files.
int RunRestore(bool assumeYes, FILE* in, FILE* out);
