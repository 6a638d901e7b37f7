// The editor's interactive core: each pass redraws the list and the status line, reads
// one key and acts on it, until "Q" is pressed.
#pragma once

void CommandLoop();
void DeleteSelectedEntry();
