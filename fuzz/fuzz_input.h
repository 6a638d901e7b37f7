// What every fuzz target uses: its input read as a stream of bytes (past its end every
// byte is 0, so a short input is a shorter script, never a read out of bounds), and the
// way a failed check stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct FuzzInput {
    const uint8_t* Data;
    std::size_t Size;
    std::size_t Position = 0;

    bool AtEnd() const { return Position >= Size; }
    uint8_t Next() { return Position < Size ? Data[Position++] : 0; }
    std::size_t Left() const { return Position < Size ? Size - Position : 0; }
};

// Stops the process with the message; libFuzzer takes the abort as a crash and keeps the input.
[[noreturn]] inline void FuzzFailure(const std::string& what) {
    std::fprintf(stderr, "\nfuzz check failed: %s\n", what.c_str());
    std::abort();
}
