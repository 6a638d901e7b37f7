// Writes the seed corpora in fuzz/corpus/: each input in its target's format (see the
// comment at the top of each target), built from what the program really meets, such
// as xterm's and the Linux console's key sequences and the editor's own screens.
// Run by hand after a format changes: build-fuzz/fuzz/make_seeds fuzz/corpus
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/day_record.h"
#include "day_values.h"
#include "sample_days.h"
#include "screen/console.h"
#include "editor/editor_screen.h"
#include "screen/pc_keys.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

void Put16(Bytes& bytes, int value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void Write(const std::string& directory, const std::string& name, const Bytes& bytes) {
    mkdir(directory.c_str(), 0755);
    const std::string path = directory + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

// ---- fuzz_key_decoder ----

struct KeyString {
    PcKey Key;
    uint8_t Modifiers;
    std::string Sequence;
};

// Flags, the key strings, then the input in chunks with a wait running out after each.
Bytes KeyInput(bool utf8, const std::vector<KeyString>& keys, const std::vector<std::string>& chunks) {
    Bytes bytes = {static_cast<uint8_t>(utf8 ? 0 : 1), static_cast<uint8_t>(keys.size())};
    for (const KeyString& key : keys) {
        // The target reads the key as an index and the modifiers from the top bits.
        bytes.push_back(static_cast<uint8_t>(static_cast<int>(key.Key) | key.Modifiers << 5));
        bytes.push_back(static_cast<uint8_t>(key.Sequence.size()));
        Append(bytes, key.Sequence);
    }
    for (const std::string& chunk : chunks) {
        bytes.push_back(static_cast<uint8_t>(chunk.size()));
        Append(bytes, chunk);
    }
    return bytes;
}

void KeyDecoderSeeds(const std::string& directory) {
    // xterm's keys in normal and application mode, with modifiers, Alt by Esc, UTF-8.
    Write(directory, "xterm-keys", KeyInput(true, {}, {
        "\033[A\033[B\033OC\033OD\033[1;5A\033[1;3B\033[H\033[F",
        "\033[2~\033[3~\033[5~\033[6~\033[3;5~",
        "\033OP\033OQ\033[15~\033[24~\033[1;2P\033[23;5~",
        "\033s\033S\0337q\x7f\n\t\r\x03",
        "\033",
        "\303\251\302\275\342\225\220\360\237\230\200",
    }));
    // Answers to status requests among keys, whole and split across reads, after a
    // typed Esc, and the 8-bit form; st's Delete.
    Write(directory, "status-answers", KeyInput(true, {}, {
        "\033[B\033[0n\033[A", "\033[", "0n\033[6~", "\033\033[0nq", "\033[3n\033[P\033[0;0n",
    }));
    // 8-bit meta as UTF-8 (xterm's default in a UTF-8 locale), the range's ends, and
    // leads that never get their second byte.
    Write(directory, "utf8-meta-keys", KeyInput(true, {}, {
        "\303\263\303\223\302\261\302\200\302\277\303\200\303\277",
        "\303q\302\033[B\303\303\263\302\342\225\220",
        "\303",
    }));
    // The Linux console's function keys and rxvt's modified forms.
    Write(directory, "linux-rxvt-keys", KeyInput(true, {}, {
        "\033[[A\033[[E\033[1~\033[4~",
        "\033[2^\033[3$\033[5@\033Oa\033[c\033\033[A",
    }));
    // terminfo key strings added, in a locale without UTF-8: 8-bit CSI and SS3, meta keys.
    Write(directory, "terminfo-8bit", KeyInput(false, {
        {PcKey::Up, 0, "\033OA"}, {PcKey::F1, 0, "\033OP"}, {PcKey::Del, 0, "\033[3~"},
        {PcKey::BackTab, 0, "\033[Z"}, {PcKey::End, PcModifier::Ctrl, "\033[4~"},
    }, {
        "\033OA\033OP\033[3~\033[Z",
        "\x9b" "A\x8fP\x9b" "3~\xe9\xb0",
        "\x9b",
    }));
    // A key string beginning with Esc and an 8-bit CSI, which the terminal never finishes.
    Write(directory, "esc-csi-prefix", KeyInput(false, {{PcKey::F1, 0, "\033\x9b" "1x"}}, {
        "\033\x9b", "\033\x9b" "1x", "\033\x9b" "A",
    }));
    // Sequences that are no key: mouse reports, paste markers, one too long to hold.
    Write(directory, "not-keys", KeyInput(true, {}, {
        "\033[M !!\033[<0;10;5M\033[200~ab\033[201~\033[I\033[O",
        "\033[" + std::string(40, '1') + "~x",
        "\033[1\003\033[1;\033[A",
    }));
}

// ---- fuzz_load ----

DayRecord Day(const std::string& date, int16_t minutes, int16_t calls) {
    DayValues values;
    values.Date = date;
    values.ActiveMinutes = minutes;
    values.Calls = calls;
    values.NewUsers = static_cast<int16_t>(calls / 20);
    values.PublicPosts = static_cast<int16_t>(calls / 3);
    values.PrivatePosts = static_cast<int16_t>(calls / 7);
    values.NetPosts = static_cast<int16_t>(calls * 2);
    values.Uploads = static_cast<int16_t>(calls / 10);
    values.Downloads = static_cast<int16_t>(calls / 4);
    values.UploadKBytes = static_cast<uint32_t>(calls) * 37;
    values.DownloadKBytes = static_cast<uint32_t>(calls) * 211;
    return DayRecordOf(values);
}

Bytes LoadInput(int top, int selected, bool edited, bool utf8, int added, const DayRecord& today,
                const std::vector<DayRecord>& days) {
    Bytes bytes;
    Put16(bytes, top);
    bytes.push_back(static_cast<uint8_t>(selected));
    bytes.push_back(static_cast<uint8_t>((edited ? 1 : 0) | (utf8 ? 0 : 2)));
    Put16(bytes, added);
    Append(bytes, BytesOf(today));
    Append(bytes, BytesOf(days));
    return bytes;
}

void LoadSeeds(const std::string& directory) {
    const DayRecord today = Day("05/14/93", 312, 41);
    Write(directory, "today-only", LoadInput(0, 0, false, true, 0, today, {}));

    std::vector<DayRecord> week;
    for (int day = 1; day <= 7; ++day)
        week.push_back(Day("05/0" + std::to_string(day) + "/93", static_cast<int16_t>(day * 150),
                           static_cast<int16_t>(day * 13)));
    Write(directory, "a-week", LoadInput(0, 3, true, true, 0, today, week));

    // Damaged records: a date length past 8, dates of control bytes, Esc and 8-bit CSI,
    // negative and extreme figures.
    DayValues damaged;
    damaged.Date = "12/31/99";
    damaged.DateLength = 255;
    damaged.ActiveMinutes = -1440;
    damaged.Calls = -32768;
    damaged.NewUsers = 32767;
    damaged.CriticalErrors = 99;
    damaged.Uploads = -5;
    damaged.UploadKBytes = 0xFFFFFFFF;
    damaged.Downloads = 32767;
    damaged.DownloadKBytes = 0x8000FFFF;
    damaged.Opaque = 0xA0;
    DayValues controls;
    controls.Date = std::string("\a\b\r\n\t\0\x1b\x7f", 8);
    controls.ActiveMinutes = 1441;
    DayValues escapes;
    escapes.Date = "\x1b[2J\x9b" "31m";
    escapes.Calls = 1;
    DayValues empty;
    empty.Date = "";
    Write(directory, "damaged", LoadInput(0, 1, false, true, 0, today,
                                          {DayRecordOf(damaged), DayRecordOf(controls),
                                           DayRecordOf(escapes), DayRecordOf(empty)}));
    Write(directory, "damaged-no-utf8", LoadInput(1, 2, true, false, 0, today,
                                                  {DayRecordOf(escapes), DayRecordOf(controls),
                                                   DayRecordOf(damaged)}));

    // A full table from three records, shown at its end.
    Write(directory, "full-table", LoadInput(1080, 15, false, true, 1092, today,
                                             {week[0], week[1], DayRecordOf(controls)}));
}

// ---- fuzz_renderer ----

enum Operation : uint8_t { Run, Cells, Position, MoveBand, Cursor, Send };

// The operations that bring a grid from what to to: runs of equal cells, other cells
// one by one, only where the two differ.
void AppendDifferences(Bytes& bytes, const ScreenGrid& from, const ScreenGrid& to, bool all) {
    int pen = -1;
    int i = 0;
    const int count = ScreenColumns * ScreenRows;
    while (i < count) {
        if (!all && from[i] == to[i]) {
            ++i;
            continue;
        }
        if (pen != i) {
            bytes.insert(bytes.end(), {Position, static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8)});
            pen = i;
        }
        int same = 1;
        while (i + same < count && same < 256 && to[i + same] == to[i]) ++same;
        if (same >= 3) {
            bytes.insert(bytes.end(), {Run, static_cast<uint8_t>(same - 1), to[i].Char, to[i].Attribute});
            i += same;
        } else {
            int length = 0;
            while (i + length < count && length < 255 && (all || !(from[i + length] == to[i + length])) &&
                   !(i + length + 2 < count && to[i + length] == to[i + length + 1] &&
                     to[i + length] == to[i + length + 2]))
                ++length;
            if (length == 0) length = 1;
            bytes.insert(bytes.end(), {Cells, static_cast<uint8_t>(length)});
            for (int k = 0; k < length; ++k) bytes.insert(bytes.end(), {to[i + k].Char, to[i + k].Attribute});
            i += length;
        }
        pen = i;
    }
}

void SendFrame(Bytes& bytes, int column, int row) {
    bytes.insert(bytes.end(), {Cursor, static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1), Send});
}

