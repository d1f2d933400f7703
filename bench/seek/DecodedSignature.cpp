/*
 * Gives a direct seek's decoded frame its picture signature: the frame is scaled with area
 * averaging to 320 by 180 BGRA, and the signature of that image is kept for signature().
 */
#include "DecodedSignature.h"

#include "PictureSignature.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {
// Enough pixels for the cells' means, few enough to convert at once.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
} // namespace

DecodedSignature::~DecodedSignature()
{
    sws_freeContext(m_sws);
}

bool DecodedSignature::showFrame(const AVFrame* frame)
{
    // The cached context is reused while the source size and format stay the same and is recreated
    // otherwise.
    m_sws = sws_getCachedContext(m_sws, frame->width, frame->height,
                                 AVPixelFormat(frame->format), kWidth, kHeight, AV_PIX_FMT_BGRA,
                                 SWS_AREA, nullptr, nullptr, nullptr);
    if (!m_sws)
        return false;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    // On a failed scale the previous signature is left in place.
    if (sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
        return false;
    m_signature = PictureSignature::of(image);
    return true;
}
