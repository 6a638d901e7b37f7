// The POSIX calls behind the file layer, and errno's one way into the program: every
// error passes through IoErrorFromErrno, and the errno travels on beside the number.
#include "data/file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <dirent.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Each entry is a lambda without captures, which converts to a plain function pointer, and hands
// its arguments to one system call, leaving errno as that call set it. The initializers must keep
// the order in which FileSystemCalls declares its members; one left out would be a null pointer.
const FileSystemCalls PosixFileCalls = {
    .Open = [](int directory, const char* name, int flags, mode_t mode) { return openat(directory, name, flags, mode); },
    .Read = [](int fd, void* buffer, std::size_t count) { return read(fd, buffer, count); },
    .Write = [](int fd, const void* buffer, std::size_t count) { return write(fd, buffer, count); },
    .Seek = [](int fd, off_t offset, int whence) { return lseek(fd, offset, whence); },
    .Stat = [](int fd, struct stat* info) { return fstat(fd, info); },
    .StatAt = [](int directory, const char* name, struct stat* info, int flags) {
        return fstatat(directory, name, info, flags);
    },
    .ReadDirectory = [](int fd, void* buffer, std::size_t count) { return getdents64(fd, buffer, count); },
    .Sync = [](int fd) { return fsync(fd); },
    .Truncate = [](int fd, off_t length) { return ftruncate(fd, length); },
    .ChangeMode = [](int fd, mode_t mode) { return fchmod(fd, mode); },
    .ChangeOwner = [](int fd, uid_t owner, gid_t group) { return fchown(fd, owner, group); },
    .Lock = [](int fd, int operation) { return flock(fd, operation); },
    .Rename = [](int directory, const char* from, const char* to) { return renameat(directory, from, directory, to); },
    .Exchange = [](int directory, const char* a, const char* b) {
        // Swaps the two names in one step, so neither is missing at any moment; both must exist
        // already.
        return renameat2(directory, a, directory, b, RENAME_EXCHANGE);
    },
    .Unlink = [](int directory, const char* name) { return unlinkat(directory, name, 0); },
    .ListAttributes = [](int fd, char* list, std::size_t size) { return flistxattr(fd, list, size); },
    .ReadLink = [](int fd, char* buffer, std::size_t size) { return readlinkat(fd, "", buffer, size); },
    .Close = [](int fd) { return close(fd); },
    .SetFileUser = [](uid_t user) { return setfsuid(user); },
    .SetFileGroup = [](gid_t group) { return setfsgid(group); },
    .SetGroups = [](std::size_t count, const gid_t* groups) { return setgroups(count, groups); },
    .GetGroups = [](int size, gid_t* groups) { return getgroups(size, groups); },
    .GetCapabilities = [](CapabilitySets& sets) {
        // This version of the interface passes each 64-bit set as two 32-bit words, hence the two
        // data elements. The 0 is the process id and means the caller itself.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        const int result = static_cast<int>(syscall(SYS_capget, &header, data));
        // The sets are filled in even when the call failed, so the result must be checked before
        // they are used.
        for (int i = 0; i < 2; ++i) {
            sets.Effective[i] = data[i].effective;
            sets.Permitted[i] = data[i].permitted;
            sets.Inheritable[i] = data[i].inheritable;
        }
        return result;
    },
    .SetCapabilities = [](const CapabilitySets& sets) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        // Word 0 holds capabilities 0 to 31 and word 1 those from 32 up: capability 33 is bit 1 of
        // word 1. All three sets are replaced together, so a caller changing one must fill in the
        // others too, as GetCapabilities gave them.
        for (int i = 0; i < 2; ++i) data[i] = {sets.Effective[i], sets.Permitted[i], sets.Inheritable[i]};
        return static_cast<int>(syscall(SYS_capset, &header, data));
    },
};

// A copy, so a test can replace members here and put them back from PosixFileCalls. It must stay
// below that table, which has to be initialized first.
FileSystemCalls FileCalls = PosixFileCalls;

