// Every name is looked up once: its directory is opened one component at a time with
// O_PATH|O_NOFOLLOW from a directory already held, a link on the way followed one level
// only and only when LinkTrusted, and the descriptor kept. Later operations go through
// that descriptor, so a directory renamed or swapped for a link meanwhile changes nothing.
#include "data/file_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/name_match.h"
#include "data/user_name.h"

namespace {

constexpr int LookFlags = O_PATH | O_NOFOLLOW;

// Directories found so far, by the directory they were looked up from and their text
// as bound, with the letter case found on disk.
struct Anchor {
    int Base = -1;
    std::array<char, MaxFileName> Text{};
    std::array<char, MaxFileName> Found{};
    int Fd = -1;
};
constexpr std::size_t MaxAnchors = 8;

// What the naming layer keeps: the main and root directories opened once, the
// directories found below them, and why the last link was not followed.
struct NamesState {
    int MainAnchor = -1;
    int RootAnchor = -1;
    std::array<Anchor, MaxAnchors> Anchors;
    std::size_t AnchorCount = 0;
    char RefusalReason[2 * sizeof(ShownBytes) + 2 * sizeof(UserName) + 256]{};
};
constinit NamesState Names;

void CopyName(std::array<char, MaxFileName>& to, const char* from, std::size_t length) {
    length = length < MaxFileName - 1 ? length : MaxFileName - 1;
    std::memcpy(to.data(), from, length);
    to[length] = '\0';
}

// What an open for looking gave: the descriptor and what it is, or -1 with the reason.
int Looked(int fd, struct stat& info, IoStatus& status) {
    if (fd < 0) {
        status = IoFailure(FileOperation::Open);
        return -1;
    }
    if (FileCalls.Stat(fd, &info) != 0) {
        status = Abandon(fd, IoFailure(FileOperation::Stat));
        return -1;
    }
    return fd;
}

// Opens one component of a name without following it, matching it without regard to
// case when it is not there as written (the match is written over it).
int OpenComponent(int directory, char* component, std::size_t length, struct stat& info, IoStatus& status) {
    char name[MaxFileName];
    std::memcpy(name, component, length);
    name[length] = '\0';
    int fd = OpenRetrying(directory, name, LookFlags);
    if (fd < 0 && errno == ENOENT && FindCaseInsensitive(directory, name, length, name)) {
        fd = OpenRetrying(directory, name, LookFlags);
        if (fd >= 0) std::memcpy(component, name, length);
    }
    return Looked(fd, info, status);
}

int Root(IoStatus& status) {
    if (Names.RootAnchor < 0) Names.RootAnchor = OpenRetrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
    if (Names.RootAnchor < 0) status = IoFailure(FileOperation::Open);
    return Names.RootAnchor;
}

IoStatus RefuseLink(const char* link, std::size_t linkLength, uid_t linkOwner, const struct stat* target) {
    const ShownBytes shown = ShowBytes(reinterpret_cast<const uint8_t*>(link), linkLength);
    if (target == nullptr)
        std::snprintf(Names.RefusalReason, sizeof Names.RefusalReason,
                      "dediziru: \"%s\" is a symbolic link to another link; a link is followed only one level.",
                      shown.Chars);
    else
        std::snprintf(Names.RefusalReason, sizeof Names.RefusalReason,
                      "dediziru: \"%s\" is a symbolic link owned by %s to one owned by %s; a link "
                      "is followed only when it is yours or root's, or its owner owns what it leads to.",
                      shown.Chars, NameUser(linkOwner).Chars, NameUser(target->st_uid).Chars);
    return IoRefusal(FileOperation::FollowLink, ELOOP);
}

// A file with a second name, in a directory owned by someone it does not belong to.
IoStatus RefuseSecondName(const char* name, std::size_t nameLength, uid_t fileOwner, uid_t directoryOwner) {
    const ShownBytes shown = ShowBytes(reinterpret_cast<const uint8_t*>(name), nameLength);
    std::snprintf(Names.RefusalReason, sizeof Names.RefusalReason,
                  "dediziru: \"%s\" has more than one name and belongs to %s, in a directory owned by %s; "
                  "such a file is written only when its directory's owner owns it.",
                  shown.Chars, NameUser(fileOwner).Chars, NameUser(directoryOwner).Chars);
    return IoRefusal(FileOperation::FollowLink, EMLINK);
}

IoStatus ReadLinkText(int fd, char* text, std::size_t& length) {
    const ssize_t got = FileCalls.ReadLink(fd, text, MaxFileName - 1);
    if (got < 0) return IoFailure(FileOperation::ReadLink);
    length = static_cast<std::size_t>(got);
    text[length] = '\0';
    return {};
}

IoStatus Walk(int start, char* path, std::size_t length, bool mayFollow, int& result);

// Follows the link `fd` (named `name` in `directory`) to the directory it leads to.
IoStatus FollowDirectoryLink(int directory, int fd, const struct stat& link, const char* name, std::size_t nameLength,
                             int& result) {
    char text[MaxFileName];
    std::size_t length = 0;
    IoStatus status = ReadLinkText(fd, text, length);
    FileCalls.Close(fd);
    if (status != 0) return status;
    int base = directory;
    if (text[0] == '/' && (base = Root(status)) < 0) return status;
    int target = -1;
    status = Walk(base, text, length, false, target);
    if (status.Operation == FileOperation::FollowLink) return RefuseLink(name, nameLength, link.st_uid, nullptr);
    if (status != 0) return status;
    struct stat info;
    if (FileCalls.Stat(target, &info) != 0) return Abandon(target, IoFailure(FileOperation::Stat));
    if (!LinkTrusted(link.st_uid, info.st_uid, geteuid())) {
        FileCalls.Close(target);
        return RefuseLink(name, nameLength, link.st_uid, &info);
    }
    result = target;
    return {};
}

// Opens the directory `path` names from `start` (a descriptor of the caller's), one
// component at a time; a link is followed only where mayFollow, and only to a directory
// whose whole name holds no further link. `result` is a new descriptor of the caller's.
IoStatus Walk(int start, char* path, std::size_t length, bool mayFollow, int& result) {
    int current = OpenRetrying(start, ".", O_PATH | O_DIRECTORY);
    if (current < 0) return IoFailure(FileOperation::Open);
    for (std::size_t at = 0; at < length;) {
        std::size_t end = at;
        while (end < length && path[end] != '/') ++end;
        const std::size_t componentLength = end - at;
        const bool here = componentLength == 0 || (componentLength == 1 && path[at] == '.');
        if (!here) {
            struct stat info;
            IoStatus status;
            int next = OpenComponent(current, path + at, componentLength, info, status);
            if (next < 0) {
                // A directory on the way that is missing: path not found.
                if (status.Errno == ENOENT) status.Error = IoErrorFromErrno(ENOTDIR);
                return Abandon(current, status);
            }
            if (S_ISLNK(info.st_mode)) {
                if (!mayFollow) {
                    FileCalls.Close(next);
                    FileCalls.Close(current);
                    return RefuseLink(path, end, info.st_uid, nullptr);
                }
                int target = -1;
                status = FollowDirectoryLink(current, next, info, path, end, target);
                if (status != 0) return Abandon(current, status);
                next = target;
            } else if (!S_ISDIR(info.st_mode)) {
                FileCalls.Close(next);
                return Abandon(current, IoFailureOf(ENOTDIR, FileOperation::Open));
            }
            FileCalls.Close(current);
            current = next;
        }
        at = end + 1;
    }
    result = current;
    return {};
}

// The directory that relative names start from.
int Main(IoStatus& status) {
    if (Names.MainAnchor < 0) Names.MainAnchor = OpenRetrying(AT_FDCWD, ".", O_PATH | O_DIRECTORY);
    if (Names.MainAnchor < 0) status = IoFailure(FileOperation::Open);
    return Names.MainAnchor;
}

// The anchor of the directory text (as bound) of a name: found before, or walked now.
IoStatus FindAnchor(const char* text, std::size_t length, int& fd, std::array<char, MaxFileName>& found) {
    IoStatus status;
    const int base = length > 0 && text[0] == '/' ? Root(status) : Main(status);
    if (base < 0) return status;
    for (std::size_t i = 0; i < Names.AnchorCount; ++i) {
        const Anchor& a = Names.Anchors[i];
        if (a.Base == base && std::strlen(a.Text.data()) == length && std::memcmp(a.Text.data(), text, length) == 0) {
            fd = a.Fd;
            found = a.Found;
            return {};
        }
    }
    if (Names.AnchorCount == MaxAnchors) return IoFailureOf(EMFILE, FileOperation::Open);
    Anchor& a = Names.Anchors[Names.AnchorCount];
    CopyName(a.Text, text, length);
    CopyName(a.Found, text, length);
    if (length >= MaxFileName) return IoFailureOf(ENAMETOOLONG, FileOperation::Open);
    status = Walk(base, a.Found.data(), length, true, a.Fd);
    if (status != 0) return status;
    a.Base = base;
    ++Names.AnchorCount;
    fd = a.Fd;
    found = a.Found;
    return {};
}

}  // namespace

