#include "ui/KZReleasedSlider.h"

#include <QMouseEvent>

KZReleasedSlider::KZReleasedSlider(QWidget* parent) : KZSlider(parent)
{
}

void KZReleasedSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit mouseReleased();
    // Always, so that the slider leaves its pressed state.
    QSlider::mouseReleaseEvent(event);
}
