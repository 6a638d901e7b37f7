// Start-up loading: STATUS.DAT into the status record, today's figures into slot 0,
// and the whole day log into the day table. Ends the program on any failure, showing a
// refusal through the function the entry gives. The steps are also offered one by one,
// returning their errors, for the commands that read the files as the editor does but
// decide for themselves what a failure means.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "data/checked_io.h"
#include "data/day_record.h"
#include "data/record_file.h"

// The day log, bound at start-up to DataPath followed by "Hist.dat"; the save reopens it.
extern RecordFile DayLogFile;
// The day log as it was when the table was read from it (or last written by a save): a
// save writes only over this very file, unchanged.
extern const FileIdentity& LoadedDayLog;
// The bytes of that file, as they were read (or last written by a save): what the save
// compares the day log with as it copies it, so a change that kept the size and the
// modification time is seen too.
// A day log longer than the table (loaded only for a trim) keeps its last records here,
// and the bytes before them as a digest.
// A day log that ends inside a record, loaded by a reader or a repair, keeps that part's
// bytes after the whole records (counted in Size too).
struct DayLogImage {
    // Room for a whole table and a part of a record after it, as a trim holds them.
    std::array<uint8_t, (DayTableCapacity + 1) * DayRecordSize> Bytes{};
    std::size_t Size = 0;
    std::size_t PartSize = 0;  // bytes after the last whole record
    std::size_t HeadSize = 0;  // bytes of the file before those held
    uint64_t HeadDigest = 0;
};
extern const DayLogImage& LoadedDayLogImage;
// After a save: the file and the records now in place become what the next save
// compares with.
void KeepDayLogWritten(const FileIdentity& written, const uint8_t* records, std::size_t size);

// What the day log is loaded for. Edit: both files opened for reading and writing, and
// the session's lock on the day log's directory taken, so one editor at a time works on
// a day log (a second is refused with a message pair and status 5). View: the editor
// that only looks, and Report: a report on standard output, with no terminal; both open
// the files read-only and take no lock. A refused Report start says so in one line on
// standard error instead of the message pair. Trim: opened and locked as for Edit, a
// refusal told only by the line on standard error; Repair, the same for a repair.
// View, Report and Repair take the whole records of a day log that ends inside a
// record, keeping that part in LoadedDayLogImage; the editor ends with error 100 on it.
enum class LoadPurpose { Edit, View, Report, Trim, Repair };
// Shows a refused start's two lines (after an empty one) where the console starts.
using ShowRefusal = void (*)(const char* first, const char* second);
// A refused start shows its message pair through showRefusal and ends with status 5,
// with a line on standard error, once the terminal is given back, that names the file,
// the reason and what to do.
void LoadDayLog(LoadPurpose purpose = LoadPurpose::Edit, ShowRefusal showRefusal = nullptr);
// Why an open of the day log failed and what to do, in the words a reader's refused
// start uses; false where those words are no more than the I/O error's.
bool DayLogOpenReason(const IoStatus& why, const char*& reason, const char*& remedy);
// For a trim: as LoadDayLog(Trim), but the day log may hold any number of records, and
// may end inside a record; the table gets its last `keep` whole ones (at most the
// table's capacity), and the save still sees the whole file as it was read, the part
// included, so a trim cuts that too.
struct DayLogTail {
    long long Days = 0;         // whole records in the file
    std::size_t Part = 0;       // bytes after the last whole record
    DayRecord First;            // the file's first record, when Days > 0
    DayRecord LastRemoved;      // the one just before those kept, when Days > keep
};
void LoadDayLogTail(int16_t keep, DayLogTail& tail);

// Gives up the session's hold on the day log's directory and every directory held, as
// the end of the process does. For programs that load more than once, such as a fuzz
// target.
void UnlockDayLog();

// A step's I/O error number (0: done) and the operation it came from.
struct LoadStep {
    IoStatus Error;
    IoLocation Location = IoLocation::LoadReadStatus;
};

// STATUS.DAT in the current directory, bound and opened as the editor opens it (or only
// for reading).
IoStatus OpenStatusFile(RecordFile& file, FileAccess access = FileAccess::ReadWrite);
// Reads the opened STATUS.DAT's one record into status, and closes it.
LoadStep ReadStatusFile(RecordFile& file, StatusRecord& status);
// Binds file to the day log's name: DataPath followed by "Hist.dat".
void BindDayLogName(RecordFile& file, const StatusRecord& status);
// Binds file to the backup's name: DataPath followed by "HISTREC.BAK".
void BindBackupName(RecordFile& file, const StatusRecord& status);
// Reads the opened day log from its start into slots 1 to count of table, as many as
// the table holds. The records before a failed read are in place, so after a part of a
// record at the end (error 100) count says how many whole ones came first. tooMany:
// the file holds more than the table, which then holds only the first ones. The file is
// left open; its Identity is the file as the last end-of-file test saw it.
// part, when given, tells how many bytes came after the last whole record.
LoadStep ReadDayLogRecords(RecordFile& file, DayTableArray& table, int16_t& count, bool& tooMany,
                           std::size_t* part = nullptr);
