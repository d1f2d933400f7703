/*
 * Fits a size into a rectangle with its aspect ratio kept, and rounds a fitted rectangle outward
 * to whole pixels.
 */
#include "ui/FitGeometry.h"

#include <QtGlobal>

#include <cmath>

double fitScale(const QSize& size, const QRect& target)
{
    // Nothing fits into nothing, and nothing has no scale.
    if (size.isEmpty() || target.isEmpty())
        return 0.0;
    // The smaller ratio bounds both sides: 1920x1080 into 800x600 gives min(600/1080, 800/1920) ≈
    // 0.4167, so 800x450.
    return qMin(double(target.height()) / size.height(), double(target.width()) / size.width());
}

QRectF fitRect(const QSize& size, const QRect& target)
{
    const double s = fitScale(size, target);
    if (s <= 0.0)
        return QRectF();
    const double width = size.width() * s;
    const double height = size.height() * s;
    return QRectF(target.left() + (target.width() - width) * 0.5,
                  target.top() + (target.height() - height) * 0.5, width, height);
}

QRect toCoveringRect(const QRectF& r)
{
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width())
        || !std::isfinite(r.height()) || r.isEmpty())
        return QRect();
    const double left = std::floor(r.x());
    const double top = std::floor(r.y());
    // Widths count from the floored edge: x 2.5 with width 3 gives left 2 and width ceil(3.5) = 4.
    return QRect(int(left), int(top), int(std::ceil(r.x() - left + r.width())),
                 int(std::ceil(r.y() - top + r.height())));
}
