// Files of fixed-size records over POSIX: open an existing file, create or truncate,
// read and write one whole record, position, end-of-file test, flush, close, and the
// steps of replacing a file whole (a new file beside it, its owner and mode, rename, or
// two names swapped), and the directory lock. Every operation returns the program's
// I/O error number: 0 for success, else 1 to 255.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t IoShortRead = 100;
inline constexpr uint8_t IoShortWrite = 101;
inline constexpr uint8_t IoAccessDenied = 5;

// Every system call the layer makes. Tests replace members to inject faults; the
// program never changes them.
struct FileSystemCalls {
    int (*Open)(const char* path, int flags, mode_t mode);
    ssize_t (*Read)(int fd, void* buffer, std::size_t count);
    ssize_t (*Write)(int fd, const void* buffer, std::size_t count);
    off_t (*Seek)(int fd, off_t offset, int whence);
    int (*Stat)(int fd, struct stat* info);                  // fstat
    int (*StatName)(const char* path, struct stat* info);    // stat: follows links
    int (*StatLink)(const char* path, struct stat* info);    // lstat: the name itself
    ssize_t (*ReadDirectory)(int fd, void* buffer, std::size_t count);  // getdents64
    int (*Sync)(int fd);
    int (*Truncate)(int fd, off_t length);
    int (*ChangeMode)(int fd, mode_t mode);
    int (*ChangeOwner)(int fd, uid_t owner, gid_t group);
    int (*Lock)(int fd, int operation);                      // flock
    int (*Rename)(const char* from, const char* to);
    int (*Exchange)(const char* a, const char* b);           // renameat2 RENAME_EXCHANGE
    int (*Unlink)(const char* path);
    ssize_t (*ListAttributes)(int fd, char* list, std::size_t size);  // flistxattr
    ssize_t (*ReadLink)(int fd, char* buffer, std::size_t size);  // readlinkat(fd, "")
    int (*Close)(int fd);
};
extern FileSystemCalls FileCalls;
extern const FileSystemCalls PosixFileCalls;

// The one map from errno to the program's I/O error numbers.
uint8_t IoErrorFromErrno(int error);
// A few words on what an I/O error number means, for lines an operator reads.
const char* IoErrorMeaning(uint8_t errorNumber);

inline constexpr std::size_t MaxFileName = 512;

// What tells one file and one state of it from another.
struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    struct timespec Modified {};
    mode_t Mode = 0;
    uid_t Owner = 0;
    gid_t Group = 0;
    nlink_t Links = 0;
};
FileIdentity IdentityOf(const struct stat& info);
// The same file on disk: device and inode.
bool SameFile(const FileIdentity& a, const FileIdentity& b);
// The same file, with the same size and modification time: nobody wrote it in between.
bool Unchanged(const FileIdentity& before, const FileIdentity& now);

struct RecordFile {
    std::array<char, MaxFileName> Name{};  // as bound, NUL-terminated
    std::size_t RecordSize = 0;
    int Fd = -1;
    bool Created = false;  // the last create made a file that did not exist before
    // The bound name holds a NUL byte. No file can have such a name, and cutting it at
    // the NUL could make two names open the same file, so it opens nothing.
    bool NameHasNul = false;
    // The name is used as it stands, never matched without regard to case.
    bool Exact = false;
    // The file as the last open, end-of-file test or ReadIdentity saw it.
    FileIdentity Identity;
};

// Binds prefix + name (prefix used verbatim; a backslash separates directories).
// Names are never cut: the whole of both parts is used.
void BindFileName(RecordFile& file, const uint8_t* prefix, std::size_t prefixLength,
                  const char* name);

// ReadOnly is for looking only: a read-only file, or one on a read-only file system,
// opens, and nothing can be written through it.
enum class FileAccess { ReadWrite, ReadOnly };

// Opens an existing regular file for reading and writing; a file no one may write counts
// as one that can't be opened (for ReadOnly it opens). Nothing but a regular file is ever
// opened for reading or writing, and a symbolic link is followed only when someone the
// user must trust made it (the user, root, the owner of its directory or of the file it
// leads to, as the kernel's protected links decide), and only one link deep. The name
// found on disk is kept, so later operations on the file never match a different entry.
uint8_t OpenExistingFile(RecordFile& file, std::size_t recordSize,
                         FileAccess access = FileAccess::ReadWrite);
