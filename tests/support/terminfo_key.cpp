// Reads a key capability from the terminfo database for the end-to-end tests, kept
// apart because <term.h> defines a macro for nearly every capability name.
// The harness header comes first: <term.h> macros would garble the emulator's header.
#include "pty_session.h"

#include <curses.h>
#include <term.h>

namespace e2e {

std::optional<std::string> TerminfoKey(const std::string& term, const char* capName) {
    TERMINAL* saved = cur_term;
    int error = 0;
    if (setupterm(term.c_str(), -1, &error) != OK) {
        set_curterm(saved);
        return std::nullopt;
    }
    TERMINAL* loaded = cur_term;
    const char* value = tigetstr(capName);
    std::optional<std::string> result;
    if (value != nullptr && value != reinterpret_cast<const char*>(-1)) result = value;
    set_curterm(saved);
    del_curterm(loaded);
    return result;
}

}  // namespace e2e
