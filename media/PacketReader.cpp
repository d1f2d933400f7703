/*
 * Funnels demuxer reads, seeks and queue flushes through one mutex, so a packet goes to the video
 * or audio queue in the same step that reads it. A seek flushes both queues to the new serial and
 * keeps the flushed packets in m_dropped, and freeDropped() frees them later outside the lock.
 * Only release() with the same serial clears the hold that seek() sets.
 */
#include "media/PacketReader.h"

#include "media/Demuxer.h"
#include "media/PlaybackControl.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace media {

PacketReader::PacketReader(PlaybackControl* control) : m_control(control) {}

PacketReader::~PacketReader()
{
    av_packet_free(&m_packet);
    freeDropped();
}

void PacketReader::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Demuxer* demuxer = m_control->demuxer;
    // A stream that does not play gets -1, so its packets fall through to Read::Other and are
    // dropped.
    m_video = (m_control->activeStreams & PlaybackControl::VideoStream)
        ? demuxer->videoStreamIndex()
        : -1;
    m_audio = (m_control->activeStreams & PlaybackControl::AudioStream)
        ? demuxer->audioStreamIndex()
        : -1;
    m_atEnd = false;
    m_heldFor = -1;
    if (!m_packet)
        m_packet = av_packet_alloc();
    for (AVPacket*& packet : m_dropped)
        av_packet_free(&packet);
    m_dropped.clear();
}

PacketReader::Read PacketReader::read()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_atEnd)
        return Read::End;
    if (!m_packet)
        return Read::Again;
    Demuxer* demuxer = m_control->demuxer;
    const int ret = demuxer->read(m_packet);
    if (ret < 0) {
        // A retryable read or an abort is not an end: m_atEnd stays false, so later calls read
        // again.
        if (ret == AVERROR(EAGAIN) || m_control->abort.load())
            return Read::Again;
        if (ret != AVERROR_EOF && m_control->errorOccurred)
            m_control->errorOccurred(MediaError(MediaError::ReadError, ret,
                                                QStringLiteral("read failed in ") + demuxer->path()));
        // A read error ends the stream like the end of the file: what was
        // read still plays, then the player stops.
        if (m_video >= 0)
            m_control->videoQueue.put(nullptr);
        if (m_audio >= 0)
            m_control->audioQueue.put(nullptr);
        m_atEnd = true;
        return Read::End;
    }
    Read result = Read::Other;
    PacketQueue* queue = nullptr;
    if (m_video >= 0 && m_packet->stream_index == m_video) {
        queue = &m_control->videoQueue;
        result = Read::Video;
    } else if (m_audio >= 0 && m_packet->stream_index == m_audio) {
        queue = &m_control->audioQueue;
    }
    if (queue) {
        // The packet's data moves into a fresh packet that the queue owns, leaving m_packet empty
        // for the next read; if that allocation fails, the packet is dropped.
        AVPacket* queued = av_packet_alloc();
        if (queued) {
            av_packet_move_ref(queued, m_packet);
            queue->put(queued);
        }
    }
    // Releases the packets of streams that do not play; after a move, m_packet is already blank.
    av_packet_unref(m_packet);
    return result;
}

bool PacketReader::seek(qint64 targetMs, int serial, bool holdReadAhead)
{
    bool sought;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Demuxer* demuxer = m_control->demuxer;
        sought = demuxer->seek(targetMs);
        if (!sought && m_control->errorOccurred)
            m_control->errorOccurred(MediaError(
                MediaError::ReadError, QStringLiteral("seek failed in ") + demuxer->path()));
        // Both queues are flushed even when the seek failed, and under the same lock as read(), so
        // no packet read before the seek is queued after the flush.
        m_control->videoQueue.flush(serial, &m_dropped);
        m_control->audioQueue.flush(serial, &m_dropped);
        m_atEnd = false;
        m_heldFor = holdReadAhead ? serial : -1;
    }
    // Without a hold the decoders wait for the read-ahead to fill the queues
    // again; it may be asleep on full queues, the end or an older hold.
    // (Outside the lock: the demux thread looks at the hold under the wake lock.)
    if (!holdReadAhead)
        m_control->wakeDemux();
    return sought;
}

bool PacketReader::atEnd() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_atEnd;
}

void PacketReader::release(int serial)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A release for an older serial returns here, so it neither ends a newer hold nor wakes
        // anyone.
        if (m_heldFor != serial)
            return;
        m_heldFor = -1;
    }
    m_control->wake();
}

void PacketReader::freeDropped()
{
    std::vector<AVPacket*> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped out under the lock and freed after it, so seek() and read() are not held up
        // while the packets are freed.
        dropped.swap(m_dropped);
    }
    for (AVPacket*& packet : dropped)
        av_packet_free(&packet);
}

bool PacketReader::isHeld() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heldFor >= 0;
}

} // namespace media