FileIdentity IdentityOf(const struct stat& info) {
    return {info.st_dev,  info.st_ino, info.st_size, info.st_mtim, info.st_ctim,
            info.st_mode, info.st_uid, info.st_gid,  info.st_nlink};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a.Device == b.Device && a.Inode == b.Inode; }

namespace {
bool SameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
}  // namespace

bool Unchanged(const FileIdentity& before, const FileIdentity& now) {
    return SameFile(before, now) && before.Size == now.Size && SameTime(before.Modified, now.Modified) &&
           SameTime(before.Changed, now.Changed);
}

void BindFileName(RecordFile& file, const uint8_t* prefix, std::size_t prefixLength, const char* name) {
    const std::size_t nameLength = std::strlen(name);
    file.NameHasNul = prefixLength > 0 && std::memchr(prefix, '\0', prefixLength) != nullptr;
    std::size_t n = 0;
    for (std::size_t i = 0; i < prefixLength && n + 1 < MaxFileName; ++i)
        file.Name[n++] = prefix[i] == '\\' ? '/' : static_cast<char>(prefix[i]);
    for (std::size_t i = 0; i < nameLength && n + 1 < MaxFileName; ++i) file.Name[n++] = name[i];
    file.Name[n] = '\0';
    const char* slash = std::strrchr(file.Name.data(), '/');
    file.LeafAt = slash == nullptr ? 0 : static_cast<std::size_t>(slash - file.Name.data()) + 1;
    file.Directory = -1;
    file.Exact = false;
    file.Identity = FileIdentity{};
}

