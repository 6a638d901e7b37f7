// The curses side of the comparison. PC attributes map to curses as the renderer maps
// them to the terminal: 16 colours where curses has them, else bold for the bright ones;
// without colour, reverse video for a coloured background. Glyphs are the code page's
// Unicode characters, sent as UTF-8.
#include "curses_replay.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <curses.h>

#include "screen/codepage.h"

namespace {

// PC colour number (blue in bit 0) to curses' (red in bit 0).
constexpr std::array<short, 8> CursesOfPcColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair numbers belong to the curses screen they were made on, so each newterm needs a Palette of
// its own. Left at its defaults it describes a terminal without colour.
struct Palette {
    bool Colour = false;
    bool Sixteen = false;
    std::array<short, 256> PairOf{};  // by attribute & 0x7F; 0: not made yet
    short PairsMade = 0;
};

// Example: 0x1E is foreground 14 on background 1. With 16 colours that becomes curses colour 3 + 8
// = 11 on blue; with 8 it is colour 3 on blue plus A_BOLD; without colour, bold and reverse.
void AttributeOf(Palette& palette, uint8_t attribute, attr_t& attrs, short& pair) {
    const int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
    attrs = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
    pair = 0;
    if (!palette.Colour) {
        if (foreground >= 8) attrs |= A_BOLD;
        if (background != 0) attrs |= A_REVERSE;
        return;
    }
    if (!palette.Sixteen && foreground >= 8) attrs |= A_BOLD;
    // The blink bit is masked off because A_BLINK carries it: 0x1E and 0x9E share one pair. This
    // is a reference, so the number assigned below is remembered for later cells.
    short& made = palette.PairOf[attribute & 0x7F];
    // Pair 0 is the terminal's default and is never made here, so numbers run from 1 to
    // COLOR_PAIRS - 1. Once they run out, a new attribute keeps pair 0 and shows in the default
    // colours.
    if (made == 0 && palette.PairsMade + 1 < COLOR_PAIRS) {
        // Pairs are made in the order the screens first use them, so runs are alike.
        const short fg = static_cast<short>(CursesOfPcColour[foreground & 7] + (palette.Sixteen && foreground >= 8 ? 8 : 0));
        made = ++palette.PairsMade;
        init_pair(made, fg, CursesOfPcColour[background]);
    }
    pair = made;
}

// Fills stdscr and curses' virtual screen but sends nothing; the caller's doupdate does that. Grid
// positions count from 1 and curses' from 0. A screen larger than the grid keeps its extra cells
// untouched.
void DrawScreen(Palette& palette, const ScreenShot& shot, int columnCount, int rowCount) {
    for (int row = 1; row <= rowCount && row <= ScreenRows; ++row)
        for (int column = 1; column <= columnCount && column <= ScreenColumns; ++column) {
            const Cell& cell = shot.Grid[CellIndex(column, row)];
            char32_t code = Cp437ToUnicode(cell.Char);
            if (code < 0x20 || code == 0x7F) code = ' ';  // never a control character
            wchar_t text[2] = {static_cast<wchar_t>(code), 0};
            attr_t attrs;
            short pair;
            AttributeOf(palette, cell.Attribute, attrs, pair);
            cchar_t cc;
            setcchar(&cc, text, attrs, pair, nullptr);
            mvwadd_wch(stdscr, row - 1, column - 1, &cc);
        }
    // Must follow the cells, since each mvwadd_wch moves the cursor. On a screen smaller than the
    // grid it is held at the edge: row 25 of 24 goes to curses row 23.
    wmove(stdscr, std::min(shot.CursorRow, rowCount) - 1, std::min(shot.CursorColumn, columnCount) - 1);
    wnoutrefresh(stdscr);
}

SCREEN* StartCurses(const char* term, int columnCount, int rowCount, FILE* output, Palette& palette) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // The locale and both sizes must be set before newterm, which reads LINES and COLUMNS in
    // preference to terminfo's size.
    setenv("LINES", std::to_string(rowCount).c_str(), 1);
    setenv("COLUMNS", std::to_string(columnCount).c_str(), 1);
    FILE* input = std::fopen("/dev/null", "r");
    SCREEN* screen = input != nullptr ? newterm(term, output, input) : nullptr;
    if (screen == nullptr) return nullptr;
    nonl();
    // Rows may move, as the renderer moves them.
    idlok(stdscr, TRUE);
    if (has_colors()) {
        start_color();
        // COLORS has its value only after start_color.
        palette.Colour = COLORS >= 8;
        palette.Sixteen = COLORS >= 16;
    }
    return screen;
}

