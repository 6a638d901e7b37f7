// The PC text screen model: window, cursor, attribute, and the byte-by-byte writing
// rules (bell, backspace, CR, LF, wrap, scroll). Output reaches the display only when
// the program is about to wait, so queued keys cost grid updates, not terminal bytes.
#include "screen/console.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

uint8_t TextAttribute = StartUpAttribute;

namespace {

struct Window {
    int Left = 1, Top = 1, Right = ScreenColumns, Bottom = ScreenRows;
};

// Everything the console remembers, besides the attribute in force.
struct ConsoleState {
    ScreenGrid Grid;
    Window Win;
    int CursorX = 1;  // screen coordinates
    int CursorY = 1;
    bool FullScreen = false;
    bool Closed = false;
    bool HandlingBreak = false;
    int BreakHolds = 0;  // HoldBreaks calls not yet released
    void (*PendingDrawing)(const void*) = nullptr;  // drawn before the next screen operation
    const void* PendingContext = nullptr;
    ConsoleBackend Backend;
    ConsoleExits Exits;
};
// Page-aligned: the list's rows are compared with the grid's cells at every pass.
alignas(4096) constinit ConsoleState Console;

// Drawing put off until the screen is next used; it runs before anything reads or
// changes the screen, so every operation sees what drawing at once would have left.
void DrawPending() {
    if (Console.PendingDrawing == nullptr) return;
    void (*drawing)(const void*) = Console.PendingDrawing;
    Console.PendingDrawing = nullptr;
    drawing(Console.PendingContext);
}


void EnsureFullScreen();

void ScrollWindowUp() {
    for (int row = Console.Win.Top; row < Console.Win.Bottom; ++row)
        for (int column = Console.Win.Left; column <= Console.Win.Right; ++column)
            Console.Grid[CellIndex(column, row)] = Console.Grid[CellIndex(column, row + 1)];
    for (int column = Console.Win.Left; column <= Console.Win.Right; ++column)
        Console.Grid[CellIndex(column, Console.Win.Bottom)] = Cell{' ', TextAttribute};
}

void LineFeed() {
    if (Console.CursorY < Console.Win.Bottom)
        ++Console.CursorY;
    else
        ScrollWindowUp();
}

void PutByte(uint8_t byte) {
    switch (byte) {
    case 7:
        if (Console.Backend.Bell) Console.Backend.Bell();
        return;
    case 8:
        if (Console.CursorX > Console.Win.Left) --Console.CursorX;
        return;
    case 13:
        Console.CursorX = Console.Win.Left;
        return;
    case 10:
        LineFeed();
        return;
    default:
        Console.Grid[CellIndex(Console.CursorX, Console.CursorY)] = Cell{byte, TextAttribute};
        if (Console.CursorX < Console.Win.Right) {
            ++Console.CursorX;
        } else {
            Console.CursorX = Console.Win.Left;
            LineFeed();
        }
    }
}

void Present() {
    DrawPending();
    if (Console.FullScreen && Console.Backend.Present) Console.Backend.Present(Console.Grid, Console.CursorX, Console.CursorY);
}

// A break takes effect at the end of a write or a key read: queued keys go, "^C" and a
// line end are shown, and the program ends with status 255.
[[noreturn]] void TakeBreak() {
    Console.HandlingBreak = true;
    if (Console.Backend.DiscardKeys) Console.Backend.DiscardKeys();
    WriteLine(TextOf("^C"));
    constexpr int BreakStatus = 255;
    // Console.Closed first, so the terminal is given back whatever the exit set does.
    CloseConsole();
    if (Console.Exits.Break) Console.Exits.Break(BreakStatus);
    _exit(BreakStatus);
}

bool BreaksTakeEffect() { return !Console.HandlingBreak && Console.BreakHolds == 0; }

void CheckBreak() {
    if (BreaksTakeEffect() && Console.Backend.BreakRequested && Console.Backend.BreakRequested()) TakeBreak();
}

// A hang-up also ends a pause: nobody is left to read the message it shows.
void CheckHangUp() {
    if (BreaksTakeEffect() && Console.Backend.HangUpRequested != nullptr && Console.Backend.HangUpRequested())
        TakeBreak();
}

struct timespec DeadlineAfter(uint16_t milliseconds) {
    struct timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// Whole milliseconds from now to deadline, rounded up; 0 once it has passed.
int MsUntil(const struct timespec& deadline) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = static_cast<long long>(deadline.tv_sec - now.tv_sec) * 1000000000LL +
                           (deadline.tv_nsec - now.tv_nsec);
    return left > 0 ? static_cast<int>((left + 999999) / 1000000) : 0;
}

void EnsureFullScreen() {
    if (Console.FullScreen) return;
    if (Console.Backend.EnterFullScreen && !Console.Backend.EnterFullScreen()) {
        CloseConsole();
        if (Console.Exits.NoTerminal) Console.Exits.NoTerminal();
        _exit(1);
    }
    Console.FullScreen = true;
}

void WriteBytes(const Text& text) {
    if (!Console.FullScreen) {
        if (Console.Backend.WriteLineMode) Console.Backend.WriteLineMode(text.Chars.data(), text.Length);
        return;
    }
    for (int i = 0; i < text.Length; ++i) PutByte(text.Chars[i]);
}

}  // namespace

