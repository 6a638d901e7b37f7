// The editor with curses in place of our renderer, for the latency benchmark: the same
// loading, editor screen and command loop, each screen shown by curses' doupdate, keys
// read by curses and given to the console as the PC's scan codes.
#include <curses.h>

#include <array>
#include <cstdint>

#include "curses_replay.h"
#include "data/load.h"
#include "editor/command_loop.h"
#include "screen/console.h"
#include "editor/editor_screen.h"

namespace {

// curses' key codes and the PC's extended scan codes the editor reads after a 0.
struct CursesKey {
    int Code;
    uint8_t Scan;
};
constexpr CursesKey Keys[] = {
    {KEY_DOWN, 0x50}, {KEY_UP, 0x48}, {KEY_NPAGE, 0x51}, {KEY_PPAGE, 0x49},
    {KEY_HOME, 0x47}, {KEY_END, 0x4F}, {KEY_DC, 0x53},
};

std::array<int, 4> Queue;
int Queued = 0;

void Enqueue(int code) {
    for (const CursesKey& key : Keys)
        if (key.Code == code) {
            Queue[Queued++] = 0;
            Queue[Queued++] = key.Scan;
            return;
        }
    if (code >= 0 && code < 256) Queue[Queued++] = code;
}

int NextByte() {
    const int byte = Queue[0];
    for (int i = 1; i < Queued; ++i) Queue[i - 1] = Queue[i];
    --Queued;
    return byte;
}

int ReadKeyByte(int timeoutMs) {
    while (Queued == 0) {
        wtimeout(stdscr, timeoutMs);
        const int code = wgetch(stdscr);
        if (code == ERR) return -1;
        Enqueue(code);
    }
    return NextByte();
}

bool KeyPending() {
    if (Queued > 0) return true;
    wtimeout(stdscr, 0);
    const int code = wgetch(stdscr);
    if (code != ERR) Enqueue(code);
    return Queued > 0;
}

const ConsoleBackend CursesBackend = {
    .Present = PresentThroughCurses,
    .ReadKeyByte = ReadKeyByte,
    .KeyPending = KeyPending,
    .Restore = [] { endwin(); },
};

}  // namespace

int main() {
    if (!StartCursesTerminal()) return 1;
    SetConsoleBackend(CursesBackend);
    SetupConsole();
    LoadDayLog(LoadPurpose::Edit);
    ShowEditorFrame();
    EditorState state;
    CommandLoop(state);
    endwin();
    return 0;
}
