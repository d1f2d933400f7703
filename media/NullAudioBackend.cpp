#include "media/NullAudioBackend.h"

#include <QThread>

namespace media {

namespace {
// What the null device holds ahead of its play position, like a device buffer.
constexpr int kBufferMs = 100;
constexpr int kPollMs = 5;
} // namespace

bool NullAudioBackend::open(int sampleRate, int channels)
{
    if (sampleRate <= 0 || channels <= 0)
        return false;
    m_rate = sampleRate;
    m_channels = channels;
    flush();
    return true;
}

qint64 NullAudioBackend::playedFrames() const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_start);
    return elapsed.count() * m_rate / 1000000;
}

bool NullAudioBackend::write(const float*, int frames, const std::atomic_bool& abort)
{
    const qint64 capacity = qint64(m_rate) * kBufferMs / 1000;
    // After an underrun (a pause, a slow decoder) the device restarts from now.
    if (playedFrames() > m_written)
        flush();
    while (m_written - playedFrames() + frames > capacity) {
        if (abort.load())
            return false;
        QThread::msleep(kPollMs);
    }
    m_written += frames;
    return true;
}

int NullAudioBackend::bufferedFrames() const
{
    return int(qMax<qint64>(0, m_written - playedFrames()));
}

void NullAudioBackend::flush()
{
    m_start = Clock::now();
    m_written = 0;
}

} // namespace media
