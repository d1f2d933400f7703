/*
 * Wraps a replaceable sound backend and applies the GUI thread's volume and mute to each block of
 * samples the audio thread writes. Volume and mute are atomics, so the setters and write() can run
 * on different threads without a lock; only the backend name, a QString read from other threads,
 * sits behind a mutex. open() keeps the backend when rate and channels match and otherwise makes a
 * new one through createDefault(). Until an open() succeeds, write() returns false and the queries
 * return zero.
 */
#include "media/AudioOutput.h"

#include "media/AudioOutputBackend.h"
#include "media/PortAudioBackend.h"

#include <QtGlobal>

#include <cmath>

namespace media {

AudioOutput::AudioOutput(QObject* parent) : QObject(parent)
{
    // So that the first playback does not wait for the device probe.
    PortAudioBackend::prepare();
}

AudioOutput::~AudioOutput()
{
    close();
}

void AudioOutput::setVolume(qreal volume)
{
    if (!std::isfinite(volume))
        return;
    // Negative volumes become 0, but there is no upper clamp, so amplification stays possible; NaN
    // and infinities never reach the atomic.
    volume = qMax<qreal>(0, volume);
    // qFuzzyCompare is useless near zero, so both sides are shifted by 1: a change from 0 to 1e-13
    // emits nothing, though exchange has already stored it.
    if (qFuzzyCompare(m_volume.exchange(volume) + 1, volume + 1))
        return;
    emit volumeChanged(volume);
}

qreal AudioOutput::volume() const
{
    return m_volume.load();
}

void AudioOutput::setMute(bool mute)
{
    // exchange stores and returns the old value in one step, so repeating the same mute state
    // emits no signal.
    if (m_mute.exchange(mute) == mute)
        return;
    emit muteChanged(mute);
}

bool AudioOutput::isMute() const
{
    return m_mute.load();
}

QString AudioOutput::backendName() const
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_backendName;
}

bool AudioOutput::open(int sampleRate, int channels, const std::atomic_bool& abort)
{
    // The device stays open between playbacks of the same format: opening and
    // closing a JACK client takes about 100 ms.
    if (m_backend && m_openRate == sampleRate && m_openChannels == channels) {
        m_backend->flush();
        return true;
    }
    close();
    m_backend = AudioOutputBackend::createDefault(&abort);
    if (m_backend && !m_backend->open(sampleRate, channels))
        m_backend.reset();
    // The format is remembered even after a failed open, but the reuse check also needs m_backend,
    // so the next open() with that format tries again.
    m_openRate = sampleRate;
    m_openChannels = channels;
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_backendName = m_backend ? m_backend->name() : QString();
    return bool(m_backend);
}

void AudioOutput::close()
{
    if (m_backend)
        m_backend->close();
    m_backend.reset();
}

int AudioOutput::sampleRate() const
{
    return m_backend ? m_backend->sampleRate() : 0;
}

int AudioOutput::channels() const
{
    return m_backend ? m_backend->channels() : 0;
}

bool AudioOutput::write(const float* samples, int frames, const std::atomic_bool& abort)
{
    if (!m_backend)
        return false;
    // samples must hold frames × device channels floats: 1024 stereo frames read 2048 values.
    const size_t count = size_t(frames) * size_t(m_backend->channels());
    m_scratch.resize(count);
    const float gain = m_mute.load() ? 0.0f : float(m_volume.load());
    for (size_t i = 0; i < count; ++i)
        m_scratch[i] = qBound(-1.0f, samples[i] * gain, 1.0f);
    return m_backend->write(m_scratch.data(), frames, abort);
}

double AudioOutput::bufferedSeconds() const
{
    if (!m_backend || m_backend->sampleRate() <= 0)
        return 0;
    // 4800 queued frames at 48000 Hz give 0.1 s.
    return double(m_backend->bufferedFrames()) / m_backend->sampleRate();
}

void AudioOutput::flush()
{
    if (m_backend)
        m_backend->flush();
}

} // namespace media
