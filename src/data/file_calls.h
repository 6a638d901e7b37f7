// The system calls of the file layer, in one table that tests replace to fail any of
// them, the one map from errno to the program's I/O error numbers, and the value every
// file operation returns: that number, with the errno and the operation behind it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t IoShortRead = 100;
inline constexpr uint8_t IoShortWrite = 101;
inline constexpr uint8_t IoAccessDenied = 5;

// The three capability sets of the process, 64 bits each as two words (the kernel's
// third version of the interface).
struct CapabilitySets {
    uint32_t Effective[2] = {};
    uint32_t Permitted[2] = {};
    uint32_t Inheritable[2] = {};
};

// Every system call the layer makes. Names are always taken relative to a directory
// descriptor the layer holds, never from the current directory. Tests replace members
// to inject faults; the program never changes them.
struct FileSystemCalls {
    int (*Open)(int directory, const char* name, int flags, mode_t mode);  // openat
    ssize_t (*Read)(int fd, void* buffer, std::size_t count);
    ssize_t (*Write)(int fd, const void* buffer, std::size_t count);
    off_t (*Seek)(int fd, off_t offset, int whence);
    int (*Stat)(int fd, struct stat* info);  // fstat
    // fstatat: AT_SYMLINK_NOFOLLOW looks at the name itself.
    int (*StatAt)(int directory, const char* name, struct stat* info, int flags);
    ssize_t (*ReadDirectory)(int fd, void* buffer, std::size_t count);  // getdents64
    int (*Sync)(int fd);
    int (*Truncate)(int fd, off_t length);
    int (*ChangeMode)(int fd, mode_t mode);
    int (*ChangeOwner)(int fd, uid_t owner, gid_t group);
    int (*Lock)(int fd, int operation);  // flock
    int (*Rename)(int directory, const char* from, const char* to);   // renameat, one directory
    int (*Exchange)(int directory, const char* a, const char* b);     // renameat2 RENAME_EXCHANGE
    int (*Unlink)(int directory, const char* name);                   // unlinkat
    ssize_t (*ListAttributes)(int fd, char* list, std::size_t size);  // flistxattr
    ssize_t (*ReadLink)(int fd, char* buffer, std::size_t size);      // readlinkat(fd, "")
    int (*Close)(int fd);
    // The identity the kernel checks file access against, apart from the one that may
    // signal or trace the process: setfsuid and setfsgid (each returns the previous
    // value, whether or not it changed), setgroups and getgroups, and the capability
    // sets (capget and capset of this process).
    int (*SetFileUser)(uid_t user);
    int (*SetFileGroup)(gid_t group);
    int (*SetGroups)(std::size_t count, const gid_t* groups);
    int (*GetGroups)(int size, gid_t* groups);
    int (*GetCapabilities)(CapabilitySets& sets);
    int (*SetCapabilities)(const CapabilitySets& sets);
};
extern FileSystemCalls FileCalls;
extern const FileSystemCalls PosixFileCalls;

// The one map from errno to the program's I/O error numbers.
uint8_t IoErrorFromErrno(int error);
// A few words on what an I/O error number means, for lines an operator reads.
const char* IoErrorMeaning(uint8_t errorNumber);

// What a file operation was doing when it failed, for a line that names it.
enum class FileOperation : uint8_t {
    None, Open, Read, Write, Seek, Stat, ReadDirectory, Flush, Truncate, ChangeMode,
    ChangeOwner, Lock, Rename, Exchange, Remove, ListAttributes, ReadLink, Close,
    FollowLink,  // a link refused: it could lend its owner's rights to this program
    Check,       // the layer's own test of what it found (a kind of file, a second name)
    TakeRights,  // the file identity of the BBS's owner taken, or the operator's given back
};
const char* FileOperationName(FileOperation operation);

// The result of a file operation: the program's I/O error number (0 for success), and
// beside it the errno that caused it (0 where the layer decided itself, as for a short
// read) and the operation. Reads as the number wherever only the number matters.
struct IoStatus {
    uint8_t Error = 0;
    int Errno = 0;
    FileOperation Operation = FileOperation::None;

    constexpr IoStatus() = default;
    constexpr IoStatus(uint8_t error) : Error(error) {}  // NOLINT: a bare number is ours
    constexpr IoStatus(uint8_t error, int errnoValue, FileOperation operation)
        : Error(error), Errno(errnoValue), Operation(operation) {}
    constexpr operator uint8_t() const { return Error; }  // NOLINT
};

// The status for errno as the failed operation left it.
IoStatus IoFailure(FileOperation operation);
// The status for a given errno.
IoStatus IoFailureOf(int error, FileOperation operation);
// A refusal of the layer's own (5), named by the operation that found it.
IoStatus IoRefusal(FileOperation operation, int error = 0);

// The one open of the layer: interrupted opens are tried again; every descriptor is
// closed on exec.
int OpenRetrying(int directory, const char* name, int flags, mode_t mode = 0);
// Closes a descriptor the caller is giving up on, keeping the status that made it do so.
IoStatus Abandon(int fd, IoStatus status);

// Makes descriptors 0, 1 and 2 exist, each one closed opened on /dev/null, so that no
// file the program opens later can become standard input, output or error. False when
// one can't be made.
bool OpenStandardDescriptors();
