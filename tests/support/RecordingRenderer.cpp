#include "RecordingRenderer.h"

RecordingRenderer::~RecordingRenderer()
{
    detachFromPlayer();
}

bool RecordingRenderer::receiveFrame(const media::VideoFrame& frame)
{
    QMutexLocker lock(&m_mutex);
    m_frames.append(Entry{frame.timestampMs(), frame.serial(), frame.size()});
    return true;
}

QList<RecordingRenderer::Entry> RecordingRenderer::frames() const
{
    QMutexLocker lock(&m_mutex);
    return m_frames;
}

int RecordingRenderer::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_frames.size();
}

qint64 RecordingRenderer::lastMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_frames.isEmpty() ? -1 : m_frames.last().ms;
}

void RecordingRenderer::clear()
{
    QMutexLocker lock(&m_mutex);
    m_frames.clear();
}
