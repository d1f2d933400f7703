/*
 * Carries one stream's packets from its PacketQueue into FFmpeg codecs and takes frames back out.
 * feed() takes a packet, drops it when its serial is stale, runs startSerial() on a new serial,
 * and sends it to current(), which is either the main codec or the single-threaded quick one;
 * receiveFrame() reads from that same codec. While the quick codec runs, keep() copies the packets
 * since the last key packet. leaveQuickStart() moves those copies to m_resend, which feed() drains
 * into the main codec before it takes from the queue again, and receiveFrame() then drops
 * main-codec frames up to the quick codec's last timestamp.
 */
#include "media/StreamDecoder.h"

#include "media/MediaError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media {

namespace {
// The key packet and what followed it are kept for the hand-over up to here;
// a longer group is decoded by the quick codec until the next key packet.
constexpr size_t kMaxKeptPackets = 300;
// Reaching either cap frees the whole group and stops keeping, so leaveQuickStart() refuses until
// the next key packet starts a new group.
constexpr qint64 kMaxKeptBytes = 64 * 1024 * 1024;
} // namespace

// AV_NOPTS_VALUE in both tick fields means there is nothing to drop and no quick picture yet.
StreamDecoder::StreamDecoder(PlaybackControl* control, PlaybackControl::Stream stream)
    : m_control(control),
      m_stream(stream),
      m_lastQuickTicks(AV_NOPTS_VALUE),
      m_dropUpToTicks(AV_NOPTS_VALUE)
{
}

StreamDecoder::~StreamDecoder()
{
    close();
}

bool StreamDecoder::open(const AVStream* stream,
                         const std::function<void(AVCodecContext*)>& configure, bool quickStart)
{
    close();
    // -1 stands for no serial yet, so a packet of any other serial goes through startSerial().
    m_serial = -1;
    m_flushSent = false;
    m_endReported = false;
    const AVCodec* decoder = stream ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
    if (!decoder)
        return false;
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec || avcodec_parameters_to_context(m_codec, stream->codecpar) < 0)
        return false;
    // Frame timestamps then come out in stream ticks, the unit that m_lastQuickTicks and
    // m_dropUpToTicks compare in.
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
    // For example, a time base of 1/90000 gives about 11.1 microseconds per tick.
    m_secondsPerTick = av_q2d(stream->time_base);
    if (quickStart) {
        // Without it every serial is decoded by the main codec alone.
        m_quick = avcodec_alloc_context3(decoder);
        // When the quick codec cannot be set up it stays null; open() still succeeds and only the
        // main codec decodes.
        if (m_quick && avcodec_parameters_to_context(m_quick, stream->codecpar) >= 0) {
            m_quick->pkt_timebase = stream->time_base;
            if (configure)
                configure(m_quick);
            m_quick->thread_count = 1;
            if (avcodec_open2(m_quick, decoder, nullptr) < 0)
                avcodec_free_context(&m_quick);
        } else {
            avcodec_free_context(&m_quick);
        }
    }
    return true;
}

void StreamDecoder::close()
{
    // The kept copies are freed before the codecs, and the flags are reset so that isQuickStart()
    // is false after closing.
    clearKept();
    avcodec_free_context(&m_codec);
    avcodec_free_context(&m_quick);
    m_useQuick = false;
    m_mainStale = false;
}

void StreamDecoder::clearKept()
{
    // The reference lets av_packet_free null each element before the deque is cleared.
    for (AVPacket*& packet : m_kept)
        av_packet_free(&packet);
    m_kept.clear();
    m_keptBytes = 0;
    for (AVPacket*& packet : m_resend)
        av_packet_free(&packet);
    m_resend.clear();
}

void StreamDecoder::startSerial(int serial)
{
    m_serial = serial;
    m_flushSent = false;
    m_endReported = false;
    clearKept();
    // Both tick fields are reset, so no drop point carries over from the previous serial.
    m_lastQuickTicks = AV_NOPTS_VALUE;
    m_dropUpToTicks = AV_NOPTS_VALUE;
    // An accurate seek decodes on to its target: the frame threads are faster there.
    const PlaybackControl::SeekState seek = m_control->seekState(m_stream);
    // Only an accurate seek of this very serial keeps the quick codec out.
    const bool accurateSeek = seek.active && seek.serial == serial && seek.accurate;
    m_useQuick = m_quick && !accurateSeek;
    if (m_useQuick) {
        // The main codec is flushed at the hand-over, out of the way of the first picture.
        avcodec_flush_buffers(m_quick);
        // The main codec keeps its old packets until leaveQuickStart() flushes it; the serial's
        // first packet is kept even when it is not a key packet.
        m_mainStale = true;
        m_keptValid = true;
    } else {
        avcodec_flush_buffers(m_codec);
        m_mainStale = false;
        m_keptValid = false;
    }
}

