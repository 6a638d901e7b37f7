// Reading and writing fixed-size records through an open file: whole records in as few
// calls as the system allows, a transfer that stays short as its own error, positioning,
// the byte-wise end-of-file test, flushing and closing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "data/file_calls.h"
#include "data/file_names.h"

IoStatus ReadRecord(RecordFile& file, uint8_t* record);
IoStatus WriteRecord(RecordFile& file, const uint8_t* record);
// Up to count records in as few reads as the system allows. `read` tells how many whole
// records arrived; the end of the file inside a record is 100, as for one record, and
// at a record's end simply ends the reading. part, when given, tells how many bytes of
// a record came after the whole ones (they are in place after them).
IoStatus ReadRecords(RecordFile& file, uint8_t* records, std::size_t count, std::size_t& read,
                     std::size_t* part = nullptr);
// count records in as few writes as the system allows; a write that stores nothing is 101.
IoStatus WriteRecords(RecordFile& file, const uint8_t* records, std::size_t count);
// Copies `from`, which stands at its start, to its end into `to`, through buffer (room for
// bufferRecords records), reading what the file holds as each end-of-file test finds it;
// never past `limit` bytes where one is given (the size that was loaded): a file longer
// than that is not copied further, and with a compare Differs is set. A hole in `from`
// (SEEK_DATA, SEEK_HOLE) stays a hole in `to`, as cp keeps it, so a sparse file never
// becomes a dense copy. The whole records read are written before a read's error is
// returned, so a part of a record at the end fails as a short read once the whole ones
// are copied. `failed` tells which operation an error came from. When a compare is
// given, Differs tells whether what was read is anything but HeadSize bytes of the
// digest HeadDigest (a file longer than any image kept) followed by exactly the
// ExpectedSize bytes given. With keepPart, a part of a record at the end is copied
// too, as the bytes it holds, so the copy of a file that ends inside a record is the
// whole file.
enum class CopyStep { TestEnd, Read, Write };
struct CopyCompare {
    const uint8_t* Expected = nullptr;
    std::size_t ExpectedSize = 0;
    bool Differs = false;
    std::size_t HeadSize = 0;
    uint64_t HeadDigest = 0;
    bool Longer = false;  // the file held more than `limit`: the copy stopped there
};
IoStatus CopyRecords(RecordFile& from, RecordFile& to, uint8_t* buffer, std::size_t bufferRecords, CopyStep& failed,
                     CopyCompare* compare = nullptr, off_t limit = -1, bool keepPart = false);
IoStatus SeekRecord(RecordFile& file, uint32_t recordNumber);
IoStatus TestEndOfFile(RecordFile& file, bool& atEnd);
// Flushes the file's contents to stable storage.
IoStatus FlushFile(RecordFile& file);
IoStatus ReadIdentity(RecordFile& file);
// Whether the open file carries extended attributes (ACLs among them) that a new file
// made in its place would not have; security labels, which policy gives every new file,
// don't count.
IoStatus TestAttributes(RecordFile& file, bool& hasAttributes);
IoStatus CloseFile(RecordFile& file);
