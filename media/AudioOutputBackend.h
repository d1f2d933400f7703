#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace media {

// A sound device taking interleaved float samples. Used by one audio thread at
// a time; write() blocks while the device buffer is full, so it paces the thread.
class AudioOutputBackend
{
public:
    using Factory = std::function<std::unique_ptr<AudioOutputBackend>()>;

    virtual ~AudioOutputBackend() = default;

    virtual QString name() const = 0;
    // Opens for the given format; the device may choose another rate (sampleRate()).
    virtual bool open(int sampleRate, int channels) = 0;
    virtual void close() = 0;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // Queues frames (samples × channels floats), waiting for room; false when
    // abort became true or the device failed.
    virtual bool write(const float* samples, int frames, const std::atomic_bool& abort) = 0;
    // Frames queued and not yet heard.
    virtual int bufferedFrames() const = 0;
    // Drops what is queued.
    virtual void flush() = 0;

    // PortAudio's default output when the machine has one, else the null output.
    // Waiting for PortAudio gives up when *abort becomes true.
    static std::unique_ptr<AudioOutputBackend> createDefault(const std::atomic_bool* abort = nullptr);
    // Replaces what createDefault() makes (tests); an empty factory restores it.
    static void setFactory(const Factory& factory);
};

} // namespace media
