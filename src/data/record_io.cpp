// Transfers through an open record file. EINTR and partial transfers are retried; a
// transfer that stays short is its own error (100 for a read, 101 for a write).
#include "data/record_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "data/content_digest.h"

namespace {

// Up to count bytes, in as few reads as the system allows; fewer only at the file's end.
IoStatus ReadBytes(RecordFile& file, uint8_t* bytes, std::size_t count, std::size_t& done) {
    done = 0;
    while (done < count) {
        const ssize_t n = FileCalls.Read(file.Fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoFailure(FileOperation::Read);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return {};
}

IoStatus WriteBytes(RecordFile& file, const uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = FileCalls.Write(file.Fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoFailure(FileOperation::Write);
        }
        if (n == 0) return {IoShortWrite, 0, FileOperation::Write};
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

IoStatus ReadRecords(RecordFile& file, uint8_t* records, std::size_t count, std::size_t& read, std::size_t* part) {
    std::size_t done = 0;
    const IoStatus status = ReadBytes(file, records, count * file.RecordSize, done);
    read = done / file.RecordSize;
    if (part != nullptr) *part = done % file.RecordSize;
    if (status != 0 || done % file.RecordSize == 0) return status;
    return {IoShortRead, 0, FileOperation::Read};
}

IoStatus WriteRecords(RecordFile& file, const uint8_t* records, std::size_t count) {
    return WriteBytes(file, records, count * file.RecordSize);
}

// One record is a read of one that must arrive whole: the end of the file before it is
// as short as a part of it.
IoStatus ReadRecord(RecordFile& file, uint8_t* record) {
    std::size_t read = 0;
    const IoStatus status = ReadRecords(file, record, 1, read);
    // ReadRecords counts an end of file at a record boundary as success, so that case is turned
    // into an error here.
    if (status == 0 && read == 0) return {IoShortRead, 0, FileOperation::Read};
    return status;
}

IoStatus WriteRecord(RecordFile& file, const uint8_t* record) { return WriteRecords(file, record, 1); }

namespace {

// One buffer full read at byte `at`: its head part into the digest, the rest against
// what is expected.
void CompareRead(CopyCompare& compare, ContentDigest& digest, std::size_t at, const uint8_t* bytes,
                 std::size_t count) {
    if (at < compare.HeadSize) {
        // A buffer may straddle the boundary: with HeadSize 100, `at` 80 and count 50, 20 bytes go
        // to the digest and the other 30 are compared from Expected's start.
        const std::size_t head = std::min(count, compare.HeadSize - at);
        FeedDigest(digest, bytes, head);
        at += head;
        bytes += head;
        count -= head;
    }
    if (count == 0) return;
    const std::size_t from = at - compare.HeadSize;
    // The size test comes first, so memcmp never reads beyond Expected when the file has grown.
    if (from + count > compare.ExpectedSize || std::memcmp(compare.Expected + from, bytes, count) != 0)
        compare.Differs = true;
}

}  // namespace

namespace {

// A hole read as the zeros it stands for, into the compare.
void CompareHole(CopyCompare& compare, ContentDigest& digest, std::size_t at, std::size_t count) {
    static const std::array<uint8_t, 4096> Zeros{};
    while (count > 0) {
        const std::size_t part = std::min(count, Zeros.size());
        CompareRead(compare, digest, at, Zeros.data(), part);
        at += part;
        count -= part;
    }
}

// Where the next data at or after `at` starts, and where the hole after it does: the
// whole rest is data where the file system can't tell (SEEK_DATA unsupported). Leaves
// the file's position anywhere.
IoStatus FindData(RecordFile& file, off_t at, off_t end, off_t& data, off_t& hole) {
    const auto unknown = [](int error) { return error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP; };
    data = FileCalls.Seek(file.Fd, at, SEEK_DATA);
    if (data < 0) {
        if (errno != ENXIO && !unknown(errno)) return IoFailure(FileOperation::Seek);
        data = errno == ENXIO ? end : at;  // ENXIO: a hole up to the end
    }
    data = std::min(data, end);
    hole = end;
    if (data < end && (hole = FileCalls.Seek(file.Fd, data, SEEK_HOLE)) < 0) {
        if (!unknown(errno)) return IoFailure(FileOperation::Seek);
        hole = end;
    }
    hole = std::min(hole, end);
    return {};
}

}  // namespace

IoStatus CopyRecords(RecordFile& from, RecordFile& to, uint8_t* buffer, std::size_t bufferRecords, CopyStep& failed,
                     CopyCompare* compare, off_t limit, bool keepPart) {
    const std::size_t recordSize = from.RecordSize;
    const std::size_t bufferBytes = bufferRecords * recordSize;
    ContentDigest digest = compare != nullptr && compare->HeadSize > 0 ? StartDigest() : ContentDigest{};
    off_t at = 0;             // bytes of `from` read, or passed over as a hole
    off_t written = 0;        // bytes of `to` written, or passed over as a hole
    off_t hole = 0;           // where the data found last ends
    bool endsInHole = false;  // `to` was moved past its end, not written up to it
    for (;;) {
        bool atEnd = false;
        failed = CopyStep::TestEnd;
        if (const IoStatus status = TestEndOfFile(from, atEnd); status != 0) return status;
        if (atEnd) break;
        // More than was loaded is a change; none of it is copied.
        if (limit >= 0 && at >= limit) {
            if (compare != nullptr) compare->Differs = compare->Longer = true;
            break;
        }
        const off_t end = limit >= 0 ? std::min(from.Identity.Size, limit) : from.Identity.Size;
        // Inside the data found last, the file is only read on; else where data is.
        off_t data = at;
        const bool looked = at >= hole || hole > end;
        failed = CopyStep::Read;
        if (looked)
            if (const IoStatus status = FindData(from, at, end, data, hole); status != 0) return status;
        if (data > at) {
            // A hole stays one: `to` is only moved on past it. A record that runs into
            // it is written up to it first.
            failed = CopyStep::Write;
            if (const IoStatus status = WriteBytes(to, buffer, static_cast<std::size_t>(at - written)); status != 0)
                return status;
            if (compare != nullptr) CompareHole(*compare, digest, static_cast<std::size_t>(at), static_cast<std::size_t>(data - at));
            if (FileCalls.Seek(to.Fd, data - at, SEEK_CUR) < 0) return IoFailure(FileOperation::Seek);
            endsInHole = true;
            at = written = data;
        }
        // The looks moved the file's position; the end-of-file test reads it too.
        failed = CopyStep::Read;
        if (looked && FileCalls.Seek(from.Fd, at, SEEK_SET) < 0) return IoFailure(FileOperation::Seek);
        if (at >= end) continue;
        // The buffer holds the bytes from `written` on: a part of a record waits there
        // for the rest of it.
        const auto carried = static_cast<std::size_t>(at - written);
        std::size_t got = 0;
        const std::size_t wanted = std::min(bufferBytes - carried, static_cast<std::size_t>(hole - at));
        const IoStatus readStatus = ReadBytes(from, buffer + carried, wanted, got);
        if (compare != nullptr) CompareRead(*compare, digest, static_cast<std::size_t>(at), buffer + carried, got);
        at += static_cast<off_t>(got);
        // Whole records go, up to the last record's end in the file.
        const off_t upTo = std::max(written, at - at % static_cast<off_t>(recordSize));
        const auto whole = static_cast<std::size_t>(upTo - written);
        failed = CopyStep::Write;
        if (const IoStatus status = WriteBytes(to, buffer, whole); status != 0) return status;
        if (whole > 0) endsInHole = false;
        std::memmove(buffer, buffer + whole, static_cast<std::size_t>(at - upTo));
        written = upTo;
        failed = CopyStep::Read;
        if (readStatus != 0) return readStatus;
        if (got < wanted) break;  // the end came before the size said: the file shrank
    }
    // The size a hole at the end leaves to be set.
    failed = CopyStep::Write;
    if (endsInHole && written == at && FileCalls.Truncate(to.Fd, at) != 0) return IoFailure(FileOperation::Truncate);
    if (compare != nullptr && (static_cast<std::size_t>(at) != compare->HeadSize + compare->ExpectedSize ||
                               (compare->HeadSize > 0 && FinishDigest(digest) != compare->HeadDigest)))
        compare->Differs = true;
    // A part of a record at the end is not copied: the whole ones are, then it fails;
    // unless it is to be kept, when it follows them as it stands.
    if (at % static_cast<off_t>(recordSize) != 0 && keepPart) {
        failed = CopyStep::Write;
        return WriteBytes(to, buffer, static_cast<std::size_t>(at - written));
    }
    failed = CopyStep::Read;
    if (at % static_cast<off_t>(recordSize) != 0) return {IoShortRead, 0, FileOperation::Read};
    return {};
}

IoStatus SeekRecord(RecordFile& file, uint32_t recordNumber) {
    // Widened before multiplying, so the product is not formed in 32 bits.
    const off_t position = static_cast<off_t>(recordNumber) * static_cast<off_t>(file.RecordSize);
    if (FileCalls.Seek(file.Fd, position, SEEK_SET) < 0) return IoFailure(FileOperation::Seek);
    return {};
}

// Seeking by 0 from the current position only reports it. The fresh Identity also serves
// CopyRecords, which takes the size from it, and the save, which checks it for changes after the
// copy.
IoStatus TestEndOfFile(RecordFile& file, bool& atEnd) {
    const off_t position = FileCalls.Seek(file.Fd, 0, SEEK_CUR);
    if (position < 0) return IoFailure(FileOperation::Seek);
    struct stat info;
    if (FileCalls.Stat(file.Fd, &info) != 0) return IoFailure(FileOperation::Stat);
    file.Identity = IdentityOf(info);
    // A file that shrank below the position counts as ended too, which keeps CopyRecords' `left`
    // from going below zero.
    atEnd = position >= info.st_size;
    return {};
}

// This covers the contents; a rename is made durable separately, by FlushDirectory.
IoStatus FlushFile(RecordFile& file) {
    if (FileCalls.Sync(file.Fd) != 0) return IoFailure(FileOperation::Flush);
    return {};
}

IoStatus ReadIdentity(RecordFile& file) {
    struct stat info;
    if (FileCalls.Stat(file.Fd, &info) != 0) return IoFailure(FileOperation::Stat);
    file.Identity = IdentityOf(info);
    return {};
}

IoStatus TestAttributes(RecordFile& file, bool& hasAttributes) {
    hasAttributes = false;
    char list[4096];
    const ssize_t size = FileCalls.ListAttributes(file.Fd, list, sizeof list);
    if (size < 0) {
        // A file system without extended attributes has none to lose, so this is a plain no.
        if (errno == ENOTSUP) return {};
        if (errno != ERANGE) return IoFailure(FileOperation::ListAttributes);
        hasAttributes = true;  // more than fit here: surely some of its own
        return {};
    }
    constexpr char SecurityPrefix[] = "security.";
    for (ssize_t at = 0; at < size;) {
        // The list is names laid end to end, each closed by a zero byte: "security.selinux" has
        // length 16, so the next name starts at 17.
        const std::size_t length = strnlen(list + at, static_cast<std::size_t>(size - at));
        if (std::strncmp(list + at, SecurityPrefix, sizeof SecurityPrefix - 1) != 0) hasAttributes = true;
        at += static_cast<ssize_t>(length) + 1;
    }
    return {};
}

IoStatus CloseFile(RecordFile& file) {
    const int fd = file.Fd;
    // Cleared before the close, so a failure path that tests Fd, such as the save's CheckStep,
    // does not close the same number twice.
    file.Fd = -1;
    // A close interrupted by a signal has still released the descriptor on Linux, so it
    // is not retried.
    if (FileCalls.Close(fd) != 0 && errno != EINTR) return IoFailure(FileOperation::Close);
    return {};
}
