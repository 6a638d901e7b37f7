// Bytes the terminal renderer sends for the editor's typical updates. The real editor
// screen and command loop run on a console whose backend renders into a counting buffer.
// Ours counts what the editor sends on a pseudo-terminal: where the description answers
// status requests, each update's request (4 bytes), and with the first frame keypad
// transmit and the first request ahead of it.
//
// Usage:
//   render_bytes [TERM ...]                 bytes beside the cells that changed
//                                           (default: xterm-256color linux)
//   render_bytes --compare [--markdown] [TERM ...]
//                                           ours beside the floor (floor_model.cpp) and
//                                           a curses program showing the same screens
//   render_bytes --explain[-bytes] TERM [ROWS]
//                                           each update's bytes by kind of sequence, ours
//                                           beside the floor's cheapest way (-bytes: and
//                                           both byte streams, escaped)
//   render_bytes --cpu WHO TERM             the burst of queued Down presses alone, for
//                                           callgrind (see cpu_burst.sh); WHO: ours,
//                                           curses, or curses-doupdate (its updates only)
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <valgrind/callgrind.h>

#include "data/day_record.h"
#include "editor/command_loop.h"
#include "screen/console.h"
#include "editor/editor_screen.h"
#include "screen/renderer.h"
#include "screen/terminal_probe.h"
#include "screen/terminal.h"
#include "screen/terminal_caps.h"
#include "sample_days.h"
#include "curses_replay.h"
#include "floor_model.h"

namespace {

// ---- A day table like a BBS's: three years of days with varied figures ----

// Its own spread of figures, kept so the figures stay comparable from run to run.
DayRecord MakeDay(int index, uint32_t& seed) {
    DayRecord r;
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", 1 + index / 28 % 12, 1 + index % 28,
                  (92 - index / 336 + 100) % 100);
    PutDate(r, std::string_view(date, 8));
    PutField16(r, 19, static_cast<int>(NextSample(seed) % 1441));
    PutField16(r, 21, static_cast<int>(NextSample(seed) % 120));
    PutField16(r, 23, static_cast<int>(NextSample(seed) % 6));
    PutField16(r, 25, static_cast<int>(NextSample(seed) % 90));
    PutField16(r, 27, static_cast<int>(NextSample(seed) % 30));
    PutField16(r, 29, static_cast<int>(NextSample(seed) % 400));
    PutField16(r, 31, static_cast<int>(NextSample(seed) % 3));
    PutField16(r, 33, static_cast<int>(NextSample(seed) % 25));
    PutField16(r, 35, static_cast<int>(NextSample(seed) % 80));
    PutField32(r, 37, NextSample(seed) % 40000);
    PutField32(r, 41, NextSample(seed) % 90000);
    return r;
}

void FillDayTable() {
    uint32_t seed = 1992;
    for (int i = 0; i <= DayTableCapacity; ++i) DayTable[i] = MakeDay(i, seed);
    DayCount = DayTableCapacity;
}

// ---- The scripted keyboard: one phase of queued keys per measured update ----

const std::vector<uint8_t> Down = {0, 0x50};
const std::vector<uint8_t> Up = {0, 0x48};
const std::vector<uint8_t> PgDn = {0, 0x51};
const std::vector<uint8_t> End = {0, 0x4F};
const std::vector<uint8_t> Home = {0, 0x47};

