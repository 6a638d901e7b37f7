// The answer is a line: anything but one starting with y or Y is a no, as is the end of
// the input.
#include "editor/confirm.h"

#include <unistd.h>

bool Confirmed(const Question& question, FILE* in, FILE* out) {
    if (in == nullptr || isatty(fileno(in)) == 0) {
        std::fputs(question.NoTerminal, out);
        return false;
    }
    std::fputs(question.Ask, out);
    std::fflush(out);
    char answer[64];
    if (std::fgets(answer, sizeof answer, in) != nullptr && (answer[0] == 'y' || answer[0] == 'Y')) return true;
    std::fputs(question.Declined, out);
    return false;
}
