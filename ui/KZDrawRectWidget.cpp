#include "ui/KZDrawRectWidget.h"

KZDrawRectWidget::KZDrawRectWidget(QWidget* parent) : QWidget(parent)
{
}

void KZDrawRectWidget::setSelectionEnabled(bool enabled)
{
    selectionEnabled = enabled;
}

void KZDrawRectWidget::resetSelection()
{
    dragging = false;
    selectionEnabled = true;
}
