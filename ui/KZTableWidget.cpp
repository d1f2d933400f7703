#include "ui/KZTableWidget.h"

#include <QMouseEvent>
#include <QPointer>

namespace {
// Presses left of this x fall on the check boxes of the first column.
constexpr int kCheckColumnEdge = 20;
}

KZTableWidget::KZTableWidget(QWidget* parent) : QTableWidget(parent)
{
}

KZTableWidget::~KZTableWidget() = default;

void KZTableWidget::setRowWidgetBuilder(RowWidgetBuilder builder)
{
    m_builder = std::move(builder);
    updateRowWidgets();
}

void KZTableWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton && event->pos().x() >= kCheckColumnEdge)
        QTableWidget::mousePressEvent(event);
}

void KZTableWidget::keyPressEvent(QKeyEvent*)
{
    // Deliberately empty: the keys are the main window's, not the table's.
}

int KZTableWidget::firstRowInSight() const
{
    return columnCount() == 0 ? -1 : rowAt(0);
}

int KZTableWidget::lastRowInSight() const
{
    if (firstRowInSight() < 0)
        return -1;
    const int last = rowAt(viewport()->height() - 1);
    // Below the last row the viewport is empty.
    return last < 0 ? rowCount() - 1 : last;
}

void KZTableWidget::updateRowWidgets()
{
    if (!m_builder || m_updatingRowWidgets)
        return;
    m_updatingRowWidgets = true;
    const int first = firstRowInSight();
    const int last = lastRowInSight();

    // Rows gone out of sight give their widgets back. The view forgets a
    // removed cell widget without deleting it, so it goes here (later, since
    // it may be the one whose signal brought us here).
    for (int i = m_builtCells.size() - 1; i >= 0; --i) {
        const QPersistentModelIndex cell = m_builtCells.at(i);
        if (cell.isValid() && cell.row() >= first && cell.row() <= last
            && cellWidget(cell.row(), cell.column()))
            continue;
        if (cell.isValid()) {
            QPointer<QWidget> widget = cellWidget(cell.row(), cell.column());
            removeCellWidget(cell.row(), cell.column());
            if (widget) {
                widget->hide();
                widget->deleteLater();
            }
        }
        m_builtCells.remove(i);
    }

    if (first >= 0) {
        for (int row = first; row <= last; ++row) {
            if (cellWidget(row, 0))
                continue;
            QWidget* widget = m_builder(row);
            if (!widget)
                continue;
            setCellWidget(row, 0, widget);
            m_builtCells.append(QPersistentModelIndex(model()->index(row, 0)));
        }
    }
    m_updatingRowWidgets = false;
}

void KZTableWidget::updateEditorGeometries()
{
    updateRowWidgets();
    QTableWidget::updateEditorGeometries();
}

void KZTableWidget::scrollContentsBy(int dx, int dy)
{
    QTableWidget::scrollContentsBy(dx, dy);
    // Rows that came into sight get their widgets.
    updateRowWidgets();
}
