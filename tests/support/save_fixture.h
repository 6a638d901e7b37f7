// The BBS directory most save tests start from, the table edit they make, and a child
// that loads, edits and saves with the file calls under a fault plan.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "data/checked_io.h"
#include "data/day_record.h"
#include "data_fixture.h"

extern const DayRecord Today, A, B, C, D, P;

// The day log A, B, C as loaded, and the previous backup P.
extern const std::string Old;
extern const std::string Previous;
// The table edit most tests make before saving: the entry in slot 2 (B) is deleted,
// so the day log is to become A, C.
extern const std::string Edited2;
// The files beside the day log and the backup that their new contents are written to
// before the rename.
extern const char* const NewName;
extern const char* const NewBackup;

void DeleteSlot(int16_t slot);

// The usual BBS directory: STATUS.DAT naming "gfiles/", the day log A, B, C, and the
// previous backup P when asked for.
FileLayout Bbs(bool previousBackup);

// Runs a child that loads, applies edit, installs plan and saves; after a save that
// returns it writes "saved edited E calls N\n", N the file calls the save made.
ChildResult SaveInChild(const std::string& directory, const std::function<void()>& edit,
                        const FaultPlan& plan = {});
// The child's save returned, with the table no longer edited.
bool Saved(const ChildResult& result);
int CallsOf(const ChildResult& result);

uint32_t Loc(IoLocation location);
bool IsPrefix(const std::string& part, const std::string& whole);
// The scratch directory's names after a save, with or without a backup.
std::vector<std::string> TreeWith(bool backup);

// A command (restore, trim) in a child whose answers come from a pseudo-terminal: the
// parent reads the child's lines up to the question ("[y/N] "), runs before, types
// answer (none: the terminal closes), and collects the rest, then "status N".
ChildResult AskInChild(const std::string& directory, const std::function<void()>& before, const char* answer,
                       const std::function<int(FILE*)>& run);
// A trim with --yes in a child, file calls under plan from the load on; reports as
// SaveInChild does, "saved edited 0" when the trim wrote the day log (status 0 or 7).
ChildResult TrimInChild(const std::string& directory, int16_t keep, const FaultPlan& plan = {});
