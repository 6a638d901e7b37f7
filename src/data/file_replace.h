// Replacing a file whole: a new file made beside it, given its owner and mode, then
// renamed over it or swapped with it in one step; the looks at a name that decide
// whether that may be done; the directory flush that makes a new name durable. Every
// name is taken relative to the directory its file is anchored to.
#pragma once

#include <cstddef>

#include "data/file_calls.h"
#include "data/file_names.h"

// 5 when the name exists as anything a copy of `source` may not replace: a link, a
// directory, a FIFO or device, a file with more than one name, a read-only file, or
// `source` itself.
IoStatus CheckReplaceable(const RecordFile& file, const FileIdentity& source);
// Truncates the existing file, or creates it, to hold a copy of the file `source`, in
// place, for a directory where no new file can be made. Never through a link, and
// refused with 5 before anything is written where CheckReplaceable refuses, or where the
// file belongs to someone other than the user or source's owner, or can't be made as
// private as source. It gets source's owner, group and permission bits where it can.
IoStatus CreateFile(RecordFile& file, std::size_t recordSize, const FileIdentity& source);
// Gives a new file of the user's the owner, group and permission bits of `like`; where
// the owner or group can't be given, the group's bits go, so it is never more readable.
IoStatus GiveOwnerAndMode(RecordFile& file, const FileIdentity& like);
// Creates a file that must not exist yet (only the owner may use it until its mode is
// given); a link at the name is never followed.
IoStatus CreateNewFile(RecordFile& file, std::size_t recordSize);
// Removes the name if it exists (a link is removed, never followed).
IoStatus RemoveFile(const RecordFile& file);
IoStatus GiveOwner(RecordFile& file, const FileIdentity& like);
IoStatus GiveMode(RecordFile& file, const FileIdentity& like);
// Truncates an open file to nothing and positions it at its start.
IoStatus TruncateFile(RecordFile& file);
// Renames `from` over `to`, replacing it in one step; both lie in one directory.
IoStatus RenameFile(const RecordFile& from, const RecordFile& to);
// Swaps the two names in one step, each file keeping its own contents, owner and mode.
// `unsupported`: the file system or the kernel can't, and nothing was changed.
IoStatus ExchangeFiles(const RecordFile& a, const RecordFile& b, bool& unsupported);
// The name as it is on disk now, following a link (ReadIdentity: the open file).
IoStatus StatFileName(const RecordFile& file, FileIdentity& identity);
// The name itself, not what it leads to: whether it is a symbolic link, and whose.
struct NameInfo {
    bool IsLink = false;
    uid_t Owner = 0;
    FileIdentity Identity;  // of the name itself, as lstat sees it
};
IoStatus LookAtName(const RecordFile& file, NameInfo& info);
// Flushes the directory that holds the file, so that a new or renamed name is durable.
IoStatus FlushDirectory(const RecordFile& file);

// Whether the editor could write the open file: it is not read-only (no write bit at
// all, which stops even root) and the user may write it, as the system decides.
IoStatus TestWritable(const RecordFile& file, bool& writable);
// Whether the user may write the file the name stands for, not following a link.
IoStatus TestNameWritable(const RecordFile& file, bool& writable);
// Whether the user may make new files in the directory that holds the file.
IoStatus TestDirectoryTakesFiles(const RecordFile& file, bool& takes);
