/*
 * Opens a file's best video stream and seeks it directly, decoding up to a target time and handing
 * the resulting frame to each DirectPicture. PlainPicture is one such picture: it scales the frame
 * to its widget size and paints it. seek times the decode and each picture's show. open must
 * succeed before seek is called.
 */
#include "DirectSeek.h"

#include <QElapsedTimer>
#include <QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

PlainPicture::PlainPicture()
{
    // The painted image covers the widget once it matches its size, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PlainPicture::~PlainPicture()
{
    sws_freeContext(m_sws);
}

bool PlainPicture::showFrame(const AVFrame* frame)
{
    const QSize size = this->size();
    m_sws = sws_getCachedContext(m_sws, frame->width, frame->height,
                                 AVPixelFormat(frame->format), size.width(), size.height(),
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws)
        return false;
    // The image is reallocated only when the widget's size has changed.
    if (m_image.size() != size)
        m_image = QImage(size, QImage::Format_RGB32);
    uint8_t* dst[4] = {m_image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(m_image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
        return false;
    // repaint paints at once, unlike update, so the show time that seek measures includes the
    // paint.
    repaint();
    return true;
}

void PlainPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

DirectSeek::~DirectSeek()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
}

bool DirectSeek::open(const QString& path)
{
    if (avformat_open_input(&m_format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(m_format, nullptr) < 0)
        return false;
    const AVCodec* decoder = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_stream < 0 || !decoder)
        return false;
    // Discarding the other streams lets av_read_frame skip their packets.
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (int(i) != m_stream)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    }
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec
        || avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0)
        return false;
    // Gives the decoder the stream's time base for the timestamps of its frames.
    m_codec->pkt_timebase = m_format->streams[m_stream]->time_base;
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    return m_packet && m_frame && avcodec_open2(m_codec, decoder, nullptr) >= 0;
}

DirectSeek::Times DirectSeek::seek(qint64 targetMs, const std::vector<DirectPicture*>& pictures,
                                   bool accurate)
{
    const AVStream* stream = m_format->streams[m_stream];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const double msPerTick = av_q2d(stream->time_base) * 1000.0;
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate
                                                           : stream->r_frame_rate;
    // Fallback frame duration when a frame has none: 25 frames a second gives 40 ms, and 40 ms is
    // also used when no rate is known.
    const double nominalMs = rate.num > 0 && rate.den > 0 ? 1000.0 / av_q2d(rate) : 40.0;
    // The picture whose time span holds the target; earlier ones are decoded and dropped.
    const auto before = [&](const AVFrame* frame) {
        if (!accurate || frame->best_effort_timestamp == AV_NOPTS_VALUE)
            return false;
        const double duration = frame->pkt_duration > 0 ? double(frame->pkt_duration) * msPerTick
                                                        : nominalMs;
        return double(frame->best_effort_timestamp - start) * msPerTick + duration
               <= double(targetMs) + 0.01;
    };
    Times times;
    QElapsedTimer timer;
    timer.start();
    // Milliseconds become stream ticks from the stream's start; the backward flag lands on the key
    // frame at or before that point.
    const int64_t ts = av_rescale_q(targetMs, AVRational{1, 1000}, stream->time_base)
                       + (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0);
    if (av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return times;
    // Frames still buffered from the previous position must not be returned for this one.
    avcodec_flush_buffers(m_codec);
    bool draining = false;
    // Each pass first asks for a frame; EAGAIN reads another packet, and end of file sends a null
    // packet to drain. Any other error, or EAGAIN while draining, returns with no times.
    for (;;) {
        const int got = avcodec_receive_frame(m_codec, m_frame);
        if (got == 0 && before(m_frame)) {
            av_frame_unref(m_frame);
            continue;
        }
        if (got == 0)
            break;
        if (got != AVERROR(EAGAIN) || draining)
            return times;
        if (av_read_frame(m_format, m_packet) < 0) {
            avcodec_send_packet(m_codec, nullptr);
            draining = true;
            continue;
        }
        if (m_packet->stream_index == m_stream)
            avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
    }
    times.decodedMs = timer.nsecsElapsed() / 1e6;
    for (DirectPicture* picture : pictures) {
        QElapsedTimer showing;
        showing.start();
        // Each picture's time is the decode time plus its own show time, or -1 when it could not
        // show the frame.
        times.shownMs.push_back(picture->showFrame(m_frame)
                                    ? times.decodedMs + showing.nsecsElapsed() / 1e6
                                    : -1);
    }
    const int64_t pts = m_frame->best_effort_timestamp;
    // The landed picture's time in milliseconds from the stream's start, or -1 without a
    // timestamp; expectedPictures reads it as the key frame's time.
    m_lastPictureMs = pts == AV_NOPTS_VALUE
                          ? -1
                          : av_rescale_q(pts - (stream->start_time != AV_NOPTS_VALUE
                                                    ? stream->start_time
                                                    : 0),
                                         stream->time_base, AVRational{1, 1000});
    // Releases the frame's buffers so the next seek starts from an empty frame.
    av_frame_unref(m_frame);
    return times;
}
