// Files of fixed-size records over POSIX, in one include: the system-call table and the
// error numbers (file_calls), names and their directories (file_names), record
// transfers (record_io), replacing files whole (file_replace) and the directory lock.
// Every operation returns an IoStatus: the program's I/O error number, 0 for success,
// else 1 to 255, with the errno and the operation behind it.
#pragma once

#include "data/directory_lock.h"
#include "data/file_calls.h"
#include "data/file_names.h"
#include "data/file_replace.h"
#include "data/record_io.h"
