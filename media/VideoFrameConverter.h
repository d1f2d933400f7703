#pragma once

#include <QImage>
#include <QSize>

struct SwsContext;

namespace media {

class VideoFrame;

// Converts frames with swscale, keeping its context between calls of the same
// geometry (one converter per thread; not thread-safe).
class VideoFrameConverter
{
public:
    VideoFrameConverter() = default;
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // RGB32 picture of the given size; null image on failure.
    QImage toImage(const VideoFrame& frame, const QSize& size);
    // Scales the frame into image (RGB32 or RGBA8888, its own size), bottom row
    // first when bottomUp, as OpenGL stores textures; false on failure.
    bool scaleInto(const VideoFrame& frame, QImage* image, bool bottomUp);
    // The frame in 8-bit planar 4:2:0 (returned as it is when it already is).
    VideoFrame toYuv420p(const VideoFrame& frame);

private:
    bool prepare(const VideoFrame& frame, int dstWidth, int dstHeight, int dstFormat);

    SwsContext* m_sws = nullptr;
};

} // namespace media
