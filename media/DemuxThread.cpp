#include "media/DemuxThread.h"

#include "media/PacketReader.h"
#include "media/PlaybackControl.h"

#include <atomic>

namespace media {

namespace {
// Upper bound of what both queues hold, whatever the streams' rhythm: keeps the
// memory of 1080p playback small and a badly interleaved file from starving one stream.
constexpr qint64 kMaxQueuedBytes = 16 * 1024 * 1024;
// How long the thread sleeps when it has nothing to do; a seek or abort wakes it.
constexpr int kIdleWaitMs = 20;
// How long it sleeps while the queues are full: the decoders make room without a wake.
constexpr int kFullWaitMs = 5;

std::atomic<int> idleWaitOverrideMs{0};

int idleWait(int ms)
{
    const int override = idleWaitOverrideMs.load();
    return override > 0 ? override : ms;
}
} // namespace

void DemuxThread::setIdleWaitMs(int ms)
{
    idleWaitOverrideMs.store(qMax(0, ms));
}

int DemuxThread::idleCount()
{
    return PlaybackControl::idleDemuxThreads();
}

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
    PacketReader& reader = m_control->reader;
    // Waits end early for a seek this thread carries out, and when the hold ends.
    const auto ownSeek = [&] { return !m_control->videoSeeks.load() && m_control->isSeekPending(); };
    const auto mayGoOn = [&] { return !reader.isHeld() || ownSeek(); };
    while (!m_control->abort.load()) {
        PlaybackControl::SeekTask task;
        if (!m_control->videoSeeks.load() && m_control->peekLastSeek(&task)) {
            reader.seek(task.targetMs, task.serial);
            // Removed only now: isSeekPending() stays true until the queues
            // carry the new serial.
            m_control->removeSeeksUpTo(task.serial);
            continue;
        }
        if (reader.isHeld()) {
            reader.freeDropped();
            m_control->waitDemuxWake(idleWait(kIdleWaitMs), mayGoOn, false);
            continue;
        }
        if (reader.atEnd() || queuesFull()) {
            reader.freeDropped();
            m_control->waitDemuxWake(idleWait(reader.atEnd() ? kIdleWaitMs : kFullWaitMs), ownSeek,
                                     true);
            continue;
        }
        reader.read();
    }
}

} // namespace media