// 5 when the name exists as anything a copy of `source` may not replace: a link, a
// directory, a FIFO or device, a file with more than one name, a read-only file, or
// `source` itself.
uint8_t CheckReplaceable(const RecordFile& file, const FileIdentity& source);
// Truncates the existing file, or creates it, to hold a copy of the file `source`, in
// place, for a directory where no new file can be made. Never through a link, and
// refused with 5 before anything is written where CheckReplaceable refuses, or where the
// file belongs to someone other than the user or source's owner, or can't be made as
// private as source. It gets source's owner, group and permission bits where it can.
uint8_t CreateFile(RecordFile& file, std::size_t recordSize, const FileIdentity& source);
// Gives a new file of the user's the owner, group and permission bits of `like`; where
// the owner or group can't be given, the group's bits go, so it is never more readable.
uint8_t GiveOwnerAndMode(RecordFile& file, const FileIdentity& like);
// Creates a file that must not exist yet (only the owner may use it until its mode is
// given); a link at the name is never followed.
uint8_t CreateNewFile(RecordFile& file, std::size_t recordSize);
// Removes the name if it exists (a link is removed, never followed).
uint8_t RemoveFile(const RecordFile& file);
uint8_t GiveOwner(RecordFile& file, const FileIdentity& like);
uint8_t GiveMode(RecordFile& file, const FileIdentity& like);
// Truncates an open file to nothing and positions it at its start.
uint8_t TruncateFile(RecordFile& file);
// Renames `from` over `to`, replacing it in one step.
uint8_t RenameFile(const RecordFile& from, const RecordFile& to);
// Swaps the two names in one step, each file keeping its own contents, owner and mode.
// `unsupported`: the file system or the kernel can't, and nothing was changed.
uint8_t ExchangeFiles(const RecordFile& a, const RecordFile& b, bool& unsupported);
// Binds `fresh` to the resolved name of `file` followed by suffix, exactly; 3 when that
// name would be too long (cut short, it could be the file's own).
uint8_t BindFileBeside(const RecordFile& file, const char* suffix, RecordFile& fresh);
// The name as it is on disk now, following links (ReadIdentity: the open file).
uint8_t StatFileName(const RecordFile& file, FileIdentity& identity);
uint8_t ReadIdentity(RecordFile& file);
// The name itself, not what it leads to: whether it is a symbolic link, and whose.
struct NameInfo {
    bool IsLink = false;
    uid_t Owner = 0;
    FileIdentity Identity;  // of the name itself, as lstat sees it
};
uint8_t LookAtName(const RecordFile& file, NameInfo& info);
// Whether the open file carries extended attributes (ACLs among them) that a new file
// made in its place would not have; security labels, which policy gives every new file,
// don't count.
uint8_t TestAttributes(RecordFile& file, bool& hasAttributes);

uint8_t ReadRecord(RecordFile& file, uint8_t* record);
uint8_t WriteRecord(RecordFile& file, const uint8_t* record);
// Up to count records in as few reads as the system allows. `read` tells how many whole
// records arrived; the end of the file inside a record is 100, as for one record, and
// at a record's end simply ends the reading.
uint8_t ReadRecords(RecordFile& file, uint8_t* records, std::size_t count, std::size_t& read);
// count records in as few writes as the system allows; a write that stores nothing is 101.
uint8_t WriteRecords(RecordFile& file, const uint8_t* records, std::size_t count);
// Copies `from`, which stands at its start, to its end into `to`, through buffer (room for
// bufferRecords records), reading what the file holds as each end-of-file test finds it.
// The whole records read are written before a read's error is returned, so a part of a
// record at the end fails as a short read once the whole ones are copied. `failed`
// tells which operation an error came from.
enum class CopyStep { TestEnd, Read, Write };
uint8_t CopyRecords(RecordFile& from, RecordFile& to, uint8_t* buffer, std::size_t bufferRecords,
                    CopyStep& failed);
uint8_t SeekRecord(RecordFile& file, uint32_t recordNumber);
uint8_t TestEndOfFile(RecordFile& file, bool& atEnd);
// Flushes the file's contents to stable storage.
uint8_t FlushFile(RecordFile& file);
// Flushes the directory that holds the file, so that a new or renamed name is durable.
uint8_t FlushDirectory(const RecordFile& file);
uint8_t CloseFile(RecordFile& file);

// An advisory lock on the directory that holds the file, held until UnlockDirectory or
// the end of the process. `busy`: another process holds it; nothing is then held. Where
// the directory can't be opened or locked (one the user may only search, a file system
// without such locks) nothing is held: the file itself is never locked, as its owner
// may lock it.
uint8_t LockDirectory(const RecordFile& file, int& lockFd, bool& busy);
void UnlockDirectory(int& lockFd);
// Whether some process holds a lock on the directory that holds the file, found without
// disturbing it (see the source for how).
uint8_t TestDirectoryLock(const RecordFile& file, bool& held);

// The name actually used on disk: exact match first, else a directory entry that
// matches without regard to letter case, component by component, else as written.
void ResolveFileName(const char* name, std::array<char, MaxFileName>& resolved);
// The resolved name of file, for building a name beside it.
void ResolvedName(const RecordFile& file, std::array<char, MaxFileName>& resolved);
