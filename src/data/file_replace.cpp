// The steps of replacing a file, each one call relative to the file's anchor: a name
// swapped for a link after a look is never followed, and a directory renamed away
// meanwhile takes the file with it rather than sending it elsewhere.
#include "data/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A new file beside the day log is the owner's alone until it is given the day log's
// owner and mode.
constexpr mode_t PrivateFileMode = 0600;

// A file that no one may write is read-only, as the DOS attribute made it.
bool IsReadOnly(const struct stat& info) { return S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0; }

// A link, a device, a FIFO, a file with another name or the source itself would make
// the copy land somewhere else, or wipe what is being copied.
// The refusal names what was found by an errno of its own: a link, a directory, another
// kind of file, a second name, read-only, or the source itself; 0 when it may be replaced.
int IrreplaceableReason(const struct stat& info, const FileIdentity& source) {
    if (S_ISLNK(info.st_mode)) return ELOOP;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return ENXIO;
    if (info.st_nlink != 1) return EMLINK;
    if (IsReadOnly(info)) return EACCES;
    if (SameFile(IdentityOf(info), source)) return EEXIST;
    return 0;
}
bool Irreplaceable(const struct stat& info, const FileIdentity& source) { return IrreplaceableReason(info, source) != 0; }
IoStatus RefuseReplacing(const struct stat& info, const FileIdentity& source) {
    return IoRefusal(FileOperation::Check, IrreplaceableReason(info, source));
}

// The file's directory and last component, or the failure to find them.
struct Place {
    int Directory = -1;
    std::array<char, MaxFileName> Leaf{};
    IoStatus Status;
};
Place PlaceOf(const RecordFile& file) {
    Place place;
    if (file.NameHasNul)
        place.Status = IoFailureOf(ENOENT, FileOperation::Open);
    else
        place.Status = LeafToUse(file, place.Leaf, place.Directory);
    return place;
}

void Attach(RecordFile& file, int fd, std::size_t recordSize, bool created) {
    file.Fd = fd;
    file.RecordSize = recordSize;
    file.Created = created;
}

}  // namespace

