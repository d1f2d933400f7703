#include "media/WidgetRenderer.h"

#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

namespace media {

WidgetRenderer::WidgetRenderer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setRendererSize(size());
}

WidgetRenderer::~WidgetRenderer()
{
    detachFromPlayer();
}

bool WidgetRenderer::receiveFrame(const VideoFrame& frame)
{
    const QRect target = videoRect();
    const QSize size = target.isValid() ? target.size() : frame.size();
    QImage image = m_converter.toImage(frame, size);
    {
        std::lock_guard<std::mutex> lock(m_imageMutex);
        m_image = image;
    }
    QMetaObject::invokeMethod(this, QOverload<>::of(&QWidget::update), Qt::QueuedConnection);
    return !image.isNull();
}

void WidgetRenderer::onGeometryChanged()
{
    QMetaObject::invokeMethod(this, QOverload<>::of(&QWidget::update), Qt::QueuedConnection);
}

void WidgetRenderer::resizeEvent(QResizeEvent* event)
{
    setRendererSize(event->size());
    QWidget::resizeEvent(event);
}

void WidgetRenderer::paintEvent(QPaintEvent*)
{
    QImage image;
    {
        std::lock_guard<std::mutex> lock(m_imageMutex);
        image = m_image;
    }
    QPainter painter(this);
    const QRect target = videoRect();
    if (image.isNull() || !target.isValid()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Black only around the picture: the picture covers the rest.
    const QRegion borders = QRegion(rect()).subtracted(target);
    for (const QRect& r : borders)
        painter.fillRect(r, Qt::black);
    if (target.size() == image.size()) {
        painter.drawImage(target.topLeft(), image);
    } else {
        // Until the next frame arrives at the new size (paused after a resize).
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
}

} // namespace media
