#pragma once

#include <QSlider>

// A horizontal slider without keyboard focus that jumps to the clicked point
// (emitting sliderPressed() for the jump) and ignores the mouse wheel.
class KZSlider : public QSlider
{
    Q_OBJECT

public:
    explicit KZSlider(QWidget* parent = nullptr);

    // The slider value for a pixel position of the handle's leading edge along
    // the groove.
    int pixelPosToValue(int pos) const;

signals:
    // Emitted only by KZReleasedSlider, on a left-button release.
    void mouseReleased();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
