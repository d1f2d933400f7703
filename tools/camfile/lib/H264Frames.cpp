/*
 * Draws synthetic pictures with Qt and encodes them into H.264 packets with libavcodec. picture
 * paints each frame: a background hue that shifts with the index, an optional colour grid, a
 * moving light bar, and label, caption and time text when a QGuiApplication exists. encode sets up
 * the encoder, preferring libx264. It converts each picture from RGB32 to YUV 4:2:0 with swscale,
 * sends it, and drains packets after each send and once more after the flush. The deleter structs
 * let unique_ptr free the libav objects on every early return. withLeadingStartCode switches a
 * packet's first start code between three and four bytes.
 */
#include "H264Frames.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace {

// The libav free functions take the address of a pointer, so each deleter passes the address of
// its own copy.
struct CodecContextFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree
{
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// libx264 is asked for by name because the private options set in encode are its own; av_opt_set
// results are not checked, so another H.264 encoder simply lacks them.
const AVCodec* findEncoder()
{
    if (const AVCodec* codec = avcodec_find_encoder_by_name("libx264"))
        return codec;
    return avcodec_find_encoder(AV_CODEC_ID_H264);
}

// Takes every packet now available. EAGAIN (more input needed) and EOF (flush finished) both end
// normally; any other negative status fails. The bytes are copied into a QByteArray before the
// packet is unreferenced.
bool drain(AVCodecContext* context, AVPacket* packet, std::vector<EncodedFrame>* out)
{
    for (;;) {
        const int status = avcodec_receive_packet(context, packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            return false;
        EncodedFrame frame;
        frame.data = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
        frame.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        out->push_back(frame);
        av_packet_unref(packet);
    }
}

} // namespace

// Column c spans from c*width/kGridCells up to one pixel before (c+1)*width/kGridCells, so the
// cells tile the picture with no gap or overlap.
QRect H264Frames::gridCell(const Options& options, int column, int row)
{
    const int left = column * options.width / kGridCells;
    const int top = row * options.height / kGridCells;
    return QRect(QPoint(left, top), QPoint((column + 1) * options.width / kGridCells - 1,
                                           (row + 1) * options.height / kGridCells - 1));
}

// The hue steps 45 degrees per column, and the value rises by 20 per row from 90.
QColor H264Frames::gridColour(int column, int row)
{
    return QColor::fromHsv(column * 45, 220, 90 + row * 20);
}

QImage H264Frames::picture(const Options& options, int index)
{
    QImage image(options.width, options.height, QImage::Format_RGB32);
    // The background hue advances 7 degrees per frame and wraps at 360.
    const int hue = (index * 7) % 360;
    image.fill(QColor::fromHsv(hue, 90, 70));
    QPainter painter(&image);
    if (options.grid) {
        for (int row = 0; row < kGridCells; ++row) {
            for (int column = 0; column < kGridCells; ++column)
                painter.fillRect(gridCell(options, column, row), gridColour(column, row));
        }
    }
    const int barWidth = qMax(4, options.width / 10);
    const int travel = qMax(1, options.width - barWidth);
    // The bar moves 8 pixels per frame and wraps over travel: at width 320 it is 32 wide, travel
    // is 288, and frame 40 puts it at x = 32.
    const int x = (index * 8) % travel;
    painter.fillRect(x, 0, barWidth, options.height, QColor(230, 230, 230));
    // Drawing text needs the font database, which lives in the GUI application.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QFont font = painter.font();
        // The default is a tenth of the height with a minimum of 8: a height of 180 gives 18.
        font.setPixelSize(options.textPixelSize > 0 ? options.textPixelSize
                                                    : qMax(8, options.height / 10));
        painter.setFont(font);
        // Frame 45 at 30 fps reads "1.50 s  #45".
        const QString time = QStringLiteral("%1 s  #%2")
                                 .arg(double(index) / options.fps, 0, 'f', 2)
                                 .arg(index);
        const QRect area = image.rect().adjusted(4, 4, -4, -4);
        QString top = options.label;
        if (options.caption)
            top += QLatin1Char('\n') + options.caption(index);
        // A dark shadow keeps the text readable where the light bar passes under it.
        for (const bool shadow : {true, false}) {
            const QRect at = shadow ? area.translated(2, 2) : area;
            painter.setPen(shadow ? QColor(0, 0, 0) : QColor(Qt::white));
            painter.drawText(at, Qt::AlignLeft | Qt::AlignTop, top);
            painter.drawText(at, Qt::AlignLeft | Qt::AlignBottom, time);
        }
    }
    painter.end();
    return image;
}

