// The record-file layer: the errno map, whole-record transfers with their retries and
// short-transfer errors, the byte-wise end-of-file test, and how names are bound and
// matched on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "data/record_file.h"
#include "data_fixture.h"

namespace {

// The prefix goes over as pointer and length, and no separator is put in between, so a caller that
// means a directory must end the prefix with one: "gfiles" and "Hist.dat" bind as
// "gfilesHist.dat". The result is bound but not open; a test still has to open or create it.
RecordFile Bound(const std::string& prefix, const char* name) {
    RecordFile file;
    BindFileName(file, reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size(), name);
    return file;
}

// The buffer starts uninitialised and the conversion to std::string stops at the first zero byte,
// so this relies on ResolvedName leaving a terminated name within MaxFileName bytes.
std::string Resolved(const RecordFile& file) {
    std::array<char, MaxFileName> resolved;
    ResolvedName(file, resolved);
    return resolved.data();
}

// What a created file copies: its mode is what a new file gets.
const FileIdentity Source{.Mode = S_IFREG | 0640};

// The three records differ in date, call count and opaque value, so a record read from the wrong
// position or written in the wrong order can't compare equal by chance.
const DayRecord First = DayRecordOf({.Date = "01/02/93", .Calls = 17, .Opaque = 0x30});
const DayRecord Second = DayRecordOf({.Date = "01/03/93", .Calls = -4, .Opaque = 0x50});
const DayRecord Third = DayRecordOf({.Date = "01/04/93", .Calls = 300, .Opaque = 0x70});

class RecordFileTest : public testing::Test {
protected:
    // googletest runs this even when a fatal ASSERT has left the test body early, so a fault plan
    // still installed at that point doesn't reach the next test. Dir, being a member, is destroyed
    // after it.
    void TearDown() override {
        RemoveFaults();
        ForgetDirectories();
    }
    // googletest builds a new fixture object for each test, so each test starts with its own
    // ScratchDir.
    ScratchDir Dir;
};

TEST(IoErrorNumbers, MapFromErrno) {
    struct Case {
        const char* Name;
        int Errno;
        int Expected;
    };
    // The map is many-to-one: EACCES, EPERM and EISDIR all give 5, and ENOSPC, EDQUOT and EFBIG
    // all give 101. A caller can't get the errno back from the number.
    const Case cases[] = {
        {"ENOENT", ENOENT, 2},   {"ENOTDIR", ENOTDIR, 3}, {"EMFILE", EMFILE, 4},
        {"EACCES", EACCES, 5},   {"EPERM", EPERM, 5},     {"EISDIR", EISDIR, 5},
        {"EROFS", EROFS, 150},   {"EIO", EIO, 162},       {"ENOSPC", ENOSPC, 101},
        {"EDQUOT", EDQUOT, 101}, {"EFBIG", EFBIG, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IoErrorFromErrno(c.Errno), c.Expected);
    }
}

// A failure must never read as success: every errno gives a number from 1 to 255.
TEST(IoErrorNumbers, EveryErrnoIsAFailure) {
    // Starts at 1 because errno 0 means no error. The range runs past the numbers Linux assigns,
    // so the map's answer for an errno it doesn't know is tested too.
    for (int error = 1; error < 256; ++error) {
        SCOPED_TRACE(error);
        EXPECT_NE(IoErrorFromErrno(error), 0);
    }
}

// Failures the file system itself gives, no injection.
TEST_F(RecordFileTest, OpenOfWhatCannotBeOpened) {
    MakeDirectory(Dir / "gfiles");
    WriteFileBytes(Dir / "plain", BytesOf(First));
    WriteFileBytes(Dir / "locked.dat", BytesOf(First));
    // Read permission stays, so the 5 expected below comes from the default access asking to
    // write; the same kind of file opens with 0 under FileAccess::ReadOnly.
    chmod((Dir / "locked.dat").c_str(), 0444);
    struct Case {
        const char* Name;
        int Expected;
    };
    const Case cases[] = {
        {"missing.dat", 2},
        {"gfiles", 5},              // a directory holds no records
        {"plain/Hist.dat", 3},      // a file where a directory should be
        {"locked.dat", 5},          // read-only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordFile file = Bound(Dir.Path + "/", c.Name);
        EXPECT_EQ(OpenExistingFile(file, DayRecordSize), c.Expected);
    }
    // The result tests false when there is no file, while an existing empty file compares equal to
    // "". A file created empty by the failed open would therefore show up here.
    EXPECT_FALSE(ReadFileBytes(Dir / "missing.dat")) << "an open must never create a file";
}

// Opened only to look: a read-only file opens too, what was opened reads, and nothing
// can be written through it; what can't hold records is refused as for editing.
TEST_F(RecordFileTest, ReadOnlyOpenOnlyReads) {
    MakeDirectory(Dir / "gfiles");
    WriteFileBytes(Dir / "plain", BytesOf(First));
    WriteFileBytes(Dir / "locked.dat", BytesOf(First));
    chmod((Dir / "locked.dat").c_str(), 0444);
    const struct {
        const char* Name;
        int Expected;
    } cases[] = {{"plain", 0}, {"locked.dat", 0}, {"gfiles", 5}, {"missing.dat", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordFile file = Bound(Dir.Path + "/", c.Name);
        ASSERT_EQ(OpenExistingFile(file, DayRecordSize, FileAccess::ReadOnly), c.Expected);
        // A refused open leaves nothing to read, seek or close, so those rows end here.
        if (c.Expected != 0) continue;
        DayRecord record;
        EXPECT_EQ(ReadRecord(file, record.Bytes.data()), 0);
        EXPECT_EQ(record.Bytes, First.Bytes);
        // Goes back to record 0 so that a write that got through would replace First with Second
        // and show in the byte comparison at the end of the loop.
        EXPECT_EQ(SeekRecord(file, 0), 0);
        EXPECT_EQ(WriteRecord(file, Second.Bytes.data()), 6);  // EBADF: not open for writing
        // The refused write must not linger: closing afterwards still reports success.
        EXPECT_EQ(CloseFile(file), 0);
        EXPECT_EQ(ReadFileBytes(Dir / c.Name), BytesOf(First));
    }
}

TEST_F(RecordFileTest, CreateOfWhatCannotBeCreated) {
    WriteFileBytes(Dir / "locked.bak", BytesOf(First));
    chmod((Dir / "locked.bak").c_str(), 0444);
    MakeDirectory(Dir / "HISTREC.BAK");
    struct Case {
        const char* Name;
        int Expected;
    };
    const Case cases[] = {
        {"HISTREC.BAK", 5},       // a directory of that name
        {"locked.bak", 5},        // read-only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordFile file = Bound(Dir.Path + "/", c.Name);
        // The refusal has to come before any truncation, which is why the contents of locked.bak
        // are compared after the loop.
        EXPECT_EQ(CreateFile(file, DayRecordSize, Source), c.Expected);
    }
    EXPECT_EQ(ReadFileBytes(Dir / "locked.bak"), BytesOf(First)) << "read-only file changed";
}

// A missing file is 2, file not found; a missing directory on the way is 3, path not
// found, for an open and a create alike.
TEST_F(RecordFileTest, MissingDirectoryIsPathNotFound) {
    // The system's open gives ENOENT both for a missing file and for a missing directory, and the
    // map turns ENOENT into 2. The 3 expected here therefore can't come from the errno alone; the
    // directory has to be looked at as well.
    RecordFile existing = Bound(Dir.Path + "/nodir/", "Hist.dat");
    EXPECT_EQ(OpenExistingFile(existing, DayRecordSize), 3);
    RecordFile backup = Bound(Dir.Path + "/nodir/", "HISTREC.BAK");
    EXPECT_EQ(CreateFile(backup, DayRecordSize, Source), 3);
    RecordFile missing = Bound(Dir.Path + "/", "Hist.dat");
    EXPECT_EQ(OpenExistingFile(missing, DayRecordSize), 2);
}

TEST_F(RecordFileTest, CreateTruncatesAndTellsWhetherTheFileIsNew) {
    // Two records to begin with, so that the truncation is visible: nothing is written after the
    // create, and the file must end up empty.
    WriteFileBytes(Dir / "old.bak", BytesOf({First, Second}));
    RecordFile existing = Bound(Dir.Path + "/", "old.bak");
    ASSERT_EQ(CreateFile(existing, DayRecordSize, Source), 0);
    EXPECT_FALSE(existing.Created);
    EXPECT_EQ(CloseFile(existing), 0);
    EXPECT_EQ(ReadFileBytes(Dir / "old.bak"), "");

    RecordFile fresh = Bound(Dir.Path + "/", "new.bak");
    ASSERT_EQ(CreateFile(fresh, DayRecordSize, Source), 0);
    EXPECT_TRUE(fresh.Created);
    // No seek is needed between create and write, since a newly opened file is positioned at byte
    // 0.
    EXPECT_EQ(WriteRecord(fresh, Third.Bytes.data()), 0);
    EXPECT_EQ(CloseFile(fresh), 0);
    EXPECT_EQ(ReadFileBytes(Dir / "new.bak"), BytesOf(Third));
}

// The end of file is a byte test: a trailing partial record is not the end.
TEST_F(RecordFileTest, EndOfFileComparesBytePositionWithSize) {
    struct Case {
        const char* Name;
        std::string Contents;
        int RecordsRead;
        bool AtEnd;
    };
    // In the last row one read moves the position to DayRecordSize while the size is DayRecordSize
    // + 5. The two differ, so the answer is false although no whole record is left; a further read
    // would give 100, as the partial-record test shows.
    const Case cases[] = {
        {"empty file", "", 0, true},
        {"one record, none read", BytesOf(First), 0, false},
        {"one record, read", BytesOf(First), 1, true},
        {"record and 5 bytes", BytesOf(First) + "12345", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFileBytes(Dir / "Hist.dat", c.Contents);
        RecordFile file = Bound(Dir.Path + "/", "Hist.dat");
        ASSERT_EQ(OpenExistingFile(file, DayRecordSize), 0);
        DayRecord buffer;
        for (int i = 0; i < c.RecordsRead; ++i) ASSERT_EQ(ReadRecord(file, buffer.Bytes.data()), 0);
        // Starts as the opposite of the expected answer, so a call that returns 0 without setting
        // it fails the comparison.
        bool atEnd = !c.AtEnd;
        EXPECT_EQ(TestEndOfFile(file, atEnd), 0);
        EXPECT_EQ(atEnd, c.AtEnd);
        EXPECT_EQ(CloseFile(file), 0);
    }
}

TEST_F(RecordFileTest, ReadOfAPartialRecordIsError100) {
    // The file holds one whole record and the first 20 bytes of another. The second read gets
    // those 20 bytes, then meets the end of the file, and must report 100 rather than pass off a
    // half-filled buffer as a record.
    WriteFileBytes(Dir / "Hist.dat", BytesOf(First) + BytesOf(Second).substr(0, 20));
    RecordFile file = Bound(Dir.Path + "/", "Hist.dat");
    ASSERT_EQ(OpenExistingFile(file, DayRecordSize), 0);
    DayRecord buffer;
    EXPECT_EQ(ReadRecord(file, buffer.Bytes.data()), 0);
    EXPECT_EQ(BytesOf(buffer), BytesOf(First));
    EXPECT_EQ(ReadRecord(file, buffer.Bytes.data()), 100);
    EXPECT_EQ(CloseFile(file), 0);
}

TEST_F(RecordFileTest, SeekPositionsAtARecordNumber) {
    WriteFileBytes(Dir / "Hist.dat", BytesOf({First, Second, Third}));
    RecordFile file = Bound(Dir.Path + "/", "Hist.dat");
    ASSERT_EQ(OpenExistingFile(file, DayRecordSize), 0);
    DayRecord buffer;
    // Record numbers count from 0, so 2 means byte offset 2 * DayRecordSize, the start of Third.
    ASSERT_EQ(SeekRecord(file, 2), 0);
    ASSERT_EQ(ReadRecord(file, buffer.Bytes.data()), 0);
    EXPECT_EQ(BytesOf(buffer), BytesOf(Third));
    // Seeking back after the last record has been read shows that the number is counted from the
    // start of the file, not from the current position.
    ASSERT_EQ(SeekRecord(file, 0), 0);
    ASSERT_EQ(ReadRecord(file, buffer.Bytes.data()), 0);
    EXPECT_EQ(BytesOf(buffer), BytesOf(First));
    EXPECT_EQ(CloseFile(file), 0);
}

// One record read from a two-record file under a fault: the result, and the bytes
// the record buffer then holds when the read succeeded.
TEST_F(RecordFileTest, ReadUnderFaults) {
    struct Case {
        const char* Name;
        FaultPlan Plan;
        int Expected;
    };
    // A short transfer alone doesn't end the read. It goes on until the record is full, until a
    // call delivers nothing, which gives 100, or until a call fails with an errno other than
    // EINTR, which gives that errno's number. So 20 bytes followed by EIO is 162, not 100.
    const Case cases[] = {
        {"interrupted, retried", {.Kind = FileCall::Read, .Nth = 1, .Errno = EINTR}, 0},
        {"one byte at a time", {.OneByteReads = true}, 0},
        {"20 bytes, then nothing", {.Kind = FileCall::Read, .Nth = 1, .Partial = 20}, 100},
        {"20 bytes, then EIO", {.Kind = FileCall::Read, .Nth = 1, .Errno = EIO, .Partial = 20}, 162},
        {"EIO", {.Kind = FileCall::Read, .Nth = 1, .Errno = EIO}, 162},
        {"nothing at all", {.Kind = FileCall::Read, .Nth = 1}, 100},
    };
    WriteFileBytes(Dir / "Hist.dat", BytesOf({First, Second}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordFile file = Bound(Dir.Path + "/", "Hist.dat");
        ASSERT_EQ(OpenExistingFile(file, DayRecordSize), 0);
        // Installed after the open, so the plan acts on ReadRecord and not on the setup.
        InstallFaults(c.Plan);
        DayRecord buffer;
        EXPECT_EQ(ReadRecord(file, buffer.Bytes.data()), c.Expected);
        if (c.Expected == 0) {
            EXPECT_EQ(BytesOf(buffer), BytesOf(First));
        }
        // Removed before the close, so the cleanup runs without faults and the next row opens its
        // file normally.
        RemoveFaults();
        CloseFile(file);
    }
}

// One record written to a new file under a fault: the result and what reached the file.
TEST_F(RecordFileTest, WriteUnderFaults) {
    struct Case {
        const char* Name;
        FaultPlan Plan;
        int Expected;
        std::string Stored;
    };
    const std::string whole = BytesOf(First);
    // A write that stops making progress is 101 where a read is 100. Bytes written before the
    // failure stay in the file: with Partial = 20 the stored contents are the first 20 bytes of
    // the record, with no rollback.
    const Case cases[] = {
        {"interrupted, retried", {.Kind = FileCall::Write, .Nth = 1, .Errno = EINTR}, 0, whole},
        {"one byte at a time", {.OneByteWrites = true}, 0, whole},
        {"20 bytes, then nothing", {.Kind = FileCall::Write, .Nth = 1, .Partial = 20}, 101, whole.substr(0, 20)},
        {"20 bytes, then ENOSPC", {.Kind = FileCall::Write, .Nth = 1, .Errno = ENOSPC, .Partial = 20}, 101, whole.substr(0, 20)},
        {"ENOSPC", {.Kind = FileCall::Write, .Nth = 1, .Errno = ENOSPC}, 101, ""},
        {"EDQUOT", {.Kind = FileCall::Write, .Nth = 1, .Errno = EDQUOT}, 101, ""},
        {"EFBIG", {.Kind = FileCall::Write, .Nth = 1, .Errno = EFBIG}, 101, ""},
        {"EIO", {.Kind = FileCall::Write, .Nth = 1, .Errno = EIO}, 162, ""},
        {"EROFS", {.Kind = FileCall::Write, .Nth = 1, .Errno = EROFS}, 150, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordFile file = Bound(Dir.Path + "/", "HISTREC.BAK");
        // Creating truncates what the previous row left under the same name, so Stored is measured
        // from an empty file each time.
        ASSERT_EQ(CreateFile(file, DayRecordSize, Source), 0);
        InstallFaults(c.Plan);
        EXPECT_EQ(WriteRecord(file, First.Bytes.data()), c.Expected);
        RemoveFaults();
        CloseFile(file);
        EXPECT_EQ(ReadFileBytes(Dir / "HISTREC.BAK"), c.Stored);
    }
}

// The other calls: each failing errno reaches the caller through the map, and an
// interrupted open is tried again.
TEST_F(RecordFileTest, OtherOperationsUnderFaults) {
    WriteFileBytes(Dir / "Hist.dat", BytesOf({First, Second}));
    using Operation = IoStatus (*)(RecordFile&);
    // These lambdas capture nothing, so each converts to the plain function pointer Operation.
    // That also lets the loop recognise the create rows by comparing pointers.
    const Operation open = [](RecordFile& f) { return OpenExistingFile(f, DayRecordSize); };
    const Operation create = [](RecordFile& f) { return CreateFile(f, DayRecordSize, Source); };
    const Operation seek = [](RecordFile& f) { return SeekRecord(f, 1); };
    // The answer is dropped because these rows check the status alone. The test needs both the
    // position and the size, hence one row that fails the seek and one that fails the status call.
    const Operation endTest = [](RecordFile& f) {
        bool atEnd = false;
        return TestEndOfFile(f, atEnd);
    };
    const Operation flush = [](RecordFile& f) { return FlushFile(f); };
    // Works from the bound name without an open record file: it opens the directory itself and
    // syncs it, so either of those calls can be made to fail.
    const Operation flushDirectory = [](RecordFile& f) { return FlushDirectory(f); };
    const Operation close = [](RecordFile& f) { return CloseFile(f); };
    struct Case {
        const char* Name;
        Operation Run;
        bool NeedsOpenFile;
        FaultPlan Plan;
        int Expected;
    };
    // EINTR is treated differently by open and close. An interrupted open has produced no
    // descriptor and is repeated; on Linux an interrupted close has already released the
    // descriptor, and a second close could hit one that has since been reused, so it counts as
    // success.
    const Case cases[] = {
        {"open interrupted", open, false, {.Kind = FileCall::Open, .Nth = 1, .Errno = EINTR}, 0},
        {"open EMFILE", open, false, {.Kind = FileCall::Open, .Nth = 1, .Errno = EMFILE}, 4},
        {"open EACCES", open, false, {.Kind = FileCall::Open, .Nth = 1, .Errno = EACCES}, 5},
        {"open, status EIO", open, false, {.Kind = FileCall::Stat, .Nth = 1, .Errno = EIO}, 162},
        {"create interrupted", create, false, {.Kind = FileCall::Open, .Nth = 1, .Errno = EINTR}, 0},
        {"create EROFS", create, false, {.Kind = FileCall::Open, .Nth = 1, .Errno = EROFS}, 150},
        {"create EPERM", create, false, {.Kind = FileCall::Open, .Nth = 1, .Errno = EPERM}, 5},
        {"seek EIO", seek, true, {.Kind = FileCall::Seek, .Nth = 1, .Errno = EIO}, 162},
        {"end test, position EIO", endTest, true, {.Kind = FileCall::Seek, .Nth = 1, .Errno = EIO}, 162},
        {"end test, size EIO", endTest, true, {.Kind = FileCall::Stat, .Nth = 1, .Errno = EIO}, 162},
        {"flush EIO", flush, true, {.Kind = FileCall::Sync, .Nth = 1, .Errno = EIO}, 162},
        {"flush ENOSPC", flush, true, {.Kind = FileCall::Sync, .Nth = 1, .Errno = ENOSPC}, 101},
        {"flush directory, open EACCES", flushDirectory, false, {.Kind = FileCall::Open, .Nth = 1, .Errno = EACCES}, 5},
        {"flush directory EIO", flushDirectory, false, {.Kind = FileCall::Sync, .Nth = 1, .Errno = EIO}, 162},
        {"close EIO", close, true, {.Kind = FileCall::Close, .Nth = 1, .Errno = EIO}, 162},
        {"close interrupted: released all the same", close, true, {.Kind = FileCall::Close, .Nth = 1, .Errno = EINTR}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Creating truncates, so those rows get a name of their own; Hist.dat must keep its two
        // records for the later rows and the final comparison.
        RecordFile file = Bound(Dir.Path + "/", c.Run == create ? "HISTREC.BAK" : "Hist.dat");
        if (c.NeedsOpenFile) {
            ASSERT_EQ(OpenExistingFile(file, DayRecordSize), 0);
        }
        // Must come after the setup open. Opening also asks for the file's status, as the "open,
        // status EIO" row shows, so a plan installed earlier could fail the setup instead of the
        // end test's own status call.
        InstallFaults(c.Plan);
        EXPECT_EQ(c.Run(file), c.Expected);
        RemoveFaults();
        // A non-negative Fd means the file is still open, as after a successful open or a failed
        // seek. The plan is already gone, so this close isn't the one under test.
        if (file.Fd >= 0) CloseFile(file);
    }
    EXPECT_EQ(ReadFileBytes(Dir / "Hist.dat"), BytesOf({First, Second}));
}

// Names: the prefix is used verbatim, a backslash separates directories, nothing is
// cut, and a name that does not exist as written is matched without regard to case.
TEST_F(RecordFileTest, NamesAreBoundAndMatchedOnDisk) {
    MakeDirectory(Dir / "gfiles");
    WriteFileBytes(Dir / "gfiles/HIST.DAT", "");
    // Holds two names that differ only in case, which needs a case-sensitive file system. It shows
    // that the exact spelling wins over another match.
    MakeDirectory(Dir / "both");
    WriteFileBytes(Dir / "both/Hist.dat", "");
    WriteFileBytes(Dir / "both/HIST.DAT", "");
    const std::string root = Dir.Path + "/";
    struct Case {
        std::string Prefix;
        const char* Name;
        std::string Bound;     // relative to the scratch directory
        std::string OnDisk;
    };
    // Binding changes only the separator: "GFILES\" and "Hist.dat" become GFILES/Hist.dat.
    // Resolving then matches directory and file separately, giving gfiles/HIST.DAT. If only the
    // directory is found, its spelling is corrected and the file name stays as bound, so a new
    // HISTREC.BAK lands in the existing gfiles. If nothing matches, the bound name comes back
    // unchanged.
    const Case cases[] = {
        {"gfiles/", "Hist.dat", "gfiles/Hist.dat", "gfiles/HIST.DAT"},
        {"GFILES\\", "Hist.dat", "GFILES/Hist.dat", "gfiles/HIST.DAT"},
        {"Gfiles/", "hist.DAT", "Gfiles/hist.DAT", "gfiles/HIST.DAT"},
        {"both/", "Hist.dat", "both/Hist.dat", "both/Hist.dat"},       // exact match first
        {"gfiles/", "HISTREC.BAK", "gfiles/HISTREC.BAK", "gfiles/HISTREC.BAK"},
        {"GFILES\\", "HISTREC.BAK", "GFILES/HISTREC.BAK", "gfiles/HISTREC.BAK"},
        {"gfiles", "Hist.dat", "gfilesHist.dat", "gfilesHist.dat"},    // no separator added
        {"", "Hist.dat", "Hist.dat", "Hist.dat"},
        {"nodir/", "Hist.dat", "nodir/Hist.dat", "nodir/Hist.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Prefix + c.Name);
        RecordFile file = Bound(root + c.Prefix, c.Name);
        EXPECT_EQ(std::string(file.Name.data()), root + c.Bound);
        // Resolving takes the file as const and fills a separate buffer, so the bound name keeps
        // the caller's spelling.
        EXPECT_EQ(Resolved(file), root + c.OnDisk);
    }
}

// A long DataPath is used whole: the name is never cut to the first 79 characters.
TEST_F(RecordFileTest, LongNamesAreNeverCut) {
    // The filler makes the length independent of the scratch path: n + 1 + (250 - n) + 1 = 252, so
    // a 20-character path gets 230 letters. The subtraction is unsigned, so the path must not be
    // longer than 250 characters.
    const std::string prefix = Dir.Path + "/" + std::string(250 - Dir.Path.size(), 'p') + "/";
    ASSERT_EQ(prefix.size(), 252u);
    // The name is bound and never opened, so the long directory need not exist. With the 11
    // characters of HISTREC.BAK it comes to 263, and Name needs room for 264 bytes with the
    // terminator.
    RecordFile file = Bound(prefix, "HISTREC.BAK");
    EXPECT_EQ(std::string(file.Name.data()), prefix + "HISTREC.BAK");
}

}  // namespace
