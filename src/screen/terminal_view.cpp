/*
 * Marks what is known of the terminal as stale, so drawing starts afresh.
 */
#include "screen/terminal_view.h"

void ResetTerminalView(TerminalView& view, int columnCount, int rowCount) {
    // Shown keeps its old cells; only these flags say they must be sent.
    view.Known.fill(false);
    view.Columns = columnCount;
    view.Rows = rowCount;
    view.RedrawPending = true;
    view.EnablePending = true;
    view.PenKnown = false;
    view.InAlternate = false;
    view.CursorColumn = view.CursorRow = 0;
    view.WrapPending = false;
}
