// The save with backup. The backup is flushed to stable storage before the day log is
// truncated, and the new day log before it is closed, so a power cut during a save
// never leaves both files damaged. Any failed operation ends the program at once.
#include "data/save.h"

#include "data/checked_io.h"
#include "data/day_record.h"
#include "data/load.h"
#include "screen/console.h"

namespace {

constexpr int16_t MessageColour = 12;  // light red on black
constexpr int16_t MessageBackground = 0;

}  // namespace

void SaveDayLog() {
    MoveCursor(1, 24);
    ClearToLineEnd();
    WriteAt(1, 24, TextOf("  * Saving HIST file - creating backup."), MessageColour,
            MessageBackground);
    ShowConsoleNow();

    RecordFile backup;
    BindFileName(backup, DataPathChars(Status), DataPathLength(Status), "HISTREC.BAK");
    CheckIo(CreateFile(backup, DayRecordSize), IoLocation::SaveCreateBackup);
    CheckIo(OpenExistingFile(DayLogFile, DayRecordSize), IoLocation::SaveOpenDayLog);

    DayRecord buffer;
    for (;;) {
        bool atEnd = false;
        CheckIo(TestEndOfFile(DayLogFile, atEnd), IoLocation::SaveEndOfDayLog);
        if (atEnd) break;
        CheckIo(ReadRecord(DayLogFile, buffer.Bytes.data()), IoLocation::SaveReadDayLog);
        CheckIo(WriteRecord(backup, buffer.Bytes.data()), IoLocation::SaveWriteBackup);
    }
    CheckIo(FlushFile(backup), IoLocation::SaveFlushBackup);
    if (backup.Created) CheckIo(FlushDirectory(backup), IoLocation::SaveFlushBackupDirectory);
    CheckIo(CloseFile(backup), IoLocation::SaveCloseBackup);
    CheckIo(CloseFile(DayLogFile), IoLocation::SaveCloseDayLog);

    // No separate clear: this message is longer than the first and covers it.
    WriteAt(1, 24, TextOf("  * Saving HIST file - recreating records."), MessageColour,
            MessageBackground);
    ShowConsoleNow();

    CheckIo(CreateFile(DayLogFile, DayRecordSize), IoLocation::SaveCreateDayLog);
    for (int16_t slot = 1; slot <= DayCount; ++slot)
        CheckIo(WriteRecord(DayLogFile, DayTable[slot].Bytes.data()),
                IoLocation::SaveWriteDayLog);
    CheckIo(FlushFile(DayLogFile), IoLocation::SaveFlushDayLog);
    CheckIo(CloseFile(DayLogFile), IoLocation::SaveCloseNewDayLog);

    Edited = false;
}
