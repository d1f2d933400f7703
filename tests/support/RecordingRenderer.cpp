/*
 * Records the timestamp, serial and size of each received frame under a mutex. In FromGui mode, a
 * 1 ms timer on the constructing thread passes the newest frame id to pictureShown whenever that
 * id changes.
 */
#include "RecordingRenderer.h"

RecordingRenderer::RecordingRenderer(Shown shown) : m_shown(shown)
{
    if (m_shown != Shown::FromGui)
        return;
    QObject::connect(&m_reporter, &QTimer::timeout, [this] {
        quint64 id;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            id = m_lastId;
        }
        // Only a change is reported, so of the frames that arrive between ticks, only the newest
        // is reported.
        if (id != m_reportedId) {
            m_reportedId = id;
            pictureShown(id);
        }
    });
    m_reporter.start(1);
}

RecordingRenderer::~RecordingRenderer()
{
    detachFromPlayer();
}

bool RecordingRenderer::receiveFrame(const media::VideoFrame& frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.append(Entry{frame.timestampMs(), frame.serial(), frame.size()});
    m_lastId = frame.id();
    return true;
}

QList<RecordingRenderer::Entry> RecordingRenderer::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

int RecordingRenderer::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}

qint64 RecordingRenderer::lastMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.isEmpty() ? -1 : m_frames.last().ms;
}

void RecordingRenderer::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // clear leaves m_lastId alone, so the timer does not report the last frame again.
    m_frames.clear();
}