void SetConsoleBackend(const ConsoleBackend& backend) { Console.Backend = backend; }

void SetConsoleExits(const ConsoleExits& exits) { Console.Exits = exits; }

void SetupConsole() {
    if (Console.Backend.Start) Console.Backend.Start();
    Console.Grid.fill(Cell{});
    Console.Win = Window{};
    Console.CursorX = Console.CursorY = 1;
    TextAttribute = StartUpAttribute;
    Console.FullScreen = false;
    Console.Closed = false;
    Console.PendingDrawing = nullptr;
    Console.HandlingBreak = false;
    Console.BreakHolds = 0;
}

void CloseConsole() {
    if (Console.Closed) return;
    Console.Closed = true;
    Present();
    if (Console.Backend.Restore) Console.Backend.Restore();
}

void SetWindow(int left, int top, int right, int bottom) {
    DrawPending();
    if (left < 1 || left > right || right > ScreenColumns) return;
    if (top < 1 || top > bottom || bottom > ScreenRows) return;
    Console.Win = Window{left, top, right, bottom};
    Console.CursorX = left;
    Console.CursorY = top;
}

void ClearWindow() {
    DrawPending();
    EnsureFullScreen();
    for (int row = Console.Win.Top; row <= Console.Win.Bottom; ++row)
        for (int column = Console.Win.Left; column <= Console.Win.Right; ++column)
            Console.Grid[CellIndex(column, row)] = Cell{' ', TextAttribute};
    Console.CursorX = Console.Win.Left;
    Console.CursorY = Console.Win.Top;
}

void ClearToLineEnd() {
    DrawPending();
    EnsureFullScreen();
    for (int column = Console.CursorX; column <= Console.Win.Right; ++column)
        Console.Grid[CellIndex(column, Console.CursorY)] = Cell{' ', TextAttribute};
}

void MoveCursor(int column, int row) {
    DrawPending();
    EnsureFullScreen();
    if (column < 1 || row < 1) return;
    if (column > Console.Win.Right - Console.Win.Left + 1 || row > Console.Win.Bottom - Console.Win.Top + 1) return;
    Console.CursorX = Console.Win.Left + column - 1;
    Console.CursorY = Console.Win.Top + row - 1;
}

void SetTextColor(int colour) {
    DrawPending();
    uint8_t background = TextAttribute & 0x70;
    uint8_t blink = colour > 15 ? 0x80 : 0x00;
    TextAttribute = static_cast<uint8_t>(background | blink | (colour & 15));
}

void WriteText(const Text& text) {
    DrawPending();
    WriteBytes(text);
    CheckBreak();
}

void WriteAt(uint8_t column, uint8_t row, const Text& text, int16_t foreground, int16_t background) {
    // A position outside the window leaves the cursor alone; the text goes where it is.
    MoveCursor(column, row);
    // Only the low byte counts: a background of 8 or more sets blink, and a foreground
    // above 15 carries into the background bits.
    TextAttribute = static_cast<uint8_t>((background * 16 + foreground) & 0xFF);
    WriteText(text);
}

void WriteLine(const Text& text) {
    DrawPending();
    WriteBytes(text);
    WriteBytes(TextOf("\r\n"));
    CheckBreak();
}

uint8_t ReadKey() {
    EnsureFullScreen();
    for (;;) {
        CheckBreak();
        if (!KeyPressed() && !(Console.Backend.AwaitOutputRoom && Console.Backend.AwaitOutputRoom())) Present();
        int byte = Console.Backend.ReadKeyByte ? Console.Backend.ReadKeyByte(-1) : -1;
        CheckBreak();
        if (byte >= 0) return static_cast<uint8_t>(byte);
    }
}

bool WholeScreenSeen() {
    return !Console.FullScreen || Console.Backend.ShowsWholeScreen == nullptr || Console.Backend.ShowsWholeScreen();
}

bool KeyPressed() { return Console.Backend.KeyPending != nullptr && Console.Backend.KeyPending(); }

// The backend waits without taking keys, so they stay queued. A signal may end a wait
// early, so that a resize or a resume is redrawn at once; the pause still runs its
// full length unless the terminal has gone away.
void Pause(uint16_t milliseconds) {
    if (milliseconds == 0) return;
    const struct timespec deadline = DeadlineAfter(milliseconds);
    for (;;) {
        Present();
        CheckHangUp();
        const int left = MsUntil(deadline);
        if (left == 0) return;
        if (Console.Backend.Wait != nullptr)
            Console.Backend.Wait(left);
        else if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != EINTR)
            return;
        CheckHangUp();
        if (MsUntil(deadline) == 0) return;
    }
}

void ShowConsoleNow() { Present(); }

void HoldBreaks() { ++Console.BreakHolds; }

void ReleaseBreaks() {
    if (Console.BreakHolds > 0) --Console.BreakHolds;
}

void DrawBeforeNextUse(void (*drawing)(const void*), const void* context) {
    Console.PendingDrawing = drawing;
    Console.PendingContext = context;
}

const ScreenGrid& ConsoleGrid() {
    DrawPending();
    return Console.Grid;
}
int CursorColumn() {
    DrawPending();
    return Console.CursorX;
}
int CursorRow() {
    DrawPending();
    return Console.CursorY;
}
bool ConsoleIsFullScreen() { return Console.FullScreen; }
