// The check: STATUS.DAT and the day log in the current directory read as the editor
// reads them, and each thing the editor would refuse or that looks wrong handed on as
// one line. It never writes a file and never takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>

// What a finding is about. Each line names its kind, so that a finding the operator has
// accepted can be left out by name (check --ignore KIND) and the rest still mail. A new
// finding gets a kind here and a row in FindingKinds.
enum class FindingKind : uint8_t {
    Unreadable,
    StatusSize,
    DataPathNul,
    DataPathNowhere,
    DataPathOutside,
    Link,
    SecondName,
    NotWritable,
    PartialRecord,
    TooManyDays,
    DateLength,
    DateControl,
    SuspectRecord,
    Locked,
    LeftOver,
    RestoreLeftOver,
    Backup,
    PartialBackup,
    Directory,
    Count,
};

// A kind's name, as the lines show it and --ignore takes it, and what to do about a
// finding of the kind where the finding has no more particular remedy.
struct FindingKindInfo {
    FindingKind Kind;
    const char* Name;
    const char* Remedy;
};
extern const FindingKindInfo FindingKinds[static_cast<int>(FindingKind::Count)];

// A set of kinds, one bit each.
using FindingKindSet = uint32_t;
constexpr FindingKindSet KindBit(FindingKind kind) { return FindingKindSet{1} << static_cast<unsigned>(kind); }
static_assert(static_cast<unsigned>(FindingKind::Count) <= 32, "a kind set holds 32 kinds");

// The kind of that name (length bytes, not NUL-terminated); false when there is none.
bool FindFindingKind(const char* name, std::size_t length, FindingKind& kind);

// One finding: what was found, in one line (no line end), and what to do about it.
struct Finding {
    FindingKind Kind;
    const char* Line;
    const char* Remedy;
};

// Where the findings go, in the order they are found.
struct CheckSink {
    void (*Found)(void* context, const Finding& finding) = nullptr;
    void* Context = nullptr;
};

// Status 0 when nothing was found; 1 when something was found; 5 when a file could not
// be opened or read. A finding of a kind in `ignored` is neither handed on nor counted.
int CheckFiles(const CheckSink& sink, FindingKindSet ignored = 0);
