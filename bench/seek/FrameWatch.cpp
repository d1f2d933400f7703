/*
 * A thread polls the renderer's current frame every 250 µs and notes each valid frame whose id
 * differs from the last noted one, with its serial, frame time and SeekTiming clock; arrivals()
 * returns a copy taken under the mutex.
 */
#include "FrameWatch.h"

#include "media/VideoFrame.h"
#include "media/VideoRenderer.h"

#include "SeekTiming.h"

#include <QThread>

FrameWatch::FrameWatch(media::VideoRenderer* renderer) : m_renderer(renderer)
{
    m_thread = std::thread([this] {
        quint64 last = 0;
        while (!m_stop.load()) {
            const media::VideoFrame frame = m_renderer->currentFrame();
            if (frame.isValid() && frame.id() != last) {
                last = frame.id();
                QMutexLocker lock(&m_mutex);
                m_arrivals.push_back(
                    {frame.id(), frame.serial(), frame.timestampMs(), SeekTiming::nowUs()});
            }
            QThread::usleep(250);
        }
    });
}

FrameWatch::~FrameWatch()
{
    // The thread checks m_stop once per poll, so join waits at most one poll and one pause.
    m_stop = true;
    m_thread.join();
}

std::vector<FrameWatch::Arrival> FrameWatch::arrivals() const
{
    QMutexLocker lock(&m_mutex);
    return m_arrivals;
}
