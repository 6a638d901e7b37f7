// Saving with Alt-S in the real program on a pseudo-terminal: the backup is the day log
// as it was on disk, the day log gets the table's entries with every byte kept, the
// "*Edited" mark comes with a deletion and goes with the save, and quitting saves
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_bbs.h"
#include "pty_session.h"

namespace e2e {
namespace {

std::string K(std::string_view bytes) {
    return std::string(bytes);
}
const std::string DeleteYes = K(key::Del) + "y";

// Waits until both files hold what is expected (nothing for a file that must not
// exist) and the status line shows the mark as expected; then checks each.
void ExpectFiles(PtySession& session, const BbsDirectory& bbs,
                 const std::optional<std::string>& dayLog, const std::optional<std::string>& backup,
                 bool edited) {
    session.WaitUntil([&] {
        return bbs.DayLog() == dayLog && bbs.Backup() == backup && StatusLineShows(session, edited);
    });
    EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(dayLog));
    EXPECT_EQ(RecordList(bbs.Backup()), RecordList(backup));
    EXPECT_TRUE(StatusLineShows(session, edited));
}

TEST(EndToEndSave, BackupFirstThenTheTable) {
    const std::string down2 = K(key::Down) + K(key::Down);
    const std::string oldBackup = EntryRecords({20, 21, 22, 23});
    const struct {
        const char* Name;
        int DayCount;
        std::optional<std::string> OldBackup;
        std::string Keys;  // before Alt-S
        std::vector<int> Kept;
        int Selected;  // afterwards; the window stays at index 0
    } cases[] = {
        {"after a deletion", 5, std::nullopt, down2 + DeleteYes, {1, 3, 4, 5}, 2},
        {"nothing changed", 5, std::nullopt, "", {1, 2, 3, 4, 5}, 0},
        {"an empty log", 0, std::nullopt, "", {}, 0},
        {"every entry deleted", 2, std::nullopt, K(key::Down) + DeleteYes + DeleteYes, {}, 0},
        {"an old backup is replaced", 3, oldBackup, K(key::End) + DeleteYes, {1, 2}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> entries = EntryNumbers(c.DayCount);
        BbsDirectory bbs(EntryRecords(entries));
        if (c.OldBackup) WriteFile(bbs.BackupPath(), *c.OldBackup);
        PtySession session(bbs.Path);
        WaitForEditor(session, ListOf(entries));

        session.Send(c.Keys);
        bool edited = c.Kept != entries;
        session.WaitUntil([&] {
            return WindowShows(session, ListOf(c.Kept), 0, c.Selected) &&
                   StatusLineShows(session, edited);
        });
        ASSERT_TRUE(WindowShows(session, ListOf(c.Kept), 0, c.Selected));
        EXPECT_TRUE(StatusLineShows(session, edited));
        // Deleting only changes the table.
        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(entries)));
        EXPECT_EQ(RecordList(bbs.Backup()), RecordList(c.OldBackup));

        session.Send(key::AltS);
        ExpectFiles(session, bbs, EntryRecords(c.Kept), EntryRecords(entries), false);
        // The save leaves the window and the selection where they were.
        EXPECT_TRUE(WindowShows(session, ListOf(c.Kept), 0, c.Selected));
        EXPECT_EQ(session.CursorRow(), StatusRow);
        EXPECT_EQ(session.CursorColumn(), 1);

        session.Send("q");
        EXPECT_EQ(session.WaitForExit(), 0);
        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(EntryRecords(c.Kept)));
    }
}

// Records whose dates are shorter than the field, empty or damaged carry bytes the
// program never reads; a deletion and a save move each record whole.
TEST(EndToEndSave, BytesNeverReadSurviveDeletionAndSave) {
    auto odd = [](const std::string& date, uint8_t opaque, int16_t calls) {
        DayValues figures;
        figures.Date = date;
        figures.Calls = calls;
        figures.Uploads = 1;
        figures.UploadKBytes = 0xFFFF'0005u;  // high bytes never read
        figures.Opaque = opaque;
        return BytesOf(DayRecordOf(figures));
    };
    std::string damaged = odd("BAD-DATE", 0xD0, 5);
    damaged[0] = static_cast<char>(200);  // a length the field can't hold
    const std::vector<std::string> records = {
        odd("1/2/93", 0x90, 1), odd("", 0xA0, 2), odd("1/4/93", 0xB0, 3), damaged,
        odd("X", 0xC0, 4),
    };
    std::string log;
    for (const std::string& record : records) log += record;
    BbsDirectory bbs(log);
    PtySession session(bbs.Path);
    ASSERT_TRUE(session.WaitUntil([&] { return StatusLineShows(session, false); }))
        << session.Dump();

    // Delete the third record, then save.
    session.Send(K(key::Down) + K(key::Down) + K(key::Down) + DeleteYes);
    ASSERT_TRUE(session.WaitUntil([&] { return StatusLineShows(session, true); }))
        << session.Dump();
    session.Send(key::AltS);
    std::string kept = records[0] + records[1] + records[3] + records[4];
    ExpectFiles(session, bbs, kept, log, false);
    session.Send("q");
    EXPECT_EQ(session.WaitForExit(), 0);
}

