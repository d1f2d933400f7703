#pragma once

#include "media/MediaGlobal.h"
#include "media/VideoFrame.h"

#include <QRect>
#include <QSize>

#include <functional>
#include <mutex>

class QWidget;

namespace media {

class AVPlayer;

// Where decoded pictures go. receive() is called on the video thread; a renderer
// with a widget hands the picture to the GUI thread and never touches the widget
// from there. The last received frame is kept (capture, paused redraws).
class VideoRenderer
{
public:
    using Factory = std::function<VideoRenderer*()>;

    virtual ~VideoRenderer();

    // A new renderer of a registered id (registerRenderers()), or null.
    static VideoRenderer* create(VideoRendererId id);
    static void registerRenderer(VideoRendererId id, const Factory& factory);
    static bool isRegistered(VideoRendererId id);

    virtual VideoRendererId id() const = 0;
    // False when the renderer cannot show anything here (no OpenGL context).
    virtual bool isAvailable() const { return true; }
    // The widget that shows the picture (null for renderers without one).
    virtual QWidget* widget() { return nullptr; }
    // True when a received frame reaches the screen later, on the GUI thread,
    // which reports it through pictureShown(): the player then lets the picture
    // of a start or seek be painted before its decoders go on.
    virtual bool reportsShown() const { return false; }

    // Called by the video thread for each frame to show. Thread-safe.
    bool receive(const VideoFrame& frame);
    // The last received frame.
    VideoFrame currentFrame() const;
    // Size of the last received frame.
    QSize videoFrameSize() const;
    // Number of frames received since construction.
    quint64 receivedCount() const;

    void setOutAspectRatioMode(OutAspectRatioMode mode);
    OutAspectRatioMode outAspectRatioMode() const;
    void setOutAspectRatio(qreal ratio);
    qreal outAspectRatio() const;

    // The part of the renderer's area (rendererSize) that the picture covers.
    QRect videoRect() const;
    QSize rendererSize() const;

protected:
    VideoRenderer() = default;
    // On the video thread, after the frame was stored as current.
    virtual bool receiveFrame(const VideoFrame& frame) = 0;
    // Widget renderers report their size from resize events (GUI thread).
    void setRendererSize(const QSize& size);
    // GUI thread, by renderers that report it: the picture of frame frameId (or
    // of a later one) is on the screen, or cannot be shown now.
    void pictureShown(quint64 frameId);
    // Called when the displayed area changes (aspect mode, ratio, size).
    virtual void onGeometryChanged() {}
    // Every subclass with a widget calls this first in its destructor, so that
    // the video thread no longer reaches a half-destroyed renderer.
    void detachFromPlayer();

private:
    friend class AVPlayer;
    QRect videoRectLocked() const;

    mutable std::mutex m_mutex;
    VideoFrame m_current; // guarded by m_mutex (and every member below)
    quint64 m_received = 0;
    OutAspectRatioMode m_mode = VideoAspectRatio;
    qreal m_outAspectRatio = 0;
    QSize m_rendererSize;
    AVPlayer* m_player = nullptr; // GUI thread only: set by AVPlayer::setRenderer
};

} // namespace media
