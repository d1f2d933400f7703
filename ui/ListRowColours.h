#pragma once

#include <QRgb>

class QItemSelection;
class QTableWidget;

// The colours of the recording table's rows. A row is normal, playing (the
// current recording's) or selected: the text cells of the selected row show the
// table's highlight through the selection and its check-box cell is given the
// same colour by hand; a row that leaves the selection gets its playing or
// normal colour back. The text cells keep the colour of their row, so a check-box
// cell made later (when the row comes into sight) takes it from them. GUI thread only.
class ListRowColours
{
public:
    static constexpr QRgb kNormalRowColour = 0xFF4C4F70;
    static constexpr QRgb kPlayingRowColour = 0xFF838DC9;
    static constexpr QRgb kSelectedRowColour = 0xFF31334A;
    static constexpr QRgb kHighlightedTextColour = 0xFFFF9933;

    explicit ListRowColours(QTableWidget* table);

    // The table's highlight and highlighted-text colours.
    void setUpPalette();
    void setRowColors(int row, bool alsoTextCells, QRgb checkCellColour, QRgb textCellColour);
    // The playing colour leaves oldRow and goes to newRow (-1: none).
    void markPlayingRow(int oldRow, int newRow);
    // A row came into the selection or left it; playingRow is the playing one (-1: none).
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected,
                          int playingRow);
    // The colour a row's check-box cell shows now.
    QRgb checkCellColour(int row) const;
    // The row of the first selected index, or -1.
    int selectedRow() const;

private:
    QTableWidget* table;
};
