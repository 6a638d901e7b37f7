// The check's findings printed as they come, so a long list is not held back.
#include "editor/check_command.h"

#include "data/check.h"

int RunCheck(FILE* out) {
    CheckSink sink;
    sink.Context = out;
    sink.Found = [](void* context, const char* line) {
        auto* stream = static_cast<FILE*>(context);
        std::fputs(line, stream);
        std::fputc('\n', stream);
    };
    return CheckFiles(sink);
}
