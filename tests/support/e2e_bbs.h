// The BBS side of the end-to-end tests: a scratch main directory with STATUS.DAT and a
// day log of numbered entries, the files read back after a run, and what the editor
// screen shows, read from the emulator (which entry a list row holds, the highlight).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "day_values.h"
#include "pty_session.h"

namespace e2e {

// Entry n of the test logs: date "ENTRY-nn" (8 characters, so no old characters stay
// beside it on screen), figures derived from n, every unread byte non-zero.
std::string EntryRecord(int n);
// The records of the given entries, back to back.
std::string EntryRecords(const std::vector<int>& entries);
// Entries 1 to count.
std::vector<int> EntryNumbers(int count);
// The list the editor holds: 0 (today) followed by the entries.
std::vector<int> ListOf(const std::vector<int>& entries);
// entries without the ones removed.
std::vector<int> Without(std::vector<int> entries, const std::vector<int>& removed);

// A file's records, one line each, for readable comparisons: "entry n" for a record
// equal byte for byte to EntryRecord(n), else its 45 bytes in hex; a short tail and a
// missing file are named as such.
std::vector<std::string> RecordList(const std::optional<std::string>& file);

// Today's record in STATUS.DAT; its date is never shown.
DayValues TodayFigures();

// A fresh main BBS directory under the temporary directory, removed afterwards:
// STATUS.DAT naming the data directory "gfiles/", and gfiles/Hist.dat.
struct BbsDirectory {
    explicit BbsDirectory(const std::string& dayLog);
    ~BbsDirectory();
    BbsDirectory(const BbsDirectory&) = delete;
    BbsDirectory& operator=(const BbsDirectory&) = delete;

    std::string Path;     // the main directory, absolute
    std::string DataDir;  // Path + "/gfiles"
    std::string DayLogPath() const { return DataDir + "/Hist.dat"; }
    std::string BackupPath() const { return DataDir + "/HISTREC.BAK"; }
    std::optional<std::string> DayLog() const;
    // The backup, found whatever the case of its name; nothing when there is none.
    std::optional<std::string> Backup() const;
    // Every name under the main directory, sorted, directories with a trailing "/".
    std::vector<std::string> Names() const;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::optional<std::string> ReadFile(const std::string& path);

// Editor screen, as the emulator shows it.
inline constexpr int FirstListRow = 7;
inline constexpr int ListRows = 16;
inline constexpr int StatusRow = 24;
// The status line's key help, 72 characters from column 1.
inline constexpr const char* StatusHelp =
    "  ↑,↓,PgDn,PgUp,End,Home                  Q:Quit  DEL:Delete  ALT-S:Save";
// With --view: the hints of the keys that change nothing give way to this.
inline constexpr const char* ViewStatusHelp =
    "  ↑,↓,PgDn,PgUp,End,Home                  Q:Quit  READ-ONLY VIEW";
inline constexpr const char* DeletePrompt =
    "  * Are you sure you wish to delete the highlighted entry? [No]: ";
inline constexpr const char* RefusalMessage =
    "  * Today's statistics can't be removed from the file, display only.";

// What the list row shows in columns 3 to 10: 0 for today's label, n for ENTRY-nn,
// NoEntry for a blank row, UnknownEntry for anything else.
inline constexpr int NoEntry = -1;
inline constexpr int UnknownEntry = -2;
int EntryOnRow(const PtySession& session, int row);

// Success when the list window shows list (entry numbers by index, 0 first) from index
// top, index selected highlighted (blue from column 2 to 79, "►" and "║" in light blue
// on black in columns 1 and 80), every other entry row on black without markers, and
// the rows past the last entry blank on black. Otherwise says what differs.
testing::AssertionResult WindowShows(const PtySession& session, const std::vector<int>& list,
                                     int top, int selected);
// The status line with its help text (the view's with view), with or without "*Edited"
// in columns 31 to 37.
testing::AssertionResult StatusLineShows(const PtySession& session, bool edited, bool view = false);
// Row 24 from column 1 starts with text.
bool Row24Starts(const PtySession& session, const std::string& text);

// Waits for the program's first screen: the list from index 0 with today's row selected,
// and the status line. Fails the test with the screen when it does not come.
void WaitForEditor(PtySession& session, const std::vector<int>& list, bool view = false);

}  // namespace e2e
