#pragma once

#include "media/VideoFilter.h"

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// A filter that holds the video thread while it is closed: a frame decoded then
// reaches the screen only once the gate opens, as on a machine too busy to
// decode it in time. Nothing may take the player's filters (install, uninstall)
// while a frame is held.
class FrameGate : public media::VideoFilter
{
public:
    ~FrameGate() override;

    void close();
    void open();
    // Frames that have come to the gate since it was closed.
    int held() const;
    // The time of the last frame that came to the gate, -1 before any.
    qint64 lastMs() const;

    void process(media::VideoFrame* frame) override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_closed = false;
    int m_held = 0;
    qint64 m_lastMs = -1;
};