void StreamDecoder::keep(const AVPacket* packet)
{
    // A key packet starts a new group, so the older copies are no longer needed for a replay.
    if (packet->flags & AV_PKT_FLAG_KEY) {
        clearKept();
        m_keptValid = true;
    }
    if (!m_keptValid)
        return;
    // For example, with 300 copies held, the next packet frees them all and keeping pauses until a
    // key packet comes.
    if (m_kept.size() >= kMaxKeptPackets || m_keptBytes + packet->size > kMaxKeptBytes) {
        clearKept();
        m_keptValid = false;
        return;
    }
    AVPacket* copy = av_packet_clone(packet);
    if (!copy) {
        clearKept();
        m_keptValid = false;
        return;
    }
    m_kept.push_back(copy);
    m_keptBytes += packet->size;
}

bool StreamDecoder::leaveQuickStart()
{
    if (!isQuickStart())
        return true;
    // Without kept packets there is nothing to replay, and once the end marker is sent the quick
    // codec must drain that serial itself.
    if (!m_keptValid || m_kept.empty() || m_flushSent)
        return false;
    if (m_mainStale)
        avcodec_flush_buffers(m_codec);
    m_mainStale = false;
    m_useQuick = false;
    avcodec_flush_buffers(m_quick);
    // For example, if the quick codec's last picture was at tick 9000, the main codec's frames up
    // to 9000 are discarded.
    m_dropUpToTicks = m_lastQuickTicks;
    m_resend.swap(m_kept);
    m_keptBytes = 0;
    m_keptValid = false;
    return true;
}

void StreamDecoder::setOnSerialChange(std::function<void()> onSerialChange)
{
    m_onSerialChange = std::move(onSerialChange);
}

int StreamDecoder::receiveFrame(AVFrame* frame)
{
    if (isQuickStart()) {
        const int ret = avcodec_receive_frame(m_quick, frame);
        // Only a frame that was actually received moves the drop point.
        if (ret == 0)
            m_lastQuickTicks = frame->best_effort_timestamp;
        return ret;
    }
    for (;;) {
        const int ret = avcodec_receive_frame(m_codec, frame);
        if (ret != 0 || m_dropUpToTicks == AV_NOPTS_VALUE)
            return ret;
        // After the hand-over: what the quick codec gave already is not given again.
        if (frame->best_effort_timestamp == AV_NOPTS_VALUE
            || frame->best_effort_timestamp > m_dropUpToTicks) {
            m_dropUpToTicks = AV_NOPTS_VALUE;
            return ret;
        }
        av_frame_unref(frame);
    }
}

StreamDecoder::Feed StreamDecoder::feed(int timeoutMs)
{
    // The hand-over first gives the main codec what the quick codec had.
    while (!m_resend.empty()) {
        // Each call sends at most one replayed packet; packets that became stale (a seek came
        // meanwhile) are freed without sending, and the loop goes on.
        AVPacket* packet = m_resend.front();
        m_resend.pop_front();
        const bool stale = isStale(m_serial);
        const int ret = stale ? 0 : avcodec_send_packet(m_codec, packet);
        av_packet_free(&packet);
        if (!stale)
            return ret < 0 ? Feed::Refused : Feed::Sent;
    }
    PacketQueue::Item item;
    if (!queue().take(&item, timeoutMs))
        return Feed::Empty;
    if (isStale(item.serial)) {
        av_packet_free(&item.packet);
        return Feed::Dropped;
    }
    // startSerial() runs before the callback, so the callback already sees the new serial and the
    // codec that was chosen for it.
    if (item.serial != m_serial) {
        startSerial(item.serial);
        if (m_onSerialChange)
            m_onSerialChange();
    }
    // A null packet is the end marker; sending null drains the current codec, and this happens
    // once per serial.
    if (!item.packet) {
        if (!m_flushSent)
            avcodec_send_packet(current(), nullptr);
        m_flushSent = true;
        return Feed::EndOfStream;
    }
    // After the end marker the codec takes nothing more of this serial.
    Feed result = Feed::Dropped;
    if (!m_flushSent) {
        if (isQuickStart())
            keep(item.packet);
        result = avcodec_send_packet(current(), item.packet) < 0 ? Feed::Refused : Feed::Sent;
    }
    // The packet is freed whether it was sent, refused or dropped.
    av_packet_free(&item.packet);
    return result;
}

bool StreamDecoder::isStale(int serial) const
{
    return serial != queue().serial() || isStale(serial, m_control->seekState(m_stream));
}

bool StreamDecoder::isStale(int serial, const PlaybackControl::SeekState& seek) const
{
    // For example, a queue at serial 5 with an active seek of serial 6 makes packets of 5 stale
    // until that seek is finished.
    return serial != queue().serial() || (seek.active && seek.serial != serial);
}

bool StreamDecoder::endPending(bool seekActive) const
{
    // m_endReported is cleared at each new serial, so each serial reports its end at most once.
    return !m_endReported && m_serial == queue().serial() && !seekActive;
}

void StreamDecoder::reportEnd()
{
    m_endReported = true;
    m_control->reportEnd(m_stream, m_serial);
}

PacketQueue& StreamDecoder::queue() const
{
    // Every stream other than video reads from the audio queue.
    return m_stream == PlaybackControl::VideoStream ? m_control->videoQueue
                                                    : m_control->audioQueue;
}

} // namespace media