long FileSize(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The child: every screen through doupdate, the bytes of each written to the pipe.
[[noreturn]] void ReplayChild(const char* term, int columnCount, int rowCount,
                              const std::vector<ScreenShot>& screens, int pipeOut) {
    FILE* output = std::tmpfile();
    Palette palette;
    if (output == nullptr || StartCurses(term, columnCount, rowCount, output, palette) == nullptr) _exit(1);
    const int fd = fileno(output);
    // Taken after the start, so bytes already in the file are charged to no screen.
    long before = FileSize(fd);
    std::vector<char> bytes;
    for (const ScreenShot& shot : screens) {
        DrawScreen(palette, shot, columnCount, rowCount);
        doupdate();
        std::fflush(output);
        const long after = FileSize(fd);
        UpdateBytes update;
        update.Bytes = after - before;
        bytes.resize(static_cast<std::size_t>(update.Bytes));
        // pread leaves the file position alone, so later output still goes to the end. An update
        // of no bytes passes as 0 == 0.
        if (pread(fd, bytes.data(), bytes.size(), before) != static_cast<ssize_t>(bytes.size())) _exit(1);
        for (char c : bytes) update.Nuls += c == '\0' ? 1 : 0;
        before = after;
        if (write(pipeOut, &update, sizeof update) != static_cast<ssize_t>(sizeof update)) _exit(1);
    }
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(0);
}

}  // namespace

bool ReplayThroughCurses(const char* term, int columnCount, int rowCount,
                         const std::vector<ScreenShot>& screens, std::vector<UpdateBytes>& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        ReplayChild(term, columnCount, rowCount, screens, fds[1]);
    }
    // While the parent holds a write end, read never reports the end of the pipe and the loop
    // below would hang.
    close(fds[1]);
    out.clear();
    UpdateBytes update;
    std::size_t got = 0;
    for (;;) {
        // A record may arrive in pieces: 10 bytes of 16, say, then the other 6 at offset 10. One
        // cut short is never pushed, so the size check at the end fails.
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(&update) + got, sizeof update - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == sizeof update) {
            out.push_back(update);
            got = 0;
        }
    }
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained; a child blocked on a full pipe would never exit.
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.size() == screens.size();
}

namespace {
// Kept between calls of PresentThroughCurses, so a pair made for one screen serves the next.
Palette OwnPalette;
}  // namespace

bool StartCursesTerminal() {
    std::setlocale(LC_ALL, "");
    if (newterm(nullptr, stdout, stdin) == nullptr) return false;
    // Control keys such as Ctrl-C arrive as bytes instead of raising signals.
    raw();
    noecho();
    nonl();
    // Makes wgetch return KEY_ codes for arrow and paging keys, which the editor's Enqueue looks
    // up.
    keypad(stdscr, TRUE);
    idlok(stdscr, TRUE);
    if (has_colors()) {
        start_color();
        OwnPalette.Colour = COLORS >= 8;
        OwnPalette.Sixteen = COLORS >= 16;
    }
    return true;
}

void PresentThroughCurses(const ScreenGrid& grid, int column, int row) {
    ScreenShot shot;
    shot.Grid = grid;
    shot.CursorColumn = column;
    shot.CursorRow = row;
    DrawScreen(OwnPalette, shot, COLS, LINES);
    doupdate();
}

bool RunCursesScreens(const char* term, int columnCount, int rowCount, const std::vector<ScreenShot>& before,
                      const std::vector<ScreenShot>& measured, void (*mark)(), bool updatesOnly) {
    FILE* output = std::fopen("/dev/null", "w");
    Palette palette;
    if (output == nullptr || StartCurses(term, columnCount, rowCount, output, palette) == nullptr) return false;
    // These updates leave curses knowing the screen's contents, so the first measured one is a
    // difference and not a full paint.
    for (const ScreenShot& shot : before) {
        DrawScreen(palette, shot, columnCount, rowCount);
        doupdate();
    }
    if (!updatesOnly) mark();
    for (const ScreenShot& shot : measured) {
        DrawScreen(palette, shot, columnCount, rowCount);
        // With updatesOnly, mark is called twice per measured screen: 6 times for 3 screens,
        // against 2 otherwise.
        if (updatesOnly) mark();
        doupdate();
        if (updatesOnly) mark();
    }
    if (!updatesOnly) mark();
    return true;
}
