/*
 * Converts VideoFrames to RGB images or to YUV420P with one cached swscale context. Every public
 * call first runs prepare(), which reuses or rebuilds the context for the source and destination
 * geometry and then sets its colour matrix and range from the frame. With one thread the context
 * comes from sws_getCachedContext and sws_scale writes rows directly. With several threads,
 * prepareThreaded() builds a context with the "threads" option and tracks its geometry itself, and
 * scaling goes through sws_scale_frame with the destination wrapped in an AVFrame.
 */
#include "media/VideoFrameConverter.h"

#include "media/VideoFrame.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace media {

namespace {
// The destination of a threaded conversion is the caller's memory: the frame
// that wraps it frees nothing.
void keepBuffer(void*, uint8_t*) {}
} // namespace

// Thread counts below 1 are raised to 1. The count never changes afterwards, so a converter always
// takes the same path.
VideoFrameConverter::VideoFrameConverter(int threads) : m_threads(qMax(1, threads)) {}

VideoFrameConverter::~VideoFrameConverter()
{
    sws_freeContext(m_sws);
}

bool VideoFrameConverter::prepareThreaded(const VideoFrame& frame, int dstWidth, int dstHeight,
                                          int dstFormat)
{
    // The context is reused only when all six values match; any difference rebuilds it from
    // scratch.
    if (m_sws && m_srcWidth == frame.width() && m_srcHeight == frame.height()
        && m_srcFormat == frame.pixelFormat() && m_dstWidth == dstWidth
        && m_dstHeight == dstHeight && m_dstFormat == dstFormat)
        return true;
    sws_freeContext(m_sws);
    m_sws = sws_alloc_context();
    // The cached geometry is marked as matching nothing until the new context has been
    // initialised.
    m_srcFormat = -1;
    if (!m_sws)
        return false;
    av_opt_set_int(m_sws, "srcw", frame.width(), 0);
    av_opt_set_int(m_sws, "srch", frame.height(), 0);
    av_opt_set_int(m_sws, "src_format", frame.pixelFormat(), 0);
    av_opt_set_int(m_sws, "dstw", dstWidth, 0);
    av_opt_set_int(m_sws, "dsth", dstHeight, 0);
    av_opt_set_int(m_sws, "dst_format", dstFormat, 0);
    // Bilinear, as on the single-thread path, so both paths produce the same result.
    av_opt_set_int(m_sws, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(m_sws, "threads", m_threads, 0);
    if (sws_init_context(m_sws, nullptr, nullptr) < 0) {
        sws_freeContext(m_sws);
        m_sws = nullptr;
        return false;
    }
    m_srcWidth = frame.width();
    m_srcHeight = frame.height();
    m_srcFormat = frame.pixelFormat();
    m_dstWidth = dstWidth;
    m_dstHeight = dstHeight;
    m_dstFormat = dstFormat;
    return true;
}

bool VideoFrameConverter::prepare(const VideoFrame& frame, int dstWidth, int dstHeight,
                                  int dstFormat)
{
    if (m_threads > 1) {
        if (!prepareThreaded(frame, dstWidth, dstHeight, dstFormat))
            return false;
    } else {
        m_sws = sws_getCachedContext(m_sws, frame.width(), frame.height(),
                                     AVPixelFormat(frame.pixelFormat()), dstWidth, dstHeight,
                                     AVPixelFormat(dstFormat), SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
    }
    if (!m_sws)
        return false;
    // The source range and matrix can change without a format change (MJPEG
    // against H.264), so they are checked on every call; cheap when unchanged.
    // A YUV result keeps the source's matrix: swscale would otherwise convert
    // it to BT.601 while the frame still says BT.709.
    {
        const AVFrame* f = frame.avFrame();
        // Frames with no colorspace tag are guessed by height: more than 576 lines (for example
        // 720 or 1080) means BT.709, otherwise BT.601.
        const int space = f->colorspace == AVCOL_SPC_BT709
                || (f->colorspace == AVCOL_SPC_UNSPECIFIED && f->height > 576)
            ? SWS_CS_ITU709
            : SWS_CS_ITU601;
        const int* coeffs = sws_getCoefficients(space);
        const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(AVPixelFormat(dstFormat));
        // A format without a descriptor counts as RGB output, so the context keeps its own output
        // table.
        const bool yuvOut = out && (out->flags & AV_PIX_FMT_FLAG_RGB) == 0;
        int* invTable;
        int* table;
        int srcRange, dstRange, brightness, contrast, saturation;
        if (sws_getColorspaceDetails(m_sws, &invTable, &srcRange, &table, &dstRange, &brightness,
                                     &contrast, &saturation)
            >= 0) {
            // The details are the context's own copies: compared by value.
            constexpr size_t kTableBytes = 4 * sizeof(int);
            // RGB output keeps the table the context already has, while YUV output gets the
            // source's matrix so no matrix conversion happens.
            const int* outTable = yuvOut ? coeffs : table;
            const int wantRange = frame.isFullRange() ? 1 : 0;
            // The details are written back only on a difference, and dstRange and the brightness,
            // contrast and saturation values are kept as read.
            if (srcRange != wantRange || std::memcmp(invTable, coeffs, kTableBytes) != 0
                || std::memcmp(table, outTable, kTableBytes) != 0)
                sws_setColorspaceDetails(m_sws, coeffs, wantRange, outTable, dstRange, brightness,
                                         contrast, saturation);
        }
    }
    return true;
}

bool VideoFrameConverter::scaleTopDown(const VideoFrame& frame, uint8_t* dst, int dstStride,
                                       int dstWidth, int dstHeight, int dstFormat)
{
    const AVFrame* f = frame.avFrame();
    // The BGRA and RGBA destinations used here are packed, so only plane 0 is given.
    if (m_threads <= 1) {
        uint8_t* dstPlanes[4] = {dst, nullptr, nullptr, nullptr};
        int dstStrides[4] = {dstStride, 0, 0, 0};
        return sws_scale(m_sws, f->data, f->linesize, 0, f->height, dstPlanes, dstStrides) > 0;
    }
    // The frame interface is the one that runs the slice threads.
    AVFrame* out = av_frame_alloc();
    if (!out)
        return false;
    out->format = dstFormat;
    out->width = dstWidth;
    out->height = dstHeight;
    out->data[0] = dst;
    out->linesize[0] = dstStride;
    // The no-op free function leaves the caller's memory alone when av_frame_free drops the
    // wrapper. The buffer covers stride × height bytes.
    out->buf[0] = av_buffer_create(dst, size_t(dstStride) * size_t(dstHeight), keepBuffer,
                                   nullptr, 0);
    const bool scaled = out->buf[0] && sws_scale_frame(m_sws, out, f) >= 0;
    av_frame_free(&out);
    return scaled;
}

QImage VideoFrameConverter::toImage(const VideoFrame& frame, const QSize& size)
{
    if (!frame.isValid() || size.isEmpty())
        return QImage();
    // On little-endian machines, BGRA byte order is the memory layout of QImage::Format_RGB32.
    if (!prepare(frame, size.width(), size.height(), AV_PIX_FMT_BGRA))
        return QImage();
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    if (!scaleTopDown(frame, image.bits(), int(image.bytesPerLine()), image.width(),
                      image.height(), AV_PIX_FMT_BGRA))
        return QImage();
    return image;
}

bool VideoFrameConverter::scaleInto(const VideoFrame& frame, QImage* image, bool bottomUp)
{
    if (!frame.isValid() || image->isNull())
        return false;
    int format = AV_PIX_FMT_NONE;
    // RGB32 maps to BGRA and RGBA8888 to RGBA; any other image format is refused.
    if (image->format() == QImage::Format_RGB32)
        format = AV_PIX_FMT_BGRA;
    else if (image->format() == QImage::Format_RGBA8888)
        format = AV_PIX_FMT_RGBA;
    if (format == AV_PIX_FMT_NONE
        || !prepare(frame, image->width(), image->height(), format))
        return false;
    if (!bottomUp)
        return scaleTopDown(frame, image->bits(), int(image->bytesPerLine()), image->width(),
                            image->height(), format);
    // Written from the last row up: on the calling thread only.
    if (m_threads > 1)
        return false;
    const AVFrame* f = frame.avFrame();
    // The rows are written from the image's last one up. (Reading the source
    // from its last row up instead takes swscale two to three times as long
    // for a 1080p frame.)
    uint8_t* dst[4] = {image->bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image->bytesPerLine()), 0, 0, 0};
    // Example: with height 1080 and stride 7680, writing starts 1079 × 7680 bytes in, and each
    // following source row lands 7680 bytes lower. The source's first row therefore ends up as the
    // image's last.
    dst[0] += ptrdiff_t(image->height() - 1) * dstStride[0];
    dstStride[0] = -dstStride[0];
    return sws_scale(m_sws, f->data, f->linesize, 0, f->height, dst, dstStride) > 0;
}

VideoFrame VideoFrameConverter::toYuv420p(const VideoFrame& frame)
{
    // A frame already in YUV420P is returned as it is, sharing its buffers with no copy.
    if (!frame.isValid() || frame.pixelFormat() == AV_PIX_FMT_YUV420P)
        return frame;
    if (!prepare(frame, frame.width(), frame.height(), AV_PIX_FMT_YUV420P))
        return VideoFrame();
    AVFrame* out = av_frame_alloc();
    if (!out)
        return VideoFrame();
    out->format = AV_PIX_FMT_YUV420P;
    out->width = frame.width();
    out->height = frame.height();
    VideoFrame result;
    if (av_frame_get_buffer(out, 0) >= 0) {
        const AVFrame* f = frame.avFrame();
        sws_scale(m_sws, f->data, f->linesize, 0, f->height, out->data, out->linesize);
        out->color_range = AVCOL_RANGE_MPEG;
        // The copy takes the source's colorspace tag, which matches prepare() keeping the source
        // matrix for YUV output, and its sample aspect ratio.
        out->colorspace = f->colorspace;
        out->sample_aspect_ratio = f->sample_aspect_ratio;
        // The constructor clones out and av_frame_free then drops this function's reference. The
        // result gets a new id but keeps the source's timestamp and serial.
        result = VideoFrame(out, frame.timestamp(), frame.serial());
    }
    av_frame_free(&out);
    return result;
}

} // namespace media