std::vector<uint8_t> Times(const std::vector<uint8_t>& key, int count) {
    std::vector<uint8_t> keys;
    for (int i = 0; i < count; ++i) keys.insert(keys.end(), key.begin(), key.end());
    return keys;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Phase {
    const char* Name;  // nullptr: a step that only sets up the next one
    std::vector<uint8_t> Keys;
};

constexpr int BurstPresses = 1000;

// The display is updated when the keys of a phase are used up, as when the operator
// stops typing; the figures of that update belong to the phase.
const std::vector<Phase> Phases = {
    {"first frame", {}},
    {nullptr, Join(Times(Down, 40), Times(Up, 8))},  // highlight mid-window, mid-list
    {"one Down, highlight inside the window", Down},
    {nullptr, Times(Down, 7)},                       // highlight on the window's last row
    {"one Down at the window's bottom (scrolls)", Down},
    {"one PgDn", PgDn},
    {"1000 queued Down presses", Times(Down, BurstPresses)},
    {"one End", End},
    {"one Home", Home},
};
const std::size_t BurstPhase = 6;

struct Figures {
    std::string Sent, Witness;  // with --explain: our bytes and the floor's way, from our pen
    int WitnessFloor = 0;
    std::size_t Bytes = 0;
    std::size_t Nuls = 0;
    int ChangedCells = 0;
    int Writes = 0;
    int Floor = 0;
};

// How a run goes: the burst drawn once, as the editor does, or after every key, as a
// program that updates the screen per key would; and what is recorded meanwhile.
struct RunOptions {
    bool UnfoldBurst = false;
    bool ComputeFloor = false;
    bool CountBurstInstructions = false;  // callgrind collects during the burst only
    bool Explain = false;                 // keep the bytes of each update and the floor's
};

RunOptions Options;
std::size_t PhaseIndex = 0;
std::size_t KeyIndex = 0;
std::vector<Figures> Results;
std::vector<ScreenShot> Shots;          // every screen presented
std::vector<std::size_t> ShotPhases;    // the phase of each

TerminalCaps Caps;
FloorCaps Floor;
TerminalView View;
FrameBuffer Frame;
ScreenGrid LastPresented;
int LastColumn = 0, LastRow = 0;
bool AnyPresented = false;
int DrainWrites = 0;
std::size_t DrainedBytes = 0;
std::size_t DrainedNuls = 0;

std::size_t NulsIn(const FrameBuffer& frame) {
    std::size_t nuls = 0;
    for (std::size_t i = 0; i < frame.Length; ++i) nuls += frame.Bytes[i] == 0 ? 1 : 0;
    return nuls;
}

void CountDrain(FrameBuffer& frame) {
    DrainedBytes += frame.Length;
    DrainedNuls += NulsIn(frame);
    frame.Length = 0;
    ++DrainWrites;
}

bool InBurst() { return PhaseIndex == BurstPhase; }

void MeasuredPresent(const ScreenGrid& grid, int column, int row) {
    Figures figures;
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (!AnyPresented || !(grid[i] == LastPresented[i])) ++figures.ChangedCells;
    Frame.Length = 0;
    DrainWrites = 0;
    DrainedBytes = DrainedNuls = 0;
    const bool penKnown = View.PenKnown;
    const Rendition pen = View.Pen;
    RenderFrame(Caps, View, grid, column, row, Frame);
    if (Options.Explain) {
        figures.Sent.assign(reinterpret_cast<const char*>(Frame.Bytes.data()), Frame.Length);
        figures.WitnessFloor = FloorBytes(Floor, AnyPresented ? &LastPresented : nullptr, LastColumn, LastRow, grid,
                                          column, row, View.Columns, View.Rows, &figures.Witness,
                                          penKnown ? &pen : nullptr);
    }
    figures.Bytes = DrainedBytes + Frame.Length;
    if (Caps.AnswersStatus && figures.Bytes > 0) figures.Bytes += 4;
    // The first frame goes with keypad transmit, the first request, and the question
    // whether the terminal carries out its repeat.
    if (Caps.AnswersStatus && !AnyPresented) {
        figures.Bytes += 4 + std::strlen(Caps.KeypadTransmit.data());
        if (const char* probe = RepeatProbe(Caps)) figures.Bytes += std::strlen(probe);
    }
    figures.Nuls = DrainedNuls + NulsIn(Frame);
    figures.Writes = DrainWrites + (Frame.Length > 0 ? 1 : 0);
    if (Options.CountBurstInstructions && InBurst()) CALLGRIND_TOGGLE_COLLECT;
    if (Options.ComputeFloor)
        figures.Floor = FloorBytes(Floor, AnyPresented ? &LastPresented : nullptr, LastColumn, LastRow, grid,
                                   column, row, View.Columns, View.Rows);
    Shots.push_back({grid, column, row});
    ShotPhases.push_back(PhaseIndex);
    LastPresented = grid;
    LastColumn = column;
    LastRow = row;
    AnyPresented = true;
    if (PhaseIndex >= Phases.size()) return;
    // Every screen a phase presents counts toward it (the folded editor presents one).
    if (Results.size() <= PhaseIndex) Results.resize(PhaseIndex + 1);
    Figures& sum = Results[PhaseIndex];
    sum.Bytes += figures.Bytes;
    sum.Nuls += figures.Nuls;
    sum.Writes += figures.Writes;
    sum.Floor += figures.Floor;
    sum.WitnessFloor += figures.WitnessFloor;
    sum.Sent += figures.Sent;
    sum.Witness += figures.Witness;
    if (sum.ChangedCells == 0) sum.ChangedCells = figures.ChangedCells;
}

bool PhaseHasKeys() { return PhaseIndex < Phases.size() && KeyIndex < Phases[PhaseIndex].Keys.size(); }

// Unfolded, the burst's keys come one at a time: none is pending while a key is handled,
// so the editor presents a screen for each.
bool KeyWaiting() {
    if (Options.UnfoldBurst && InBurst() && KeyIndex % Down.size() == 0) return false;
    return PhaseHasKeys();
}

int ScriptedKey(int) {
    if (!PhaseHasKeys()) {
        ++PhaseIndex;
        KeyIndex = 0;
        if (PhaseIndex >= Phases.size()) return 'q';
        if (Options.CountBurstInstructions && InBurst()) CALLGRIND_TOGGLE_COLLECT;
    }
    if (!PhaseHasKeys()) return -1;
    return Phases[PhaseIndex].Keys[KeyIndex++];
}

const ConsoleBackend BenchBackend = {
    .Present = MeasuredPresent,
    .ReadKeyByte = ScriptedKey,
    .KeyPending = KeyWaiting,
};

bool RunEditor(const char* term, int rows, const RunOptions& options, std::vector<Figures>& figures) {
    if (options.ComputeFloor ? !LoadFloorCaps(term, true, Floor) : !LoadTerminalCaps(term, true, Caps))
        return false;
    if (options.ComputeFloor) Caps = Floor.Caps;
    Options = options;
    ResetTerminalView(View, ScreenColumns, rows);
    Frame.Drain = CountDrain;
    PhaseIndex = KeyIndex = 0;
    Results.clear();
    Shots.clear();
    ShotPhases.clear();
    AnyPresented = false;
    FillDayTable();
    SetConsoleBackend(BenchBackend);
    SetupConsole();
    ShowEditorFrame();
    EditorState state;
    CommandLoop(state);
    figures = Results;
    return true;
}

// ---- The plain table: bytes beside the cells that changed ----

bool PrintTable(const std::vector<const char*>& terms, int rows) {
    std::vector<std::vector<Figures>> all;
    for (const char* term : terms) {
        std::vector<Figures> figures;
        if (!RunEditor(term, rows, RunOptions{}, figures)) {
            std::fprintf(stderr, "render_bytes: no usable terminfo entry for %s\n", term);
            return false;
        }
        all.push_back(figures);
    }
    std::printf("| update, 80 x %d | changed cells |", rows);
    for (const char* term : terms) std::printf(" bytes, %s |", term);
    std::printf(" writes |\n|---|---:|");
    for (std::size_t t = 0; t < terms.size(); ++t) std::printf("---:|");
    std::printf("---:|\n");
    for (std::size_t p = 0; p < Phases.size(); ++p) {
        if (Phases[p].Name == nullptr || p >= all[0].size()) continue;
        std::printf("| %s | %d |", Phases[p].Name, all[0][p].ChangedCells);
        int writes = 0;
        for (const auto& figures : all) {
            std::printf(" %zu |", figures[p].Bytes);
            writes = std::max(writes, figures[p].Writes);
        }
        std::printf(" %d |\n", writes);
    }
    return true;
}

// ---- The comparison: ours, the floor and curses ----

struct Comparison {
    Figures Ours;
    UpdateBytes Curses;
};

bool Compare(const char* term, int rows, std::vector<Comparison>& rowsOut) {
    std::vector<Figures> ours;
    if (!RunEditor(term, rows, RunOptions{.ComputeFloor = true}, ours)) return false;
    std::vector<Figures> unfolded;
    RunOptions unfold{.UnfoldBurst = true};
    if (!RunEditor(term, rows, unfold, unfolded)) return false;
    std::vector<UpdateBytes> curses;
    if (!ReplayThroughCurses(term, ScreenColumns, rows, Shots, curses)) return false;
    rowsOut.assign(Phases.size(), {});
    for (std::size_t p = 0; p < Phases.size() && p < ours.size(); ++p) rowsOut[p].Ours = ours[p];
    for (std::size_t i = 0; i < curses.size(); ++i) {
        if (ShotPhases[i] >= Phases.size()) continue;
        rowsOut[ShotPhases[i]].Curses.Bytes += curses[i].Bytes;
        rowsOut[ShotPhases[i]].Curses.Nuls += curses[i].Nuls;
    }
    return true;
}

std::string Ratio(double a, double b) {
    if (b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, a / b < 0.1 ? "%.2g" : "%.2f", a / b);
    return text;
}

bool PrintComparison(const std::vector<const char*>& terms, bool markdown) {
    const char* header[] = {"TERM", "size", "update", "ours", "floor", "curses", "ours/floor", "ours/curses", "NULs ours/curses"};
    const int widths[] = {15, 5, 42, 6, 6, 7, 10, 11, 16};
    const auto line = [&](const std::array<std::string, 9>& cells) {
        for (int i = 0; i < 9; ++i) {
            const bool left = i < 3;
            if (markdown)
                std::printf("| %s ", cells[i].c_str());
            else
                std::printf(left ? "%-*s " : "%*s ", widths[i], cells[i].c_str());
        }
        std::printf(markdown ? "|\n" : "\n");
    };
    std::array<std::string, 9> head;
    for (int i = 0; i < 9; ++i) head[i] = header[i];
    line(head);
    if (markdown) std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|\n");
    for (int rows : {ScreenRows, ScreenRows - 1}) {
        for (const char* term : terms) {
            std::vector<Comparison> figures;
            if (!Compare(term, rows, figures)) {
                std::fprintf(stderr, "render_bytes: %s could not be measured\n", term);
                return false;
            }
            for (std::size_t p = 0; p < Phases.size(); ++p) {
                if (Phases[p].Name == nullptr) continue;
                const Comparison& c = figures[p];
                line({term, "80x" + std::to_string(rows), Phases[p].Name, std::to_string(c.Ours.Bytes),
                      std::to_string(c.Ours.Floor), std::to_string(c.Curses.Bytes),
                      Ratio(static_cast<double>(c.Ours.Bytes), c.Ours.Floor),
                      Ratio(static_cast<double>(c.Ours.Bytes), static_cast<double>(c.Curses.Bytes)),
                      std::to_string(c.Ours.Nuls) + "/" + std::to_string(c.Curses.Nuls)});
            }
        }
    }
    std::printf(markdown ? "\n" : "");
    std::printf("%sfloor: fewest bytes with no rows moved (bench/floor_model.cpp); curses: one doupdate per screen,"
                " one per key in the burst; its first frame holds its start-up strings%s\n",
                markdown ? "_" : "", markdown ? "_" : "");
    return true;
}

// ---- Where the bytes go: each update's sequences by kind ----

enum Kind { Glyphs, Pen, Address, RowOrColumn, ShortMove, Erase, Repeat, RowMove, Other, Kinds };
constexpr const char* KindNames[Kinds] = {
    "glyphs", "pen (sgr, colours, charset)", "cup", "hpa, vpa", "cuf cub cud cuu, cr lf bs",
    "ech el ed clear", "rep", "rows moved (csr ind ri il dl)", "other",
};

// The kind of a CSI sequence by its final byte, as ECMA-48 names them.
Kind KindOfCsi(char final) {
    switch (final) {
    case 'm': return Pen;
    case 'H': case 'f': return Address;
    case 'G': case 'd': case '`': return RowOrColumn;
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': return ShortMove;
    case 'X': case 'K': case 'J': return Erase;
    case 'b': return Repeat;
    case 'r': case 'L': case 'M': case 'S': case 'T': return RowMove;
    default: return Other;
    }
}

std::array<std::size_t, Kinds> BytesByKind(const std::string& bytes) {
    std::array<std::size_t, Kinds> kinds{};
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        Kind kind = Glyphs;
        if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            length = 2;
            while (i + length < bytes.size() && (bytes[i + length] < 0x40 || bytes[i + length] > 0x7E)) ++length;
            kind = i + length < bytes.size() ? KindOfCsi(bytes[i + length]) : Other;
            ++length;
        } else if (c == 0x1B && i + 1 < bytes.size()) {
            const char next = bytes[i + 1];
            length = next == '(' || next == ')' ? 3 : 2;  // a charset designation, or ESC and one
            // ESC M is ri, but also cuu1 on some terminals (tmux, screen): counted as a move.
            kind = next == '(' || next == ')' ? Pen : next == 'E' || next == 'M' ? ShortMove : next == 'D' ? RowMove : Other;
        } else if (c == '\r' || c == '\n' || c == '\b') {
            kind = ShortMove;
        } else if (c == 0x0E || c == 0x0F) {
            kind = Pen;
        } else if (c < 0x20) {
            kind = Other;
        }
        length = std::min(length, bytes.size() - i);
        kinds[kind] += length;
        i += length;
    }
    return kinds;
}

