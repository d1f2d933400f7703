#pragma once

#include "media/VideoFrameConverter.h"
#include "media/VideoRenderer.h"

#include <QImage>
#include <QWidget>

namespace media {

// Shows frames with QPainter. The GUI thread converts the frame it paints
// straight to the displayed size with swscale: the video thread only hands the
// frame over, so it is free for decoding and seeks, and a frame replaced before
// its paint is never converted.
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
    // GUI thread only, all of them.
    QImage m_image; // the frame m_imageFrameId at the size it was last painted
    quint64 m_imageFrameId = 0;
    VideoFrameConverter m_converter;
};

} // namespace media
