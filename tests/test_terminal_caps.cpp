// Parameterised capabilities expanded by the terminal layer's own expander must come out
// byte for byte as terminfo expands them, for every capability of the descriptions the
// renderer meets, over the values a screen of any size gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/terminal_caps.h"

// Last: term.h defines a macro for every capability name.
#include <term.h>

namespace {

// Capabilities terminfo would read a string from (%s, %l) or more than two numbers from
// can't be compared with two numbers given.
bool TakesTwoNumbers(const char* cap) {
    for (const char* c = cap; *c != '\0'; ++c) {
        if (c[0] != '%' || c[1] == '\0') continue;
        if (c[1] == 's' || c[1] == 'l') return false;
        if (c[1] == 'p' && c[2] >= '3' && c[2] <= '9') return false;
        ++c;
    }
    return true;
}

TEST(CapWithParameters, ExpandsEveryCapabilityAsTerminfoDoes) {
    const std::vector<const char*> terms = {
        "xterm-256color", "xterm", "tmux-256color", "screen-256color", "screen", "linux",
        "vt100", "vt52", "ansi", "st-256color", "rxvt-unicode", "putty", "vt220", "sun",
        "cons25", "hp2621", "wyse50", "adm3a", "konsole", "Eterm"};
    const int firsts[] = {0, 1, 2, 7, 8, 9, 15, 16, 23, 24, 65, 79, 80, 99, 100, 255};
    const int seconds[] = {0, 1, 9, 10, 24, 79, 80};
    int terminals = 0, compared = 0;
    for (const char* term : terms) {
        int status = 0;
        if (setupterm(term, -1, &status) != 0 || status != 1) continue;
        ++terminals;
        // Each description is given back before the next is read.
        struct Release {
            ~Release() { del_curterm(cur_term); }
        } release;
        for (int index = 0; strnames[index] != nullptr; ++index) {
            const char* raw = tigetstr(strnames[index]);
            if (raw == nullptr || raw == reinterpret_cast<const char*>(-1)) continue;
            if (std::strchr(raw, '%') == nullptr || !TakesTwoNumbers(raw)) continue;
            const std::string cap = raw;  // terminfo's own buffer is reused below
            for (int first : firsts) {
                for (int second : seconds) {
                    const char* theirs = tiparm(cap.c_str(), first, second);
                    const std::string expected = theirs == nullptr ? "(null)" : theirs;
                    const char* ours = CapWithParameters(cap.c_str(), first, second);
                    const std::string got = ours == nullptr ? "(null)" : ours;
                    ASSERT_EQ(got, expected) << term << " " << strnames[index] << "=" << cap << " with "
                                             << first << ", " << second;
                    ++compared;
                }
            }
        }
    }
    // The common descriptions are always there; the rest only where installed.
    EXPECT_GE(terminals, 6);
    EXPECT_GT(compared, 1000);
}

}  // namespace
