#pragma once

#include "media/AudioOutputBackend.h"

#include <atomic>
#include <vector>

#include <portaudio.h>

namespace media {

// PortAudio's default output device, fed through a lock-free ring that the
// device callback drains (silence when it runs dry).
class PortAudioBackend : public AudioOutputBackend
{
public:
    PortAudioBackend() = default;
    ~PortAudioBackend() override;

    // Starts initialising PortAudio (once per process) without waiting for it.
    static void prepare();
    // Waits a bounded time for the initialisation; true when a default output
    // exists. Gives up early when *abort becomes true.
    static bool hasOutputDevice(const std::atomic_bool* abort = nullptr);

    QString name() const override { return m_name; }
    bool open(int sampleRate, int channels) override;
    void close() override;
    int sampleRate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    bool write(const float* samples, int frames, const std::atomic_bool& abort) override;
    int bufferedFrames() const override;
    void flush() override;

private:
    static int callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                        void* self);
    int render(float* out, int frames);

    PaStream* m_stream = nullptr;
    QString m_name = QStringLiteral("portaudio");
    int m_rate = 0;
    int m_channels = 0;
    double m_deviceLatency = 0; // seconds, as PortAudio reports it
    // Ring of interleaved samples: the writer moves m_writePos, the callback
    // m_readPos; both count samples since open and only grow.
    std::vector<float> m_ring;
    std::atomic<qint64> m_writePos{0};
    std::atomic<qint64> m_readPos{0};
    std::atomic<qint64> m_flushTo{-1}; // the callback skips to here (flush)
};

} // namespace media
