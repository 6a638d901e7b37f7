// Bytes from the BBS's files (names, dates) made safe for a line an operator reads on
// any terminal, in a mail or a log: printable ASCII stands as it is, every other byte,
// and the backslash and the double quote that frame them, as an escape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/record_file.h"

struct ShownBytes {
    char Chars[MaxFileName * 4 + 1];  // room for a whole file name, every byte escaped
};

// At most as many bytes as fit; a name is never longer.
ShownBytes ShowBytes(const uint8_t* bytes, std::size_t count);
// The name file is used under on disk, shown.
ShownBytes ShowFileName(const RecordFile& file);
