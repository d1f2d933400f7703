/*
 * Gives a frameless window its move and resize behaviour from inside an event filter. A left press
 * records two things: whether it fell on a border part, tested in global coordinates against the
 * frame geometry, and whether it fell in the header band, tested in window coordinates. Later
 * mouse moves then move the window, resize it, or both, and a left release clears both states.
 * Resizing keeps its working rectangle in the hidden rubber band, which the press seeds and each
 * resize step updates. Without a press, mouse and hover moves only choose the resize cursor.
 */
#include "ui/KZFrameLess.h"

#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>

namespace {

// The header band lies below the top border, between y 6 and 25, and leaves
// out the columns of the left and right window corners.
constexpr int kHeaderTop = 5;
constexpr int kHeaderBottom = 26;
constexpr int kHeaderSide = 26;

bool within(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

// The target must outlive this filter, because the destructor uses it. Setting window flags hides
// a window that is already shown until it is shown again.
KZFrameLess::KZFrameLess(QWidget* window) : QObject(nullptr), target(window)
{
    target->setAttribute(Qt::WA_MouseTracking);
    target->setAttribute(Qt::WA_Hover);
    rubberBand = new QRubberBand(QRubberBand::Rectangle);
    target->installEventFilter(this);
    target->setWindowFlags(target->windowFlags() | Qt::FramelessWindowHint);
}

KZFrameLess::~KZFrameLess()
{
    target->removeEventFilter(this);
    delete rubberBand;
}

// With frame left 100, top 100, right 499, bottom 399 and b 5, the point (102, 102) misses all
// four sides: y 102 is above the side bands, which start at 105, and x 102 is left of the top and
// bottom bands, which start at 105. It becomes EdgeTopLeft. The point (105, 105) already matches
// EdgeLeft.
KZFrameLess::Edge KZFrameLess::hitTestEdges(const QPoint& point, const QRect& frame, int b)
{
    const int x = point.x();
    const int y = point.y();
    const int l = frame.left();
    const int t = frame.top();
    const int r = frame.right();
    const int btm = frame.bottom();
    // The ranges share their boundary lines; the order decides.
    if (within(x, l - b, l + b) && within(y, t + b, btm - b + 1))
        return EdgeLeft;
    if (within(x, r - b + 1, r + 1) && within(y, t + b, btm - b + 1))
        return EdgeRight;
    if (within(x, l + b, r - b + 1) && within(y, btm - b + 1, btm + 1))
        return EdgeBottom;
    if (within(x, l + b, r - b + 1) && within(y, t, t + b))
        return EdgeTop;
    if (within(x, l, l + b) && within(y, btm - b + 1, btm + 1))
        return EdgeBottomLeft;
    if (within(x, r - b + 1, r + 1) && within(y, btm - b + 1, btm + 1))
        return EdgeBottomRight;
    if (within(x, r - b + 1, r + 1) && within(y, t, t + b))
        return EdgeTopRight;
    if (within(x, l, l + b) && within(y, t, t + b))
        return EdgeTopLeft;
    return EdgeNone;
}

bool KZFrameLess::isInHeaderBand(const QPoint& p, const QRect& rect, int b)
{
    const QRect inner = rect.adjusted(b, b, -b, -b);
    // Besides lying b pixels inside the edges, x must be over 26 and under the width minus 26. For
    // a width of 800 (right minus left is 799) that leaves x from 27 to 773 and y from 6 to 25.
    return inner.contains(p) && p.y() > kHeaderTop && p.y() < kHeaderBottom && p.x() > kHeaderSide
           && p.x() < rect.right() - rect.left() - (kHeaderSide - 1);
}

bool KZFrameLess::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        handleMousePress(static_cast<QMouseEvent*>(event));
        // Returning true here and below keeps these events from the target itself.
        return true;
    case QEvent::MouseButtonRelease:
        // Only a left release ends a move or resize, matching the press that started it.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            pressed = false;
            dragging = false;
        }
        return true;
    case QEvent::MouseButtonDblClick:
        handleMouseDoubleClick(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseMove:
        handleMouseMove(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::Leave:
        // During a press the cursor stays, so a resize dragged outside the window keeps its
        // cursor.
        if (!pressed)
            target->unsetCursor();
        return true;
    case QEvent::HoverMove:
        handleHoverMove(static_cast<QHoverEvent*>(event));
        return true;
    default:
        return false;
    }
}

void KZFrameLess::handleMousePress(QMouseEvent* event)
{
    // In a maximised or full-screen window, or for another button, the press starts nothing; the
    // filter still consumes it.
    if (target->isMaximized() || event->button() != Qt::LeftButton || target->isFullScreen())
        return;
    pressed = true;
    pressedEdges = hitTestEdges(event->globalPos(), target->frameGeometry(), borderWidth);
    if (pressedEdges != EdgeNone)
        rubberBand->setGeometry(target->frameGeometry());
    if (isInHeaderBand(event->pos(), target->rect(), borderWidth)) {
        dragging = true;
        dragStart = event->pos();
    }
}

void KZFrameLess::handleMouseMove(QMouseEvent* event)
{
    if (target->isMaximized())
        return;
    if (!pressed) {
        updateCursorShape(event->globalPos());
        return;
    }
    if (dragging) {
        // The window follows the mouse, so the grabbed point stays under it.
        const QPoint delta = event->pos() - dragStart;
        target->move(target->frameGeometry().topLeft() + delta);
    }
    if (pressedEdges != EdgeNone)
        resizeTo(event->globalPos());
}

void KZFrameLess::resizeTo(const QPoint& globalPos)
{
    // Starts from the last applied rectangle, not from the window, and replaces only the sides
    // that the pressed part names with the global mouse coordinates.
    const QRect start = rubberBand->frameGeometry();
    int left = start.left();
    int top = start.top();
    int right = start.right();
    int bottom = start.bottom();
    const int x = globalPos.x();
    const int y = globalPos.y();

    switch (int(pressedEdges)) {
    case EdgeLeft: left = x; break;
    case EdgeRight: right = x; break;
    case EdgeTop: top = y; break;
    case EdgeBottom: bottom = y; break;
    case EdgeTopLeft: top = y; left = x; break;
    case EdgeTopRight: top = y; right = x; break;
    case EdgeBottomLeft: bottom = y; left = x; break;
    case EdgeBottomRight: bottom = y; right = x; break;
    default: break;
    }

    // Below the minimum size the dragged side stops; the opposite side stays.
    const QSize minimum = target->minimumSize();
    // Example: with a minimum height of 300 and the top dragged to 100 pixels above the bottom,
    // top becomes bottom minus 299, giving exactly 300 rows.
    if (bottom - top + 1 < minimum.height()) {
        if (pressedEdges & (EdgeTop | EdgeTopLeft | EdgeTopRight))
            top = bottom - minimum.height() + 1;
        else
            bottom = top + minimum.height() - 1;
    }
    if (right - left + 1 < minimum.width()) {
        if (pressedEdges & (EdgeLeft | EdgeTopLeft | EdgeBottomLeft))
            left = right - minimum.width() + 1;
        else
            right = left + minimum.width() - 1;
    }

    const QRect rect(QPoint(left, top), QPoint(right, bottom));
    target->setGeometry(rect);
    rubberBand->setGeometry(rect);
}

void KZFrameLess::updateCursorShape(const QPoint& globalPos)
{
    // Only a resize cursor set earlier is removed; otherwise the window's cursor is left as it is.
    if (target->isFullScreen() || target->isMaximized()) {
        if (cursorChanged)
            target->unsetCursor();
        return;
    }
    if (pressed)
        return;
    cursorEdges = hitTestEdges(globalPos, target->frameGeometry(), borderWidth);
    cursorChanged = true;
    switch (int(cursorEdges)) {
    case EdgeTop:
    case EdgeBottom:
        target->setCursor(Qt::SizeVerCursor);
        break;
    case EdgeLeft:
    case EdgeRight:
        target->setCursor(Qt::SizeHorCursor);
        break;
    case EdgeTopLeft:
    case EdgeBottomRight:
        target->setCursor(Qt::SizeFDiagCursor);
        break;
    case EdgeTopRight:
    case EdgeBottomLeft:
        target->setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        target->unsetCursor();
        cursorChanged = false;
        break;
    }
}

void KZFrameLess::handleHoverMove(QHoverEvent* event)
{
    // Hover positions are window-local, and the edge test wants global ones.
    updateCursorShape(target->mapToGlobal(event->pos()));
}

void KZFrameLess::handleMouseDoubleClick(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isInHeaderBand(event->pos(), target->rect(), borderWidth))
        emit dblClickOnHeader();
}
