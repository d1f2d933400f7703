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
    // threads > 1: toImage() and scaleInto() split the picture between that
    // many threads of swscale's own while the caller waits, with the same
    // result as on one thread; such a converter does not read bottom up.
    explicit VideoFrameConverter(int threads = 1);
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
    // A context of m_threads slice threads for this geometry (made again when
    // it changes); false when it cannot be made.
    bool prepareThreaded(const VideoFrame& frame, int dstWidth, int dstHeight, int dstFormat);
    // Scales the frame top down into dst (one plane of dstStride bytes a row).
    bool scaleTopDown(const VideoFrame& frame, uint8_t* dst, int dstStride, int dstWidth,
                      int dstHeight, int dstFormat);

    const int m_threads;
    SwsContext* m_sws = nullptr;
    // The geometry m_sws was made for when threaded (sws_getCachedContext
    // knows no threads).
    int m_srcWidth = 0;
    int m_srcHeight = 0;
    int m_srcFormat = -1;
    int m_dstWidth = 0;
    int m_dstHeight = 0;
    int m_dstFormat = -1;
};

} // namespace media
