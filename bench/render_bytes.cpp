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
#include "sample_days.h"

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

bool RunEditor(const char* term, int rows, std::vector<Figures>& figures) {
    if (!LoadTerminalCaps(term, true, Caps)) return false;
    ResetTerminalView(View, ScreenColumns, rows);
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

// One table of figures for the terminals at one size.
bool PrintTable(const std::vector<const char*>& terms, int rows) {
    std::vector<std::vector<Figures>> all;
    for (const char* term : terms) {
        std::vector<Figures> figures;
        if (!RunEditor(term, rows, figures)) {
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> terms;
    for (int i = 1; i < argc; ++i) terms.push_back(argv[i]);
    if (terms.empty()) terms = {"xterm-256color", "linux"};
    // The editor's 25 rows, and the 24 most terminals open with (row 25 is then off screen).
    if (!PrintTable(terms, ScreenRows)) return 1;
    std::printf("\n");
    return PrintTable(terms, ScreenRows - 1) ? 0 : 1;
}
