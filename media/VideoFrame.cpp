/*
 * Wraps a decoded AVFrame as a shared picture that carries its time, serial and a process-wide id.
 * The constructor clones the frame, which takes new references to the same buffers, and renames
 * full-range J formats to their plain formats with the range flag set. The clone is then owned by
 * a shared_ptr whose deleter frees it, so copies of a VideoFrame share one clone. Accessors return
 * zero or "none" for an invalid frame.
 */
#include "media/VideoFrame.h"

#include "media/VideoFrameConverter.h"

#include <atomic>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace media {

namespace {
// The counter starts at 1, so the id 0 of a default-constructed frame never matches a constructed
// one.
std::atomic<quint64> nextFrameId{1};

AVPixelFormat plainFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}
} // namespace

VideoFrame::VideoFrame(const AVFrame* frame, double timestamp, int serial)
    : m_timestamp(timestamp), m_serial(serial), m_id(nextFrameId.fetch_add(1))
{
    AVFrame* copy = av_frame_clone(frame);
    // If cloning fails, the frame stays invalid but has still consumed an id.
    if (!copy)
        return;
    const auto format = AVPixelFormat(copy->format);
    const AVPixelFormat plain = plainFormat(format);
    if (plain != format) {
        copy->format = plain;
        copy->color_range = AVCOL_RANGE_JPEG;
    }
    m_frame.reset(copy, [](AVFrame* f) { av_frame_free(&f); });
}

int VideoFrame::width() const
{
    return m_frame ? m_frame->width : 0;
}

int VideoFrame::height() const
{
    return m_frame ? m_frame->height : 0;
}

int VideoFrame::pixelFormat() const
{
    return m_frame ? m_frame->format : AV_PIX_FMT_NONE;
}

bool VideoFrame::isFullRange() const
{
    return m_frame && m_frame->color_range == AVCOL_RANGE_JPEG;
}

double VideoFrame::displayAspectRatio() const
{
    if (!m_frame || m_frame->height <= 0)
        return 0;
    // Example: 720x576 with a sample aspect ratio of 16:15 gives 1.25 × 16/15 ≈ 1.333.
    double ratio = double(m_frame->width) / m_frame->height;
    const AVRational sar = m_frame->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0)
        ratio *= double(sar.num) / sar.den;
    return ratio;
}

qint64 VideoFrame::timestampMs() const
{
    // Example: 12.3456 s becomes 12346 ms, rounded to nearest rather than truncated.
    return qint64(std::llround(m_timestamp * 1000.0));
}

QImage VideoFrame::toImage(const QSize& size) const
{
    VideoFrameConverter converter;
    // A fresh converter is made for each call, so no swscale context is kept between captures.
    return converter.toImage(*this, size.isEmpty() ? this->size() : size);
}

} // namespace media
