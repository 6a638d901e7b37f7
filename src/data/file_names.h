// Naming files: a bound name, the directory it lies in opened once, one component at a
// time and never through an untrusted link, and kept open as the anchor of every later
// operation on the file; the case-blind match of names; and the open of an existing file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "data/file_calls.h"
#include "data/shown_text.h"

inline constexpr std::size_t MaxFileName = 512;
static_assert(ShownBytesLongest >= MaxFileName, "a shown name is never cut short");

// What tells one file and one state of it from another.
struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    struct timespec Modified {};
    // The inode's change time: a write, chmod or rename sets it, and no one but the
    // kernel can set it back, so a change that put the size and the modification time
    // back is still seen.
    struct timespec Changed {};
    mode_t Mode = 0;
    uid_t Owner = 0;
    gid_t Group = 0;
    nlink_t Links = 0;
};
FileIdentity IdentityOf(const struct stat& info);
// The same file on disk: device and inode.
bool SameFile(const FileIdentity& a, const FileIdentity& b);
// The same file, with the same size, modification time and change time: nobody wrote
// it in between.
bool Unchanged(const FileIdentity& before, const FileIdentity& now);

struct RecordFile {
    // The whole name, '/' between directories, NUL-terminated: as bound, then with the
    // letter case found on disk.
    std::array<char, MaxFileName> Name{};
    std::size_t LeafAt = 0;  // where the last component starts in Name
    // The anchor: the directory of the name, held open for the run (not this file's to
    // close). -1 until the name is first used.
    int Directory = -1;
    std::size_t RecordSize = 0;
    int Fd = -1;
    bool Created = false;  // the last create made a file that did not exist before
    // The bound name holds a NUL byte. No file can have such a name, and cutting it at
    // the NUL could make two names open the same file, so it opens nothing.
    bool NameHasNul = false;
    // The last component is used as it stands, never matched without regard to case.
    bool Exact = false;
    // The file as the last open, end-of-file test or ReadIdentity saw it.
    FileIdentity Identity;
};

// Binds prefix + name (prefix used verbatim; a backslash separates directories).
// Names are never cut: the whole of both parts is used. Nothing is looked up yet.
void BindFileName(RecordFile& file, const uint8_t* prefix, std::size_t prefixLength,
                  const char* name);

// The main BBS directory, which relative names start from: `path` (-C DIR) opened
// component by component like any directory of a name, or, when no directory was
// given, the current one, opened on first use. Either way it is opened once.
IoStatus OpenMainDirectory(const char* path);
// Closes every directory held, so the next name starts from the current directory
// again: for programs that load more than once, such as tests and a fuzz target.
void ForgetDirectories();

// Finds the directory of file's name and holds it open as the file's anchor; a name
// whose directory was found before gets the same descriptor, without a second look.
IoStatus AnchorFile(RecordFile& file);

// Whether a symbolic link may be followed: only when its owner is the user, root, or
// the owner of what it leads to, so that a link never makes this program write a file
// that the link's owner could not have written.
bool LinkTrusted(uid_t linkOwner, uid_t targetOwner, uid_t user);
// Why the last link was refused, as a line for standard error (no line end).
const char* LinkRefusalReason();
// The same without the program's name in front, for a line that names the file first.
const char* LinkRefusalWhy();
// The main directory's whole name as the system gives it (the current directory's
// where none was opened), NUL-terminated, or "." when it can't be told.
void MainDirectoryName(std::array<char, MaxFileName>& name);

// What the main directory is (opened now, when no -C DIR opened it before).
IoStatus StatMainDirectory(struct stat& info);
// Whether the directory `directory` is the main directory or lies below it, found by
// going up with ".." to the root; a directory above which the user may not look is
// taken to lie outside.
IoStatus DirectoryWithinMain(int directory, bool& within);
// Whether the directories a bound name passes through end outside the main directory,
// judged at the deepest of them that can be told: one the user may not search can't be
// asked where it lies, and a DataPath into such a place still leads out. `known` is
// false where not even the first could be told.
IoStatus NameLeadsOutOfMain(const RecordFile& file, bool& outside, bool& known);

// ReadOnly is for looking only: a read-only file, or one on a read-only file system,
// opens, and nothing can be written through it.
enum class FileAccess { ReadWrite, ReadOnly };

// Opens an existing regular file for reading and writing; a file no one may write counts
// as one that can't be opened (for ReadOnly it opens). Nothing but a regular file is ever
// opened for reading or writing, and a symbolic link is followed only when LinkTrusted,
// and only one link deep; a file with a second name opens for writing only when its
// directory's owner could have written it (LinkTrusted, the directory's owner for the
// link's). The name found on disk is kept, so later operations on the file never match
// a different entry.
IoStatus OpenExistingFile(RecordFile& file, std::size_t recordSize,
                          FileAccess access = FileAccess::ReadWrite);

// The last component to use in the file's directory: as bound when Exact or when it
// exists as written, else an entry that matches without regard to letter case, else as
// written. The directory is anchored first.
IoStatus LeafToUse(const RecordFile& file, std::array<char, MaxFileName>& leaf, int& directory);
// The whole name as used on disk, for messages and for building a name beside it.
void ResolvedName(const RecordFile& file, std::array<char, MaxFileName>& resolved);
// That name, shown for a line between double quotes.
ShownBytes ShowFileName(const RecordFile& file);
// Binds `fresh` to the resolved name of `file` followed by suffix, exactly, in the same
// directory; 3 when that name would be too long (cut short, it could be the file's own).
IoStatus BindFileBeside(const RecordFile& file, const char* suffix, RecordFile& fresh);
