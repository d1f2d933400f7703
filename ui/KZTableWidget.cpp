#include "ui/KZTableWidget.h"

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
