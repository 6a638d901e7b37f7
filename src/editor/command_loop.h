// The editor's interactive core: each pass redraws the list and the status line, reads
// one key and acts on it, until "Q" is pressed.
#pragma once

#include "editor/editor_state.h"

// Starts at the top of the list with today's record selected.
void CommandLoop(EditorState& state);
void DeleteSelectedEntry(EditorState& state);
