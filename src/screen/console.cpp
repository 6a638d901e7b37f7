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

// Drawing put off until the screen is next used; it runs before anything reads or
// changes the screen, so every operation sees what drawing at once would have left.
void DrawPending() {
    if (PendingDrawing == nullptr) return;
    void (*drawing)(const void*) = PendingDrawing;
    PendingDrawing = nullptr;
    drawing(PendingContext);
}

ConsoleBackend Backend;
ConsoleExits Exits;

void EnsureFullScreen();

void ScrollWindowUp() {
    for (int row = Win.Top; row < Win.Bottom; ++row)
        for (int column = Win.Left; column <= Win.Right; ++column)
            Grid[CellIndex(column, row)] = Grid[CellIndex(column, row + 1)];
    for (int column = Win.Left; column <= Win.Right; ++column)
        Grid[CellIndex(column, Win.Bottom)] = Cell{' ', TextAttribute};
}

void LineFeed() {
    if (CursorY < Win.Bottom)
        ++CursorY;
    else
        ScrollWindowUp();
}

void PutByte(uint8_t byte) {
    switch (byte) {
    case 7:
        if (Backend.Bell) Backend.Bell();
        return;
    case 8:
        if (CursorX > Win.Left) --CursorX;
        return;
    case 13:
        CursorX = Win.Left;
        return;
    case 10:
        LineFeed();
        return;
    default:
        Grid[CellIndex(CursorX, CursorY)] = Cell{byte, TextAttribute};
        if (CursorX < Win.Right) {
            ++CursorX;
        } else {
            CursorX = Win.Left;
            LineFeed();
        }
    }
}

void Present() {
    DrawPending();
    if (FullScreen && Backend.Present) Backend.Present(Grid, CursorX, CursorY);
}

// A break takes effect at the end of a write or a key read: queued keys go, "^C" and a
// line end are shown, and the program ends with status 255.
[[noreturn]] void TakeBreak() {
    HandlingBreak = true;
    if (Backend.DiscardKeys) Backend.DiscardKeys();
    WriteLine(TextOf("^C"));
    constexpr int BreakStatus = 255;
    // Closed first, so the terminal is given back whatever the exit set does.
    CloseConsole();
    if (Exits.Break) Exits.Break(BreakStatus);
    _exit(BreakStatus);
}

bool BreaksTakeEffect() { return !HandlingBreak && BreakHolds == 0; }

void CheckBreak() {
    if (BreaksTakeEffect() && Backend.BreakRequested && Backend.BreakRequested()) TakeBreak();
}

// A hang-up also ends a pause: nobody is left to read the message it shows.
void CheckHangUp() {
    if (BreaksTakeEffect() && Backend.HangUpRequested != nullptr && Backend.HangUpRequested())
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
    if (FullScreen) return;
    if (Backend.EnterFullScreen && !Backend.EnterFullScreen()) {
        CloseConsole();
        if (Exits.NoTerminal) Exits.NoTerminal();
        _exit(1);
    }
    FullScreen = true;
}

void WriteBytes(const Text& text) {
    if (!FullScreen) {
        if (Backend.WriteLineMode) Backend.WriteLineMode(text.Chars.data(), text.Length);
        return;
    }
    for (int i = 0; i < text.Length; ++i) PutByte(text.Chars[i]);
}

}  // namespace

void SetConsoleBackend(const ConsoleBackend& backend) { Backend = backend; }

void SetConsoleExits(const ConsoleExits& exits) { Exits = exits; }

void SetupConsole() {
    if (Backend.Start) Backend.Start();
    Grid.fill(Cell{});
    Win = Window{};
    CursorX = CursorY = 1;
    TextAttribute = StartUpAttribute;
    FullScreen = false;
    Closed = false;
    PendingDrawing = nullptr;
    HandlingBreak = false;
    BreakHolds = 0;
}

void CloseConsole() {
    if (Closed) return;
    Closed = true;
    Present();
    if (Backend.Restore) Backend.Restore();
}

void SetWindow(int left, int top, int right, int bottom) {
    DrawPending();
    if (left < 1 || left > right || right > ScreenColumns) return;
    if (top < 1 || top > bottom || bottom > ScreenRows) return;
    Win = Window{left, top, right, bottom};
    CursorX = left;
    CursorY = top;
}

void ClearWindow() {
    DrawPending();
    EnsureFullScreen();
    for (int row = Win.Top; row <= Win.Bottom; ++row)
        for (int column = Win.Left; column <= Win.Right; ++column)
            Grid[CellIndex(column, row)] = Cell{' ', TextAttribute};
    CursorX = Win.Left;
    CursorY = Win.Top;
}

void ClearToLineEnd() {
    DrawPending();
    EnsureFullScreen();
    for (int column = CursorX; column <= Win.Right; ++column)
        Grid[CellIndex(column, CursorY)] = Cell{' ', TextAttribute};
}

void MoveCursor(int column, int row) {
    DrawPending();
    EnsureFullScreen();
    if (column < 1 || row < 1) return;
    if (column > Win.Right - Win.Left + 1 || row > Win.Bottom - Win.Top + 1) return;
    CursorX = Win.Left + column - 1;
    CursorY = Win.Top + row - 1;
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
        if (!KeyPressed() && !(Backend.AwaitOutputRoom && Backend.AwaitOutputRoom())) Present();
        int byte = Backend.ReadKeyByte ? Backend.ReadKeyByte(-1) : -1;
        CheckBreak();
        if (byte >= 0) return static_cast<uint8_t>(byte);
    }
}

bool KeyPressed() { return Backend.KeyPending != nullptr && Backend.KeyPending(); }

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
        if (Backend.Wait != nullptr)
            Backend.Wait(left);
        else if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != EINTR)
            return;
        CheckHangUp();
        if (MsUntil(deadline) == 0) return;
    }
}

void ShowConsoleNow() { Present(); }

void HoldBreaks() { ++BreakHolds; }

void ReleaseBreaks() {
    if (BreakHolds > 0) --BreakHolds;
}

void DrawBeforeNextUse(void (*drawing)(const void*), const void* context) {
    PendingDrawing = drawing;
    PendingContext = context;
}

const ScreenGrid& ConsoleGrid() {
    DrawPending();
    return Grid;
}
int CursorColumn() {
    DrawPending();
    return CursorX;
}
int CursorRow() {
    DrawPending();
    return CursorY;
}
bool ConsoleIsFullScreen() { return FullScreen; }
