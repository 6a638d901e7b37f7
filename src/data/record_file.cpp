// The POSIX side of the record files. Every system call goes through one table so tests
// can fail any of them; EINTR and partial transfers are retried, a transfer that stays
// short is its own error, and errno reaches the program only through IoErrorFromErrno.
#include "data/record_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

const FileSystemCalls PosixFileCalls = {
    [](const char* path, int flags, mode_t mode) { return open(path, flags, mode); },
    [](int fd, void* buffer, std::size_t count) { return read(fd, buffer, count); },
    [](int fd, const void* buffer, std::size_t count) { return write(fd, buffer, count); },
    [](int fd, off_t offset, int whence) { return lseek(fd, offset, whence); },
    [](int fd, struct stat* info) { return fstat(fd, info); },
    [](const char* path, struct stat* info) { return stat(path, info); },
    [](const char* path, struct stat* info) { return lstat(path, info); },
    [](int fd, void* buffer, std::size_t count) { return getdents64(fd, buffer, count); },
    [](int fd) { return fsync(fd); },
    [](int fd, off_t length) { return ftruncate(fd, length); },
    [](int fd, mode_t mode) { return fchmod(fd, mode); },
    [](int fd, uid_t owner, gid_t group) { return fchown(fd, owner, group); },
    [](int fd, int operation) { return flock(fd, operation); },
    [](const char* from, const char* to) { return rename(from, to); },
    [](const char* a, const char* b) { return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); },
    [](const char* path) { return unlink(path); },
    [](int fd, char* list, std::size_t size) { return flistxattr(fd, list, size); },
    [](int fd, char* buffer, std::size_t size) { return readlinkat(fd, "", buffer, size); },
    [](int fd) { return close(fd); },
};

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
constexpr uint8_t GeneralFailure = 162;

uint8_t LastError() { return IoErrorFromErrno(errno); }

// A new file beside the day log is the owner's alone until it is given the day log's
// owner and mode.
constexpr mode_t PrivateFileMode = 0600;

void CopyName(std::array<char, MaxFileName>& to, const char* from) {
    std::size_t n = strnlen(from, MaxFileName - 1);
    std::memcpy(to.data(), from, n);
    to[n] = '\0';
}

// The one open of the layer: interrupted opens are tried again.
int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do fd = FileCalls.Open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool Exists(const char* path) {
    struct stat info;
    return FileCalls.StatLink(path, &info) == 0;
}

// A file that no one may write is read-only, as the DOS attribute made it, even for
// root, whom the permission bits alone would not stop.
bool IsReadOnly(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
}

// Finds in directory `dir` (empty: current) an entry equal to `name` without regard to
// case; writes it to `found` and returns true. Reads the directory into a fixed buffer,
// so the lookup allocates nothing.
bool FindCaseInsensitive(const char* dir, const char* name, std::size_t nameLength,
                         char* found) {
    int fd = OpenRetrying(dir[0] ? dir : ".", O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return false;
    alignas(8) char buffer[8192];
    bool matched = false;
    for (;;) {
        ssize_t got = FileCalls.ReadDirectory(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t offset = 0; offset < got && !matched;) {
            // A record that does not fit what was read ends the listing.
            constexpr auto header = static_cast<ssize_t>(offsetof(dirent64, d_name));
            if (got - offset <= header) break;
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            if (entry->d_reclen <= header || entry->d_reclen > got - offset) break;
            std::size_t limit = static_cast<std::size_t>(entry->d_reclen - header);
            if (strnlen(entry->d_name, limit) == nameLength &&
                strncasecmp(entry->d_name, name, nameLength) == 0) {
                std::memcpy(found, entry->d_name, nameLength);
                matched = true;
            }
            offset += entry->d_reclen;
        }
        if (matched) break;
    }
    FileCalls.Close(fd);
    return matched;
}

// The directory part of a resolved name: "." for a bare name, "/" for the root.
void DirectoryOf(const char* path, std::array<char, MaxFileName>& directory) {
    CopyName(directory, path);
    char* slash = std::strrchr(directory.data(), '/');
    if (slash == directory.data())
        slash[1] = '\0';
    else if (slash)
        *slash = '\0';
    else
        CopyName(directory, ".");
}

// ENOENT stands for a missing file and for a missing directory on the way alike; the
// numbers tell them apart (2 file not found, 3 path not found).
uint8_t OpenError(const char* path) {
    int error = errno;
    if (error == ENOENT) {
        std::array<char, MaxFileName> directory;
        CopyName(directory, path);
        char* slash = std::strrchr(directory.data(), '/');
        if (slash && slash != directory.data()) {
            *slash = '\0';
            struct stat info;
            if (FileCalls.StatName(directory.data(), &info) != 0) error = ENOTDIR;
        }
    }
    return IoErrorFromErrno(error);
}

// The name to use on disk for file.
void PathOf(const RecordFile& file, std::array<char, MaxFileName>& path) {
    if (file.Exact)
        CopyName(path, file.Name.data());
    else
        ResolveFileName(file.Name.data(), path);
}

void Attach(RecordFile& file, int fd, std::size_t recordSize, bool created) {
    file.Fd = fd;
    file.RecordSize = recordSize;
    file.Created = created;
}

// Closes a descriptor the caller is giving up on, keeping the error that made it do so.
uint8_t Abandon(int fd, uint8_t error) {
    int saved = errno;
    FileCalls.Close(fd);
    errno = saved;
    return error;
}

}  // namespace

