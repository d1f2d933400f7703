#pragma once

#include <QImage>
#include <QSize>

#include <memory>

struct AVFrame;

namespace media {

// One decoded picture, shared by reference between the video thread, the
// renderers and capture. Full-range "J" formats (MJPEG's yuvj420p) are kept as
// their plain YUV format with the full range flag, so converters see one format.
class VideoFrame
{
public:
    VideoFrame() = default;
    // Takes a new reference to the frame's buffers; timestamp in seconds.
    VideoFrame(const AVFrame* frame, double timestamp, int serial);

    bool isValid() const { return bool(m_frame); }
    const AVFrame* avFrame() const { return m_frame.get(); }
    int width() const;
    int height() const;
    QSize size() const { return QSize(width(), height()); }
    int pixelFormat() const; // AVPixelFormat
    bool isFullRange() const;
    // Width over height as displayed (sample aspect ratio applied).
    double displayAspectRatio() const;

    double timestamp() const { return m_timestamp; }
    qint64 timestampMs() const;
    int serial() const { return m_serial; }
    // Distinct for every frame made by the constructor, for change checks.
    quint64 id() const { return m_id; }

    // A copy in RGB32 of the given size (the frame's size when empty).
    QImage toImage(const QSize& size = QSize()) const;

private:
    std::shared_ptr<AVFrame> m_frame;
    double m_timestamp = 0;
    int m_serial = 0;
    quint64 m_id = 0;
};

} // namespace media