IoStatus OpenMainDirectory(const char* path) {
    ForgetDirectories();
    if (path == nullptr) return {};
    std::array<char, MaxFileName> text;
    const std::size_t length = std::strlen(path);
    if (length >= MaxFileName) return IoFailureOf(ENAMETOOLONG, FileOperation::Open);
    CopyName(text, path, length);
    IoStatus status;
    const int base = path[0] == '/' ? Root(status) : OpenRetrying(AT_FDCWD, ".", O_PATH | O_DIRECTORY);
    if (base < 0) return path[0] == '/' ? status : IoFailure(FileOperation::Open);
    status = Walk(base, text.data(), length, true, Names.MainAnchor);
    if (path[0] != '/') FileCalls.Close(base);
    return status;
}

void ForgetDirectories() {
    for (std::size_t i = 0; i < Names.AnchorCount; ++i) FileCalls.Close(Names.Anchors[i].Fd);
    Names.AnchorCount = 0;
    for (int* fd : {&Names.MainAnchor, &Names.RootAnchor}) {
        if (*fd >= 0) FileCalls.Close(*fd);
        *fd = -1;
    }
}

IoStatus AnchorFile(RecordFile& file) {
    if (file.Directory >= 0) return {};
    if (file.NameHasNul) return IoFailureOf(ENOENT, FileOperation::Open);
    std::array<char, MaxFileName> found;
    int fd = -1;
    if (IoStatus status = FindAnchor(file.Name.data(), file.LeafAt, fd, found); status != 0) return status;
    // Only the letter case can differ: the name keeps its length.
    std::memcpy(file.Name.data(), found.data(), file.LeafAt);
    file.Directory = fd;
    return {};
}

