// Whose rights the BBS's files are handled with. Root working in a BBS directory that
// belongs to another user does the BBS's file work with that user's file identity, so
// the kernel lets it do there only what the BBS's owner could do; the terminal, terminfo
// and --output stay the operator's. Every call goes through the file layer's table.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "data/file_calls.h"
#include "data/user_name.h"


// Decides once the main directory is open: the program's own rights, unless it runs as
// root and the main directory, or else STATUS.DAT in it, belongs to another user; then
// that user's uid, primary group and supplementary groups from the user database (an
// owner with no entry gets the directory's, or the file's, group and no others). The
// database is read now, as root.
IoStatus ChooseFileRights();
// Whether the BBS's files are handled as another user, and which one.
bool HandledAsOwner();
uid_t RightsOwner();
// What that user owns that made theirs the rights: "the BBS directory" or "STATUS.DAT".
const char* RightsOwnedFile();

// Takes the owner's file identity: groups, file group, file user, and CAP_SYS_RESOURCE
// out of the effective set, so quotas and the blocks kept for root hold the work as
// they hold the owner. Each step is read back; the first that did not take effect is
// the failure, and nothing of the BBS may be touched then. Nothing to do where the
// program's own rights were chosen, or where they are already taken.
IoStatus TakeOwnerRights();
// Gives the operator's file identity back, each step read back as well.
IoStatus GiveBackOperatorRights();
// Why the last take or give back failed, as a line for standard error (no line end).
const char* RightsFailure();

// The same, ending the program with that line and status 5 when a step failed.
void ActAsOwner();
void ActAsOperator();

// For tests that run more than one start in one process: the program's own rights.
void ForgetFileRights();
