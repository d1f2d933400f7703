#pragma once

#include "ui/KZSlider.h"

// A KZSlider that emits mouseReleased() when the left button is released over
// it. It has no meta-object of its own: receivers and the stylesheet see a
// KZSlider.
class KZReleasedSlider : public KZSlider
{
public:
    explicit KZReleasedSlider(QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