uint8_t IoErrorFromErrno(int error) {
    for (const ErrnoMapping& m : ErrnoMap)
        if (m.Errno == error) return m.IoError;
    return GeneralFailure;
}

namespace {

// The numbers above, and the short read, in the words the README's table uses.
struct IoErrorText {
    uint8_t IoError;
    const char* Meaning;
};
constexpr IoErrorText IoErrorTexts[] = {
    {2, "file not found"},        {3, "path not found"},    {4, "too many open files"},
    {5, "access denied"},         {6, "invalid handle"},    {100, "a read ended inside a record"},
    {101, "disk full"},           {150, "write-protected"}, {152, "drive not ready"},
    {162, "general failure"},
};

}  // namespace

const char* IoErrorMeaning(uint8_t errorNumber) {
    for (const IoErrorText& t : IoErrorTexts)
        if (t.IoError == errorNumber) return t.Meaning;
    return "general failure";
}

FileIdentity IdentityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim,
            info.st_mode, info.st_uid, info.st_gid, info.st_nlink};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.Device == b.Device && a.Inode == b.Inode;
}

bool Unchanged(const FileIdentity& before, const FileIdentity& now) {
    return SameFile(before, now) && before.Size == now.Size &&
           before.Modified.tv_sec == now.Modified.tv_sec &&
           before.Modified.tv_nsec == now.Modified.tv_nsec;
}

void BindFileName(RecordFile& file, const uint8_t* prefix, std::size_t prefixLength,
                  const char* name) {
    std::size_t nameLength = std::strlen(name);
    file.NameHasNul = prefixLength > 0 && std::memchr(prefix, '\0', prefixLength) != nullptr;
    std::size_t n = 0;
    for (std::size_t i = 0; i < prefixLength && n + 1 < MaxFileName; ++i)
        file.Name[n++] = prefix[i] == '\\' ? '/' : static_cast<char>(prefix[i]);
    for (std::size_t i = 0; i < nameLength && n + 1 < MaxFileName; ++i) file.Name[n++] = name[i];
    file.Name[n] = '\0';
    file.Exact = false;
    file.Identity = FileIdentity{};
}

void ResolveFileName(const char* name, std::array<char, MaxFileName>& resolved) {
    CopyName(resolved, name);
    if (Exists(resolved.data())) return;
    // Walk the components; each one that does not exist as written is looked up
    // without regard to case in the directory resolved so far.
    char* path = resolved.data();
    std::size_t length = std::strlen(path);
    std::size_t start = path[0] == '/' ? 1 : 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && path[end] != '/') ++end;
        std::size_t componentLength = end - start;
        if (componentLength > 0) {
            char saved = path[end];
            path[end] = '\0';
            bool present = Exists(path);
            path[end] = saved;
            if (!present) {
                char dir[MaxFileName];
                std::size_t dirLength = start;
                std::memcpy(dir, path, dirLength);
                dir[dirLength] = '\0';
                if (!FindCaseInsensitive(dir, path + start, componentLength, path + start))
                    return;  // no such entry: the rest stays as written
            }
        }
        start = end + 1;
    }
}

void ResolvedName(const RecordFile& file, std::array<char, MaxFileName>& resolved) {
    PathOf(file, resolved);
}