IoStatus CheckReplaceable(const RecordFile& file, const FileIdentity& source) {
    const Place place = PlaceOf(file);
    if (place.Status != 0) return place.Status;
    struct stat info;
    if (FileCalls.StatAt(place.Directory, place.Leaf.data(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? IoStatus{} : IoFailure(FileOperation::Stat);
    return Irreplaceable(info, source) ? RefuseReplacing(info, source) : IoStatus{};
}

IoStatus CreateFile(RecordFile& file, std::size_t recordSize, const FileIdentity& source) {
    const Place place = PlaceOf(file);
    if (place.Status != 0) return place.Status;
    const char* leaf = place.Leaf.data();
    struct stat info;
    const bool existed = FileCalls.StatAt(place.Directory, leaf, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && Irreplaceable(info, source)) return RefuseReplacing(info, source);
    int fd = -1;
    bool created = false;
    // A name that vanishes between the look and the open is made anew, once.
    for (int attempt = 0; fd < 0 && attempt < 2; ++attempt) {
        if (!existed || attempt > 0) {
            fd = OpenRetrying(place.Directory, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK,
                              PrivateFileMode);
            created = fd >= 0;
            if (fd >= 0 || errno != EEXIST) break;
        }
        fd = OpenRetrying(place.Directory, leaf, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0 || errno != ENOENT) break;
    }
    // A link (ELOOP) or a FIFO without a reader (ENXIO) put there after the look.
    if (fd < 0) {
        const IoStatus failure = IoFailure(FileOperation::Open);
        return failure.Errno == ELOOP || failure.Errno == ENXIO ? IoRefusal(FileOperation::Open, failure.Errno)
                                                                 : failure;
    }
    // The name may have changed since it was looked at: what was opened decides.
    if (FileCalls.Stat(fd, &info) != 0) return Abandon(fd, IoFailure(FileOperation::Stat));
    if (Irreplaceable(info, source)) return Abandon(fd, RefuseReplacing(info, source));
    // Someone else's file would let them read the copy.
    if (info.st_uid != source.Owner && info.st_uid != geteuid())
        return Abandon(fd, IoRefusal(FileOperation::Check, EPERM));
    mode_t mode = source.Mode & 0777;
    if ((info.st_uid != source.Owner || info.st_gid != source.Group) &&
        FileCalls.ChangeOwner(fd, source.Owner, source.Group) != 0) {
        if (errno != EPERM) return Abandon(fd, IoFailure(FileOperation::ChangeOwner));
        if (info.st_gid != source.Group && FileCalls.ChangeOwner(fd, static_cast<uid_t>(-1), source.Group) != 0) {
            if (errno != EPERM) return Abandon(fd, IoFailure(FileOperation::ChangeOwner));
            mode &= ~static_cast<mode_t>(070);
        }
    }
    // Only a mode that needs changing is changed: a group member who may write the file
    // but does not own it can't, and a file already as private as the source needs not.
    const mode_t current = info.st_mode & 0777;
    if (current != mode && FileCalls.ChangeMode(fd, mode) != 0) {
        if (errno != EPERM || (current & ~mode) != 0) return Abandon(fd, IoFailure(FileOperation::ChangeMode));
    }
    if (FileCalls.Truncate(fd, 0) != 0) return Abandon(fd, IoFailure(FileOperation::Truncate));
    Attach(file, fd, recordSize, created);
    file.Identity = IdentityOf(info);
    return {};
}

IoStatus GiveOwnerAndMode(RecordFile& file, const FileIdentity& like) {
    mode_t mode = like.Mode & 0777;
    if (FileCalls.ChangeOwner(file.Fd, like.Owner, like.Group) != 0) {
        if (errno != EPERM) return IoFailure(FileOperation::ChangeOwner);
        if (FileCalls.ChangeOwner(file.Fd, static_cast<uid_t>(-1), like.Group) != 0) {
            if (errno != EPERM) return IoFailure(FileOperation::ChangeOwner);
            mode &= ~static_cast<mode_t>(070);
        }
    }
    if (FileCalls.ChangeMode(file.Fd, mode) != 0) return IoFailure(FileOperation::ChangeMode);
    return {};
}

IoStatus CreateNewFile(RecordFile& file, std::size_t recordSize) {
    const Place place = PlaceOf(file);
    if (place.Status != 0) return place.Status;
    const int fd =
        OpenRetrying(place.Directory, place.Leaf.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, PrivateFileMode);
    if (fd < 0) return IoFailure(FileOperation::Open);
    Attach(file, fd, recordSize, true);
    return {};
}

IoStatus RemoveFile(const RecordFile& file) {
    const Place place = PlaceOf(file);
    if (place.Status != 0) return place.Status;
    if (FileCalls.Unlink(place.Directory, place.Leaf.data()) != 0 && errno != ENOENT)
        return IoFailure(FileOperation::Remove);
    return {};
}

IoStatus GiveOwner(RecordFile& file, const FileIdentity& like) {
    if (FileCalls.ChangeOwner(file.Fd, like.Owner, like.Group) != 0) return IoFailure(FileOperation::ChangeOwner);
    return {};
}

IoStatus GiveMode(RecordFile& file, const FileIdentity& like) {
    if (FileCalls.ChangeMode(file.Fd, like.Mode & 07777) != 0) return IoFailure(FileOperation::ChangeMode);
    return {};
}

IoStatus TruncateFile(RecordFile& file) {
    if (FileCalls.Truncate(file.Fd, 0) != 0) return IoFailure(FileOperation::Truncate);
    if (FileCalls.Seek(file.Fd, 0, SEEK_SET) < 0) return IoFailure(FileOperation::Seek);
    return {};
}

IoStatus RenameFile(const RecordFile& from, const RecordFile& to) {
    const Place a = PlaceOf(from), b = PlaceOf(to);
    if (a.Status != 0) return a.Status;
    if (b.Status != 0) return b.Status;
    // Both names are built in one directory; two anchors would be two directories.
    if (a.Directory != b.Directory) return IoFailureOf(EXDEV, FileOperation::Rename);
    if (FileCalls.Rename(a.Directory, a.Leaf.data(), b.Leaf.data()) != 0) return IoFailure(FileOperation::Rename);
    return {};
}

IoStatus ExchangeFiles(const RecordFile& a, const RecordFile& b, bool& unsupported) {
    unsupported = false;
    const Place one = PlaceOf(a), two = PlaceOf(b);
    if (one.Status != 0) return one.Status;
    if (two.Status != 0) return two.Status;
    if (one.Directory != two.Directory) {
        unsupported = true;  // the copy fallback renames within each file's own directory
        return IoFailureOf(EXDEV, FileOperation::Exchange);
    }
    if (FileCalls.Exchange(one.Directory, one.Leaf.data(), two.Leaf.data()) == 0) return {};
    // EINVAL: a file system that can't swap names; ENOSYS: a kernel without the call.
    unsupported = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    return IoFailure(FileOperation::Exchange);
}

IoStatus StatFileName(const RecordFile& file, FileIdentity& identity) {
    const Place place = PlaceOf(file);
    if (place.Status != 0) return place.Status;
    struct stat info;
    if (FileCalls.StatAt(place.Directory, place.Leaf.data(), &info, 0) != 0) return IoFailure(FileOperation::Stat);
    identity = IdentityOf(info);
    return {};
}

IoStatus LookAtName(const RecordFile& file, NameInfo& info) {
    const Place place = PlaceOf(file);
    if (place.Status != 0) return place.Status;
    struct stat name;
    if (FileCalls.StatAt(place.Directory, place.Leaf.data(), &name, AT_SYMLINK_NOFOLLOW) != 0)
        return IoFailure(FileOperation::Stat);
    info.IsLink = S_ISLNK(name.st_mode);
    info.Owner = name.st_uid;
    info.Identity = IdentityOf(name);
    return {};
}

IoStatus FlushDirectory(const RecordFile& file) {
    const Place place = PlaceOf(file);
    if (place.Status != 0) return place.Status;
    const int fd = OpenRetrying(place.Directory, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return IoFailure(FileOperation::Open);
    const IoStatus result = FileCalls.Sync(fd) == 0 ? IoStatus{} : IoFailure(FileOperation::Flush);
    FileCalls.Close(fd);
    return result;
}

namespace {

// Access to what a descriptor stands for, as the user who runs the program (the
// effective one); EROFS is a no as well.
IoStatus TestAccess(int fd, int mode, bool& allowed) {
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    allowed = faccessat(AT_FDCWD, self, mode, AT_EACCESS) == 0;
    if (allowed || errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY) return {};
    return IoFailure(FileOperation::Check);
}

}  // namespace

IoStatus TestWritable(const RecordFile& file, bool& writable) {
    writable = false;
    struct stat info;
    if (FileCalls.Stat(file.Fd, &info) != 0) return IoFailure(FileOperation::Stat);
    if (IsReadOnly(info)) return {};
    return TestAccess(file.Fd, W_OK, writable);
}

IoStatus TestNameWritable(const RecordFile& file, bool& writable) {
    writable = false;
    const Place place = PlaceOf(file);
    if (place.Status != 0) return place.Status;
    writable = faccessat(place.Directory, place.Leaf.data(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
    if (writable || errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT) return {};
    return IoFailure(FileOperation::Check);
}

IoStatus TestDirectoryTakesFiles(const RecordFile& file, bool& takes) {
    takes = false;
    const Place place = PlaceOf(file);
    if (place.Status != 0) return place.Status;
    return TestAccess(place.Directory, W_OK | X_OK, takes);
}
