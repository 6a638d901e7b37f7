// Loading and showing any day log: STATUS.DAT and the day log written from the input
// into a private directory, read by the real LoadDayLog, drawn by the editor screen on a
// console that shows nothing, and the grid rendered for xterm-256color. Whatever the
// records hold (dates of any length byte, control bytes, Esc, 8-bit CSI), the table must
// hold the records as stored, the terminal's bytes must carry no control character of
// the file's, and the emulator must show exactly the grid.
//
// Input: bytes 0-1 the first row's index (little-endian, modulo the count + 1), byte 2
// the selected row within the window (modulo 16), byte 3 bit 0 the edited mark, bit 1
// a locale without UTF-8 and bits 2-7 the bytes of a part of a record after the whole
// ones (modulo 45; the log is then loaded as --view loads it, taking the whole
// records, and the trim's load must hold the part), bytes 4-5 a count of days to add (little-endian); then today's
// 45-byte record; then the day log's records, whole ones only. The added days repeat
// those records in turn (blank records when there are none), so a short input can fill
// the table; the day log holds at most 1095. Loading cannot fail on such an input:
// STATUS.DAT is 5666 bytes with an empty DataPath, so the day log is Hist.dat beside it.
// The check then reads the same files: it must find them readable, and write only
// printable lines about today's record or a record of the day log. Last, the trim's load
// (keep: the first row's index modulo 1096) must hold the last records, those before them
// counted and the first and the last removed named.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/check_command.h"
#include "data/day_record.h"
#include "data/load.h"
#include "day_values.h"
#include "fuzz_input.h"
#include "fuzz_terminals.h"
#include "screen/console.h"
#include "editor/editor_screen.h"

namespace {

char Directory[256];

void RemoveDirectory() {
    if (chdir("/") != 0) return;
    for (const char* name : {"STATUS.DAT", "Hist.dat"}) {
        const std::string path = std::string(Directory) + "/" + name;
        unlink(path.c_str());
    }
    rmdir(Directory);
}

// A directory of this process's own, the current directory from then on: LoadDayLog
// reads STATUS.DAT from there. Under TMPDIR if set, else in memory.
void EnterPrivateDirectory() {
    if (Directory[0] != '\0') return;
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] == '\0') base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::snprintf(Directory, sizeof Directory, "%s/dediziru-fuzz-load-XXXXXX", base);
    if (mkdtemp(Directory) == nullptr || chdir(Directory) != 0)
        FuzzFailure(std::string("cannot make a directory under ") + base);
    std::atexit(RemoveDirectory);
}

void WriteWhole(const char* name, const uint8_t* bytes, std::size_t count) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) FuzzFailure(std::string("cannot create ") + name);
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n <= 0) FuzzFailure(std::string("cannot write ") + name);
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    close(fd);
}

