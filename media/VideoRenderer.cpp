/*
 * Holds a process-wide table of renderer factories plus each renderer's shared state: the last
 * frame, a receive count, aspect settings and the area size. All of this sits under one
 * per-renderer mutex because the video thread writes frames while the GUI thread reads geometry.
 * Setters store under the lock and call onGeometryChanged() only after releasing it, so an
 * override can call the locking getters without deadlocking on the non-recursive mutex.
 * videoRect() derives the picture's rectangle from these values.
 */
#include "media/VideoRenderer.h"

#include "media/AVPlayer.h"

#include <QMap>

#include <mutex>

namespace media {

namespace {
std::mutex registryMutex;
// A function-local static, built on first use.
QMap<VideoRendererId, VideoRenderer::Factory>& registry()
{
    static QMap<VideoRendererId, VideoRenderer::Factory> factories;
    return factories;
}
} // namespace

VideoRenderer::~VideoRenderer()
{
    detachFromPlayer();
}

VideoRenderer* VideoRenderer::create(VideoRendererId id)
{
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        // The factory is copied out under the lock and called after the lock is released, so a
        // factory that itself registers or looks up ids does not deadlock.
        factory = registry().value(id);
    }
    return factory ? factory() : nullptr;
}

void VideoRenderer::registerRenderer(VideoRendererId id, const Factory& factory)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    // Registering an id again replaces its earlier factory.
    registry().insert(id, factory);
}

bool VideoRenderer::isRegistered(VideoRendererId id)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    return registry().contains(id);
}

void VideoRenderer::detachFromPlayer()
{
    if (m_player) {
        AVPlayer* player = m_player;
        // The link is cleared before the player is told, so this method does nothing if called a
        // second time.
        m_player = nullptr;
        player->detachRenderer(this);
    }
}

bool VideoRenderer::receive(const VideoFrame& frame)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The frame is stored before receiveFrame() runs, so currentFrame() already returns it
        // there. The lock is released first so the subclass may call the getters.
        m_current = frame;
        ++m_received;
    }
    return receiveFrame(frame);
}

VideoFrame VideoRenderer::currentFrame() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

QSize VideoRenderer::videoFrameSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current.size();
}

quint64 VideoRenderer::receivedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void VideoRenderer::setOutAspectRatioMode(OutAspectRatioMode mode)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mode = mode;
    }
    onGeometryChanged();
}

OutAspectRatioMode VideoRenderer::outAspectRatioMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

void VideoRenderer::setOutAspectRatio(qreal ratio)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outAspectRatio = ratio;
    }
    onGeometryChanged();
}

qreal VideoRenderer::outAspectRatio() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outAspectRatio;
}

QRect VideoRenderer::videoRect() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return videoRectLocked();
}

QRect VideoRenderer::videoRectLocked() const
{
    const QSize area = m_rendererSize;
    if (area.isEmpty())
        return QRect();
    qreal ratio = 0;
    switch (m_mode) {
    case RendererAspectRatio:
        return QRect(QPoint(0, 0), area);
    case VideoAspectRatio:
        ratio = m_current.displayAspectRatio();
        break;
    case CustomAspectRation:
        ratio = m_outAspectRatio;
        break;
    }
    // A ratio of 0 or less fills the whole area: for example a frame with no height, or the custom
    // mode with the default ratio of 0.
    if (ratio <= 0)
        return QRect(QPoint(0, 0), area);
    // The picture is fitted to the area's width first and to its height if too tall. Example: a
    // 1600x900 area at 4:3 gives h = 1200 > 900, so h = 900 and w = 1200, placed at x = 200. A
    // 1920x1200 area at 16:9 gives 1920x1080 at y = 60.
    int w = area.width();
    int h = qRound(w / ratio);
    if (h > area.height()) {
        h = area.height();
        w = qRound(h * ratio);
    }
    // Each side is kept at least 1 pixel, so a very extreme ratio never yields an empty rectangle.
    return QRect((area.width() - w) / 2, (area.height() - h) / 2, qMax(w, 1), qMax(h, 1));
}

QSize VideoRenderer::rendererSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rendererSize;
}

void VideoRenderer::pictureShown(quint64 frameId)
{
    // Without a player, the report is dropped.
    if (m_player)
        m_player->pictureShown(frameId);
}

void VideoRenderer::setRendererSize(const QSize& size)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rendererSize = size;
    }
    onGeometryChanged();
}

} // namespace media
