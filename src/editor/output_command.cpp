#include "editor/output_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/exit_path.h"
#include "data/day_record.h"
#include "data/file_names.h"
#include "data/load.h"
#include "data/output_file.h"
#include "data/owner_rights.h"
#include "data/shown_text.h"

namespace {

const char* OutputName = nullptr;

// A refused --output: nothing was loaded into it, and nothing there changed.
constexpr int OutputRefusedStatus = 5;

int RefuseOutput(const OutputFile& output, const IoStatus& status) {
    const ShownBytes name = ShowFileName(output.Target);
    if (status.Operation == FileOperation::FollowLink)
        std::fprintf(stderr, "dediziru: %s: not written: %s\n", name.Chars, LinkRefusalWhy());
    else if (status.Operation == FileOperation::Check)
        std::fprintf(stderr, "dediziru: %s: not written: it is %s (name a regular file, or remove it)\n", name.Chars,
                     OutputRefusalWhat(status));
    else
        std::fprintf(stderr, "dediziru: %s: not written: %s failed: %s\n", name.Chars,
                     FileOperationName(status.Operation),
                     status.Errno != 0 ? std::strerror(status.Errno) : IoErrorMeaning(status.Error));
    return OutputRefusedStatus;
}

}  // namespace

void SetOutputName(const char* name) { OutputName = name; }

int RunOutputCommand(const char* what, OutputWriter write, const void* arguments, std::FILE* out) {
    // The figures are on standard output; a failed load says so on standard error.
    SetReportDescriptor(STDERR_FILENO);
    LoadDayLog(LoadPurpose::Report);
    // What is written is whole; the bytes left out are told beside it.
    if (const char* note = PartialRecordNote(); note != nullptr) std::fprintf(stderr, "%s\n", note);
    // --output is the operator's file, made with the operator's rights; standard output
    // becomes the new file beside it, renamed over it once complete.
    OutputFile output;
    if (OutputName != nullptr) {
        ActAsOperator();
        if (const IoStatus status = StartOutputFile(OutputName, output); status != 0)
            return RefuseOutput(output, status);
        if (dup2(output.Fresh.Fd, fileno(out)) < 0) {
            const IoStatus failed = IoFailure(FileOperation::Open);
            AbandonOutputFile(output);
            return RefuseOutput(output, failed);
        }
    }
    // A buffer of the program's own, so the stream allocates none.
    static char buffer[8192];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    if (write(out, arguments) && std::fflush(out) == 0) {
        if (OutputName == nullptr) return 0;
        const IoStatus finished = FinishOutputFile(output);
        if (finished == 0) return 0;
        errno = finished.Errno != 0 ? finished.Errno : EIO;
    }
    const int error = errno;
    if (OutputName != nullptr) AbandonOutputFile(output);
    std::fprintf(stderr, "dediziru: the %s could not be written: %s\n", what, std::strerror(error));
    return 1;
}

const char* PartialRecordNote() {
    if (LoadedDayLogImage.PartSize == 0) return nullptr;
    static char line[sizeof(ShownBytes) + 256];
    const std::size_t part = LoadedDayLogImage.PartSize;
    std::snprintf(line, sizeof line,
                  "dediziru: %s ends inside a record: the %zu byte%s after its %d whole records %s left out "
                  "(dediziru repair cuts %s; dediziru restore brings back HISTREC.BAK)",
                  ShowFileName(DayLogFile).Chars, part, part == 1 ? "" : "s", static_cast<int>(DayCount),
                  part == 1 ? "was" : "were", part == 1 ? "it" : "them");
    return line;
}
