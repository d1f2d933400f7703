#include "ui/KZTableWidget.h"

#include <QAbstractItemDelegate>
#include <QMouseEvent>

namespace {
// Presses left of this x fall on the check boxes of the first column.
constexpr int kCheckColumnEdge = 20;
}

KZTableWidget::KZTableWidget(QWidget* parent) : QTableWidget(parent)
{
}

KZTableWidget::~KZTableWidget() = default;

void KZTableWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton && event->pos().x() >= kCheckColumnEdge)
        QTableWidget::mousePressEvent(event);
}

void KZTableWidget::keyPressEvent(QKeyEvent*)
{
    // Deliberately empty: the keys are the main window's, not the table's.
}

// Every row has a cell widget, and a table of a large card has tens of
// thousands. Shown all at once they would each be polished, laid out and
// repainted among all the others (minutes for 20,000 rows); kept hidden while
// out of sight, only the rows on screen cost anything. The rows keep their
// widgets either way.
void KZTableWidget::updateEditorGeometries()
{
    const QRect area = viewport()->rect();
    QStyleOptionViewItem option = viewOptions();
    const int rows = rowCount();
    const int columns = columnCount();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            QWidget* widget = cellWidget(row, column);
            if (!widget)
                continue;
            const QModelIndex index = model()->index(row, column);
            option.rect = visualRect(index);
            if (option.rect.isValid() && option.rect.intersects(area)) {
                itemDelegate(index)->updateEditorGeometry(widget, option, index);
                widget->show();
            } else {
                widget->hide();
            }
        }
    }
}

void KZTableWidget::scrollContentsBy(int dx, int dy)
{
    QTableWidget::scrollContentsBy(dx, dy);
    // Rows that came into sight get their widgets shown and placed.
    updateEditorGeometries();
}
