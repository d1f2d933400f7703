#include "media/PlaybackControl.h"

#include "media/VideoFilter.h"
#include "media/VideoRenderer.h"

#include <QDeadlineTimer>

namespace media {

namespace {
constexpr int kEndReported = 0x100;
}

void PlaybackControl::reset(int serial)
{
    {
        QWriteLocker lock(&m_seekLock);
        m_seekTasks.clear();
        m_videoSeek = SeekState();
        m_audioSeek = SeekState();
    }
    {
        QMutexLocker lock(&m_stepMutex);
        m_stepsRequested = m_stepsTaken = m_stepsDone = 0;
    }
    {
        QMutexLocker lock(&m_endMutex);
        m_endedStreams = 0;
        m_endSerial = serial;
    }
    paused = false;
    videoQueue.start(serial);
    audioQueue.start(serial);
}

bool PlaybackControl::waitWake(int ms)
{
    QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QMutexLocker lock(&m_wakeMutex);
    const quint64 generation = m_wakeGeneration;
    while (generation == m_wakeGeneration && !abort.load()) {
        if (!m_wakeCond.wait(&m_wakeMutex, deadline))
            break;
    }
    return !abort.load();
}

void PlaybackControl::wake()
{
    QMutexLocker lock(&m_wakeMutex);
    ++m_wakeGeneration;
    m_wakeCond.wakeAll();
}

void PlaybackControl::requestSeek(const SeekTask& task)
{
    {
        QWriteLocker lock(&m_seekLock);
        const bool accurate = task.type == AccurateSeek;
        // The decode threads drop everything older than this seek from now on.
        if (activeStreams & VideoStream)
            m_videoSeek = SeekState{true, task.serial, task.targetMs, accurate};
        if (activeStreams & AudioStream)
            m_audioSeek = SeekState{true, task.serial, task.targetMs, accurate};
        m_seekTasks.append(task);
    }
    wake();
}

bool PlaybackControl::isSeekPending() const
{
    QReadLocker lock(&m_seekLock);
    return !m_seekTasks.isEmpty();
}

bool PlaybackControl::peekLastSeek(SeekTask* task) const
{
    QReadLocker lock(&m_seekLock);
    if (m_seekTasks.isEmpty())
        return false;
    *task = m_seekTasks.last();
    return true;
}

void PlaybackControl::removeSeeksUpTo(int serial)
{
    QWriteLocker lock(&m_seekLock);
    while (!m_seekTasks.isEmpty() && m_seekTasks.first().serial <= serial)
        m_seekTasks.removeFirst();
}

PlaybackControl::SeekState PlaybackControl::seekState(Stream stream) const
{
    QReadLocker lock(&m_seekLock);
    return stream == VideoStream ? m_videoSeek : m_audioSeek;
}

bool PlaybackControl::finishSeek(Stream stream, int serial)
{
    QWriteLocker lock(&m_seekLock);
    SeekState& state = stream == VideoStream ? m_videoSeek : m_audioSeek;
    if (!state.active || state.serial != serial)
        return false;
    state.active = false;
    return true;
}

void PlaybackControl::requestStep()
{
    {
        QMutexLocker lock(&m_stepMutex);
        ++m_stepsRequested;
    }
    wake();
}

bool PlaybackControl::takeStep()
{
    QMutexLocker lock(&m_stepMutex);
    if (m_stepsTaken >= m_stepsRequested)
        return false;
    ++m_stepsTaken;
    return true;
}

void PlaybackControl::stepDone()
{
    QMutexLocker lock(&m_stepMutex);
    ++m_stepsDone;
    m_stepCond.wakeAll();
}

bool PlaybackControl::waitSteps(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_stepMutex);
    while (m_stepsDone < m_stepsRequested && !abort.load()) {
        if (!m_stepCond.wait(&m_stepMutex, deadline))
            return false;
    }
    return m_stepsDone >= m_stepsRequested;
}

void PlaybackControl::setRenderer(VideoRenderer* renderer)
{
    QMutexLocker lock(&m_rendererMutex);
    m_renderer = renderer;
}

VideoRenderer* PlaybackControl::renderer() const
{
    QMutexLocker lock(&m_rendererMutex);
    return m_renderer;
}

void PlaybackControl::present(const VideoFrame& frame, const VideoFrame& source)
{
    QMutexLocker lock(&m_rendererMutex);
    m_lastPresented = frame;
    m_lastPresentedSource = source;
    if (m_renderer)
        m_renderer->receive(frame);
}

VideoFrame PlaybackControl::lastPresented() const
{
    QMutexLocker lock(&m_rendererMutex);
    return m_lastPresented;
}

VideoFrame PlaybackControl::lastPresentedSource() const
{
    QMutexLocker lock(&m_rendererMutex);
    return m_lastPresentedSource;
}

void PlaybackControl::setFilters(const QList<VideoFilter*>& filters)
{
    QMutexLocker lock(&m_filterMutex);
    m_filters = filters;
}

void PlaybackControl::applyFilters(VideoFrame* frame)
{
    QMutexLocker lock(&m_filterMutex);
    for (VideoFilter* filter : qAsConst(m_filters)) {
        if (!frame->isValid())
            return;
        filter->process(frame);
    }
}

void PlaybackControl::reportEnd(Stream stream, int serial)
{
    bool report = false;
    {
        QMutexLocker lock(&m_endMutex);
        if (serial != m_endSerial) {
            m_endSerial = serial;
            m_endedStreams = 0;
        }
        m_endedStreams |= stream;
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