bool LinkTrusted(uid_t linkOwner, uid_t targetOwner, uid_t user) {
    return linkOwner == user || linkOwner == 0 || linkOwner == targetOwner;
}

const char* LinkRefusalReason() { return Names.RefusalReason; }

const char* LinkRefusalWhy() {
    constexpr char Program[] = "dediziru: ";
    const std::size_t length = sizeof Program - 1;
    return std::strncmp(Names.RefusalReason, Program, length) == 0 ? Names.RefusalReason + length : Names.RefusalReason;
}

void MainDirectoryName(std::array<char, MaxFileName>& name) {
    name[0] = '\0';
    ssize_t got = -1;
    if (Names.MainAnchor >= 0) {
        char self[48];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", Names.MainAnchor);
        got = readlink(self, name.data(), name.size() - 1);
    }
    if (got > 0) {
        name[static_cast<std::size_t>(got)] = '\0';
        return;
    }
    if (getcwd(name.data(), name.size()) == nullptr) std::snprintf(name.data(), name.size(), ".");
}

IoStatus StatMainDirectory(struct stat& info) {
    IoStatus status;
    const int fd = Main(status);
    if (fd < 0) return status;
    if (FileCalls.Stat(fd, &info) != 0) return IoFailure(FileOperation::Stat);
    return {};
}

IoStatus DirectoryWithinMain(int directory, bool& within) {
    within = false;
    struct stat main;
    if (IoStatus status = StatMainDirectory(main); status != 0) return status;
    int current = OpenRetrying(directory, ".", O_PATH | O_DIRECTORY);
    if (current < 0) return IoFailure(FileOperation::Open);
    // No directory tree is deeper than a name can be long.
    for (std::size_t depth = 0; depth < MaxFileName; ++depth) {
        struct stat here;
        if (FileCalls.Stat(current, &here) != 0) return Abandon(current, IoFailure(FileOperation::Stat));
        if (here.st_dev == main.st_dev && here.st_ino == main.st_ino) {
            within = true;
            break;
        }
        const int parent = OpenRetrying(current, "..", O_PATH | O_DIRECTORY);
        struct stat up;
        const bool root = parent < 0 || FileCalls.Stat(parent, &up) != 0 ||
                          (up.st_dev == here.st_dev && up.st_ino == here.st_ino);
        FileCalls.Close(current);
        current = parent;
        if (root) break;
    }
    if (current >= 0) FileCalls.Close(current);
    return {};
}

IoStatus NameLeadsOutOfMain(const RecordFile& file, bool& outside, bool& known) {
    outside = false;
    known = false;
    if (file.NameHasNul) return {};
    const char* text = file.Name.data();
    const std::size_t length = file.LeafAt;
    IoStatus status;
    const int base = length > 0 && text[0] == '/' ? Root(status) : Main(status);
    if (base < 0) return status;
    // Every directory on the way, from the start: the walk stops at the first that does
    // not open, and the last that could be placed is the answer.
    for (std::size_t end = 0; end <= length; ++end) {
        if (end < length && text[end] != '/') continue;
        std::array<char, MaxFileName> prefix;
        CopyName(prefix, text, end);
        int directory = -1;
        if (Walk(base, prefix.data(), end, true, directory) != 0) break;
        bool within = false;
        const IoStatus placed = DirectoryWithinMain(directory, within);
        FileCalls.Close(directory);
        if (placed != 0) continue;
        outside = !within;
        known = true;
    }
    return {};
}