// The backup always holds what the previous save wrote: an entry deleted and saved is
// in it after that save and gone from it after the next.
TEST(EndToEndSave, EachSaveBacksUpThePreviousOne) {
    std::vector<int> entries = EntryNumbers(5);
    BbsDirectory bbs(EntryRecords(entries));
    PtySession session(bbs.Path);
    WaitForEditor(session, ListOf(entries));
    const struct {
        const char* Name;
        std::string Keys;
        std::optional<std::string> DayLog;
        std::optional<std::string> Backup;
        bool Edited;
    } steps[] = {
        {"delete entry 1", K(key::Down) + DeleteYes, EntryRecords(entries), std::nullopt, true},
        {"first save", K(key::AltS), EntryRecords({2, 3, 4, 5}), EntryRecords(entries), false},
        {"second save in a row", K(key::AltS), EntryRecords({2, 3, 4, 5}),
         EntryRecords({2, 3, 4, 5}), false},
        {"delete entry 2", DeleteYes, EntryRecords({2, 3, 4, 5}), EntryRecords({2, 3, 4, 5}), true},
        {"third save", K(key::AltS), EntryRecords({3, 4, 5}), EntryRecords({2, 3, 4, 5}), false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        session.Send(step.Keys);
        ExpectFiles(session, bbs, step.DayLog, step.Backup, step.Edited);
    }
    session.Send("q");
    EXPECT_EQ(session.WaitForExit(), 0);
}

// No key is read while a save runs; keys typed meanwhile wait and then act in order.
TEST(EndToEndSave, KeysTypedDuringASaveWaitTheirTurn) {
    std::vector<int> entries = EntryNumbers(5);
    BbsDirectory bbs(EntryRecords(entries));
    PtySession session(bbs.Path);
    WaitForEditor(session, ListOf(entries));
    session.Send(K(key::Down) + DeleteYes);
    ASSERT_TRUE(session.WaitUntil([&] { return StatusLineShows(session, true); }))
        << session.Dump();

    session.Send(K(key::AltS) + K(key::Down) + K(key::Down));
    ExpectFiles(session, bbs, EntryRecords({2, 3, 4, 5}), EntryRecords(entries), false);
    session.WaitUntil([&] { return bool(WindowShows(session, ListOf({2, 3, 4, 5}), 0, 3)); });
    EXPECT_TRUE(WindowShows(session, ListOf({2, 3, 4, 5}), 0, 3));
    session.Send("q");
    EXPECT_EQ(session.WaitForExit(), 0);
}

// Quitting never asks and never saves: deletions since the last save are lost, and the
// files stay as that save (or the start) left them.
TEST(EndToEndSave, QuitDropsUnsavedDeletions) {
    struct Step {
        std::string Keys;
        std::vector<int> Kept;  // the list afterwards, selection on index 1
        bool Edited;
    };
    const struct {
        const char* Name;
        std::vector<Step> Steps;
        std::string QuitKey;
        std::optional<std::string> DayLog;
        std::optional<std::string> Backup;
    } cases[] = {
        {"nothing saved",
         {{K(key::Down) + DeleteYes, {2, 3, 4}, true}, {DeleteYes, {3, 4}, true}},
         "Q",
         EntryRecords({1, 2, 3, 4}),
         std::nullopt},
        {"deleted after a save",
         {{K(key::Down) + DeleteYes, {2, 3, 4}, true},
          {K(key::AltS), {2, 3, 4}, false},
          {DeleteYes, {3, 4}, true}},
         "q",
         EntryRecords({2, 3, 4}),
         EntryRecords({1, 2, 3, 4})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        BbsDirectory bbs(EntryRecords({1, 2, 3, 4}));
        PtySession session(bbs.Path);
        WaitForEditor(session, ListOf({1, 2, 3, 4}));
        for (const Step& step : c.Steps) {
            session.Send(step.Keys);
            session.WaitUntil([&] {
                return WindowShows(session, ListOf(step.Kept), 0, 1) &&
                       StatusLineShows(session, step.Edited);
            });
            EXPECT_TRUE(WindowShows(session, ListOf(step.Kept), 0, 1));
            EXPECT_TRUE(StatusLineShows(session, step.Edited));
        }
        session.Send(c.QuitKey);
        EXPECT_EQ(session.WaitForExit(), 0);
        EXPECT_EQ(RecordList(bbs.DayLog()), RecordList(c.DayLog));
        EXPECT_EQ(RecordList(bbs.Backup()), RecordList(c.Backup));
        EXPECT_EQ(session.Text(1, 4, 18), " * Completed edit.");
    }
}

}  // namespace
}  // namespace e2e
