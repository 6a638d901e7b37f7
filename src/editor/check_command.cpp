// The check's findings printed as they come, so a long list is not held back.
#include "editor/check_command.h"

int RunCheck(FILE* out, FindingKindSet ignored) {
    CheckSink sink;
    sink.Context = out;
    sink.Found = [](void* context, const Finding& finding) {
        std::fprintf(static_cast<FILE*>(context), "%s; %s [%s]\n", finding.Line, finding.Remedy,
                     FindingKinds[static_cast<int>(finding.Kind)].Name);
    };
    return CheckFiles(sink, ignored);
}