IoStatus LeafToUse(const RecordFile& file, std::array<char, MaxFileName>& leaf, int& directory) {
    directory = file.Directory;
    if (directory < 0) {
        if (file.NameHasNul) return IoFailureOf(ENOENT, FileOperation::Open);
        std::array<char, MaxFileName> found;
        if (IoStatus status = FindAnchor(file.Name.data(), file.LeafAt, directory, found); status != 0)
            return status;
    }
    const char* bound = file.Name.data() + file.LeafAt;
    const std::size_t length = std::strlen(bound);
    CopyName(leaf, bound, length);
    struct stat info;
    if (file.Exact || length == 0 || FileCalls.StatAt(directory, leaf.data(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return {};
    FindCaseInsensitive(directory, bound, length, leaf.data());
    return {};
}

void ResolvedName(const RecordFile& file, std::array<char, MaxFileName>& resolved) {
    resolved = file.Name;
    std::array<char, MaxFileName> found;
    int directory = -1;
    // A name not yet anchored takes the directory's letter case from its anchor.
    if (file.Directory < 0 && !file.NameHasNul && FindAnchor(file.Name.data(), file.LeafAt, directory, found) == 0)
        std::memcpy(resolved.data(), found.data(), file.LeafAt);
    std::array<char, MaxFileName> leaf;
    if (LeafToUse(file, leaf, directory) == 0)
        std::memcpy(resolved.data() + file.LeafAt, leaf.data(), std::strlen(leaf.data()));
}

IoStatus BindFileBeside(const RecordFile& file, const char* suffix, RecordFile& fresh) {
    std::array<char, MaxFileName> name;
    ResolvedName(file, name);
    const std::size_t length = std::strlen(name.data());
    if (length + std::strlen(suffix) >= MaxFileName) return IoFailureOf(ENAMETOOLONG, FileOperation::Open);
    BindFileName(fresh, reinterpret_cast<const uint8_t*>(name.data()), length, suffix);
    fresh.LeafAt = file.LeafAt;
    fresh.Directory = file.Directory;
    fresh.Exact = true;
    return {};
}

namespace {

// A file that no one may write is read-only, as the DOS attribute made it, even for
// root, whom the permission bits alone would not stop.
bool IsReadOnly(const struct stat& info) { return S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0; }

// Opens, without following, what a file link's text names: its directory walked from
// the link's own (or the root), with no further link on the way or at its end.
int OpenLinkTarget(int directory, char* text, std::size_t length, struct stat& info, int& targetDirectory,
                   IoStatus& status) {
    char* slash = static_cast<char*>(memrchr(text, '/', length));
    const std::size_t leafAt = slash == nullptr ? 0 : static_cast<std::size_t>(slash - text) + 1;
    int base = directory;
    if (text[0] == '/' && (base = Root(status)) < 0) return -1;
    if ((status = Walk(base, text, leafAt, false, targetDirectory)) != 0) return -1;
    const int fd = OpenRetrying(targetDirectory, text + leafAt, LookFlags);
    return Looked(fd, info, status);
}

// Opens the file for reading and writing, or reading only, having looked at it first
// through a descriptor that can neither read nor write (so a device's open never runs),
// following one trusted link; the open then goes through that very descriptor, so
// nothing swapped in meanwhile is opened instead.
int OpenCheckedFile(const RecordFile& file, int directory, const char* leaf, FileAccess access, struct stat& info,
                    IoStatus& status) {
    int looked = OpenRetrying(directory, leaf, LookFlags);
    if (looked < 0) {
        status = IoFailure(FileOperation::Open);
        return -1;
    }
    if (FileCalls.Stat(looked, &info) != 0) {
        status = Abandon(looked, IoFailure(FileOperation::Stat));
        return -1;
    }
    int fileDirectory = directory;  // the directory the file itself is in
    int targetDirectory = -1;       // a link's target's, this function's to close
    char target[MaxFileName];
    const char* used = leaf;
    if (S_ISLNK(info.st_mode)) {
        const uid_t linkOwner = info.st_uid;
        std::size_t length = 0;
        status = ReadLinkText(looked, target, length);
        FileCalls.Close(looked);
        if (status != 0) return -1;
        looked = OpenLinkTarget(directory, target, length, info, targetDirectory, status);
        if (status.Operation == FileOperation::FollowLink)
            status = RefuseLink(file.Name.data(), std::strlen(file.Name.data()), linkOwner, nullptr);
        if (looked < 0) {
            if (targetDirectory >= 0) FileCalls.Close(targetDirectory);
            return -1;
        }
        // Only one link deep: a link to a link is not followed.
        if (S_ISLNK(info.st_mode) || !LinkTrusted(linkOwner, info.st_uid, geteuid())) {
            status = S_ISLNK(info.st_mode)
                         ? RefuseLink(file.Name.data(), std::strlen(file.Name.data()), linkOwner, nullptr)
                         : RefuseLink(file.Name.data(), std::strlen(file.Name.data()), linkOwner, &info);
            FileCalls.Close(targetDirectory);
            FileCalls.Close(looked);
            return -1;
        }
        fileDirectory = targetDirectory;
        const char* slash = std::strrchr(target, '/');
        used = slash == nullptr ? target : slash + 1;
    }
    const auto giveUp = [&](IoStatus why) {
        if (targetDirectory >= 0) FileCalls.Close(targetDirectory);
        status = why;
        return -1;
    };
    // Only regular files hold records, and one no one may write is read-only: it can
    // still be read.
    const bool writing = access == FileAccess::ReadWrite;
    if (!S_ISREG(info.st_mode) || (writing && IsReadOnly(info)))
        return giveUp(Abandon(looked, IoRefusal(FileOperation::Check, S_ISREG(info.st_mode) ? EACCES : EISDIR)));
    // A hard link is a name its directory's owner may have given to anyone's file: one
    // written in place through it must be that owner's, as for a symbolic link.
    if (writing && info.st_nlink > 1) {
        struct stat directoryInfo;
        if (FileCalls.Stat(fileDirectory, &directoryInfo) != 0)
            return giveUp(Abandon(looked, IoFailure(FileOperation::Stat)));
        if (!LinkTrusted(directoryInfo.st_uid, info.st_uid, geteuid()))
            return giveUp(Abandon(looked, RefuseSecondName(file.Name.data(), std::strlen(file.Name.data()),
                                                           info.st_uid, directoryInfo.st_uid)));
    }
    const int mode = (writing ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY;
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", looked);
    int fd = OpenRetrying(AT_FDCWD, self, mode);
    // Without /proc, the name is opened again, and must still be the file looked at.
    if (fd < 0 && errno == ENOENT) fd = OpenRetrying(fileDirectory, used, mode | O_NOFOLLOW);
    const IoStatus openFailure = IoFailure(FileOperation::Open);
    FileCalls.Close(looked);
    if (fd < 0)
        return giveUp(openFailure.Errno == ELOOP || openFailure.Errno == ENXIO
                          ? IoRefusal(FileOperation::Open, openFailure.Errno)
                          : openFailure);
    struct stat opened;
    if (FileCalls.Stat(fd, &opened) != 0) return giveUp(Abandon(fd, IoFailure(FileOperation::Stat)));
    if (!SameFile(IdentityOf(opened), IdentityOf(info))) return giveUp(Abandon(fd, IoRefusal(FileOperation::Check)));
    if (targetDirectory >= 0) FileCalls.Close(targetDirectory);
    info = opened;
    return fd;
}

}  // namespace

IoStatus OpenExistingFile(RecordFile& file, std::size_t recordSize, FileAccess access) {
    if (file.NameHasNul) return IoFailureOf(ENOENT, FileOperation::Open);
    if (IoStatus status = AnchorFile(file); status != 0) return status;
    std::array<char, MaxFileName> leaf;
    int directory = -1;
    if (IoStatus status = LeafToUse(file, leaf, directory); status != 0) return status;
    struct stat info;
    IoStatus status;
    const int fd = OpenCheckedFile(file, directory, leaf.data(), access, info, status);
    if (fd < 0) return status;
    file.Fd = fd;
    file.RecordSize = recordSize;
    file.Created = false;
    file.Identity = IdentityOf(info);
    std::memcpy(file.Name.data() + file.LeafAt, leaf.data(), std::strlen(leaf.data()));
    file.Exact = true;
    return {};
}

ShownBytes ShowFileName(const RecordFile& file) {
    std::array<char, MaxFileName> name;
    ResolvedName(file, name);
    return ShowBytes(reinterpret_cast<const uint8_t*>(name.data()), std::strlen(name.data()));
}