// The editor's screen over a table of days, with the window and selection given.
ScreenGrid EditorScreen(int top, int selected, bool edited) {
    EditorState state;
    state.TopIndex = static_cast<int16_t>(top);
    state.SelectedIndex = static_cast<int16_t>(selected);
    state.Edited = edited;
    ShowDayList(state);
    ShowStatusLine(state);
    return ConsoleGrid();
}

void RendererSeeds(const std::string& directory) {
    StartHeadlessConsole();
    DayTable[0] = Day("05/14/93", 312, 41);
    for (int day = 1; day <= 60; ++day)
        DayTable[day] = Day("04/" + std::to_string(10 + day % 20) + "/93", static_cast<int16_t>(day * 23 % 1441),
                            static_cast<int16_t>(day * 7 % 120));
    DayCount = 60;
    ShowEditorFrame();
    const ScreenGrid blank = [] {
        ScreenGrid grid;
        grid.fill(Cell{' ', 0x07});
        return grid;
    }();

    struct Move {
        const char* Name;
        uint8_t Setup;  // header byte 0: terminal, locale, size, capabilities taken away
        int TopBefore, SelectedBefore, TopAfter, SelectedAfter;
        bool EditedAfter;
        uint8_t More = 0;  // header byte 1: the other sizes, short moves and erases taken away
    };
    const Move moves[] = {
        {"xterm-down-scrolls", 0x00, 10, 25, 11, 26, false},   // the list scrolls by one
        {"xterm-pgdn", 0x00, 10, 25, 25, 40, false},
        {"linux-up-scrolls", 0x01, 20, 20, 19, 19, false},
        {"screen-no-utf8-delete", 0x0A, 30, 35, 30, 35, true},
        {"vt100-larger-pgup", 0x23, 40, 40, 25, 25, false},
        {"xterm8-no-region", 0x44, 10, 25, 11, 26, false},
        {"xterm-no-line-editing-small", 0xB0, 10, 25, 11, 26, true},
        {"xterm-81-columns-no-addresses", 0x00, 10, 25, 25, 40, false, 0x0E},
        {"xterm-79x24-no-repeat-no-returns", 0x10, 10, 25, 11, 26, true, 0x52},
        {"linux-132x50-no-erases-bce-flipped", 0x31, 20, 20, 19, 19, false, 0xA2},
    };
    for (const Move& move : moves) {
        const ScreenGrid before = EditorScreen(move.TopBefore, move.SelectedBefore, false);
        const ScreenGrid after = EditorScreen(move.TopAfter, move.SelectedAfter, move.EditedAfter);
        Bytes bytes = {move.Setup, move.More};
        AppendDifferences(bytes, blank, before, false);
        SendFrame(bytes, 1, 24);
        AppendDifferences(bytes, before, after, false);
        SendFrame(bytes, 1, 24);
        Write(directory, move.Name, bytes);
    }

    // Every byte in every attribute, then rows moved with changes on top.
    Bytes varied = {0x08, 1};
    for (int i = 0; i < 256; ++i)
        varied.insert(varied.end(), {Run, 6, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7)});
    SendFrame(varied, 80, 25);
    varied.insert(varied.end(), {MoveBand, 6, 21, 3, 0x1F, MoveBand, 2, 24, 0xFE, 0x70});
    varied.insert(varied.end(), {Position, 0x30, 0x07, Run, 79, 0xDB, 0x8C});
    SendFrame(varied, 1, 1);
    Write(directory, "every-byte-moved", varied);
}

