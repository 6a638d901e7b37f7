#include "editor/output_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/break_signals.h"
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

// Writes the figures to `out`, standard output or the new file of `output`, and puts
// that file in place of the name once it is whole.
int WriteOutput(const char* what, OutputWriter write, const void* arguments, std::FILE* out, OutputFile* output) {
    // A buffer of the program's own, so the stream allocates none.
    static char buffer[8192];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    if (write(out, arguments) && std::fflush(out) == 0) {
        if (output == nullptr) return 0;
        const IoStatus finished = FinishOutputFile(*output);
        if (finished == 0) return 0;
        errno = finished.Errno != 0 ? finished.Errno : EIO;
    }
    const int error = errno;
    if (output != nullptr) AbandonOutputFile(*output);
    std::fprintf(stderr, "dediziru: the %s could not be written: %s\n", what, std::strerror(error));
    return 1;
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
    if (OutputName == nullptr) return WriteOutput(what, write, arguments, out, nullptr);
    // From the making of the new file to its rename or removal a break waits, so none
    // is ever left beside the name; the command then ends as broken off.
    ActAsOperator();
    const sigset_t before = BlockBreakSignals();
    OutputFile output;
    int status = 0;
    if (const IoStatus started = StartOutputFile(OutputName, output); started != 0) {
        status = RefuseOutput(output, started);
    } else if (dup2(output.Fresh.Fd, fileno(out)) < 0) {
        const IoStatus failed = IoFailure(FileOperation::Open);
        AbandonOutputFile(output);
        status = RefuseOutput(output, failed);
    } else {
        status = WriteOutput(what, write, arguments, out, &output);
    }
    if (BreakPending()) return BreakStatus;
    UnblockBreakSignals(before);
    return status;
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
