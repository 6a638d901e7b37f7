// The program's entry: console, loading, the frame, the command loop, the closing
// screen. Every end goes through the exit path.
#include "data/exit_path.h"
#include "data/load.h"
#include "editor/command_loop.h"
#include "screen/console.h"
#include "screen/editor_screen.h"
#include "screen/terminal.h"

int main() {
    SetConsoleBackend(TerminalBackend);
    SetConsoleExits({ExitProgram, ExitWithoutTerminal});
    SetExitCloser(CloseConsole);
    SetupConsole();
    LoadDayLog();
    ShowEditorFrame();
    CommandLoop();

    // The banner stays; the rest of the screen is cleared in the loop's last attribute.
    SetWindow(1, 3, 80, 25);
    ClearWindow();
    WriteLine(TextOf(""));
    WriteLine(TextOf(" * Completed edit."));
    ExitProgram(0);
}
