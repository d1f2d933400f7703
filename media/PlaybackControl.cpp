/*
 * Holds the state that the threads of one playback share: pending seek tasks and per-stream seek
 * states under a shared mutex, and a wake generation with three condition variables under
 * m_wakeMutex. It also keeps step counters, the renderer and the last presented frames, the filter
 * list and which streams have ended. Waiters capture the generation under the lock and return once
 * wake() bumps it, so a wake between their checks is not lost. reset() restarts both queues and
 * the reader, so it must run before the threads start.
 */
#include "media/PlaybackControl.h"

#include "media/VideoFilter.h"
#include "media/VideoRenderer.h"

#include <chrono>

namespace media {

namespace {
// A flag kept in m_endedStreams beside the stream bits, marking that streamsEnded was already
// called for m_endSerial.
constexpr int kEndReported = 0x100;
// Shared by every PlaybackControl in the process: the number of demux threads now idle in
// waitDemuxWake().
std::atomic<int> idleDemuxThreadCount{0};
} // namespace

void PlaybackControl::reset(int serial)
{
    {
        std::unique_lock<std::shared_mutex> lock(m_seekLock);
        m_seekTasks.clear();
        m_hasSeekTasks = false;
        m_videoSeek = SeekState();
        m_audioSeek = SeekState();
    }
    {
        std::lock_guard<std::mutex> lock(m_stepMutex);
        m_stepsRequested = m_stepsTaken = m_stepsDone = 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_endMutex);
        m_endedStreams = 0;
        m_endSerial = serial;
    }
    paused = false;
    // requestSeek() reads this to wake only the video side when video plays, and every waiter
    // otherwise.
    videoSeeks = (activeStreams & VideoStream) != 0;
    videoQueue.start(serial);
    audioQueue.start(serial);
    reader.start();
}

bool PlaybackControl::waitWake(int ms, const std::function<bool()>& until)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    const quint64 generation = m_wakeGeneration;
    m_wakeCond.wait_until(lock, deadline, [&] {
        // until runs under m_wakeMutex; a time-out still returns true, and only an abort gives
        // false.
        return generation != m_wakeGeneration || abort.load() || (until && until());
    });
    return !abort.load();
}

bool PlaybackControl::waitVideoWake(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    const quint64 generation = m_wakeGeneration;
    m_videoWakeCond.wait_until(lock, deadline, [&] {
        // A pending seek also ends the wait, because requestSeek() may notify without bumping the
        // generation.
        return generation != m_wakeGeneration || abort.load() || m_hasSeekTasks.load();
    });
    return !abort.load();
}

bool PlaybackControl::waitDemuxWake(int ms, const std::function<bool()>& until, bool idle)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    const quint64 generation = m_wakeGeneration;
    const quint64 demuxGeneration = m_demuxWakeGeneration;
    // m_demuxIdle counts a thread only once however often it waits; the count drops when the wait
    // ends, or earlier if wake() or wakeDemux() reaches it first.
    if (idle && !m_demuxIdle) {
        m_demuxIdle = true;
        ++idleDemuxThreadCount;
    }
    m_demuxWakeCond.wait_until(lock, deadline, [&] {
        return generation != m_wakeGeneration || demuxGeneration != m_demuxWakeGeneration
               || abort.load() || (until && until());
    });
    endDemuxIdleLocked();
    return !abort.load();
}

void PlaybackControl::endDemuxIdleLocked()
{
    if (!m_demuxIdle)
        return;
    m_demuxIdle = false;
    --idleDemuxThreadCount;
}

int PlaybackControl::idleDemuxThreads()
{
    return idleDemuxThreadCount.load();
}

void PlaybackControl::wake()
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    ++m_wakeGeneration;
    m_wakeCond.notify_all();
    m_videoWakeCond.notify_all();
    m_demuxWakeCond.notify_all();
    endDemuxIdleLocked();
}

void PlaybackControl::wakeDemux()
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    // A separate generation wakes only the demux thread; waiters on the other two conditions keep
    // sleeping.
    ++m_demuxWakeGeneration;
    m_demuxWakeCond.notify_all();
    endDemuxIdleLocked();
}

void PlaybackControl::requestSeek(const SeekTask& task)
{
    {
        std::unique_lock<std::shared_mutex> lock(m_seekLock);
        const bool accurate = task.type == AccurateSeek;
        // The decode threads drop everything older than this seek from now on.
        if (activeStreams & VideoStream)
            m_videoSeek = SeekState{true, task.serial, task.targetMs, accurate};
        if (activeStreams & AudioStream)
            m_audioSeek = SeekState{true, task.serial, task.targetMs, accurate};
        m_seekTasks.append(task);
        m_hasSeekTasks = true;
    }
    // The seeking thread may wait for a packet or for its frame's time.
    if (videoSeeks.load()) {
        videoQueue.wakeTaker();
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_videoWakeCond.notify_all();
    } else {
        wake();
    }
}

void PlaybackControl::clearSeeks()
{
    std::unique_lock<std::shared_mutex> lock(m_seekLock);
    m_seekTasks.clear();
    m_hasSeekTasks = false;
}

bool PlaybackControl::isSeekPending() const
{
    return m_hasSeekTasks.load();
}

bool PlaybackControl::peekLastSeek(SeekTask* task) const
{
    std::shared_lock<std::shared_mutex> lock(m_seekLock);
    if (m_seekTasks.isEmpty())
        return false;
    *task = m_seekTasks.last();
    return true;
}

