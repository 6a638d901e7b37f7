// dediziru restore: both files shown, the question asked, and the exchange of the day
// log and HISTREC.BAK reported.
#pragma once

#include <cstdio>

// Shows both files' day counts and first and last dates on `out` and asks there, the
// answer read from `in`, unless assumeYes; with no terminal on `in` the answer is no.
// Runs under the editor's lock, and only on two whole, regular files that have no other
// name. Every line goes to `out`. Status 0 when restored; 1 when declined; 7 when
// restored but the directory's flush after it failed; 5 when refused or when a file
// operation failed, the line then saying what became of the files.
int RunRestore(bool assumeYes, FILE* in, FILE* out);
