// Names on disk matched without regard to letter case, as DOS matched them: a directory
// copied from DOS (GFILES/HIST.DAT, status.dat) still opens.
#pragma once

#include <cstddef>

// Finds in the directory an entry equal to `name` without regard to case; writes it over
// `found` (the same length) and returns true. Reads the directory into a fixed buffer,
// so the lookup allocates nothing.
bool FindCaseInsensitive(int directory, const char* name, std::size_t nameLength, char* found);
