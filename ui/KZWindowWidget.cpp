#include "ui/KZWindowWidget.h"

KZWindowWidget* windowWidget = nullptr;

KZWindowWidget::KZWindowWidget(QWidget* parent) : QWidget(parent)
{
    windowWidget = this;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(130, 26);
}

// TODO: maximise or restore icon and tooltip once the button exists.
void KZWindowWidget::refreshMaximizeButton()
{
}