namespace {

// A link someone else planted could send a write anywhere; one is followed only when
// its owner is the user, root, the owner of the directory it stands in, or the owner of
// what it leads to.
bool TrustedLink(uid_t linkOwner, const char* path, const struct stat& target) {
    if (linkOwner == geteuid() || linkOwner == 0 || linkOwner == target.st_uid) return true;
    std::array<char, MaxFileName> directory;
    DirectoryOf(path, directory);
    struct stat info;
    return FileCalls.StatName(directory.data(), &info) == 0 && info.st_uid == linkOwner;
}

// The path a link's text names: as it stands when absolute, else beside the link.
bool LinkTarget(const char* linkPath, const char* text, std::array<char, MaxFileName>& target) {
    if (text[0] == '/') {
        if (std::strlen(text) >= MaxFileName) return false;
        CopyName(target, text);
        return true;
    }
    const char* slash = std::strrchr(linkPath, '/');
    const std::size_t prefix = slash == nullptr ? 0 : static_cast<std::size_t>(slash - linkPath) + 1;
    if (prefix + std::strlen(text) >= MaxFileName) return false;
    std::memcpy(target.data(), linkPath, prefix);
    std::memcpy(target.data() + prefix, text, std::strlen(text) + 1);
    return true;
}

// Opens what path names, for reading and writing or for reading only, having looked at
// it first through a descriptor that can neither read nor write (so a device's open
// never runs), following one trusted link; the open then goes through that very
// descriptor, so nothing swapped in meanwhile is opened instead. `used` is the name of
// the file itself.
int OpenCheckedFile(const char* path, FileAccess access, std::array<char, MaxFileName>& used,
                    struct stat& info, uint8_t& error) {
    int looked = OpenRetrying(path, O_PATH | O_NOFOLLOW, 0);
    if (looked < 0) {
        error = OpenError(path);
        return -1;
    }
    CopyName(used, path);
    if (FileCalls.Stat(looked, &info) != 0) {
        error = Abandon(looked, LastError());
        return -1;
    }
    if (S_ISLNK(info.st_mode)) {
        const uid_t linkOwner = info.st_uid;
        char text[MaxFileName];
        const ssize_t length = FileCalls.ReadLink(looked, text, sizeof text - 1);
        if (length < 0) {
            error = Abandon(looked, LastError());
            return -1;
        }
        text[length] = '\0';
        FileCalls.Close(looked);
        std::array<char, MaxFileName> target;
        if (!LinkTarget(path, text, target)) {
            error = IoErrorFromErrno(ENAMETOOLONG);
            return -1;
        }
        // Only one link deep: a link to a link is not followed.
        looked = OpenRetrying(target.data(), O_PATH | O_NOFOLLOW, 0);
        if (looked < 0) {
            error = OpenError(target.data());
            return -1;
        }
        if (FileCalls.Stat(looked, &info) != 0) {
            error = Abandon(looked, LastError());
            return -1;
        }
        if (S_ISLNK(info.st_mode) || !TrustedLink(linkOwner, path, info)) {
            error = Abandon(looked, IoAccessDenied);
            return -1;
        }
        used = target;
    }
    // Only regular files hold records, and one no one may write is read-only: it can
    // still be read.
    const bool writing = access == FileAccess::ReadWrite;
    if (!S_ISREG(info.st_mode) || (writing && IsReadOnly(info))) {
        error = Abandon(looked, IoAccessDenied);
        return -1;
    }
    const int mode = writing ? O_RDWR : O_RDONLY;
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", looked);
    int fd = OpenRetrying(self, mode | O_NONBLOCK | O_NOCTTY, 0);
    // Without /proc, the name is opened again, and must still be the file looked at.
    if (fd < 0 && errno == ENOENT)
        fd = OpenRetrying(used.data(), mode | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0);
    const int openErrno = errno;
    FileCalls.Close(looked);
    if (fd < 0) {
        errno = openErrno;
        error = errno == ELOOP || errno == ENXIO ? IoAccessDenied : OpenError(used.data());
        return -1;
    }
    struct stat opened;
    if (FileCalls.Stat(fd, &opened) != 0) {
        error = Abandon(fd, LastError());
        return -1;
    }
    if (!SameFile(IdentityOf(opened), IdentityOf(info))) {
        error = Abandon(fd, IoAccessDenied);
        return -1;
    }
    info = opened;
    return fd;
}

}  // namespace

