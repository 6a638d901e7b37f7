// Bytes the terminal renderer sends for the editor's typical updates, beside the number
// of cells that changed (the floor no renderer can go under). The real editor screen
// and command loop run on a console whose backend renders into a counting buffer.
//
// Usage: render_bytes [TERM ...]   (default: xterm-256color linux)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/day_record.h"
#include "editor/command_loop.h"
#include "screen/console.h"
#include "screen/editor_screen.h"
#include "screen/renderer.h"
#include "screen/terminal.h"
#include "screen/terminal_caps.h"

namespace {

// ---- A day table like a BBS's: three years of days with varied figures ----

void Put16(DayRecord& r, std::size_t offset, int value) {
    r.Bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    r.Bytes[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void Put32(DayRecord& r, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) r.Bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Offsets of the 45-byte day record: length byte and 8 date characters, 10 bytes of the
// BBS's own, then 16-bit counts from byte 19 and two 32-bit kilobyte figures.
DayRecord MakeDay(int index, uint32_t& seed) {
    DayRecord r;
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", 1 + index / 28 % 12, 1 + index % 28,
                  (92 - index / 336 + 100) % 100);
    r.Bytes[0] = 8;
    std::memcpy(&r.Bytes[1], date, 8);
    Put16(r, 19, static_cast<int>(Next(seed) % 1441));
    Put16(r, 21, static_cast<int>(Next(seed) % 120));
    Put16(r, 23, static_cast<int>(Next(seed) % 6));
    Put16(r, 25, static_cast<int>(Next(seed) % 90));
    Put16(r, 27, static_cast<int>(Next(seed) % 30));
    Put16(r, 29, static_cast<int>(Next(seed) % 400));
    Put16(r, 31, static_cast<int>(Next(seed) % 3));
    Put16(r, 33, static_cast<int>(Next(seed) % 25));
    Put16(r, 35, static_cast<int>(Next(seed) % 80));
    Put32(r, 37, Next(seed) % 40000);
    Put32(r, 41, Next(seed) % 90000);
    return r;
}

void FillDayTable() {
    uint32_t seed = 1992;
    for (int i = 0; i <= DayTableCapacity; ++i) DayTable[i] = MakeDay(i, seed);
    DayCount = DayTableCapacity;
    TopIndex = SelectedIndex = 0;
    Edited = false;
    QuitRequested = false;
}

// ---- The scripted keyboard: one phase of queued keys per measured update ----

const std::vector<uint8_t> Down = {0, 0x50};
const std::vector<uint8_t> Up = {0, 0x48};
const std::vector<uint8_t> PgDn = {0, 0x51};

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

// The display is updated when the keys of a phase are used up, as when the operator
// stops typing; the figures of that update belong to the phase.
const std::vector<Phase> Phases = {
    {"first frame", {}},
    {nullptr, Join(Times(Down, 40), Times(Up, 8))},  // highlight mid-window, mid-list
    {"one Down, highlight inside the window", Down},
    {nullptr, Times(Down, 7)},                       // highlight on the window's last row
    {"one Down at the window's bottom (scrolls)", Down},
    {"one PgDn", PgDn},
    {"1000 queued Down presses", Times(Down, 1000)},
};

struct Figures {
    std::size_t Bytes = 0;
    int ChangedCells = 0;
    int Writes = 0;
};

std::size_t PhaseIndex = 0;
std::size_t KeyIndex = 0;
std::vector<Figures> Results;

TerminalCaps Caps;
TerminalView View;
FrameBuffer Frame;
ScreenGrid LastPresented;
bool AnyPresented = false;
int DrainWrites = 0;
std::size_t DrainedBytes = 0;

void CountDrain(FrameBuffer& frame) {
    DrainedBytes += frame.Length;
    frame.Length = 0;
    ++DrainWrites;
}

void MeasuredPresent(const ScreenGrid& grid, int column, int row) {
    Figures figures;
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (!AnyPresented || !(grid[i] == LastPresented[i])) ++figures.ChangedCells;
    Frame.Length = 0;
    DrainWrites = 0;
    DrainedBytes = 0;
    RenderFrame(Caps, View, grid, column, row, Frame);
    figures.Bytes = DrainedBytes + Frame.Length;
    figures.Writes = DrainWrites + (Frame.Length > 0 ? 1 : 0);
    LastPresented = grid;
    AnyPresented = true;
    if (PhaseIndex < Phases.size() && Results.size() == PhaseIndex) Results.push_back(figures);
}

bool PhaseHasKeys() { return PhaseIndex < Phases.size() && KeyIndex < Phases[PhaseIndex].Keys.size(); }

int ScriptedKey(int) {
    if (!PhaseHasKeys()) {
        ++PhaseIndex;
        KeyIndex = 0;
        if (PhaseIndex >= Phases.size()) return 'q';
    }
    if (!PhaseHasKeys()) return -1;
    return Phases[PhaseIndex].Keys[KeyIndex++];
}

const ConsoleBackend BenchBackend = {
    .Present = MeasuredPresent,
    .ReadKeyByte = ScriptedKey,
    .KeyPending = [] { return PhaseHasKeys(); },
};

bool RunEditor(const char* term, std::vector<Figures>& figures) {
    if (!LoadTerminalCaps(term, true, Caps)) return false;
    ResetTerminalView(View, ScreenColumns, ScreenRows);
    Frame.Drain = CountDrain;
    PhaseIndex = KeyIndex = 0;
    Results.clear();
    AnyPresented = false;
    FillDayTable();
    SetConsoleBackend(BenchBackend);
    SetupConsole();
    ShowEditorFrame();
    CommandLoop();
    figures = Results;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> terms;
    for (int i = 1; i < argc; ++i) terms.push_back(argv[i]);
    if (terms.empty()) terms = {"xterm-256color", "linux"};

    std::vector<std::vector<Figures>> all;
    for (const char* term : terms) {
        std::vector<Figures> figures;
        if (!RunEditor(term, figures)) {
            std::fprintf(stderr, "render_bytes: no usable terminfo entry for %s\n", term);
            return 1;
        }
        all.push_back(figures);
    }

    std::printf("| update | changed cells |");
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
    return 0;
}
