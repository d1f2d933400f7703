/*
 * Holds the video thread inside process while closed, counting the frames that arrive and keeping
 * the last timestamp under one mutex; open wakes every waiting call. The destructor opens before
 * uninstalling, so no frame stays held.
 */
#include "FrameGate.h"

#include "media/VideoFrame.h"

FrameGate::~FrameGate()
{
    open();
    uninstall();
}

void FrameGate::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_held = 0;
}

void FrameGate::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = false;
    m_cond.notify_all();
}

int FrameGate::held() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

qint64 FrameGate::lastMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastMs;
}

void FrameGate::process(media::VideoFrame* frame)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_lastMs = frame->timestampMs();
    if (!m_closed)
        return;
    ++m_held;
    // The predicate guards against spurious wakeups.
    m_cond.wait(lock, [&] { return !m_closed; });
}
