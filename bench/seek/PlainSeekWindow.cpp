/*
 * Puts the picture widget at the top left with a bar of kBarHeight under it and fixes the window's
 * size. A left press on the bar maps its x to a time and runs the direct seek inside the press
 * handler, so the picture is shown before the handler returns.
 */
#include "PlainSeekWindow.h"

#include "DirectSeek.h"

#include <QMouseEvent>
#include <QPainter>

PlainSeekWindow::PlainSeekWindow(QWidget* pictureWidget, DirectPicture* picture,
                                 DirectSeek* direct, qint64 durationMs, const QSize& pictureSize)
    : m_pictureWidget(pictureWidget), m_picture(picture), m_direct(direct),
      m_durationMs(durationMs)
{
    m_pictureWidget->setParent(this);
    m_pictureWidget->setGeometry(QRect(QPoint(0, 0), pictureSize));
    setFixedSize(pictureSize.width(), pictureSize.height() + kBarHeight);
}

QPoint PlainSeekWindow::barPointFor(qint64 targetMs, qint64* clickedMs) const
{
    // Maps x 0..width−1 onto 0..duration and rounds: width 641, duration 60000 ms and target 30000
    // give x 320, which msForX maps back to 30000. The clicked time is returned because rounding
    // to a pixel can move it.
    const int x = int(qRound64(double(targetMs) * (width() - 1) / double(m_durationMs)));
    *clickedMs = msForX(x);
    return mapToGlobal(QPoint(x, height() - kBarHeight / 2));
}

QRect PlainSeekWindow::pictureOnScreen() const
{
    return QRect(m_pictureWidget->mapToGlobal(QPoint(0, 0)), m_pictureWidget->size());
}

qint64 PlainSeekWindow::msForX(int x) const
{
    return qRound64(double(x) * double(m_durationMs) / (width() - 1));
}

void PlainSeekWindow::mousePressEvent(QMouseEvent* event)
{
    // Presses above the bar, on the picture, go to the base handler without seeking.
    if (event->button() != Qt::LeftButton || event->pos().y() < height() - kBarHeight) {
        QWidget::mousePressEvent(event);
        return;
    }
    ++m_seeks;
    const DirectSeek::Times times =
        m_direct->seek(msForX(event->pos().x()), {m_picture}, m_accurate);
    m_lastShown = !times.shownMs.empty() && times.shownMs.front() >= 0;
}

void PlainSeekWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - kBarHeight, width(), kBarHeight), QColor(60, 60, 60));
}
