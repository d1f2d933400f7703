/*
 * Colours the rows of a table whose column 0 holds a check-box widget and whose columns 1 and 2
 * hold text items. setUpPalette gives the selected row's text cells their colour through the
 * table's highlight; every check cell instead gets its background brush set by hand.
 * markPlayingRow and selectionChanged pick each row's colours from the playing row and
 * selectedRow. checkCellColour reads the colour back from text column 1, so a check cell made
 * later matches its row.
 */
#include "ui/ListRowColours.h"

#include <QBrush>
#include <QItemSelection>
#include <QPalette>
#include <QTableWidget>

ListRowColours::ListRowColours(QTableWidget* table) : table(table) {}

void ListRowColours::setUpPalette()
{
    QPalette palette = table->palette();
    palette.setColor(QPalette::All, QPalette::Highlight, QColor(kSelectedRowColour));
    palette.setColor(QPalette::All, QPalette::HighlightedText, QColor(kHighlightedTextColour));
    table->setPalette(palette);
}

void ListRowColours::setRowColors(int row, bool alsoTextCells, QRgb checkCellColour,
                                  QRgb textCellColour)
{
    if (QWidget* cell = table->cellWidget(row, 0)) {
        QPalette palette = cell->palette();
        palette.setBrush(QPalette::All, cell->backgroundRole(), QBrush(QColor(checkCellColour)));
        cell->setPalette(palette);
    }
    if (!alsoTextCells)
        return;
    // Only the two text columns; column 0 is a widget, coloured above.
    for (int column = 1; column <= 2; ++column) {
        if (QTableWidgetItem* cell = table->item(row, column))
            cell->setBackground(QColor(textCellColour));
    }
}

void ListRowColours::markPlayingRow(int oldRow, int newRow)
{
    // The same row twice changes nothing, so markPlayingRow(3, 3) leaves row 3 as it is.
    if (oldRow == newRow)
        return;
    const int sel = selectedRow();
    if (oldRow != -1)
        setRowColors(oldRow, true, oldRow == sel ? kSelectedRowColour : kNormalRowColour,
                     kNormalRowColour);
    setRowColors(newRow, true, newRow == sel ? kSelectedRowColour : kPlayingRowColour,
                 kPlayingRowColour);
}

void ListRowColours::selectionChanged(const QItemSelection& selected,
                                      const QItemSelection& deselected, int playingRow)
{
    if (!selected.isEmpty() && !selected.indexes().isEmpty()) {
        // Only the check cell is coloured; the text cells keep their stored colour, which the
        // highlight covers while the row is selected.
        setRowColors(selected.indexes().first().row(), false, kSelectedRowColour, 0);
        table->update();
    }
    if (!deselected.isEmpty() && !deselected.indexes().isEmpty()) {
        const int row = deselected.indexes().first().row();
        const QRgb colour = row == playingRow ? kPlayingRowColour : kNormalRowColour;
        setRowColors(row, true, colour, colour);
    }
}

QRgb ListRowColours::checkCellColour(int row) const
{
    // The selected row's check cell shows the selection; any other shows the
    // colour its text cells were given (playing or normal).
    if (row == selectedRow())
        return kSelectedRowColour;
    const QTableWidgetItem* text = table->item(row, 1);
    // NoBrush means the text cell was never given a colour, so normal is used.
    if (text && text->background().style() != Qt::NoBrush)
        return text->background().color().rgba();
    return kNormalRowColour;
}

int ListRowColours::selectedRow() const
{
    const QModelIndexList selected = table->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}
