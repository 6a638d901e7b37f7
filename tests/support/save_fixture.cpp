// The save tests' common directory, records and child.
#include "save_fixture.h"

#include <cstdio>

#include "data/load.h"
#include "data/save.h"

const DayRecord Today = DayRecordOf({.Date = "today", .ActiveMinutes = 300, .Calls = 99, .Opaque = 0x13});
const DayRecord A = DayRecordOf({.Date = "01/05/94", .ActiveMinutes = 1440, .Calls = 31, .Opaque = 0x23});
const DayRecord B = DayRecordOf({.Date = "01/06/94", .Calls = -2, .Uploads = 4, .UploadKBytes = 70000,
                                 .Opaque = 0x43});
const DayRecord C = DayRecordOf({.Date = "1/7", .NetPosts = -30, .Downloads = 9, .DownloadKBytes = 0xFFFF'0001,
                                 .Opaque = 0x63});
const DayRecord D = DayRecordOf({.Date = "?", .DateLength = 250, .CriticalErrors = 3, .Opaque = 0x83});
const DayRecord P = DayRecordOf({.Date = "previous", .Calls = 1, .Opaque = 0x93});

const std::string Old = BytesOf({A, B, C});
const char* const NewName = "Hist.dat.new";
const char* const NewBackup = "HISTREC.BAK.new";
const std::string Previous = BytesOf({P});
const std::string Edited2 = BytesOf({A, C});

void DeleteSlot(int16_t slot) {
    for (int16_t i = slot; i < DayCount; ++i) DayTable[i] = DayTable[i + 1];
    DayTable[DayCount] = DayRecord{};
    --DayCount;
    Edited = true;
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
        InstallFaults(plan);
        SaveDayLog();
        int calls = FileCallsMade();
        RemoveFaults();
        WriteStdout("saved edited " + std::to_string(Edited ? 1 : 0) + " calls " + std::to_string(calls) + "\n");
    });
}

bool Saved(const ChildResult& result) {
    return result.Status == 0 && result.Output.rfind("saved edited 0 calls ", 0) == 0;
}

int CallsOf(const ChildResult& result) {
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
    if (backup) tree.insert(tree.begin() + 2, "gfiles/HISTREC.BAK");
    return tree;
}

