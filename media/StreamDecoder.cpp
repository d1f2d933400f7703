#include "media/StreamDecoder.h"

#include "media/MediaError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media {

StreamDecoder::StreamDecoder(PlaybackControl* control, PlaybackControl::Stream stream)
    : m_control(control), m_stream(stream)
{
}

StreamDecoder::~StreamDecoder()
{
    close();
}

bool StreamDecoder::open(const AVStream* stream,
                         const std::function<void(AVCodecContext*)>& configure)
{
    close();
    m_serial = -1;
    m_flushSent = false;
    m_endReported = false;
    const AVCodec* decoder = stream ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
    if (!decoder)
        return false;
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec || avcodec_parameters_to_context(m_codec, stream->codecpar) < 0)
        return false;
    m_codec->pkt_timebase = stream->time_base;
    if (configure)
        configure(m_codec);
    const int ret = avcodec_open2(m_codec, decoder, nullptr);
    if (ret < 0) {
        if (m_control->errorOccurred) {
            const QString text = m_stream == PlaybackControl::VideoStream
                                     ? QStringLiteral("cannot open the video decoder")
                                     : QStringLiteral("cannot open the audio decoder");
            m_control->errorOccurred(MediaError(MediaError::CodecError, ret, text));
        }
        return false;
    }
    m_secondsPerTick = av_q2d(stream->time_base);
    return true;
}

void StreamDecoder::close()
{
    avcodec_free_context(&m_codec);
}

void StreamDecoder::setOnSerialChange(std::function<void()> onSerialChange)
{
    m_onSerialChange = std::move(onSerialChange);
}

int StreamDecoder::receiveFrame(AVFrame* frame)
{
    return avcodec_receive_frame(m_codec, frame);
}

StreamDecoder::Feed StreamDecoder::feed(int timeoutMs)
{
    PacketQueue::Item item;
    if (!queue().take(&item, timeoutMs))
        return Feed::Empty;
    if (isStale(item.serial)) {
        av_packet_free(&item.packet);
        return Feed::Dropped;
    }
    if (item.serial != m_serial) {
        avcodec_flush_buffers(m_codec);
        m_serial = item.serial;
        m_flushSent = false;
        m_endReported = false;
        if (m_onSerialChange)
            m_onSerialChange();
    }
    if (!item.packet) {
        if (!m_flushSent)
            avcodec_send_packet(m_codec, nullptr);
        m_flushSent = true;
        return Feed::EndOfStream;
    }
    // After the end marker the codec takes nothing more of this serial.
    Feed result = Feed::Dropped;
    if (!m_flushSent)
        result = avcodec_send_packet(m_codec, item.packet) < 0 ? Feed::Refused : Feed::Sent;
    av_packet_free(&item.packet);
    return result;
}

bool StreamDecoder::isStale(int serial) const
{
    return serial != queue().serial() || isStale(serial, m_control->seekState(m_stream));
}

bool StreamDecoder::isStale(int serial, const PlaybackControl::SeekState& seek) const
{
    return serial != queue().serial() || (seek.active && seek.serial != serial);
}

bool StreamDecoder::endPending(bool seekActive) const
{
    return !m_endReported && m_serial == queue().serial() && !seekActive;
}

void StreamDecoder::reportEnd()
{
    m_endReported = true;
    m_control->reportEnd(m_stream, m_serial);
}

PacketQueue& StreamDecoder::queue() const
{
    return m_stream == PlaybackControl::VideoStream ? m_control->videoQueue
                                                    : m_control->audioQueue;
}

} // namespace media
