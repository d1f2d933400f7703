#include "media/DemuxThread.h"

#include "media/Demuxer.h"
#include "media/PlaybackControl.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace media {

namespace {
// Upper bound of what both queues hold, whatever the streams' rhythm: keeps the
// memory of 1080p playback small and a badly interleaved file from starving one stream.
constexpr qint64 kMaxQueuedBytes = 16 * 1024 * 1024;
// How long the thread sleeps when it has nothing to do; a seek or abort wakes it.
constexpr int kIdleWaitMs = 20;
} // namespace

DemuxThread::~DemuxThread()
{
    wait();
}

DemuxThread::DemuxThread(PlaybackControl* control)
    : m_control(control)
{
}

bool DemuxThread::queuesFull() const
{
    const bool video = (m_control->activeStreams & PlaybackControl::VideoStream) != 0;
    const bool audio = (m_control->activeStreams & PlaybackControl::AudioStream) != 0;
    const qint64 bytes = m_control->videoQueue.bytes() + m_control->audioQueue.bytes();
    if (bytes > kMaxQueuedBytes)
        return true;
    return (!video || m_control->videoQueue.hasEnough())
           && (!audio || m_control->audioQueue.hasEnough());
}

void DemuxThread::run()
{
    Demuxer* demuxer = m_control->demuxer;
    if (m_rewind)
        demuxer->seek(demuxer->startTimeMs());
    const int video = (m_control->activeStreams & PlaybackControl::VideoStream)
        ? demuxer->videoStreamIndex()
        : -1;
    const int audio = (m_control->activeStreams & PlaybackControl::AudioStream)
        ? demuxer->audioStreamIndex()
        : -1;
    AVPacket* packet = av_packet_alloc();
    bool atEnd = false;

    while (!m_control->abort.load()) {
        PlaybackControl::SeekTask task;
        if (m_control->peekLastSeek(&task)) {
            if (!demuxer->seek(task.targetMs) && m_control->errorOccurred)
                m_control->errorOccurred(MediaError(MediaError::ReadError,
                                                    QStringLiteral("seek failed in ") + demuxer->path()));
            m_control->videoQueue.flush(task.serial);
            m_control->audioQueue.flush(task.serial);
            // Removed only now: isSeekPending() stays true until the queues
            // carry the new serial.
            m_control->removeSeeksUpTo(task.serial);
            atEnd = false;
            continue;
        }
        if (atEnd || queuesFull()) {
            m_control->waitWake(atEnd ? kIdleWaitMs : 5);
            continue;
        }
        const int ret = demuxer->read(packet);
        if (ret < 0) {
            if (ret == AVERROR(EAGAIN))
                continue;
            if (m_control->abort.load())
                break;
            if (ret != AVERROR_EOF && m_control->errorOccurred)
                m_control->errorOccurred(MediaError(MediaError::ReadError, ret,
                                                    QStringLiteral("read failed in ") + demuxer->path()));
            // A read error ends the stream like the end of the file: what was
            // read still plays, then the player stops.
            if (video >= 0)
                m_control->videoQueue.put(nullptr);
            if (audio >= 0)
                m_control->audioQueue.put(nullptr);
            atEnd = true;
            continue;
        }
        PacketQueue* queue = nullptr;
        if (video >= 0 && packet->stream_index == video)
            queue = &m_control->videoQueue;
        else if (audio >= 0 && packet->stream_index == audio)
            queue = &m_control->audioQueue;
        if (queue) {
            AVPacket* queued = av_packet_alloc();
            if (queued) {
                av_packet_move_ref(queued, packet);
                queue->put(queued);
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
}

} // namespace media
