/*
 * Turns a left press outside the handle into an immediate jump: the click point, moved back by
 * half the handle, becomes a value through the style's groove and handle rectangles. Presses on
 * the handle and presses of other buttons keep QSlider's behaviour.
 */
#include "ui/KZSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

KZSlider::KZSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::NoFocus);
}

int KZSlider::pixelPosToValue(int pos) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option,
                                                 QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option,
                                                 QStyle::SC_SliderHandle, this);
    int grooveMin = 0;
    int grooveMax = 0;
    if (orientation() == Qt::Horizontal) {
        grooveMin = groove.x();
        // The handle's leading edge travels only the groove length minus the handle width. For
        // example, a groove from 0 to 199 with a 20-pixel handle gives positions 0 to 180, so pos
        // 90 on a range of 0 to 100 is value 50.
        grooveMax = groove.right() - handle.width() + 1;
    } else {
        grooveMin = groove.y();
        grooveMax = groove.bottom() - handle.height() + 1;
    }
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pos - grooveMin,
                                           grooveMax - grooveMin, option.upsideDown);
}

void KZSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option,
                                                 QStyle::SC_SliderHandle, this);
    if (handle.contains(event->pos())) {
        QSlider::mousePressEvent(event); // a normal drag of the handle
        return;
    }
    event->accept();
    // Shift the point so that the handle's centre, not its edge, lands on the click.
    const QPoint edge = event->pos() - (handle.center() - handle.topLeft());
    const int pos = orientation() == Qt::Horizontal ? edge.x() : edge.y();
    setSliderPosition(pixelPosToValue(pos));
    // Clears any press-and-hold repeat so the jump is a single step.
    setRepeatAction(QAbstractSlider::SliderNoAction, 500, 50);
    emit sliderPressed();
}

void KZSlider::wheelEvent(QWheelEvent* event)
{
    // Kept accepted, so that neither the slider nor a scrolling parent reacts.
    event->accept();
}
