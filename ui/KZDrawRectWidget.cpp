/*
 * A transparent overlay on the picture where a left-button drag draws a red rectangle kept inside
 * the 16:9 picture area. Presses, moves and releases are passed on to the base class so that the
 * picture beneath still gets them. On release, when selectionPainted is set, the rectangle becomes
 * ROISelected as fractions of the picture area, or nothing when it is under 5 in a direction;
 * otherwise ROICleared is sent.
 */
#include "ui/KZDrawRectWidget.h"

#include "ui/FitGeometry.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {
// A rectangle smaller than this in either direction is a click, not a region.
constexpr int kMinSelection = 5;
// The renderer shows the unzoomed picture as 16:9; large numbers keep the ratio exact.
const QSize kPictureRatio(160000, 90000);
} // namespace

KZDrawRectWidget::KZDrawRectWidget(QWidget* parent)
    : QWidget(parent), magnifyCursor(new QCursor(QPixmap(QStringLiteral(":/icons/cursor_magnify.png"))))
{
}

KZDrawRectWidget::~KZDrawRectWidget()
{
    // The cursor is owned here, made once in the constructor.
    delete magnifyCursor;
}

void KZDrawRectWidget::setSelectionEnabled(bool enabled)
{
    // While off, presses start no drag and every release sends ROICleared.
    selectionEnabled = enabled;
}

void KZDrawRectWidget::resetSelection()
{
    // Unlike setSelectionEnabled, this also ends a drag in progress.
    dragging = false;
    selectionEnabled = true;
}

QRectF KZDrawRectWidget::pictureArea() const
{
    // Clamping and the emitted fractions both refer to this frame, not to the whole widget.
    return fitRect(kPictureRatio, rect());
}

QPoint KZDrawRectWidget::clampToFrame(int x, int y) const
{
    const QRectF area = pictureArea();
    if (area.contains(QPointF(x, y)))
        return QPoint(x, y);
    // A point outside is pulled to the nearest edge on each axis: (-10, 500) in an area starting
    // at x 0 becomes (0, 500).
    return QPoint(int(qBound(area.left(), double(x), area.right())),
                  int(qBound(area.top(), double(y), area.bottom())));
}

void KZDrawRectWidget::mousePressEvent(QMouseEvent* event)
{
    if (selectionEnabled && event->button() == Qt::LeftButton) {
        dragging = true;
        // Both corners start at the clamped press point, so the rectangle grows from there on the
        // first move.
        const QPoint corner = clampToFrame(event->pos().x(), event->pos().y());
        selection.setTopLeft(corner);
        selection.setBottomRight(corner);
    }
    // Ignored, so that presses and double clicks reach the picture underneath.
    QWidget::mousePressEvent(event);
}

void KZDrawRectWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (selectionEnabled && dragging) {
        selection.setBottomRight(clampToFrame(event->pos().x(), event->pos().y()));
        // qAbs and the +1 measure the size correctly for drags to the left or upward too; the
        // magnify cursor appears once both sides exceed 5.
        if (qAbs(selection.right() - selection.left() + 1) > kMinSelection
            && qAbs(selection.bottom() - selection.top() + 1) > kMinSelection)
            setCursor(*magnifyCursor);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void KZDrawRectWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (selectionEnabled && dragging) {
        const bool painted = selectionPainted;
        if (painted) {
            finishSelection();
            // Reset to an empty rectangle, so no earlier selection carries over.
            selection = QRect(QPoint(0, 0), QPoint(-1, -1));
            update();
        }
        unsetCursor();
        if (!painted)
            emit ROICleared();
    } else {
        // A release without a drag, or with selection off, counts as clearing the region.
        emit ROICleared();
    }
    dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void KZDrawRectWidget::finishSelection()
{
    // Normalized first, so a drag up and to the left still gives a positive width and height.
    selection = selection.normalized();
    if (selection.width() < kMinSelection || selection.height() < kMinSelection)
        return;
    const QRectF area = pictureArea();
    // Example: an area at (0, 60) sized 1920x1080 and a selection at (480, 330) sized 960x540
    // gives 0.25, 0.25, 0.5, 0.5.
    emit ROISelected((selection.left() - area.x()) / area.width(),
                     (selection.top() - area.y()) / area.height(),
                     selection.width() / area.width(), selection.height() / area.height());
}

void KZDrawRectWidget::paintEvent(QPaintEvent*)
{
    if (!dragging)
        return;
    const QRect shown = selection.normalized();
    if (shown.width() > kMinSelection && shown.height() > kMinSelection) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::red));
        painter.drawRect(shown);
    }
    // Set even when the rectangle was too small to draw.
    selectionPainted = true;
}