void PlaybackControl::removeSeeksUpTo(int serial)
{
    std::unique_lock<std::shared_mutex> lock(m_seekLock);
    // Drops tasks from the front while their serial is at most serial: with tasks 3, 4 and 5,
    // removeSeeksUpTo(4) leaves 5 and the flag stays set.
    while (!m_seekTasks.isEmpty() && m_seekTasks.first().serial <= serial)
        m_seekTasks.removeFirst();
    m_hasSeekTasks = !m_seekTasks.isEmpty();
}

PlaybackControl::SeekState PlaybackControl::seekState(Stream stream) const
{
    std::shared_lock<std::shared_mutex> lock(m_seekLock);
    return stream == VideoStream ? m_videoSeek : m_audioSeek;
}

bool PlaybackControl::finishSeek(Stream stream, int serial)
{
    std::unique_lock<std::shared_mutex> lock(m_seekLock);
    SeekState& state = stream == VideoStream ? m_videoSeek : m_audioSeek;
    // Only the first call for the seek's serial returns true; a stale serial or a second call gets
    // false.
    if (!state.active || state.serial != serial)
        return false;
    state.active = false;
    return true;
}

int PlaybackControl::requestStep()
{
    int step;
    {
        std::lock_guard<std::mutex> lock(m_stepMutex);
        // Steps are counted, not flagged: two requests give 2, then takeStep() succeeds twice and
        // fails the third time, and waitSteps() returns true once stepDone() reaches 2.
        step = ++m_stepsRequested;
    }
    wake();
    return step;
}

bool PlaybackControl::takeStep()
{
    std::lock_guard<std::mutex> lock(m_stepMutex);
    if (m_stepsTaken >= m_stepsRequested)
        return false;
    ++m_stepsTaken;
    return true;
}

int PlaybackControl::stepDone()
{
    std::lock_guard<std::mutex> lock(m_stepMutex);
    ++m_stepsDone;
    m_stepCond.notify_all();
    return m_stepsDone;
}

bool PlaybackControl::waitSteps(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_stepMutex);
    m_stepCond.wait_until(lock, deadline,
                          [&] { return m_stepsDone >= m_stepsRequested || abort.load(); });
    // The result comes from the counters, so an abort or a time-out before all steps are done
    // gives false.
    return m_stepsDone >= m_stepsRequested;
}

void PlaybackControl::setRenderer(VideoRenderer* renderer)
{
    {
        std::lock_guard<std::mutex> lock(m_rendererMutex);
        m_renderer = renderer;
    }
    // A picture still waited for will not be reported by a renderer that left.
    wake();
}

VideoRenderer* PlaybackControl::renderer() const
{
    std::lock_guard<std::mutex> lock(m_rendererMutex);
    return m_renderer;
}

bool PlaybackControl::present(const VideoFrame& frame, const VideoFrame& source)
{
    std::lock_guard<std::mutex> lock(m_rendererMutex);
    // Kept even with no renderer. receive() runs under m_rendererMutex, so setRenderer() cannot
    // swap the renderer during the call; the result tells whether a pictureShown() report will
    // follow.
    m_lastPresented = frame;
    m_lastPresentedSource = source;
    if (!m_renderer)
        return false;
    m_renderer->receive(frame);
    return m_renderer->reportsShown();
}

void PlaybackControl::waitPictureShown(quint64 frameId, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    const quint64 generation = m_wakeGeneration;
    m_videoWakeCond.wait_until(lock, deadline, [&] {
        return m_shownFrameId >= frameId || generation != m_wakeGeneration || abort.load()
               || m_hasSeekTasks.load();
    });
}

void PlaybackControl::pictureShown(quint64 frameId)
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    // Takes the maximum, so a late report for an older frame never moves the shown id back.
    m_shownFrameId = qMax(m_shownFrameId, frameId);
    m_videoWakeCond.notify_all();
}

quint64 PlaybackControl::shownFrameId() const
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    return m_shownFrameId;
}

VideoFrame PlaybackControl::lastPresented() const
{
    std::lock_guard<std::mutex> lock(m_rendererMutex);
    return m_lastPresented;
}

VideoFrame PlaybackControl::lastPresentedSource() const
{
    std::lock_guard<std::mutex> lock(m_rendererMutex);
    return m_lastPresentedSource;
}

void PlaybackControl::setFilters(const QList<VideoFilter*>& filters)
{
    std::lock_guard<std::mutex> lock(m_filterMutex);
    m_filters = filters;
}

void PlaybackControl::applyFilters(VideoFrame* frame)
{
    std::lock_guard<std::mutex> lock(m_filterMutex);
    for (VideoFilter* filter : qAsConst(m_filters)) {
        // Each filter gets the previous one's output; a filter that leaves the frame invalid ends
        // the chain.
        if (!frame->isValid())
            return;
        filter->process(frame);
    }
}

void PlaybackControl::reportEnd(Stream stream, int serial)
{
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(m_endMutex);
        // An end from a new serial starts the count again and drops the ends of the old one.
        if (serial != m_endSerial) {
            m_endSerial = serial;
            m_endedStreams = 0;
        }
        m_endedStreams |= stream;
        // Example: with video and audio active, the video end alone reports nothing; the audio end
        // then reports once and sets kEndReported, so later ends for this serial are ignored.
        if ((m_endedStreams & kEndReported) == 0
            && (m_endedStreams & activeStreams) == activeStreams) {
            m_endedStreams |= kEndReported;
            report = true;
        }
    }
    if (report && streamsEnded)
        streamsEnded(serial);
}

} // namespace media
