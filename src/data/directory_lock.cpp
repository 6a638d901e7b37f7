// The directory lock and its test. The lock is on the directory, never on the day log:
// the BBS may lock its own files, and a lock on the directory outlives the rename that
// replaces the day log.
#include "data/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Errors that say this kind of lock can't be had here, as opposed to a failure.
bool LockUnavailable(int error) {
    return error == EACCES || error == EBADF || error == ENOLCK || error == EOPNOTSUPP ||
           error == EINVAL;
}

// The file's anchor.
IoStatus DirectoryOf(const RecordFile& file, int& directory) {
    std::array<char, MaxFileName> leaf;
    return LeafToUse(file, leaf, directory);
}

// Opens the directory for reading (a lock needs more than a look) and takes the lock:
// lockFd set, or the failure, with busy when another process holds it.
IoStatus TryLock(int directory, int& lockFd, bool& busy) {
    const int fd = OpenRetrying(directory, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return IoFailure(FileOperation::Open);
    int result;
    do result = FileCalls.Lock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const IoStatus failure = IoFailure(FileOperation::Lock);
        busy = failure.Errno == EWOULDBLOCK;
        FileCalls.Close(fd);
        return failure;
    }
    lockFd = fd;
    return {};
}

}  // namespace

IoStatus LockDirectory(const RecordFile& file, int& lockFd, bool& busy) {
    busy = false;
    int directory = -1;
    if (IoStatus status = DirectoryOf(file, directory); status != 0) return status;
    const IoStatus status = TryLock(directory, lockFd, busy);
    if (status == 0 || busy || LockUnavailable(status.Errno)) return {};
    return status;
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
bool LineLocks(const char* line, unsigned major, unsigned minor, ino_t inode, long& pid) {
    char kind[16], device[64];
    if (std::sscanf(line, "%*s %15s %*s %*s %ld %63s", kind, &pid, device) != 3) return false;
    if (std::strcmp(kind, "FLOCK") != 0) return false;
    unsigned lineMajor = 0, lineMinor = 0;
    unsigned long long lineInode = 0;
    char end = '\0';
    if (std::sscanf(device, "%x:%x:%llu%c", &lineMajor, &lineMinor, &lineInode, &end) != 3) return false;
    return lineMajor == major && lineMinor == minor && lineInode == static_cast<unsigned long long>(inode);
}

// Reads the kernel's lock table a buffer at a time, looking for a flock on the file;
// false when the table can't be read (no /proc, or one that hides it).
bool ReadLockTable(const struct stat& directory, bool& held, long& holder) {
    const int fd = OpenRetrying(AT_FDCWD, "/proc/locks", O_RDONLY);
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
            long pid = 0;
            if (!skipping && LineLocks(buffer + start, major, minor, directory.st_ino, pid)) {
                held = true;
                holder = pid;
            }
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
IoStatus TestDirectoryLock(const RecordFile& file, bool& held, long* holder) {
    held = false;
    long pid = 0;
    int directory = -1;
    if (IoStatus status = DirectoryOf(file, directory); status != 0) return status;
    const int fd = OpenRetrying(directory, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return IoFailure(FileOperation::Open);
    struct stat info;
    if (FileCalls.Stat(fd, &info) != 0) return Abandon(fd, IoFailure(FileOperation::Stat));
    if (!ReadLockTable(info, held, pid)) {
        pid = 0;
        held = false;
        int result;
        do result = FileCalls.Lock(fd, LOCK_SH | LOCK_NB);
        while (result != 0 && errno == EINTR);
        held = result != 0 && errno == EWOULDBLOCK;
    }
    if (holder != nullptr) *holder = held ? pid : 0;
    FileCalls.Close(fd);
    return {};
}
