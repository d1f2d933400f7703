#include "media/WidgetRenderer.h"

#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QThread>

namespace media {

namespace {
// The picture a seek waits for is converted by several threads: half the
// processors, at most four (more gain little at the sizes shown).
int conversionThreads()
{
    return qBound(1, QThread::idealThreadCount() / 2, 4);
}
} // namespace

WidgetRenderer::WidgetRenderer(QWidget* parent)
    : QWidget(parent), m_backConverter(conversionThreads())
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
    const QSize size = videoRect().size();
    if (frame.isValid() && !size.isEmpty()) {
        std::lock_guard<std::mutex> receiving(m_receiveMutex);
        // The back image is this thread's alone while it converts: taken out
        // of its place, which stays empty meanwhile, and put back after.
        QImage image;
        {
            std::lock_guard<std::mutex> lock(m_imageMutex);
            image.swap(m_back);
            m_backFrameId = 0;
        }
        // The image of an earlier frame is written over while its size stays.
        if (image.size() != size)
            image = QImage(size, QImage::Format_RGB32);
        const bool converted = !image.isNull() && m_backConverter.scaleInto(frame, &image, false);
        std::lock_guard<std::mutex> lock(m_imageMutex);
        m_back.swap(image);
        m_backFrameId = converted ? frame.id() : 0;
    }
    // By name: the call carries nothing from this thread that a thread
    // sanitizer would see handed over without Qt's (invisible) lock.
    if (!m_showQueued.exchange(true))
        QMetaObject::invokeMethod(this, "showNewest", Qt::QueuedConnection);
    return frame.isValid();
}

void WidgetRenderer::showNewest()
{
    m_showQueued = false;
    const quint64 frameId = currentFrame().id();
    // Painted now rather than with the next paint event of the window; a paint
    // that runs already (a nested event loop below it) is not entered again.
    if (m_painting)
        update();
    else
        repaint();
    // Also when hidden: the video thread waits for nothing that will not come.
    pictureShown(frameId);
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

void WidgetRenderer::takeBack(quint64 frameId, const QSize& size)
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    if (m_backFrameId != frameId || m_back.size() != size)
        return;
    // The front image goes back to the receiver, to be written over.
    m_front.swap(m_back);
    m_frontFrameId = frameId;
    m_backFrameId = 0;
}

void WidgetRenderer::paintEvent(QPaintEvent*)
{
    m_painting = true;
    const QRect target = videoRect();
    const VideoFrame frame = currentFrame();
    // No frame (the picture was cleared): black, not the last picture.
    if (!frame.isValid()) {
        m_front = QImage();
        m_frontFrameId = 0;
    }
    if (frame.isValid() && target.isValid()) {
        takeBack(frame.id(), target.size());
        if (frame.id() != m_frontFrameId || m_front.size() != target.size()) {
            const QImage image = m_converter.toImage(frame, target.size());
            // A frame that cannot be converted leaves the picture before it.
            if (!image.isNull()) {
                m_front = image;
                m_frontFrameId = frame.id();
            }
        }
    }
    QPainter painter(this);
    if (m_front.isNull() || !target.isValid()) {
        painter.fillRect(rect(), Qt::black);
        m_painting = false;
        return;
    }
    // Black only around the picture: the picture covers the rest.
    const QRegion borders = QRegion(rect()).subtracted(target);
    for (const QRect& r : borders)
        painter.fillRect(r, Qt::black);
    if (target.size() == m_front.size()) {
        painter.drawImage(target.topLeft(), m_front);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_front);
    }
    m_painting = false;
}

} // namespace media
