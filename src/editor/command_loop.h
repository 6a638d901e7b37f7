// The editor's interactive core: each pass redraws the list and the status line, reads
// one key and acts on it, until "Q" is pressed.
#pragma once

void CommandLoop();
// Set when a save put the table in place but its directory's flush failed, until a
// later save completes; the entry then ends with SavedNotFlushedStatus.
extern bool SaveNotFlushed;
void DeleteSelectedEntry();
