#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

class AudioOutputBackend;

// The player's sound output. Volume and mute are set on the GUI thread and
// applied to the samples as the audio thread writes them; the device itself
// (PortAudio, or the null output without a sound card) is opened by the audio
// thread for each playback.
class AudioOutput : public QObject
{
    Q_OBJECT
public:
    explicit AudioOutput(QObject* parent = nullptr);
    ~AudioOutput() override;

    // Gain applied to the samples; 1.0 is unchanged, values above 1 amplify.
    void setVolume(qreal volume);
    qreal volume() const;
    void setMute(bool mute);
    bool isMute() const;

    // The device of the current or last playback ("null" without sound card).
    QString backendName() const;

    // Audio thread only, from here on. open() keeps the device of the last
    // playback when the format is the same (flushed).
    bool open(int sampleRate, int channels, const std::atomic_bool& abort);
    void close();
    bool isOpen() const { return bool(m_backend); }
    int sampleRate() const;
    int channels() const;
    // Applies volume and mute and queues the frames; false when aborted.
    bool write(const float* samples, int frames, const std::atomic_bool& abort);
    // Seconds of sound queued and not yet heard.
    double bufferedSeconds() const;
    void flush();

signals:
    void volumeChanged(qreal volume);
    void muteChanged(bool mute);

private:
    std::atomic<double> m_volume{1.0};
    std::atomic_bool m_mute{false};
    mutable std::mutex m_nameMutex;
    QString m_backendName; // guarded by m_nameMutex
    // Audio thread only (the destructor runs after the last audio thread ended).
    std::unique_ptr<AudioOutputBackend> m_backend;
    int m_openRate = 0; // format asked of m_backend
    int m_openChannels = 0;
    std::vector<float> m_scratch; // audio thread only
};

} // namespace media
