// Trimming the day log: only its newest days kept (the BBS appends each day at the end),
// the rest removed through the editor's own save, so the backup, the lock, the atomic
// replace and the refusal of a log changed meanwhile all hold; restore undoes it.
#pragma once

#include <cstdint>
#include <cstdio>

// Shows the day counts and the first and last dates kept and removed on `out` and asks
// there, the answer read from `in`, unless assumeYes; with no terminal on `in` the
// answer is no. keep is 0 to the table's capacity. Status 0 when trimmed, or when there
// was nothing to remove (nothing is then written); 1 when declined; 5 when the day log
// changed since it was read; 7 when the trimmed log is in place but the directory's
// flush failed. A refused start ends with 5 and a line on standard error, and a failed
// file operation ends the program with its I/O error number, as in the editor's save.
int RunTrim(int16_t keep, bool assumeYes, FILE* in, FILE* out);