// ---- fuzz_command_line ----

// The arguments, each ended by a NUL byte but the last.
Bytes Arguments(const std::vector<std::string>& arguments) {
    Bytes bytes;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) bytes.push_back(0);
        Append(bytes, arguments[i]);
    }
    return bytes;
}

void CommandLineSeeds(const std::string& directory) {
    Write(directory, "edit-view", Arguments({"-C", "/srv/bbs", "--view"}));
    Write(directory, "export-json", Arguments({"export", "--format=json", "-C", "bbs"}));
    Write(directory, "chart-days", Arguments({"chart", "--days", "60", "calls", "--", "x"}));
    Write(directory, "restore-yes", Arguments({"restore", "--yes", "-h"}));
    Write(directory, "mistakes", Arguments({"--v", "-xC", "\x1b[2J\xc2\x9b", "--format"}));
}

// ---- fuzz_export ----

Bytes ExportInput(int field, bool unicode, int width, int days, const std::vector<DayRecord>& records) {
    Bytes bytes = {static_cast<uint8_t>(field), static_cast<uint8_t>((width - 20) << 1 | (unicode ? 0 : 1))};
    Put16(bytes, days);
    for (const DayRecord& record : records) bytes.insert(bytes.end(), record.Bytes.begin(), record.Bytes.end());
    return bytes;
}