void PrintEscaped(const char* label, const std::string& bytes) {
    std::printf("  %s: ", label);
    for (unsigned char c : bytes) {
        if (c < 0x20 || c > 0x7E || c == '\\')
            std::printf("\\x%02X", c);
        else
            std::putchar(c);
    }
    std::printf("\n");
}

bool Explain(const char* term, int rows, bool withBytes) {
    std::vector<Figures> figures;
    if (!RunEditor(term, rows, RunOptions{.ComputeFloor = true, .Explain = true}, figures)) return false;
    std::printf("%s, 80 x %d: bytes by kind, ours beside the floor's cheapest way from the pen ours left\n", term, rows);
    for (std::size_t p = 0; p < Phases.size() && p < figures.size(); ++p) {
        if (Phases[p].Name == nullptr) continue;
        const Figures& f = figures[p];
        std::printf("\n%s: ours %zu, floor %d (from our pen %d)\n", Phases[p].Name, f.Bytes, f.Floor, f.WitnessFloor);
        const auto ours = BytesByKind(f.Sent), floor = BytesByKind(f.Witness);
        for (int k = 0; k < Kinds; ++k)
            if (ours[k] != 0 || floor[k] != 0)
                std::printf("  %-32s %6zu %6zu %+6ld\n", KindNames[k], ours[k], floor[k],
                            static_cast<long>(ours[k]) - static_cast<long>(floor[k]));
        if (withBytes) {
            PrintEscaped("ours", f.Sent);
            PrintEscaped("floor", f.Witness);
        }
    }
    return true;
}

