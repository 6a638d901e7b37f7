// Helpers for tests of the day-log files: a scratch BBS directory, day records built
// from named values, STATUS.DAT images, children that run the data layer or the real
// program with standard output captured, and a file-call injector that fails on cue.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data/day_record.h"
#include "day_values.h"

// A fresh directory under the system's temporary directory, removed with its contents.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // The absolute name of relative inside the directory.
    std::string operator/(const std::string& relative) const;
    std::string Path;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
void AppendFileBytes(const std::string& path, const std::string& bytes);
// The whole file, or nothing when it does not exist.
std::optional<std::string> ReadFileBytes(const std::string& path);
void MakeDirectory(const std::string& path);
// What a directory holds, by name: bytes (directories: none), owner and mode, links
// not followed.
using Snapshot = std::map<std::string, std::tuple<std::string, uid_t, mode_t>>;
Snapshot SnapshotOf(const std::string& directory);

// Files of a scratch directory by relative name, with their bytes; a name ending in
// "/" is a directory. Parent directories are made as needed.
using FileLayout = std::map<std::string, std::string>;
void BuildTree(const ScratchDir& dir, const FileLayout& layout);
// Every name under the directory, relative to it, directories with a trailing "/",
// sorted.
std::vector<std::string> ListTree(const std::string& directory);

// How a child process ended and what it wrote to standard output. Status is the exit
// status, or 1000 plus the signal number when a signal ended it.
struct ChildResult {
    int Status = -1;
    std::string Output;
};

// Runs body in a forked child with standard output going to a pipe; the child ends
// with status 0 when body returns.
ChildResult RunInChild(const std::function<void()>& body);

// As RunInChild, but the child first moves to directory and sets up the console on a
// do-nothing backend in full screen, so console writes go to the grid and standard
// output carries only what the program writes there itself.
ChildResult RunDataLayer(const std::string& directory, const std::function<void()>& body);

// Writes text to standard output directly (for children reporting back).
void WriteStdout(const std::string& text);

// Runs the real program in directory, standard input from /dev/null, standard output
// to a pipe.
ChildResult RunProgram(const std::string& directory);
// The same with arguments, and what it wrote on standard error in errors.
ChildResult RunProgram(const std::string& directory, const std::vector<std::string>& arguments,
                       std::string& errors);

// The exact report line for an error number and a location.
std::string ReportLineFor(int errorNumber, uint32_t location);

// The file calls the injector can fail, one counter each.
enum class FileCall {
    Open, Read, Write, Seek, Stat, StatName, StatLink, ReadDirectory, Sync, Truncate,
    ChangeMode, ChangeOwner, Lock, Rename, Exchange, Unlink, ListAttributes, ReadLink, Close, Any
};

// What to fail. The Nth call of Kind on File (counted from InstallFaults, 1-based;
// Kind Any counts every kind, an empty File every file) fails with Errno. File is the
// last component of the name the call uses or the file was opened under ("Hist.dat",
// "gfiles"; a rename goes by the name it renames). If Partial is above 0 and the call
// is a read or a write, it first transfers at most Partial bytes for real and the
// fault moves to the next call of the same kind (which then fails with Errno, or
// transfers nothing when Errno is 0). Nth 0 fails nothing.
struct FaultPlan {
    FileCall Kind = FileCall::Any;
    int Nth = 0;
    std::string File{};
    int Errno = 0;
    std::size_t Partial = 0;
    // Every read or write transfers at most one byte, to exercise the retry loops.
    bool OneByteReads = false;
    bool OneByteWrites = false;
    // Every matching call from the Nth on fails, not only the Nth.
    bool FromNthOn = false;
    // The process is killed (SIGKILL) at the Nth call, before it is made, as by a crash
    // or a power cut.
    bool Kill = false;
    // When non-zero, every exchange of two names fails with this errno, besides the
    // fault above, as on a file system that can't swap names (EINVAL).
    int ExchangeErrno = 0;
    // When set, nothing fails: this runs just before the Nth call, which then runs as it
    // would (another program changing the files at that very moment).
    std::function<void()> Before{};
};

// Replaces the members of FileCalls with counting wrappers that follow plan.
void InstallFaults(const FaultPlan& plan);
// Puts the real calls back.
void RemoveFaults();
// File calls made since InstallFaults.
int FileCallsMade();
