// The POSIX side of the record files. System calls go through one table so tests can
// fail any of them; EINTR and partial transfers are retried, a transfer that stays
// short is its own error, and errno reaches the program only through IoErrorFromErrno.
#include "data/record_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const FileSystemCalls PosixFileCalls = {
    [](const char* path, int flags, mode_t mode) { return open(path, flags, mode); },
    [](int fd, void* buffer, std::size_t count) { return read(fd, buffer, count); },
    [](int fd, const void* buffer, std::size_t count) { return write(fd, buffer, count); },
    [](int fd, off_t offset, int whence) { return lseek(fd, offset, whence); },
    [](int fd, struct stat* info) { return fstat(fd, info); },
    [](int fd) { return fsync(fd); },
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
    {EBADF, 6},    {ENOSPC, 101}, {EDQUOT, 101},    {EFBIG, 101},  {EROFS, 150},
    {ENXIO, 152},  {ENODEV, 152}, {ENOMEDIUM, 152}, {EIO, 162},
};
constexpr uint8_t GeneralFailure = 162;

uint8_t LastError() { return IoErrorFromErrno(errno); }

// Creates regular files as the BBS's own tools do, for owner, group and others alike,
// less the umask.
constexpr mode_t NewFileMode = 0666;

void CopyName(std::array<char, MaxFileName>& to, const char* from) {
    std::size_t n = strnlen(from, MaxFileName - 1);
    std::memcpy(to.data(), from, n);
    to[n] = '\0';
}

bool Exists(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0;
}

// A file that no one may write is read-only, as the DOS attribute made it, even for
// root, whom the permission bits alone would not stop.
bool IsReadOnly(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
}

// Finds in directory `dir` (empty: current) an entry equal to `name` without regard to
// case; writes it to `found` and returns true. Reads the directory with getdents64
// into a fixed buffer, so the lookup allocates nothing.
bool FindCaseInsensitive(const char* dir, const char* name, std::size_t nameLength,
                         char* found) {
    int fd = open(dir[0] ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    alignas(8) char buffer[8192];
    bool matched = false;
    for (;;) {
        ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t offset = 0; offset < got && !matched;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            if (strlen(entry->d_name) == nameLength &&
                strncasecmp(entry->d_name, name, nameLength) == 0) {
                std::memcpy(found, entry->d_name, nameLength);
                matched = true;
            }
            offset += entry->d_reclen;
        }
        if (matched) break;
    }
    close(fd);
    return matched;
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
            if (stat(directory.data(), &info) != 0) error = ENOTDIR;
        }
    }
    return IoErrorFromErrno(error);
}

}  // namespace

uint8_t IoErrorFromErrno(int error) {
    for (const ErrnoMapping& m : ErrnoMap)
        if (m.Errno == error) return m.IoError;
    return GeneralFailure;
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

uint8_t OpenExistingFile(RecordFile& file, std::size_t recordSize) {
    if (file.NameHasNul) return IoErrorFromErrno(ENOENT);
    std::array<char, MaxFileName> path;
    ResolveFileName(file.Name.data(), path);
    if (IsReadOnly(path.data())) return IoErrorFromErrno(EACCES);
    int fd;
    do fd = FileCalls.Open(path.data(), O_RDWR | O_CLOEXEC, 0);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenError(path.data());
    // Only regular files hold records; a directory or device under the name is refused.
    struct stat info;
    uint8_t error = 0;
    if (FileCalls.Stat(fd, &info) != 0)
        error = LastError();
    else if (!S_ISREG(info.st_mode))
        error = IoErrorFromErrno(EACCES);
    if (error != 0) {
        FileCalls.Close(fd);
        return error;
    }
    file.Fd = fd;
    file.RecordSize = recordSize;
    file.Created = false;
    return 0;
}

uint8_t CreateFile(RecordFile& file, std::size_t recordSize) {
    if (file.NameHasNul) return IoErrorFromErrno(ENOENT);
    std::array<char, MaxFileName> path;
    ResolveFileName(file.Name.data(), path);
    bool existed = Exists(path.data());
    if (IsReadOnly(path.data())) return IoErrorFromErrno(EACCES);
    int fd;
    do fd = FileCalls.Open(path.data(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, NewFileMode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenError(path.data());
    file.Fd = fd;
    file.RecordSize = recordSize;
    file.Created = !existed;
    return 0;
}

uint8_t ReadRecord(RecordFile& file, uint8_t* record) {
    std::size_t done = 0;
    while (done < file.RecordSize) {
        ssize_t n = FileCalls.Read(file.Fd, record + done, file.RecordSize - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) return IoShortRead;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

uint8_t WriteRecord(RecordFile& file, const uint8_t* record) {
    std::size_t done = 0;
    while (done < file.RecordSize) {
        ssize_t n = FileCalls.Write(file.Fd, record + done, file.RecordSize - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) return IoShortWrite;
        done += static_cast<std::size_t>(n);
    }
    return 0;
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
    atEnd = position >= info.st_size;
    return 0;
}

uint8_t FlushFile(RecordFile& file) {
    if (FileCalls.Sync(file.Fd) != 0) return LastError();
    return 0;
}

uint8_t FlushDirectory(const RecordFile& file) {
    std::array<char, MaxFileName> path;
    ResolveFileName(file.Name.data(), path);
    char* slash = std::strrchr(path.data(), '/');
    if (slash == path.data())
        slash[1] = '\0';  // the root directory
    else if (slash)
        *slash = '\0';
    else
        CopyName(path, ".");
    int fd;
    do fd = FileCalls.Open(path.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    while (fd < 0 && errno == EINTR);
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
