// The checked operation's end: the report line with the number, and beside it, on
// standard error, the file, the operation and why, in the words of the system.
#include "data/checked_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/shown_text.h"

namespace {

// The layer's own refusals carry the errno of what they found, or none.
struct RefusalText {
    int Errno;
    const char* Text;
};
constexpr RefusalText RefusalTexts[] = {
    {ELOOP, "a symbolic link"},
    {EISDIR, "a directory"},
    {ENXIO, "not a regular file"},
    {EMLINK, "a file with more than one name"},
    {EACCES, "read-only"},
    {EEXIST, "the day log itself"},
    {EPERM, "another user's file"},
};

// The first row with the errno wins. An errno without a row, 0 included, gets the closing text, so
// the result is never null.
const char* RefusalTextFor(int error) {
    for (const RefusalText& text : RefusalTexts)
        if (text.Errno == error) return text.Text;
    return "not the file it was a moment before";
}

}  // namespace

FailureLine FormatFailureLine(const IoStatus& status, const RecordFile& file) {
    FailureLine line{};
    const ShownBytes name = ShowFileName(file);
    // For a refusal the errno stands for what was found, not for a failed system call, so the
    // table words it: ELOOP reads "a symbolic link".
    if (status.Operation == FileOperation::Check)
        std::snprintf(line.Chars, sizeof line.Chars, "dediziru: %s: refused: %s", name.Chars,
                      RefusalTextFor(status.Errno));
    else
        std::snprintf(line.Chars, sizeof line.Chars, "dediziru: %s: %s failed: %s", name.Chars,
                      status.Operation == FileOperation::None ? "operation" : FileOperationName(status.Operation),
                      status.Errno != 0 ? std::strerror(status.Errno) : IoErrorMeaning(status.Error));
    return line;
}

namespace {
// Only the pointer is kept, so the text must live until SetFilesNow is called again.
const char* FilesNow = nullptr;
IoFailureHandler FailureHandler = nullptr;
}  // namespace

void SetFilesNow(const char* text) { FilesNow = text; }

void SetIoFailureHandler(IoFailureHandler handler) { FailureHandler = handler; }

void CheckIo(const IoStatus& status, IoLocation location, const RecordFile& file) {
    if (status.Error == 0) return;
    // Static because the handler and SetRunTimeErrorDetail are given a pointer into it, which must
    // not die with this call.
    static FailureLine line;
    line = FormatFailureLine(status, file);
    if (FilesNow != nullptr) {
        const std::size_t used = std::strlen(line.Chars);
        // snprintf ended the first text inside the array, so at least one byte is left here; what
        // doesn't fit is cut.
        std::snprintf(line.Chars + used, sizeof line.Chars - used, "; %s", FilesNow);
    }
    const FailedCheck failure{status.Error, location, line.Chars};
    if (FailureHandler != nullptr) FailureHandler(failure);
    SetRunTimeErrorDetail(failure.Detail);
    // The location is passed as its bare number, SaveReplaceDayLog as 0x00020100.
    RunTimeErrorReport(failure.Error, static_cast<uint32_t>(failure.Location));
}