uint8_t OpenExistingFile(RecordFile& file, std::size_t recordSize, FileAccess access) {
    if (file.NameHasNul) return IoErrorFromErrno(ENOENT);
    std::array<char, MaxFileName> path, used;
    PathOf(file, path);
    struct stat info;
    uint8_t error = 0;
    const int fd = OpenCheckedFile(path.data(), access, used, info, error);
    if (fd < 0) return error;
    Attach(file, fd, recordSize, false);
    file.Identity = IdentityOf(info);
    file.Name = path;
    file.Exact = true;
    return 0;
}

namespace {

// A link, a device, a FIFO, a file with another name or the source itself would make
// the copy land somewhere else, or wipe what is being copied.
bool Irreplaceable(const struct stat& info, const FileIdentity& source) {
    return !S_ISREG(info.st_mode) || info.st_nlink != 1 || IsReadOnly(info) ||
           SameFile(IdentityOf(info), source);
}

}  // namespace

uint8_t CheckReplaceable(const RecordFile& file, const FileIdentity& source) {
    if (file.NameHasNul) return IoErrorFromErrno(ENOENT);
    std::array<char, MaxFileName> path;
    PathOf(file, path);
    struct stat info;
    if (FileCalls.StatLink(path.data(), &info) != 0) return errno == ENOENT ? 0 : LastError();
    return Irreplaceable(info, source) ? IoAccessDenied : 0;
}

