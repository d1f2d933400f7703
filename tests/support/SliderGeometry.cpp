#include "SliderGeometry.h"

#include <QSlider>
#include <QStyleOptionSlider>

namespace {

// QSlider::initStyleOption is protected; its address taken through a derived
// class calls it on any slider, so the geometry is the one the style computes.
struct SliderStyleAccess : QSlider
{
    using QSlider::initStyleOption;
};

} // namespace

QRect SliderGeometry::subControl(const QSlider& slider, QStyle::SubControl control)
{
    void (QSlider::*init)(QStyleOptionSlider*) const = &SliderStyleAccess::initStyleOption;
    QStyleOptionSlider option;
    (slider.*init)(&option);
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, control, &slider);
}

QPoint SliderGeometry::pointForValue(const QSlider& slider, int value)
{
    const QRect groove = subControl(slider, QStyle::SC_SliderGroove);
    const QRect handle = subControl(slider, QStyle::SC_SliderHandle);
    const int span = groove.right() - handle.width() + 1 - groove.x();
    const int x = groove.x()
                  + QStyle::sliderPositionFromValue(slider.minimum(), slider.maximum(), value, span)
                  + (handle.width() - 1) / 2;
    return QPoint(x, handle.center().y());
}
