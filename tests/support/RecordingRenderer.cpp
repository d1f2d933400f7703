#include "RecordingRenderer.h"

RecordingRenderer::~RecordingRenderer()
{
    detachFromPlayer();
}

bool RecordingRenderer::receiveFrame(const media::VideoFrame& frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.append(Entry{frame.timestampMs(), frame.serial(), frame.size()});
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
    m_frames.clear();
}
