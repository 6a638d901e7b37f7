// The save tests' common directory, records and child.
#include "save_fixture.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "data/load.h"
#include "data/save.h"
#include "editor/trim_command.h"

const DayRecord Today = DayRecordOf({.Date = "today", .ActiveMinutes = 300, .Calls = 99, .Opaque = 0x13});
const DayRecord A = DayRecordOf({.Date = "01/05/94", .ActiveMinutes = 1440, .Calls = 31, .Opaque = 0x23});
const DayRecord B = DayRecordOf({.Date = "01/06/94", .Calls = -2, .Uploads = 4, .UploadKBytes = 70000,
                                 .Opaque = 0x43});
// Opaque overwrites the upper half of DownloadKBytes: offsets 43 and 44 hold 0x8E and 0x8F, and
// only the low half, 1, stays.
const DayRecord C = DayRecordOf({.Date = "1/7", .NetPosts = -30, .Downloads = 9, .DownloadKBytes = 0xFFFF'0001,
                                 .Opaque = 0x63});
// The length byte claims 250 characters where the field holds 8, and the bytes after "?" get no
// Opaque mark.
const DayRecord D = DayRecordOf({.Date = "?", .DateLength = 250, .CriticalErrors = 3, .Opaque = 0x83});
const DayRecord P = DayRecordOf({.Date = "previous", .Calls = 1, .Opaque = 0x93});

// Built from the records above, which must stay defined first: globals in one source file are
// initialised from top to bottom.
const std::string Old = BytesOf({A, B, C});
const char* const NewName = "Hist.dat.new";
const char* const NewBackup = "HISTREC.BAK.new";
const std::string Previous = BytesOf({P});
const std::string Edited2 = BytesOf({A, C});

// Entries run up to and including DayCount. With DayCount 3, deleting slot 2 moves entry 3 down,
// blanks slot 3 and leaves a count of 2. For the last slot the loop does nothing. The slot must
// not exceed DayCount.
void DeleteSlot(int16_t slot) {
    for (int16_t i = slot; i < DayCount; ++i) DayTable[i] = DayTable[i + 1];
    DayTable[DayCount] = DayRecord{};
    --DayCount;
}

FileLayout Bbs(bool previousBackup) {
    FileLayout files = {{"STATUS.DAT", StatusImage("gfiles/", Today)}, {"gfiles/Hist.dat", Old}};
    if (previousBackup) files["gfiles/HISTREC.BAK"] = Previous;
    return files;
}

ChildResult SaveInChild(const std::string& directory, const std::function<void()>& edit,
                        const FaultPlan& plan) {
    return RunDataLayer(directory, [&] {
        LoadDayLog();
        edit();
        // Installed after the load and the edit, so that the plan and the call count concern the
        // save alone.
        InstallFaults(plan);
        // Refused as changed, the table stays unsaved; otherwise it is in place.
        const bool unsaved = SaveDayLog().Outcome == SaveOutcome::Changed;
        int calls = FileCallsMade();
        RemoveFaults();
        WriteStdout("saved edited " + std::to_string(unsaved ? 1 : 0) + " calls " + std::to_string(calls) + "\n");
    });
}

bool Saved(const ChildResult& result) {
    // Searching back from position 0 matches only at the very start, so any earlier output makes
    // this false.
    return result.Status == 0 && result.Output.rfind("saved edited 0 calls ", 0) == 0;
}

int CallsOf(const ChildResult& result) {
    // Stays -1 when the output does not have the expected form. The flag is skipped, so "saved
    // edited 0 calls 12" gives 12.
    int calls = -1;
    std::sscanf(result.Output.c_str(), "saved edited %*d calls %d", &calls);
    return calls;
}

uint32_t Loc(IoLocation location) { return static_cast<uint32_t>(location); }

bool IsPrefix(const std::string& part, const std::string& whole) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

std::vector<std::string> TreeWith(bool backup) {
    std::vector<std::string> tree = {"STATUS.DAT", "gfiles/", "gfiles/Hist.dat"};
    // Goes before Hist.dat because names sort by byte value, and "I" comes before "i".
    if (backup) tree.insert(tree.begin() + 2, "gfiles/HISTREC.BAK");
    return tree;
}


// A command (restore, trim) in a child whose answers come from a pseudo-terminal: the parent reads the
// child's lines up to the question, runs before, types answer (none: the terminal
// closes), and collects the rest.
ChildResult AskInChild(const std::string& directory, const std::function<void()>& before, const char* answer,
                       const std::function<int(FILE*)>& run) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    // Empties the stdio buffers before the fork, or the child's copy of pending text could be
    // written a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // If the child kept this side open, the parent's close would not hang up the terminal.
        close(master);
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        if (chdir(directory.c_str()) != 0) _exit(200);
        const int status = run(fdopen(slave, "r"));
        // The command's status travels as text at the end of the output. The child itself exits
        // with 0, or with 200 when the directory cannot be entered. Since _exit flushes nothing,
        // the flush must come first.
        std::printf("status %d\n", status);
        std::fflush(stdout);
        _exit(0);
    }
    close(slave);
    // While the parent held a write end, read would never report the end of the output.
    close(ends[1]);
    ChildResult result;
    bool asked = false;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.Output.append(buffer, static_cast<std::size_t>(n));
        // Tests the collected output, not the last piece, since the question may arrive split over
        // several reads. The flag makes before and the answer happen once.
        if (!asked && result.Output.ends_with("[y/N] ")) {
            asked = true;
            before();
            if (answer != nullptr && write(master, answer, std::strlen(answer)) < 0) break;
            if (answer == nullptr) close(master);
        }
    }
    close(ends[0]);
    // Skipped only when the loop has already closed the terminal in place of an answer, so the
    // descriptor is closed once.
    if (answer != nullptr || !asked) close(master);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return result;
}

ChildResult TrimInChild(const std::string& directory, int16_t keep, const FaultPlan& plan) {
    return RunInChild([&] {
        if (chdir(directory.c_str()) != 0) _exit(200);
        // The trim's own lines are not wanted here, only what became of the files.
        FILE* lines = std::fopen("/dev/null", "w");
        InstallFaults(plan);
        const int status = RunTrim(keep, true, nullptr, lines);
        int calls = FileCallsMade();
        RemoveFaults();
        // In place but not flushed counts as saved, as for the save.
        const bool saved = status == 0 || status == SavedNotFlushedStatus;
        // The same line as SaveInChild writes, so Saved and CallsOf read both results.
        WriteStdout("saved edited " + std::to_string(saved ? 0 : 1) + " calls " + std::to_string(calls) + "\n");
    });
}
