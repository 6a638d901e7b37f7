#include "editor/output_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/exit_path.h"
#include "data/load.h"

int RunOutputCommand(const char* what, OutputWriter write, const void* arguments, std::FILE* out) {
    // The figures are on standard output; a failed load says so on standard error.
    SetReportDescriptor(STDERR_FILENO);
    LoadDayLog(LoadPurpose::Report);
    // A buffer of the program's own, so the stream allocates none.
    static char buffer[8192];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    if (write(out, arguments) && std::fflush(out) == 0) return 0;
    std::fprintf(stderr, "dediziru: the %s could not be written: %s\n", what, std::strerror(errno));
    return 1;
}
