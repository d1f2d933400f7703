/*
 * Draws a busy spinner of twelve rounded bars around the widget's centre and turns it with a
 * widget timer. A timer id of -1 marks the stopped state: startAnimation and setAnimationDelay
 * create the timer, and stopAnimation kills it. Each tick moves the angle on by one bar, and
 * paintEvent then fades the bars behind the leading one.
 */
#include "ui/QProgressIndicator.h"

#include <QPainter>

namespace {
constexpr int kBars = 12;
// 360 / 12 = 30 degrees, which is both the gap between bars and the turn per tick.
constexpr int kStepDegrees = 360 / kBars;
constexpr int kSide = 50;
}

QProgressIndicator::QProgressIndicator(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::NoFocus);
}

void QProgressIndicator::startAnimation()
{
    // A start while running keeps its timer and only sends the lead bar back to 0 degrees.
    angle = 0;
    if (timerId == -1)
        timerId = startTimer(delay, Qt::CoarseTimer);
}

void QProgressIndicator::stopAnimation()
{
    if (timerId != -1)
        killTimer(timerId);
    timerId = -1;
    // The repaint erases a spinner that is hidden when stopped.
    update();
}

void QProgressIndicator::setAnimationDelay(int newDelay)
{
    const bool running = timerId != -1;
    if (running)
        killTimer(timerId);
    delay = newDelay;
    // A stopped widget only records the delay; it does not start.
    timerId = running ? startTimer(delay, Qt::CoarseTimer) : -1;
}

void QProgressIndicator::setDisplayedWhenStopped(bool state)
{
    displayedWhenStopped = state;
    update();
}

void QProgressIndicator::setColor(QColor color)
{
    m_color = color;
    update();
}

QSize QProgressIndicator::sizeHint() const
{
    return QSize(20, 20);
}

int QProgressIndicator::heightForWidth(int w) const
{
    return w;
}

void QProgressIndicator::timerEvent(QTimerEvent*)
{
    // For example 330 + 30 wraps to 0.
    angle = (angle + kStepDegrees) % 360;
    update();
}

void QProgressIndicator::paintEvent(QPaintEvent*)
{
    // Nothing is painted, so only the background shows.
    if (!displayedWhenStopped && !isAnimated())
        return;

    const int side = qMin(width(), height());
    // At 50 x 50 the outer radius is 24 and the inner 14, so capsules are 10 high, 3 wide, corner
    // radius 1.
    const int outerRadius = int((side - 1) * 0.5);
    const int innerRadius = int((side - 1) * 0.5 * 0.6);
    const int capsuleHeight = outerRadius - innerRadius;
    const int capsuleWidth = int(capsuleHeight * 0.35);
    const int capsuleRadius = capsuleWidth / 2;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    const QPoint centre((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    for (int i = 0; i < kBars; ++i) {
        QColor bar = m_color;
        // Bar 0 is opaque, while bar 11 keeps 1/12 alpha.
        bar.setAlphaF(1.0 - double(i) / kBars);
        p.setPen(Qt::NoPen);
        p.setBrush(bar);
        p.save();
        p.translate(centre);
        // Bar i trails the lead by i steps, so the fade runs backwards from the direction of spin.
        p.rotate(angle - kStepDegrees * i);
        p.drawRoundedRect(QRectF(int(-capsuleWidth * 0.5), -(innerRadius + capsuleHeight),
                                 capsuleWidth, capsuleHeight),
                          capsuleRadius, capsuleRadius);
        p.restore();
    }
}
