// The one question a command asks before it changes the BBS's files.
#pragma once

#include <cstdio>

struct Question {
    const char* Ask;         // the question, with the answer's default: "... [y/N] "
    const char* NoTerminal;  // the line when there is nobody to ask
    const char* Declined;    // the line when the answer is not yes
};

// Only a yes typed at a terminal counts; a script says --yes instead. The question goes
// to out and the answer is read from in; with no terminal on in, nothing is read.
bool Confirmed(const Question& question, FILE* in, FILE* out);
