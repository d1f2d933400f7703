#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>

// Fitting a picture into an area with its aspect ratio kept: the region overlay
// finds the shown 16:9 picture with it, printing places captures on the page.
// QRect widths and heights are the inclusive ones (right - left + 1).

// The largest scale at which size fits into target.
double fitScale(const QSize& size, const QRect& target);
// size at fitScale, centred in target.
QRectF fitRect(const QSize& size, const QRect& target);
// The smallest whole-pixel rectangle that covers r.
QRect toCoveringRect(const QRectF& r);
