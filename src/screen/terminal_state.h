// Inside the live terminal: the one record of its state, which its rooms share (the tty
// and frames in terminal.cpp, signals in terminal_signals.cpp, key input in
// terminal_input.cpp, pacing in terminal_pacing.cpp). Nothing outside them includes it.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "data/break_signals.h"
#include "screen/console.h"
#include "screen/key_decoder.h"
#include "screen/renderer.h"
#include "screen/terminal_caps.h"
#include "screen/terminal_settings.h"

namespace tty {

// How each signal the program takes over was handled before; a signal the program was
// started with ignored stays ignored.
struct SavedSignal {
    bool Installed = false;
    struct sigaction Previous {};
};

// What the signal handler sets: flags, and the count of break requests, so that a wait
// can tell a new one from one already being taken.
struct SignalFlags {
    volatile sig_atomic_t Break = 0;   // Ctrl-C or a terminating signal
    volatile sig_atomic_t HangUp = 0;  // the terminal went away: also a break request
    volatile sig_atomic_t Suspend = 0;
    volatile sig_atomic_t Resume = 0;
    volatile sig_atomic_t Resize = 0;
    int WakePipe[2] = {-1, -1};  // the handler writes a byte, so a wait never misses a signal
};

// A status request on its way to the terminal: when it was sent, the bytes sent with it
// since the request before (itself included), which the terminal shows first, when its
// answer is due, and whether the line had carried everything before it when it went.
struct AskedStatus {
    long long SentMs = 0;
    std::size_t Bytes = 0;
    long long DueMs = 0;
    bool Alone = false;
};

// Pacing by the terminal's own answers, where the line tells no output queue. The answers
// show the line as a TCP sender sees its path: the smallest answer time is the round
// trip, and the extra time a big frame takes tells the rate.
struct AnswerPacing {
    bool Paced = false;     // the terminal can be asked: an ECMA-48 terminal on a line that tells no queue
    bool Asking = false;    // frames end with a status request; off while the terminal seems mute
    bool Answered = false;  // the terminal has answered one
    std::array<AskedStatus, 16> Asked{};  // the requests not answered yet, oldest first
    int AskedCount = 0;
    long long RoundTripMs = -1;    // the smallest answer time seen; -1: none yet
    long long BytesPerSecond = 0;  // the fastest the answers have shown the line; 0: not yet
    long long LineFreeMs = 0;      // when the line, at that rate, has carried all that was sent
    std::size_t FrameMark = 0;     // where in the frame the bytes of the next request start
    bool KeyWaitOver = false;      // the wait before a key's frame ended without a key
    bool FrameUnfinished = false;  // the last frame drew only the top rows of its grid
};

// The start-up question whether the terminal carries out the repeat its description
// claims (terminal_probe.h): asked once, ahead of the first frame, which waits a while
// for the answer; a late answer that tells otherwise has the screen drawn again.
struct RepeatCheck {
    bool Owed = false;        // asked, not answered yet
    bool Done = false;        // answered: the description's repeat is kept or dropped
    bool FrameDrawn = false;  // a frame went with the repeat before the answer came
    long long SentMs = 0;
};

// A frame tried out before it is sent, to see what part of it fits the line's time.
// View and Grid are set whole before each trial reads them: kept in unions, they are
// left as the zeros static storage starts with instead of being filled cell by cell
// when the program starts.
struct TrialFrame {
    union {
        TerminalView View;
    };
    FrameBuffer Frame;
    union {
        ScreenGrid Grid;
    };
    TrialFrame() {}
};

// Everything the live terminal keeps, in one record, as a small terminal library keeps
// its one global.
struct TerminalState {
    TerminalCaps Caps;
    TerminalView View;
    FrameBuffer Frame;
    bool Utf8Locale = false;
    bool Started = false;
    bool Active = false;  // full screen: tty modes changed, signals for it installed
    struct termios OriginalModes {};
    struct termios ScreenModes {};
    bool KeypadOn = false;  // smkx sent, rmkx still owed
    int LoneEscapeWaitMs = DefaultEscapeDelayMs;  // ESCDELAY, read when the full screen starts

    SignalFlags Signals;
    std::array<SavedSignal, BreakSignals.size() + 4> SavedSignals;

    // The last grid presented and the cursor with it, for the frame that leaves the screen.
    // Both grids are set whole before they are read (PresentedGrid with Presented), so
    // unions leave them out of the start's initialisation, as in TrialFrame.
    bool Presented = false;
    union {
        ScreenGrid PresentedGrid;
    };
    int PresentedColumn = 1, PresentedRow = 1;
    union {
        ScreenGrid NoticeGrid;  // the presented grid with the size notice over it
    };

    KeyDecoder Decoder;
    std::array<uint8_t, 256> RawInput;  // bytes read from the terminal, not yet decoded
    int RawStart = 0, RawEnd = 0;
    std::array<uint8_t, 256> KeyQueue;  // PC key bytes ready for ReadKey, a ring
    int KeyHead = 0, KeyCount = 0;

    AnswerPacing Pacing;
    RepeatCheck Probe;
    TrialFrame Trial;

    TerminalState() {}
};

// The one file-scope record of the tty's rooms: the signal handler sets its Signals,
// and the handlers put back at the end are kept in it.
extern TerminalState Tty;

// terminal.cpp: the tty, frames, and giving the terminal back.
bool WriteAll(const uint8_t* bytes, std::size_t count);
void SendFrame();
void AppendToFrame(const char* bytes);
void SetModes(const struct termios& modes);
long long NowMs();
void GiveBackTerminal(bool leaveLastRow);
void TakeCursorAnswer(int column);

// terminal_signals.cpp
void InstallSignals(bool fullScreen);
void RestoreSignals();
void HangUp();  // the terminal has gone away: its input ended or failed, or a write failed
void DrainWakePipe();
bool EventPending();
void Suspend();

// terminal_input.cpp
inline constexpr int EscapeWaitMs = 60;  // how long a held sequence waits for its next byte
inline constexpr uint8_t RedrawKey = 12;  // Ctrl-L: a request to draw the whole screen again
bool KeyQueueHasRoom();
bool RawInputFull();
void DecodeInput();
void FlushDecoder();
void ReadInput();
bool TerminalKeyPending();
int TerminalReadKeyByte(int timeoutMs);
void TerminalWait(int timeoutMs);
void TerminalDiscardKeys();

// terminal_pacing.cpp
void TakeAnswers(int count);
void AskForStatus(bool evenIfEmpty = false);
bool MaySendFrame();
int MsUntilFrameMaySend();
int HeldInputWaitMs();
enum class AnswerWait {
    Key,       // ends early once a key is pending
    Frame,     // a frame waits: ends early for a signal
    GiveBack,  // the terminal is about to be given back: ends early only for a hang-up
               // or a break request that comes during the wait
    Probe,     // the first frame waits for the repeat probe's answer: ends early for a signal
};
bool AwaitAnswers(AnswerWait kind);
int RowsThatFit(const ScreenGrid& grid, int cursorColumn, int cursorRow);
bool TerminalAwaitOutputRoom();

}  // namespace tty
