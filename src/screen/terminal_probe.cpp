// The start-up probe of the terminal's repeat (see terminal_probe.h).
#include "screen/terminal_probe.h"

#include <array>
#include <cstdio>

#include "screen/render_cost.h"

const char* RepeatProbe(const TerminalCaps& caps) {
    if (!caps.AnswersStatus) return nullptr;
    const char* tail = render::RepeatTail(caps, RepeatProbeCount);
    if (tail == nullptr) return nullptr;
    // Static, as the caller gets a pointer into it; the next call overwrites the text.
    static std::array<char, 64> probe;
    const int length = std::snprintf(probe.data(), probe.size(), "\033[%d;1H %s\033[6n", RepeatProbeRow, tail);
    // snprintf returns the length before any cut, so 64 or more means a truncated request, which
    // gives null.
    return length > 0 && length < static_cast<int>(probe.size()) ? probe.data() : nullptr;
}
