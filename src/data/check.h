// The check: STATUS.DAT and the day log in the current directory read as the editor
// reads them, and each thing the editor would refuse or that looks wrong handed on as
// one line. It never writes a file and never takes a lock.
#pragma once

// Where the findings go, one line each (no line end), in the order they are found.
struct CheckSink {
    void (*Found)(void* context, const char* line) = nullptr;
    void* Context = nullptr;
};

// Status 0 when nothing was found; 1 when something was found; 5 when a file could not
// be opened or read.
int CheckFiles(const CheckSink& sink);