namespace {

// errno to the DOS-style numbers the BBS tools report: 2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, 6 invalid handle, 101 disk full,
// 150 + critical-error code for device faults (0 write-protected, 2 drive not ready,
// 12 general failure).
struct ErrnoMapping {
    int Errno;
    uint8_t IoError;
};
constexpr ErrnoMapping ErrnoMap[] = {
    {ENOENT, 2},   {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},    {EMFILE, 4},
    {ENFILE, 4},   {EACCES, 5},  {EPERM, 5},        {EISDIR, 5},   {ETXTBSY, 5},
    {EEXIST, 5},   {EBADF, 6},    {ENOSPC, 101}, {EDQUOT, 101},  {EFBIG, 101},  {EROFS, 150},
    {ENXIO, 152},  {ENODEV, 152}, {ENOMEDIUM, 152}, {EIO, 162},
};
// The same number as for EIO. An errno without an entry, such as EINVAL, ends here, and only the
// Errno kept in IoStatus tells the two apart.
constexpr uint8_t GeneralFailure = 162;

// The numbers above, and the short read, in the words the README's table uses.
struct IoErrorText {
    uint8_t IoError;
    const char* Meaning;
};
// Every number that ErrnoMap can give needs an entry here, or it would be described as a general
// failure.
constexpr IoErrorText IoErrorTexts[] = {
    {2, "file not found"},        {3, "path not found"},    {4, "too many open files"},
    {5, "access denied"},         {6, "invalid handle"},    {100, "a read ended inside a record"},
    {101, "disk full"},           {150, "write-protected"}, {152, "drive not ready"},
    {162, "general failure"},
};

// In the order of FileOperation.
constexpr const char* OperationNames[] = {
    "", "open", "read", "write", "seek", "stat", "read directory", "flush", "truncate", "change mode",
    "change owner", "lock", "rename", "exchange", "remove", "list attributes", "read link", "close",
    "follow link", "check", "take the owner's rights",
};
// Compares only the count with the last enumerator, not the order. An operation added after
// TakeRights must take its place in this check.
static_assert(sizeof OperationNames / sizeof OperationNames[0] == static_cast<int>(FileOperation::TakeRights) + 1);

}  // namespace

// Meant for an errno of a call that failed: 0 is not in the map and would come out as 162, not as
// success.
uint8_t IoErrorFromErrno(int error) {
    for (const ErrnoMapping& m : ErrnoMap)
        if (m.Errno == error) return m.IoError;
    return GeneralFailure;
}

const char* IoErrorMeaning(uint8_t errorNumber) {
    for (const IoErrorText& t : IoErrorTexts)
        if (t.IoError == errorNumber) return t.Meaning;
    return "general failure";
}

const char* FileOperationName(FileOperation operation) {
    return OperationNames[static_cast<int>(operation)];
}

// Reads errno at once, so it must come before any other call that could change it. In Abandon(fd,
// IoFailure(...)) the argument is evaluated before the close, which keeps the right errno.
IoStatus IoFailure(FileOperation operation) { return IoFailureOf(errno, operation); }

IoStatus IoFailureOf(int error, FileOperation operation) {
    return {IoErrorFromErrno(error), error, operation};
}

// The number is always 5, whatever errno is passed along: ELOOP gives 5 here, where IoFailureOf
// would give 3.
IoStatus IoRefusal(FileOperation operation, int error) { return {IoAccessDenied, error, operation}; }

int OpenRetrying(int directory, const char* name, int flags, mode_t mode) {
    int fd;
    do fd = FileCalls.Open(directory, name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The close may set errno itself, so the earlier value is put back for a caller that still reads
// it. The descriptor must not be used afterwards, whatever the close returned.
IoStatus Abandon(int fd, IoStatus status) {
    const int saved = errno;
    FileCalls.Close(fd);
    errno = saved;
    return status;
}

// Has to run before the program opens other files, as those would take the free low numbers. With
// 0 and 2 closed, the first open gives 0, descriptor 1 is left alone, and the next open gives 2.
bool OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat info;
        // Only EBADF means that the descriptor is closed; after any other failure it exists and is
        // left as it is.
        if (FileCalls.Stat(fd, &info) == 0 || errno != EBADF) continue;
        // The lowest free descriptor is the one missing.
        int opened;
        // OpenRetrying would add O_CLOEXEC, and a program started from this one would find these
        // descriptors closed again.
        do opened = FileCalls.Open(AT_FDCWD, "/dev/null", O_RDWR | O_NOCTTY, 0);
        while (opened < 0 && errno == EINTR);
        // All lower descriptors exist by now, so a successful open should give exactly fd. Any
        // other number is closed again and reported as failure, as is an open that failed.
        if (opened != fd) {
            if (opened >= 0) FileCalls.Close(opened);
            return false;
        }
    }
    return true;
}
