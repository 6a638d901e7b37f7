// Keys, navigation and deletion. Both bytes of a key are upper-cased before they are
// tested, as the BBS tools always did, so some Alt and Ctrl function keys act as twins
// of the navigation keys.
#include "editor/command_loop.h"

#include <cstdio>

#include "data/day_record.h"
#include "data/owner_rights.h"
#include "data/save.h"
#include "editor/editor_screen.h"
#include "editor/editor_state.h"
#include "screen/console.h"
#include "screen/pc_keys.h"
#include "screen/text.h"

namespace {

constexpr int16_t PageStep = 15;  // one less than the window's 16 rows
constexpr uint16_t RefusalPauseMs = 3000;
constexpr uint8_t MessageRow = 24;

// PC scan codes, as the keyboard gives them after the 0 byte.
constexpr uint8_t AltS = AltCodeOf('s');
constexpr uint8_t HomeKey = ScanCodeOf(PcKey::Home);
constexpr uint8_t UpKey = ScanCodeOf(PcKey::Up);
constexpr uint8_t PgUpKey = ScanCodeOf(PcKey::PgUp);
constexpr uint8_t EndKey = ScanCodeOf(PcKey::End);
constexpr uint8_t DownKey = ScanCodeOf(PcKey::Down);
constexpr uint8_t PgDnKey = ScanCodeOf(PcKey::PgDn);
constexpr uint8_t DelKey = ScanCodeOf(PcKey::Del);
constexpr uint8_t QuitKey = 'Q';
constexpr uint8_t EnterKey = 13;

uint8_t UpperCase(uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 0x20) : byte;
}

uint8_t ReadUpperKey() { return UpperCase(ReadKey()); }

int16_t Add(int16_t a, int16_t b) { return static_cast<int16_t>(a + b); }

void GoHome(EditorState& state) {
    state.SelectedIndex = 0;
    state.TopIndex = 0;
}

void GoEnd(EditorState& state) {
    state.SelectedIndex = DayCount;
    state.TopIndex = Add(DayCount, -PageStep);
    if (state.TopIndex < 0) state.TopIndex = 0;
}

void GoUp(EditorState& state) {
    if (state.SelectedIndex <= 0) return;
    state.SelectedIndex = Add(state.SelectedIndex, -1);
    if (state.SelectedIndex < state.TopIndex) state.TopIndex = state.SelectedIndex;
}

void GoPageUp(EditorState& state) {
    if (state.SelectedIndex <= 0) return;
    state.SelectedIndex = Add(state.SelectedIndex, -PageStep);
    if (state.SelectedIndex < 0) state.SelectedIndex = 0;
    state.TopIndex = Add(state.TopIndex, -PageStep);
    if (state.TopIndex < 0) state.TopIndex = 0;
}

void GoDown(EditorState& state) {
    if (state.SelectedIndex >= DayCount) return;
    state.SelectedIndex = Add(state.SelectedIndex, 1);
    if (Add(state.TopIndex, PageStep) < state.SelectedIndex) state.TopIndex = Add(state.TopIndex, 1);
}

void GoPageDown(EditorState& state) {
    if (state.SelectedIndex >= DayCount) return;
    state.SelectedIndex = Add(state.SelectedIndex, PageStep);
    if (state.SelectedIndex > DayCount) state.SelectedIndex = DayCount;
    state.TopIndex = Add(state.TopIndex, PageStep);
    if (state.TopIndex > DayCount) state.TopIndex = DayCount;
}

void RefuseChange(EditorState& state) {
    ShowMessage(TextOf("  * View only: nothing can be deleted or saved."));
    state.MessageStays = true;
}

// The save's progress on row 24, seen before the file work that follows.
void ShowRewriting() {
    // No separate clear: this message is longer than the first and covers it.
    WriteAt(1, MessageRow, TextOf("  * Saving HIST file - recreating records."), PcColour::LightRed,
            PcColour::Black);
    ShowConsoleNow();
}

