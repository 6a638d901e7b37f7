// Files of fixed-size records over POSIX: open an existing file, create or truncate,
// read and write one whole record, position, end-of-file test, flush, close. Every
// operation returns the program's I/O error number: 0 for success, else 1 to 255.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t IoShortRead = 100;
inline constexpr uint8_t IoShortWrite = 101;

// The system calls the layer makes. Tests replace members to inject faults; the
// program never changes them.
struct FileSystemCalls {
    int (*Open)(const char* path, int flags, mode_t mode);
    ssize_t (*Read)(int fd, void* buffer, std::size_t count);
    ssize_t (*Write)(int fd, const void* buffer, std::size_t count);
    off_t (*Seek)(int fd, off_t offset, int whence);
    int (*Stat)(int fd, struct stat* info);
    int (*Sync)(int fd);
    int (*Close)(int fd);
};
extern FileSystemCalls FileCalls;
extern const FileSystemCalls PosixFileCalls;

// The one map from errno to the program's I/O error numbers.
uint8_t IoErrorFromErrno(int error);

inline constexpr std::size_t MaxFileName = 512;

struct RecordFile {
    std::array<char, MaxFileName> Name{};  // as bound, NUL-terminated
    std::size_t RecordSize = 0;
    int Fd = -1;
    bool Created = false;  // the last create made a file that did not exist before
    // The bound name holds a NUL byte. No file can have such a name, and cutting it at
    // the NUL could make two names open the same file, so it opens nothing.
    bool NameHasNul = false;
};

// Binds prefix + name (prefix used verbatim; a backslash separates directories).
// Names are never cut: the whole of both parts is used.
void BindFileName(RecordFile& file, const uint8_t* prefix, std::size_t prefixLength,
                  const char* name);

uint8_t OpenExistingFile(RecordFile& file, std::size_t recordSize);
uint8_t CreateFile(RecordFile& file, std::size_t recordSize);
uint8_t ReadRecord(RecordFile& file, uint8_t* record);
uint8_t WriteRecord(RecordFile& file, const uint8_t* record);
uint8_t SeekRecord(RecordFile& file, uint32_t recordNumber);
uint8_t TestEndOfFile(RecordFile& file, bool& atEnd);
// Flushes the file's contents to stable storage.
uint8_t FlushFile(RecordFile& file);
// Flushes the directory that holds the file, so that a newly created name is durable.
uint8_t FlushDirectory(const RecordFile& file);
uint8_t CloseFile(RecordFile& file);

// The name actually used on disk: exact match first, else a directory entry that
// matches without regard to letter case, component by component, else as written.
void ResolveFileName(const char* name, std::array<char, MaxFileName>& resolved);
