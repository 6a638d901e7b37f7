// Repairing a day log that ends inside a record: the bytes after the last whole record
// cut through the editor's own save, so the lock, the backup of the whole damaged file,
// the atomic replace and the refusal of a log changed meanwhile all hold; restore
// undoes it.
#pragma once

#include <cstdio>

// Shows the size, the whole records, the bytes over and the last whole record's date on
// `out` and asks there, the answer read from `in`, unless assumeYes; with no terminal
// on `in` the answer is no. Status 0 when repaired, or when the log ends with a whole
// record (nothing is then written); 1 when declined; 5 when the day log changed since
// it was read; 7 when the repaired log is in place but the directory's flush failed. A
// refused start ends with 5 and a line on standard error, and a failed file operation
// ends the program with its I/O error number, as in the editor's save.
int RunRepair(bool assumeYes, FILE* in, FILE* out);
