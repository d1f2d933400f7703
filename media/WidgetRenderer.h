#pragma once

#include "media/VideoFrameConverter.h"
#include "media/VideoRenderer.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace media {

// Shows frames with QPainter. The thread that hands a frame over converts it
// with swscale straight to the displayed size, and the GUI thread repaints at
// once; the paint only copies the picture. The picture of a start or seek is
// converted before the decoders go on, and they wait for its paint (the player
// waits for pictureShown()), so that nothing of the playback competes with it.
// Two images take turns: the GUI thread paints the front one while the next
// frame is converted into the back one, and a paint takes the back one as its
// front when it holds the frame to show at the size to show; anything else (a
// resize, a paint before the conversion ends) the paint converts itself.
class WidgetRenderer : public QWidget, public VideoRenderer
{
    Q_OBJECT
public:
    explicit WidgetRenderer(QWidget* parent = nullptr);
    ~WidgetRenderer() override;

    VideoRendererId id() const override { return VideoRendererId_Widget; }
    QWidget* widget() override { return this; }
    bool reportsShown() const override { return true; }

protected:
    bool receiveFrame(const VideoFrame& frame) override;
    void onGeometryChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    // GUI thread: paints the newest picture now (later when a paint runs).
    void showNewest();

private:
    // GUI thread: makes the back image the front one when it holds frameId at size.
    void takeBack(quint64 frameId, const QSize& size);

    // One receiver converts at a time (the video thread; a test may hand over too).
    std::mutex m_receiveMutex;
    VideoFrameConverter m_backConverter; // guarded by m_receiveMutex; threaded
    // The images change hands only by swaps under this lock, so that each is
    // written by one thread at a time: the receiver converts into the back
    // image outside its place, the GUI thread paints its front one.
    std::mutex m_imageMutex;
    QImage m_back; // guarded by m_imageMutex
    quint64 m_backFrameId = 0; // guarded by m_imageMutex; 0: no finished picture
    // A showNewest() call is queued; the receiver queues no second one.
    std::atomic_bool m_showQueued{false};

    // GUI thread only, from here on.
    QImage m_front; // the frame m_frontFrameId at the size it was last painted
    quint64 m_frontFrameId = 0;
    VideoFrameConverter m_converter;
    bool m_painting = false;
};

} // namespace media
