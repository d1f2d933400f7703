#pragma once

class QTextStream;

// Times the recording table's rebuild (refreshList) on a shown panel with the
// viewer's stylesheet, at 2,000 and 20,000 recordings: the first fill at the
// end of a loading (the panel disabled, rebuilt, enabled again) and the
// switches between two tabs of that size. Prints the figures and whether the
// targets are met; returns false when a table came out wrong.
bool measureListPanel(QTextStream& out);