void ExportSeeds(const std::string& directory) {
    uint32_t seed = 7;
    std::vector<DayRecord> week;
    for (const char* date : {"12/24/26", "12/23/26", "12/22/26", "12/21/26", "12/20/26", "12/19/26"})
        week.push_back(MakeSampleDay(date, seed));
    Write(directory, "a-week", ExportInput(1, true, 80, 0, week));
    DayValues hostile;
    hostile.Date = std::string("\",\r\n\t\x1b", 6) + std::string(1, '\0') + "\x9b";
    hostile.DateLength = 255;
    hostile.Calls = -5;
    hostile.UploadKBytes = 0xFFFF'FFFF;
    week.push_back(DayRecordOf(hostile));
    Write(directory, "hostile-ascii", ExportInput(9, false, 20, 3, week));
    // More days than fit 20 columns, and a narrow chart of every day.
    Write(directory, "narrow-wide", ExportInput(4, true, 20, 40, week));
    std::vector<DayRecord> month;
    for (int day = 1; day <= 30; ++day) {
        char date[16];
        std::snprintf(date, sizeof date, "11/%02d/26", day);
        month.push_back(MakeSampleDay(date, seed));
    }
    Write(directory, "a-month-in-40", ExportInput(1, true, 40, 0, month));
}

// ---- fuzz_report ----

Bytes ReportInput(int days, int months, const std::vector<DayRecord>& records) {
    Bytes bytes;
    Put16(bytes, days);
    bytes.push_back(static_cast<uint8_t>(months));
    for (const DayRecord& record : records) bytes.insert(bytes.end(), record.Bytes.begin(), record.Bytes.end());
    return bytes;
}

void ReportSeeds(const std::string& directory) {
    uint32_t seed = 11;
    std::vector<DayRecord> days;
    for (int day = 24; day >= 1; --day) days.push_back(MakeSampleDay("12/" + std::to_string(day) + "/26", seed));
    for (const char* date : {"11/30/26", "1.5.2026", "12/31", "02/29/24", "02/29/25", " 1/1/80", ""})
        days.push_back(MakeSampleDay(date, seed));
    Write(directory, "december-and-odd-dates", ReportInput(30, 12, days));
    DayValues hostile;
    hostile.Date = std::string("<\x1b[2J&\x9b\"", 7) + std::string(1, '\0');
    hostile.DateLength = 255;
    hostile.Calls = 32767;
    hostile.ActiveMinutes = -32768;
    std::vector<DayRecord> few = {DayRecordOf(hostile), days[0], DayRecordOf(hostile)};
    Write(directory, "hostile-undated", ReportInput(400, 1, few));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    KeyDecoderSeeds(root + "/fuzz_key_decoder");
    LoadSeeds(root + "/fuzz_load");
    RendererSeeds(root + "/fuzz_renderer");
    CommandLineSeeds(root + "/fuzz_command_line");
    ExportSeeds(root + "/fuzz_export");
    ReportSeeds(root + "/fuzz_report");
    return 0;
}
