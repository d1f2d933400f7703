#pragma once

#include <QMutex>

#include <atomic>
#include <thread>
#include <vector>

namespace media {
class VideoRenderer;
}

// Notes every new frame the renderer holds, polling it from a thread of its own
// (the renderer is thread-safe), so the GUI thread's own work does not delay it.
class FrameWatch
{
public:
    struct Arrival {
        quint64 id;
        int serial;
        qint64 ms; // frame time
        qint64 atUs; // SeekTiming's clock
    };

    explicit FrameWatch(media::VideoRenderer* renderer);
    ~FrameWatch();
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    std::vector<Arrival> arrivals() const;

private:
    media::VideoRenderer* m_renderer;
    std::atomic_bool m_stop{false};
    mutable QMutex m_mutex;
    std::vector<Arrival> m_arrivals; // guarded by m_mutex
    std::thread m_thread;
};
