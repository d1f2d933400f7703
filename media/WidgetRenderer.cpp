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
    QMetaObject::invokeMethod(this, QOverload<>::of(&QWidget::update), Qt::QueuedConnection);
    return frame.isValid();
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
    const QRect target = videoRect();
    const VideoFrame frame = currentFrame();
    // No frame (the picture was cleared): black, not the last picture.
    if (!frame.isValid())
        m_image = QImage();
    if (frame.isValid() && target.isValid()
        && (frame.id() != m_imageFrameId || m_image.size() != target.size())) {
        const QImage image = m_converter.toImage(frame, target.size());
        // A frame that cannot be converted leaves the picture before it.
        if (!image.isNull()) {
            m_image = image;
            m_imageFrameId = frame.id();
        }
    }
    QPainter painter(this);
    if (m_image.isNull() || !target.isValid()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Black only around the picture: the picture covers the rest.
    const QRegion borders = QRegion(rect()).subtracted(target);
    for (const QRect& r : borders)
        painter.fillRect(r, Qt::black);
    if (target.size() == m_image.size()) {
        painter.drawImage(target.topLeft(), m_image);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }
}

} // namespace media