// Alt-S: the save, its progress and what became of it. Breaks wait while the files are
// worked on.
void SaveAndShow(EditorState& state) {
    ShowMessage(TextOf("  * Saving HIST file - creating backup."));
    ShowConsoleNow();
    HoldBreaks();
    ActAsOwner();
    const SaveResult result = SaveDayLog(ShowRewriting);
    ActAsOperator();
    ReleaseBreaks();
    switch (result.Outcome) {
    case SaveOutcome::Saved:
        state.Edited = false;
        state.SaveNotFlushed = false;
        return;
    case SaveOutcome::Changed:
        // Another program wrote the day log; saving the table now would drop its work.
        ShowMessage(TextOf("  * HIST.DAT changed on disk since it was loaded: not saved. Quit, and rerun."));
        break;
    case SaveOutcome::SavedNotFlushed: {
        state.Edited = false;
        state.SaveNotFlushed = true;
        char line[96];
        std::snprintf(line, sizeof line, "  * HIST.DAT saved, but may not be on disk yet (I/O error %03d). Save again.",
                      result.Flush.Error);
        ShowMessage(TextOf(line));
        break;
    }
    }
    Pause(RefusalPauseMs);
}

// A day log opened only to look at is never changed, nor written.
void SaveUnlessViewOnly(EditorState& state) { state.ViewOnly ? RefuseChange(state) : SaveAndShow(state); }
void DeleteUnlessViewOnly(EditorState& state) { state.ViewOnly ? RefuseChange(state) : DeleteSelectedEntry(state); }

// Extended keys in the order the loop tests them.
struct ExtendedKeyAction {
    uint8_t Code;
    void (*Action)(EditorState& state);
};
constexpr ExtendedKeyAction ExtendedKeys[] = {
    {AltS, SaveUnlessViewOnly}, {DelKey, DeleteUnlessViewOnly}, {HomeKey, GoHome},
    {EndKey, GoEnd},            {UpKey, GoUp},                  {PgUpKey, GoPageUp},
    {DownKey, GoDown},          {PgDnKey, GoPageDown},
};

void RunExtendedKey(EditorState& state, uint8_t code) {
    for (const ExtendedKeyAction& key : ExtendedKeys) {
        if (key.Code == code) {
            key.Action(state);
            return;
        }
    }
}

// The list and the status line from the state: what the console runs before it next
// uses the screen (a key read with none queued, a message, the closing screen).
void DrawList(const void* shown) {
    const auto& state = *static_cast<const EditorState*>(shown);
    ShowDayList(state);
    ShowStatusLine(state);
}

}  // namespace

void DeleteSelectedEntry(EditorState& state) {
    ShowMessage(TextOf("  * Are you sure you wish to delete the highlighted entry? [No]: "));

    // An answer typed while the question is out of sight is none.
    uint8_t answer;
    do answer = ReadUpperKey();
    while ((answer != EnterKey && answer != 'N' && answer != 'Y') || !WholeScreenSeen());

    if (state.SelectedIndex == 0) {
        ShowMessage(TextOf("  * Today's statistics can't be removed from the file, display only."));
        Pause(RefusalPauseMs);
        answer = 'N';
    }
    if (answer != 'Y') return;

    ShowMessage(TextOf("  * Removing Entry."));
    for (int16_t slot = state.SelectedIndex; slot < DayCount; ++slot) DayTable[slot] = DayTable[slot + 1];
    SetDateLength(DayTable[DayCount], 0);
    DayCount = Add(DayCount, -1);
    if (state.SelectedIndex > DayCount) state.SelectedIndex = DayCount;
    if (state.TopIndex > DayCount) state.TopIndex = DayCount;
    state.Edited = true;
}

void CommandLoop(EditorState& state) {
    state.TopIndex = 0;
    state.SelectedIndex = 0;
    state.QuitRequested = false;
    state.MessageStays = false;
    do {
        // Drawn from the state alone, and put off until the screen is next used, so a
        // burst of queued keys draws the list once, for the last of them. A message
        // left on row 24 is read before the next key redraws anything.
        if (!state.MessageStays) DrawBeforeNextUse(DrawList, &state);
        uint8_t key = ReadUpperKey();
        state.MessageStays = false;
        if (key != 0) {
            if (key == QuitKey) state.QuitRequested = true;
        } else {
            const uint8_t code = ReadUpperKey();
            // Below the size the screen needs, the selection and row 24's question may be
            // out of sight: the editor waits, taking only Q (Ctrl-C, Ctrl-L and a resize
            // are the console's), until the whole screen can be seen.
            if (WholeScreenSeen()) RunExtendedKey(state, code);
        }
    } while (!state.QuitRequested);
}
