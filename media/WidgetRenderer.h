#pragma once

#include "media/VideoFrameConverter.h"
#include "media/VideoRenderer.h"

#include <QImage>
#include <QWidget>

#include <mutex>

namespace media {

// Shows frames with QPainter. The video thread converts each frame straight to
// the displayed size with swscale; the GUI thread only draws the picture.
class WidgetRenderer : public QWidget, public VideoRenderer
{
    Q_OBJECT
public:
    explicit WidgetRenderer(QWidget* parent = nullptr);
    ~WidgetRenderer() override;

    VideoRendererId id() const override { return VideoRendererId_Widget; }
    QWidget* widget() override { return this; }

protected:
    bool receiveFrame(const VideoFrame& frame) override;
    void onGeometryChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::mutex m_imageMutex;
    QImage m_image; // guarded by m_imageMutex: the last frame at the size it was shown
    VideoFrameConverter m_converter; // video thread only
};

} // namespace media
