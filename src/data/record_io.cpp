// Transfers through an open record file. EINTR and partial transfers are retried; a
// transfer that stays short is its own error (100 for a read, 101 for a write).
#include "data/record_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/content_digest.h"

// Loops until `total` bytes have arrived, the file ends or a read fails. `read` is set on each way
// out, so a caller can use the whole records that came before an error, as CopyRecords does. A
// count of 0 reads nothing and succeeds.
IoStatus ReadRecords(RecordFile& file, uint8_t* records, std::size_t count, std::size_t& read) {
    const std::size_t total = count * file.RecordSize;
    std::size_t done = 0;
    read = 0;
    while (done < total) {
        const ssize_t n = FileCalls.Read(file.Fd, records + done, total - done);
        if (n < 0) {
            // Interrupted before any byte moved: `done` still holds, so the same request is made
            // again.
            if (errno == EINTR) continue;
            read = done / file.RecordSize;
            return IoFailure(FileOperation::Read);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    read = done / file.RecordSize;
    // With 100-byte records, 250 bytes before the end give `read` 2 and a remainder of 50, hence a
    // short read; 200 bytes give 2 and success.
    if (done % file.RecordSize == 0) return {};
    return {IoShortRead, 0, FileOperation::Read};
}

IoStatus WriteRecords(RecordFile& file, const uint8_t* records, std::size_t count) {
    const std::size_t total = count * file.RecordSize;
    std::size_t done = 0;
    while (done < total) {
        const ssize_t n = FileCalls.Write(file.Fd, records + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoFailure(FileOperation::Write);
        }
        // No errno comes with a write of zero bytes, and retrying it could loop forever.
        if (n == 0) return {IoShortWrite, 0, FileOperation::Write};
        done += static_cast<std::size_t>(n);
    }
    return {};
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

IoStatus CopyRecords(RecordFile& from, RecordFile& to, uint8_t* buffer, std::size_t bufferRecords, CopyStep& failed,
                     CopyCompare* compare) {
    std::size_t copied = 0;
    ContentDigest digest = compare != nullptr && compare->HeadSize > 0 ? StartDigest() : ContentDigest{};
    for (;;) {
        bool atEnd = false;
        // `failed` is set ahead of each step that can return, so it names the right one.
        failed = CopyStep::TestEnd;
        if (const IoStatus status = TestEndOfFile(from, atEnd); status != 0) return status;
        if (atEnd) {
            // CompareRead notices wrong or surplus bytes, but not missing ones; only the total
            // length shows a file that ended early.
            if (compare != nullptr &&
                (copied * from.RecordSize != compare->HeadSize + compare->ExpectedSize ||
                 (compare->HeadSize > 0 && FinishDigest(digest) != compare->HeadDigest)))
                compare->Differs = true;
            return {};
        }
        // What the file holds now, a buffer full at a time.
        const auto left = static_cast<std::size_t>(from.Identity.Size) - copied * from.RecordSize;
        // Rounded up, so a partial last record is still asked for and shows as a short read. With
        // 100-byte records and 50 bytes left, (50 + 99) / 100 asks for 1.
        const std::size_t wanted = std::min((left + from.RecordSize - 1) / from.RecordSize, bufferRecords);
        std::size_t read = 0;
        const IoStatus readStatus = ReadRecords(from, buffer, wanted, read);
        if (compare != nullptr) CompareRead(*compare, digest, copied * from.RecordSize, buffer, read * from.RecordSize);
        failed = CopyStep::Write;
        if (const IoStatus status = WriteRecords(to, buffer, read); status != 0) return status;
        failed = CopyStep::Read;
        if (readStatus != 0) return readStatus;
        copied += read;
    }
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
