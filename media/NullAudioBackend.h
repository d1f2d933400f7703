#pragma once

#include "media/AudioOutputBackend.h"

#include <chrono>

namespace media {

// The output when there is no sound device: plays nothing but takes samples at
// the rate a device would, timed by a steady clock, so playback keeps time.
class NullAudioBackend : public AudioOutputBackend
{
public:
    QString name() const override { return QStringLiteral("null"); }
    bool open(int sampleRate, int channels) override;
    void close() override {}
    int sampleRate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    bool write(const float* samples, int frames, const std::atomic_bool& abort) override;
    int bufferedFrames() const override;
    void flush() override;

private:
    using Clock = std::chrono::steady_clock;
    // Frames the "device" has played since m_start.
    qint64 playedFrames() const;

    int m_rate = 48000;
    int m_channels = 2;
    Clock::time_point m_start;
    qint64 m_written = 0; // frames written since m_start
};

} // namespace media
