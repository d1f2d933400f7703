#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>

// Fitting a picture into an area with its aspect ratio kept: the region overlay
// finds the shown 16:9 picture with it, printing places captures on the page.
// QRect widths and heights are the inclusive ones (right - left + 1).

// The largest scale at which size fits into target; 0 when either is empty.
double fitScale(const QSize& size, const QRect& target);
// size at fitScale, centred in target; a null rectangle when either is empty.
QRectF fitRect(const QSize& size, const QRect& target);
// The smallest whole-pixel rectangle that covers r; a null rectangle for an
// empty r or one that is not a number.
QRect toCoveringRect(const QRectF& r);