uint8_t CreateFile(RecordFile& file, std::size_t recordSize, const FileIdentity& source) {
    if (file.NameHasNul) return IoErrorFromErrno(ENOENT);
    std::array<char, MaxFileName> path;
    PathOf(file, path);
    struct stat info;
    const bool existed = FileCalls.StatLink(path.data(), &info) == 0;
    if (existed && Irreplaceable(info, source)) return IoAccessDenied;
    int fd = -1;
    bool created = false;
    // A name that vanishes between the look and the open is made anew, once.
    for (int attempt = 0; fd < 0 && attempt < 2; ++attempt) {
        if (!existed || attempt > 0) {
            fd = OpenRetrying(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK,
                              PrivateFileMode);
            created = fd >= 0;
            if (fd >= 0 || errno != EEXIST) break;
        }
        fd = OpenRetrying(path.data(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
        if (fd >= 0 || errno != ENOENT) break;
    }
    // A link (ELOOP) or a FIFO without a reader (ENXIO) put there after the look.
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? IoAccessDenied : OpenError(path.data());
    // The name may have changed since it was looked at: what was opened decides.
    if (FileCalls.Stat(fd, &info) != 0) return Abandon(fd, LastError());
    if (Irreplaceable(info, source)) return Abandon(fd, IoAccessDenied);
    // Someone else's file would let them read the copy.
    if (info.st_uid != source.Owner && info.st_uid != geteuid()) return Abandon(fd, IoAccessDenied);
    mode_t mode = source.Mode & 0777;
    if ((info.st_uid != source.Owner || info.st_gid != source.Group) &&
        FileCalls.ChangeOwner(fd, source.Owner, source.Group) != 0) {
        if (errno != EPERM) return Abandon(fd, LastError());
        if (info.st_gid != source.Group &&
            FileCalls.ChangeOwner(fd, static_cast<uid_t>(-1), source.Group) != 0) {
            if (errno != EPERM) return Abandon(fd, LastError());
            mode &= ~static_cast<mode_t>(070);
        }
    }
    // Only a mode that needs changing is changed: a group member who may write the file
    // but does not own it can't, and a file already as private as the source needs not.
    const mode_t current = info.st_mode & 0777;
    if (current != mode && FileCalls.ChangeMode(fd, mode) != 0) {
        if (errno != EPERM || (current & ~mode) != 0) return Abandon(fd, errno == EPERM ? IoAccessDenied : LastError());
    }
    if (FileCalls.Truncate(fd, 0) != 0) return Abandon(fd, LastError());
    Attach(file, fd, recordSize, created);
    file.Identity = IdentityOf(info);
    return 0;
}

uint8_t GiveOwnerAndMode(RecordFile& file, const FileIdentity& like) {
    mode_t mode = like.Mode & 0777;
    if (FileCalls.ChangeOwner(file.Fd, like.Owner, like.Group) != 0) {
        if (errno != EPERM) return LastError();
        if (FileCalls.ChangeOwner(file.Fd, static_cast<uid_t>(-1), like.Group) != 0) {
            if (errno != EPERM) return LastError();
            mode &= ~static_cast<mode_t>(070);
        }
    }
    if (FileCalls.ChangeMode(file.Fd, mode) != 0) return LastError();
    return 0;
}

uint8_t CreateNewFile(RecordFile& file, std::size_t recordSize) {
    if (file.NameHasNul) return IoErrorFromErrno(ENOENT);
    std::array<char, MaxFileName> path;
    PathOf(file, path);
    int fd = OpenRetrying(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, PrivateFileMode);
    if (fd < 0) return OpenError(path.data());
    Attach(file, fd, recordSize, true);
    return 0;
}

uint8_t RemoveFile(const RecordFile& file) {
    std::array<char, MaxFileName> path;
    PathOf(file, path);
    if (FileCalls.Unlink(path.data()) != 0 && errno != ENOENT) return LastError();
    return 0;
}

uint8_t GiveOwner(RecordFile& file, const FileIdentity& like) {
    if (FileCalls.ChangeOwner(file.Fd, like.Owner, like.Group) != 0) return LastError();
    return 0;
}

uint8_t GiveMode(RecordFile& file, const FileIdentity& like) {
    if (FileCalls.ChangeMode(file.Fd, like.Mode & 07777) != 0) return LastError();
    return 0;
}

uint8_t TruncateFile(RecordFile& file) {
    if (FileCalls.Truncate(file.Fd, 0) != 0) return LastError();
    if (FileCalls.Seek(file.Fd, 0, SEEK_SET) < 0) return LastError();
    return 0;
}

uint8_t RenameFile(const RecordFile& from, const RecordFile& to) {
    std::array<char, MaxFileName> fromPath, toPath;
    PathOf(from, fromPath);
    PathOf(to, toPath);
    if (FileCalls.Rename(fromPath.data(), toPath.data()) != 0) return LastError();
    return 0;
}

uint8_t ExchangeFiles(const RecordFile& a, const RecordFile& b, bool& unsupported) {
    std::array<char, MaxFileName> aPath, bPath;
    PathOf(a, aPath);
    PathOf(b, bPath);
    unsupported = false;
    if (FileCalls.Exchange(aPath.data(), bPath.data()) == 0) return 0;
    // EINVAL: a file system that can't swap names; ENOSYS: a kernel without the call.
    unsupported = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    return LastError();
}

uint8_t BindFileBeside(const RecordFile& file, const char* suffix, RecordFile& fresh) {
    std::array<char, MaxFileName> name;
    ResolvedName(file, name);
    const std::size_t length = std::strlen(name.data());
    if (length + std::strlen(suffix) >= MaxFileName) return IoErrorFromErrno(ENAMETOOLONG);
    BindFileName(fresh, reinterpret_cast<const uint8_t*>(name.data()), length, suffix);
    fresh.Exact = true;
    return 0;
}

uint8_t StatFileName(const RecordFile& file, FileIdentity& identity) {
    std::array<char, MaxFileName> path;
    PathOf(file, path);
    struct stat info;
    if (FileCalls.StatName(path.data(), &info) != 0) return LastError();
    identity = IdentityOf(info);
    return 0;
}

uint8_t ReadIdentity(RecordFile& file) {
    struct stat info;
    if (FileCalls.Stat(file.Fd, &info) != 0) return LastError();
    file.Identity = IdentityOf(info);
    return 0;
}

uint8_t LookAtName(const RecordFile& file, NameInfo& info) {
    std::array<char, MaxFileName> path;
    PathOf(file, path);
    struct stat name;
    if (FileCalls.StatLink(path.data(), &name) != 0) return LastError();
    info.IsLink = S_ISLNK(name.st_mode);
    info.Owner = name.st_uid;
    info.Identity = IdentityOf(name);
    return 0;
}

uint8_t TestAttributes(RecordFile& file, bool& hasAttributes) {
    hasAttributes = false;
    char list[4096];
    const ssize_t size = FileCalls.ListAttributes(file.Fd, list, sizeof list);
    if (size < 0) {
        if (errno == ENOTSUP) return 0;
        if (errno != ERANGE) return LastError();
        hasAttributes = true;  // more than fit here: surely some of its own
        return 0;
    }
    constexpr char SecurityPrefix[] = "security.";
    for (ssize_t at = 0; at < size;) {
        const std::size_t length = strnlen(list + at, static_cast<std::size_t>(size - at));
        if (std::strncmp(list + at, SecurityPrefix, sizeof SecurityPrefix - 1) != 0) hasAttributes = true;
        at += static_cast<ssize_t>(length) + 1;
    }
    return 0;
}

uint8_t ReadRecords(RecordFile& file, uint8_t* records, std::size_t count, std::size_t& read) {
    const std::size_t total = count * file.RecordSize;
    std::size_t done = 0;
    read = 0;
    while (done < total) {
        ssize_t n = FileCalls.Read(file.Fd, records + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            read = done / file.RecordSize;
            return LastError();
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    read = done / file.RecordSize;
    return done % file.RecordSize == 0 ? 0 : IoShortRead;
}

uint8_t WriteRecords(RecordFile& file, const uint8_t* records, std::size_t count) {
    const std::size_t total = count * file.RecordSize;
    std::size_t done = 0;
    while (done < total) {
        ssize_t n = FileCalls.Write(file.Fd, records + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) return IoShortWrite;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// One record is a read of one that must arrive whole: the end of the file before it is
// as short as a part of it.
uint8_t ReadRecord(RecordFile& file, uint8_t* record) {
    std::size_t read = 0;
    const uint8_t error = ReadRecords(file, record, 1, read);
    return error == 0 && read == 0 ? IoShortRead : error;
}

uint8_t WriteRecord(RecordFile& file, const uint8_t* record) { return WriteRecords(file, record, 1); }

uint8_t CopyRecords(RecordFile& from, RecordFile& to, uint8_t* buffer, std::size_t bufferRecords,
                    CopyStep& failed) {
    std::size_t copied = 0;
    for (;;) {
        bool atEnd = false;
        failed = CopyStep::TestEnd;
        if (const uint8_t error = TestEndOfFile(from, atEnd); error != 0) return error;
        if (atEnd) return 0;
        // What the file holds now, a buffer full at a time.
        const auto left = static_cast<std::size_t>(from.Identity.Size) - copied * from.RecordSize;
        const std::size_t wanted = std::min((left + from.RecordSize - 1) / from.RecordSize, bufferRecords);
        std::size_t read = 0;
        const uint8_t readError = ReadRecords(from, buffer, wanted, read);
        failed = CopyStep::Write;
        if (const uint8_t error = WriteRecords(to, buffer, read); error != 0) return error;
        failed = CopyStep::Read;
        if (readError != 0) return readError;
        copied += read;
    }
}

uint8_t SeekRecord(RecordFile& file, uint32_t recordNumber) {
    off_t position = static_cast<off_t>(recordNumber) * static_cast<off_t>(file.RecordSize);
    if (FileCalls.Seek(file.Fd, position, SEEK_SET) < 0) return LastError();
    return 0;
}

uint8_t TestEndOfFile(RecordFile& file, bool& atEnd) {
    off_t position = FileCalls.Seek(file.Fd, 0, SEEK_CUR);
    if (position < 0) return LastError();
    struct stat info;
    if (FileCalls.Stat(file.Fd, &info) != 0) return LastError();
    file.Identity = IdentityOf(info);
    atEnd = position >= info.st_size;
    return 0;
}

uint8_t FlushFile(RecordFile& file) {
    if (FileCalls.Sync(file.Fd) != 0) return LastError();
    return 0;
}

uint8_t FlushDirectory(const RecordFile& file) {
    std::array<char, MaxFileName> path, directory;
    PathOf(file, path);
    DirectoryOf(path.data(), directory);
    int fd = OpenRetrying(directory.data(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return LastError();
    uint8_t result = FileCalls.Sync(fd) == 0 ? 0 : LastError();
    FileCalls.Close(fd);
    return result;
}

uint8_t CloseFile(RecordFile& file) {
    int fd = file.Fd;
    file.Fd = -1;
    // A close interrupted by a signal has still released the descriptor on Linux, so it
    // is not retried.
    if (FileCalls.Close(fd) != 0 && errno != EINTR) return LastError();
    return 0;
}

namespace {

// Errors that say this kind of lock can't be had here, as opposed to a failure.
bool LockUnavailable(int error) {
    return error == EACCES || error == EBADF || error == ENOLCK || error == EOPNOTSUPP ||
           error == EINVAL;
}

// Opens path and takes the lock: 0 with lockFd set, or the error, with busy when
// another process holds it.
int TryLock(const char* path, int flags, int& lockFd, bool& busy) {
    int fd = OpenRetrying(path, flags, 0);
    if (fd < 0) return errno;
    int result;
    do result = FileCalls.Lock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        busy = error == EWOULDBLOCK;
        FileCalls.Close(fd);
        return error;
    }
    lockFd = fd;
    return 0;
}

}  // namespace

uint8_t LockDirectory(const RecordFile& file, int& lockFd, bool& busy) {
    busy = false;
    std::array<char, MaxFileName> path, directory;
    PathOf(file, path);
    DirectoryOf(path.data(), directory);
    const int error = TryLock(directory.data(), O_RDONLY | O_DIRECTORY, lockFd, busy);
    if (error == 0 || busy || LockUnavailable(error)) return 0;
    return IoErrorFromErrno(error);
}

void UnlockDirectory(int& lockFd) {
    if (lockFd < 0) return;
    FileCalls.Close(lockFd);
    lockFd = -1;
}

namespace {

// One line of the kernel's lock table, "1: FLOCK  ADVISORY  WRITE 412 fe:01:1234 0 EOF",
// tested for a lock (not a waiter, whose line reads "1: -> FLOCK ...") of flock's kind on
// the given file. The device is major:minor in hex, the inode decimal.
bool LineLocks(const char* line, unsigned major, unsigned minor, ino_t inode) {
    char kind[16], device[64];
    if (std::sscanf(line, "%*s %15s %*s %*s %*s %63s", kind, device) != 2) return false;
    if (std::strcmp(kind, "FLOCK") != 0) return false;
    unsigned lineMajor = 0, lineMinor = 0;
    unsigned long long lineInode = 0;
    char end = '\0';
    if (std::sscanf(device, "%x:%x:%llu%c", &lineMajor, &lineMinor, &lineInode, &end) != 3) return false;
    return lineMajor == major && lineMinor == minor && lineInode == static_cast<unsigned long long>(inode);
}

// Reads the kernel's lock table a buffer at a time, looking for a flock on the file;
// false when the table can't be read (no /proc, or one that hides it).
bool ReadLockTable(const struct stat& directory, bool& held) {
    const int fd = OpenRetrying("/proc/locks", O_RDONLY, 0);
    if (fd < 0) return false;
    const unsigned major = ::major(directory.st_dev), minor = ::minor(directory.st_dev);
    char buffer[4096 + 1];
    std::size_t kept = 0;   // bytes of a line begun in the last read
    bool skipping = false;  // inside a line longer than the buffer, which can't be a lock's
    for (;;) {
        const ssize_t n = FileCalls.Read(fd, buffer + kept, sizeof buffer - 1 - kept);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            FileCalls.Close(fd);
            return false;
        }
        if (n == 0) break;
        const std::size_t size = kept + static_cast<std::size_t>(n);
        buffer[size] = '\0';
        std::size_t start = 0;
        for (char* newline; (newline = static_cast<char*>(std::memchr(buffer + start, '\n', size - start)));) {
            *newline = '\0';
            if (!skipping && LineLocks(buffer + start, major, minor, directory.st_ino)) held = true;
            skipping = false;
            start = static_cast<std::size_t>(newline - buffer) + 1;
        }
        kept = size - start;
        if (kept == sizeof buffer - 1) {
            kept = 0;
            skipping = true;
        }
        std::memmove(buffer, buffer + start, kept);
    }
    FileCalls.Close(fd);
    return true;
}

}  // namespace

// Taking the lock, even a shared one, even for an instant, could make an editor that
// starts at that very moment find it busy and refuse to start. The kernel's lock table
// shows the lock without touching it; only where there is no such table is the lock
// tried, shared and without waiting, and let go at once.
uint8_t TestDirectoryLock(const RecordFile& file, bool& held) {
    held = false;
    std::array<char, MaxFileName> path, directory;
    PathOf(file, path);
    DirectoryOf(path.data(), directory);
    const int fd = OpenRetrying(directory.data(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return LastError();
    struct stat info;
    if (FileCalls.Stat(fd, &info) != 0) return Abandon(fd, LastError());
    if (!ReadLockTable(info, held)) {
        held = false;
        int result;
        do result = FileCalls.Lock(fd, LOCK_SH | LOCK_NB);
        while (result != 0 && errno == EINTR);
        held = result != 0 && errno == EWOULDBLOCK;
    }
    FileCalls.Close(fd);
    return 0;
}
