#pragma once

#include <QPoint>
#include <QRect>
#include <QStyle>

class QSlider;

// Where a slider's parts lie as its style lays them out, so that a test or a
// benchmark can press the handle, or the groove where a value sits.
class SliderGeometry
{
public:
    static QRect subControl(const QSlider& slider, QStyle::SubControl control);
    static QRect handle(const QSlider& slider) { return subControl(slider, QStyle::SC_SliderHandle); }
    // The handle's centre when the slider shows value (a horizontal slider).
    static QPoint pointForValue(const QSlider& slider, int value);
};
