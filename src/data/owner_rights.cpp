// The BBS owner's file identity, taken with setfsuid, setfsgid and setgroups: the real,
// effective and saved ids stay root, so the owner can neither signal nor trace this
// process while it works with their rights. A forked helper that drops to the owner
// with setresuid would give the same checks, but every descriptor, the lock and the
// loaded image would then have to cross a pipe between two processes.
#include "data/owner_rights.h"

#include <pwd.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/day_record.h"
#include "data/exit_path.h"
#include "data/file_names.h"
#include "data/record_io.h"

namespace {

// The kernel's limit on supplementary groups.
constexpr std::size_t MaxGroups = 65536;
// CAP_SYS_RESOURCE, bit 24 of the first word: past quotas and the reserved blocks.
constexpr int SysResource = 24;
constexpr int RefusedStatus = 5;

struct Rights {
    uid_t User = 0;
    gid_t Group = 0;
    std::array<gid_t, MaxGroups> Groups{};
    std::size_t GroupCount = 0;
};

struct RightsState {
    bool Chosen = false;  // the BBS's files are handled as their owner
    bool ByStatusFile = false;  // that owner is STATUS.DAT's, in a directory of root's
    bool Taken = false;   // the owner's identity is in force now
    Rights Owner;
    Rights Operator;
    CapabilitySets OperatorCapabilities;
    char Failure[256] = "";
} State;

// Where getpwuid_r puts the strings of an entry.
char UserBuffer[16384];

IoStatus Fail(int error, const char* what) {
    const UserName owner = NameUser(State.Owner.User);
    std::snprintf(State.Failure, sizeof State.Failure,
                  "dediziru: can't work with the rights of %s on the BBS's files: %s%s%s", owner.Chars, what,
                  error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
    return IoFailureOf(error != 0 ? error : EPERM, FileOperation::TakeRights);
}

// The groups in force now, sorted (the kernel keeps them so).
bool ReadGroups(Rights& rights) {
    const int count = FileCalls.GetGroups(static_cast<int>(MaxGroups), rights.Groups.data());
    if (count < 0) return false;
    rights.GroupCount = static_cast<std::size_t>(count);
    std::sort(rights.Groups.begin(), rights.Groups.begin() + count);
    return true;
}

IoStatus SetGroupsChecked(const Rights& rights) {
    if (FileCalls.SetGroups(rights.GroupCount, rights.Groups.data()) != 0) return Fail(errno, "setgroups failed");
    static Rights now;
    if (!ReadGroups(now)) return Fail(errno, "getgroups failed");
    if (now.GroupCount != rights.GroupCount ||
        !std::equal(now.Groups.begin(), now.Groups.begin() + static_cast<std::ptrdiff_t>(now.GroupCount),
                    rights.Groups.begin()))
        return Fail(0, "the supplementary groups did not change");
    return {};
}

// setfsuid and setfsgid say nothing of a failure: each returns the value before, so a
// second call with an invalid id (which changes nothing) reads the one in force.
IoStatus SetFileUserChecked(uid_t user) {
    FileCalls.SetFileUser(user);
    if (static_cast<uid_t>(FileCalls.SetFileUser(static_cast<uid_t>(-1))) != user)
        return Fail(0, "the file user did not change");
    return {};
}

IoStatus SetFileGroupChecked(gid_t group) {
    FileCalls.SetFileGroup(group);
    if (static_cast<gid_t>(FileCalls.SetFileGroup(static_cast<gid_t>(-1))) != group)
        return Fail(0, "the file group did not change");
    return {};
}

IoStatus SetCapabilitiesChecked(const CapabilitySets& sets) {
    if (FileCalls.SetCapabilities(sets) != 0) return Fail(errno, "capset failed");
    CapabilitySets now;
    if (FileCalls.GetCapabilities(now) != 0) return Fail(errno, "capget failed");
    if (std::memcmp(now.Effective, sets.Effective, sizeof now.Effective) != 0)
        return Fail(0, "the effective capabilities did not change");
    return {};
}

}  // namespace

IoStatus ChooseFileRights() {
    State.Chosen = false;
    State.Taken = false;
    State.Failure[0] = '\0';
    if (geteuid() != 0) return {};
    struct stat directory;
    if (IoStatus status = StatMainDirectory(directory); status != 0) {
        std::snprintf(State.Failure, sizeof State.Failure, "dediziru: the main BBS directory can't be looked at: %s",
                      std::strerror(status.Errno != 0 ? status.Errno : EACCES));
        return status;
    }
    uid_t user = directory.st_uid;
    gid_t group = directory.st_gid;
    // STATUS.DAT's DataPath names every other file: in a directory of root's, a
    // STATUS.DAT that belongs to another user lets that user say where root works, so
    // theirs are the rights then. It is opened as the load opens it.
    State.ByStatusFile = false;
    if (user == 0) {
        RecordFile status;
        BindFileName(status, nullptr, 0, "STATUS.DAT");
        if (OpenExistingFile(status, StatusRecordSize, FileAccess::ReadOnly) == 0) {
            user = status.Identity.Owner;
            group = status.Identity.Group;
            State.ByStatusFile = user != 0;
            CloseFile(status);
        }
    }
    if (user == 0) return {};
    Rights& owner = State.Owner;
    owner.User = user;
    passwd entry;
    passwd* found = nullptr;
    errno = 0;
    const int error = getpwuid_r(owner.User, &entry, UserBuffer, sizeof UserBuffer, &found);
    if (found == nullptr && error != 0 && error != ENOENT && error != ESRCH)
        return Fail(error, "the user database can't be read");
    if (found == nullptr) {
        owner.Group = group;
        owner.Groups[0] = group;
        owner.GroupCount = 1;
    } else {
        owner.Group = found->pw_gid;
        int count = static_cast<int>(MaxGroups);
        if (getgrouplist(found->pw_name, found->pw_gid, owner.Groups.data(), &count) < 0)
            return Fail(0, "the user is in more groups than the kernel allows");
        owner.GroupCount = static_cast<std::size_t>(count);
    }
    std::sort(owner.Groups.begin(), owner.Groups.begin() + static_cast<std::ptrdiff_t>(owner.GroupCount));
    State.Chosen = true;
    return {};
}

bool HandledAsOwner() { return State.Chosen; }
uid_t RightsOwner() { return State.Chosen ? State.Owner.User : geteuid(); }
const char* RightsOwnedFile() { return State.ByStatusFile ? "STATUS.DAT" : "the BBS directory"; }

IoStatus TakeOwnerRights() {
    if (!State.Chosen || State.Taken) return {};
    Rights& operatorRights = State.Operator;
    if (!ReadGroups(operatorRights)) return Fail(errno, "getgroups failed");
    operatorRights.User = static_cast<uid_t>(FileCalls.SetFileUser(static_cast<uid_t>(-1)));
    operatorRights.Group = static_cast<gid_t>(FileCalls.SetFileGroup(static_cast<gid_t>(-1)));
    if (FileCalls.GetCapabilities(State.OperatorCapabilities) != 0) return Fail(errno, "capget failed");
    // Groups and group before the user: once the file user is not root, the file
    // capabilities are gone from the effective set.
    if (IoStatus s = SetGroupsChecked(State.Owner); s != 0) return s;
    State.Taken = true;  // from here a failure gives back what was taken
    IoStatus status = SetFileGroupChecked(State.Owner.Group);
    if (status == 0) status = SetFileUserChecked(State.Owner.User);
    if (status == 0) {
        CapabilitySets owner;
        status = FileCalls.GetCapabilities(owner) == 0 ? IoStatus{} : Fail(errno, "capget failed");
        owner.Effective[SysResource / 32] &= ~(1u << (SysResource % 32));
        if (status == 0) status = SetCapabilitiesChecked(owner);
    }
    if (status != 0) {
        char failure[sizeof State.Failure];
        std::memcpy(failure, State.Failure, sizeof failure);
        GiveBackOperatorRights();
        std::memcpy(State.Failure, failure, sizeof failure);
    }
    return status;
}

IoStatus GiveBackOperatorRights() {
    if (!State.Taken) return {};
    // The user first, which brings the file capabilities back; then the rest as it was.
    if (IoStatus s = SetFileUserChecked(State.Operator.User); s != 0) return s;
    if (IoStatus s = SetCapabilitiesChecked(State.OperatorCapabilities); s != 0) return s;
    if (IoStatus s = SetFileGroupChecked(State.Operator.Group); s != 0) return s;
    if (IoStatus s = SetGroupsChecked(State.Operator); s != 0) return s;
    State.Taken = false;
    return {};
}

const char* RightsFailure() { return State.Failure; }

void ActAsOwner() {
    if (TakeOwnerRights() != 0) ExitWithMessage(State.Failure, RefusedStatus);
}

void ActAsOperator() {
    if (GiveBackOperatorRights() != 0) ExitWithMessage(State.Failure, RefusedStatus);
}

void ForgetFileRights() {
    GiveBackOperatorRights();
    State.Chosen = false;
}