// The check on the files just loaded: nothing it can't read, nothing about any other
// file, and no byte of a date unescaped.
void CheckLikeTheLoad() {
    char* text = nullptr;
    std::size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    if (out == nullptr) FuzzFailure("cannot open a memory stream");
    const int status = RunCheck(out);
    std::fclose(out);
    const std::string lines(text, length);
    std::free(text);
    if (status != (lines.empty() ? 0 : 1))
        FuzzFailure("check status " + std::to_string(status) + " for the lines: " + lines);
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) FuzzFailure("a check line without its end: " + lines.substr(start));
        const std::string line = lines.substr(start, end - start);
        if (line.rfind("STATUS.DAT: today's record, \"", 0) != 0 && line.rfind("Hist.dat: record ", 0) != 0 &&
            line.rfind("Hist.dat: size ", 0) != 0)
            FuzzFailure("a check line about something else: " + line);
        for (const char c : line)
            if (c < 0x20 || c > 0x7E) FuzzFailure("a raw byte in a check line: " + line);
        if (line.rfind("Hist.dat: record ", 0) == 0) {
            const int record = std::atoi(line.c_str() + 17);
            if (record < 1 || record > DayCount) FuzzFailure("a check line about no record: " + line);
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    EnterPrivateDirectory();
    FuzzInput in{data, size};
    const int topLow = in.Next();
    const int topChoice = topLow | in.Next() << 8;
    const int selectedChoice = in.Next() % 16;
    const uint8_t flags = in.Next();
    const int addedLow = in.Next();
    const std::size_t added = static_cast<std::size_t>(addedLow | in.Next() << 8);

    // STATUS.DAT: every byte 0 (an empty DataPath) but today's record.
    static uint8_t status[StatusRecordSize];
    std::memset(status, 0, sizeof status);
    for (std::size_t i = 0; i < DayRecordSize; ++i) status[TodayRecordOffset + i] = in.Next();
    WriteWhole("STATUS.DAT", status, sizeof status);

    const std::size_t given = std::min<std::size_t>(in.Left() / DayRecordSize, DayTableCapacity);
    const std::size_t records = std::min<std::size_t>(given + added, DayTableCapacity);
    static uint8_t dayLog[DayTableCapacity * DayRecordSize];
    for (std::size_t slot = 0; slot < records; ++slot) {
        uint8_t* record = dayLog + slot * DayRecordSize;
        if (given == 0)
            std::memset(record, 0, DayRecordSize);
        else
            std::memcpy(record, data + in.Position + slot % given * DayRecordSize, DayRecordSize);
    }
    // A part of a record after the whole ones: the start of the first, or zeros.
    const std::size_t part = records < DayTableCapacity ? (flags >> 2) % DayRecordSize : 0;
    if (records == 0) std::memset(dayLog, 0, DayRecordSize);
    static uint8_t file[(DayTableCapacity + 1) * DayRecordSize];
    std::memcpy(file, dayLog, records * DayRecordSize);
    std::memcpy(file + records * DayRecordSize, dayLog, part);
    WriteWhole("Hist.dat", file, records * DayRecordSize + part);

    StartHeadlessConsole();
    LoadDayLog(part > 0 ? LoadPurpose::View : LoadPurpose::Edit);
    if (LoadedDayLogImage.PartSize != part)
        FuzzFailure("the load kept " + std::to_string(LoadedDayLogImage.PartSize) + " bytes of a part of " +
                    std::to_string(part));

    // The table holds what the files hold, byte for byte.
    if (DayCount != static_cast<int16_t>(records))
        FuzzFailure("loaded " + std::to_string(DayCount) + " days of " + std::to_string(records));
    if (std::memcmp(DayTable[0].Bytes.data(), status + TodayRecordOffset, DayRecordSize) != 0)
        FuzzFailure("today's record differs from STATUS.DAT's");
    for (std::size_t slot = 1; slot <= records; ++slot)
        if (std::memcmp(DayTable[slot].Bytes.data(), dayLog + (slot - 1) * DayRecordSize, DayRecordSize) != 0)
            FuzzFailure("day " + std::to_string(slot) + " differs from the day log's record");

    // A window and selection as the command loop keeps them.
    EditorState state;
    state.TopIndex = static_cast<int16_t>(topChoice % (DayCount + 1));
    state.SelectedIndex = static_cast<int16_t>(std::min(state.TopIndex + selectedChoice, int{DayCount}));
    state.Edited = (flags & 1) != 0;

    ShowEditorFrame();
    ShowDayList(state);
    ShowStatusLine(state);

    const bool utf8 = (flags & 2) == 0;
    const FuzzTerminal& terminal = FuzzTerminalFor(0, utf8);
    // Carriage returns and line feeds are the renderer's own moves; without them any
    // control byte but an escape could only have come from the files.
    static TerminalCaps caps;
    caps = terminal.Caps;
    caps.CarriageReturn[0] = caps.CursorDown[0] = '\0';
    TerminalView view;
    ResetTerminalView(view, ScreenColumns, ScreenRows);
    std::vector<uint8_t> bytes;
    RenderInto(caps, view, ConsoleGrid(), CursorColumn(), CursorRow(), bytes);
    if (const std::string raw = RawControlIn(bytes, utf8, false); !raw.empty())
        FuzzFailure("the terminal would get a raw " + raw);
    Emulator emulator(ScreenRows, ScreenColumns, utf8);
    emulator.Feed(bytes.data(), bytes.size());
    if (const std::string wrong = GridDifferences(emulator, ConsoleGrid(), terminal.Colours, terminal.Shown);
        !wrong.empty())
        FuzzFailure("the emulator shows another screen: " + wrong);
    UnlockDayLog();
    CheckLikeTheLoad();

    const auto keep = static_cast<int16_t>(topChoice % (DayTableCapacity + 1));
    DayLogTail tail;
    LoadDayLogTail(keep, tail);
    const auto kept = std::min<std::size_t>(static_cast<std::size_t>(keep), records);
    if (tail.Part != part) FuzzFailure("the trim's load kept a part of " + std::to_string(tail.Part));
    if (tail.Days != static_cast<long long>(records) || DayCount != static_cast<int16_t>(kept))
        FuzzFailure("the trim's load kept " + std::to_string(DayCount) + " of " + std::to_string(tail.Days));
    for (std::size_t slot = 1; slot <= kept; ++slot)
        if (std::memcmp(DayTable[slot].Bytes.data(), dayLog + (records - kept + slot - 1) * DayRecordSize,
                        DayRecordSize) != 0)
            FuzzFailure("the trim's day " + std::to_string(slot) + " is not the log's");
    if (records > kept &&
        (std::memcmp(tail.First.Bytes.data(), dayLog, DayRecordSize) != 0 ||
         std::memcmp(tail.LastRemoved.Bytes.data(), dayLog + (records - kept - 1) * DayRecordSize, DayRecordSize) != 0))
        FuzzFailure("the trim names other days as removed");
    UnlockDayLog();
    return 0;
}