// ---- The burst alone, for callgrind: collected from its first key to its screen ----

int CountBurst(const char* which, const char* term) {
    std::vector<Figures> figures;
    const bool ours = std::strcmp(which, "ours") == 0;
    const bool updatesOnly = std::strcmp(which, "curses-doupdate") == 0;
    if (!ours && !updatesOnly && std::strcmp(which, "curses") != 0) return 2;
    if (ours) return RunEditor(term, ScreenRows, RunOptions{.CountBurstInstructions = true}, figures) ? 0 : 1;
    if (!RunEditor(term, ScreenRows, RunOptions{.UnfoldBurst = true}, figures)) return 1;
    std::vector<ScreenShot> before, burst;
    for (std::size_t i = 0; i < Shots.size(); ++i) {
        if (ShotPhases[i] < BurstPhase) before.push_back(Shots[i]);
        if (ShotPhases[i] == BurstPhase) burst.push_back(Shots[i]);
    }
    if (burst.size() != BurstPresses) return 1;
    return RunCursesScreens(term, ScreenColumns, ScreenRows, before, burst, [] { CALLGRIND_TOGGLE_COLLECT; },
                            updatesOnly)
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--cpu") == 0) return CountBurst(argv[2], argv[3]);
    if ((argc == 3 || argc == 4) && (std::strcmp(argv[1], "--explain") == 0 || std::strcmp(argv[1], "--explain-bytes") == 0)) {
        const int rows = argc == 4 ? std::clamp(std::atoi(argv[3]), 1, int{ScreenRows}) : ScreenRows;
        return Explain(argv[2], rows, std::strcmp(argv[1], "--explain-bytes") == 0) ? 0 : 1;
    }
    bool compare = false, markdown = false;
    std::vector<const char*> terms;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compare") == 0)
            compare = true;
        else if (std::strcmp(argv[i], "--markdown") == 0)
            markdown = true;
        else
            terms.push_back(argv[i]);
    }
    if (compare) {
        if (terms.empty()) terms = {"xterm-256color", "tmux-256color", "screen-256color", "linux", "xterm", "vt100"};
        return PrintComparison(terms, markdown) ? 0 : 1;
    }
    if (terms.empty()) terms = {"xterm-256color", "linux"};
    // The editor's 25 rows, and the 24 most terminals open with (row 25 is then off screen).
    if (!PrintTable(terms, ScreenRows)) return 1;
    std::printf("\n");
    return PrintTable(terms, ScreenRows - 1) ? 0 : 1;
}
