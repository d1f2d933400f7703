#pragma once

class QTextStream;

// Times the recording table's rebuild (refreshList) on a shown panel with the
// viewer's stylesheet, at 2,000 and 20,000 recordings: the first fill at the
// end of a loading (the panel disabled, rebuilt, enabled again), the switches
// between two tabs of that size and scrolling through the whole table. Beside
// it the heap that the recordings take in the list model and the heap that the
// panel adds per row on show, and their ratio. Prints the figures and whether
// the targets are met; returns false when a table came out wrong.
bool measureListPanel(QTextStream& out);

// The heap the panel adds per row of the shown group, in bytes: a panel built
// on the list model as it stands, refreshed, scrolled through to the end and
// back. Bytes in use by malloc, so the figure is what the rows keep, not what
// the allocator holds on to.
double panelBytesPerRow();

// Bytes in use on the heap now (malloc's count).
double heapBytes();
