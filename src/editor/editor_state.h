// What the editor remembers between keys: where the list stands, whether the table holds
// deletions not yet saved, and whether the run may change anything at all.
#pragma once

#include <cstdint>

struct EditorState {
    int16_t TopIndex = 0;       // the entry on the list's first row
    int16_t SelectedIndex = 0;  // the highlighted entry; 0 is today's record
    bool Edited = false;        // deletions not yet saved
    bool QuitRequested = false;
    // A message stays on row 24 until the next key, in place of the status line.
    bool MessageStays = false;
    // The day log was opened only to look at: nothing may be deleted or saved.
    bool ViewOnly = false;
    // The last save put the table in place but its directory's flush failed, until a
    // later save completes; the editor then ends with SavedNotFlushedStatus.
    bool SaveNotFlushed = false;
};
