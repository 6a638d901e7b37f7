// The editor's screen: the fixed frame (banner, headings, separators), the 16-row
// day list drawn piece by piece in place, and the status line.
#pragma once

#include <cstdint>

#include "editor/editor_state.h"
#include "screen/text.h"

// Row 24 carries the status line, and between passes the prompts and messages.
inline constexpr uint8_t StatusRow = 24;

// Draws the frame once; returns with the cursor at column 1 of row 24 and colour 9
// over the start-up background.
void ShowEditorFrame();

// Rows 7 to 22 from the state's TopIndex, the selected entry on blue; leaves 9 on 0 in
// force.
void ShowDayList(const EditorState& state);

// Row 24: key help and the edited mark; parks the cursor at column 1, 9 on 0.
void ShowStatusLine(const EditorState& state);

// A prompt or message alone on row 24, light red on black, until the next pass.
void ShowMessage(Text message);