std::vector<EncodedFrame> H264Frames::encode(const Options& options, QString* error)
{
    std::vector<EncodedFrame> frames;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::vector<EncodedFrame>();
    };
    // YUV 4:2:0 halves both dimensions for chroma, so the sizes must be even. A count of 0 passes
    // this check but yields an empty vector, which callers treat as failure.
    if (options.width < 16 || options.height < 16 || options.width % 2 || options.height % 2)
        return fail(QStringLiteral("picture size must be even and at least 16x16"));
    if (options.fps <= 0 || options.count < 0)
        return fail(QStringLiteral("bad frame rate or count"));

    const AVCodec* codec = findEncoder();
    if (!codec)
        return fail(QStringLiteral("no H.264 encoder in libavcodec"));
    std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
    context->width = options.width;
    context->height = options.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // The time base is one frame and pts is the frame index.
    context->time_base = AVRational{1, options.fps};
    context->framerate = AVRational{options.fps, 1};
    // With scenecut=0 below, key frames come only at this interval; with no B-frames, packets
    // leave in picture order.
    context->gop_size = qMax(1, options.keyInterval);
    context->max_b_frames = 0;
    context->thread_count = 1;
    // Key frames carry their SPS and PPS in band, as a camera writes them.
    context->flags &= ~AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    // aud=0 keeps access unit delimiters out of the packets.
    av_opt_set(context->priv_data, "x264-params", "scenecut=0:aud=0", 0);
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return fail(QStringLiteral("cannot open the H.264 encoder"));

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = options.width;
    frame->height = options.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return fail(QStringLiteral("out of memory"));
    std::unique_ptr<SwsContext, SwsFree> scaler(
        sws_getContext(options.width, options.height, AV_PIX_FMT_RGB32, options.width,
                       options.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                       nullptr));
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!scaler || !packet)
        return fail(QStringLiteral("out of memory"));

    for (int i = 0; i < options.count; ++i) {
        // The encoder may still reference the buffer sent last; this gives the frame its own
        // buffer before it is overwritten.
        if (av_frame_make_writable(frame.get()) < 0)
            return fail(QStringLiteral("out of memory"));
        const QImage image = picture(options, i);
        // QImage RGB32 and AV_PIX_FMT_RGB32 both mean a native-endian 32-bit 0xffRRGGBB pixel, so
        // the rows pass through as they are.
        const uint8_t* source[1] = {image.constBits()};
        const int sourceStride[1] = {int(image.bytesPerLine())};
        sws_scale(scaler.get(), source, sourceStride, 0, options.height, frame->data,
                  frame->linesize);
        frame->pts = i;
        if (avcodec_send_frame(context.get(), frame.get()) < 0
            || !drain(context.get(), packet.get(), &frames))
            return fail(QStringLiteral("encoding failed"));
    }
    // A null frame starts the flush; drain then collects the buffered packets until EOF.
    if (avcodec_send_frame(context.get(), nullptr) < 0
        || !drain(context.get(), packet.get(), &frames))
        return fail(QStringLiteral("encoding failed"));
    return frames;
}

// Only the first start code changes. A packet already at the requested length, one with no start
// code, or a length other than 3 or 4 comes back unchanged.
QByteArray H264Frames::withLeadingStartCode(const QByteArray& frame, int length)
{
    static const QByteArray longCode("\0\0\0\1", 4);
    static const QByteArray shortCode("\0\0\1", 3);
    QByteArray out = frame;
    if (out.startsWith(longCode) && length == 3)
        out.remove(0, 1);
    else if (out.startsWith(shortCode) && length == 4)
        out.prepend('\0');
    return out;
}
