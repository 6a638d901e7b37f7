// The program's entry: the command line, then for the editor the console, loading, the
// frame, the command loop and the closing screen. Every end of the editor goes through
// the exit path.
#include "data/checked_io.h"
#include "data/day_record.h"
#include "data/exit_path.h"
#include "data/file_calls.h"
#include "data/load.h"
#include "data/owner_rights.h"
#include "data/save.h"
#include "editor/command_line.h"
#include "editor/command_loop.h"
#include "editor/editor_state.h"
#include "editor/output_command.h"
#include "screen/console.h"
#include "editor/editor_screen.h"
#include "screen/terminal.h"

namespace {

// A refused start: an empty line and the two of the message, where the console starts.
void ShowStartRefusal(const char* first, const char* second) {
    WriteLine(TextOf(""));
    WriteLine(TextOf(first));
    WriteLine(TextOf(second));
}

// A failed file operation ends the program, the editor's screen given back first, with
// the run-time error report and the line that says what became of the files.
void EndWithRunTimeError(const FailedCheck& failure) {
    SetRunTimeErrorDetail(failure.Detail);
    RunTimeErrorReport(failure.Error, static_cast<uint32_t>(failure.Location));
}

// Standard error may be closed too, so a failure here can only be told by the status.
constexpr int NoStandardDescriptorsStatus = 5;

}  // namespace

int main(int argc, char** argv) {
    if (!OpenStandardDescriptors()) return NoStandardDescriptorsStatus;
    SetIoFailureHandler(EndWithRunTimeError);
    CommandLine line;
    const int status = StartCommandLine(argc, argv, line);
    if (status != ContinueToCommand) return status;
    if (line.Which != Command::Edit) return RunCommand(line);

    // The editor's state for the whole run, handed to the loop and the screen.
    EditorState state;
    state.ViewOnly = line.ViewOnly;
    SetConsoleBackend(TerminalBackend);
    SetConsoleExits({ExitProgram, [] { ExitWithoutTerminal(TerminalFailureCause()); }});
    SetExitCloser(CloseConsole);
    SetupConsole();
    // The BBS's files with their owner's rights; terminfo and the screen with the operator's.
    ActAsOwner();
    LoadDayLog(state.ViewOnly ? LoadPurpose::View : LoadPurpose::Edit, ShowStartRefusal);
    ActAsOperator();
    SetExitNote(PartialRecordNote());
    ShowEditorFrame();
    CommandLoop(state);

    // The banner stays; the rest of the screen is cleared in the loop's last attribute.
    SetWindow(1, 3, 80, 25);
    ClearWindow();
    WriteLine(TextOf(""));
    WriteLine(TextOf(" * Completed edit."));
    // A save whose flush failed is told apart from a clean end.
    ExitProgram(state.SaveNotFlushed ? SavedNotFlushedStatus : 0);
}
