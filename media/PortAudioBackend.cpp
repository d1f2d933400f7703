#include "media/PortAudioBackend.h"

#include "media/MediaLog.h"

#include <QThread>
#include <QtGlobal>

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>


namespace media {

namespace {
// The ring holds this much sound: short enough that volume and mute are heard
// soon, long enough to ride over a busy decoder.
constexpr int kRingMs = 150;
constexpr int kPollMs = 3;

// Pa_Initialize probes every host API and may block for long (a stale JACK
// server, a hung sound driver), so it runs once on a thread of its own and the
// audio threads wait for it only a bounded time.
constexpr int kInitialiseWaitMs = 3000;

struct Initialisation {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false; // guarded by mutex
    bool ok = false; // guarded by mutex
};

Initialisation& initialisation()
{
    static Initialisation* state = new Initialisation; // outlives a thread still initialising at exit
    return *state;
}

// ALSA and JACK write what they do not find (cards, PCM names, a server) straight
// to standard error while PortAudio probes them; a machine without a sound card
// or a JACK server gives dozens of such lines at every start. They go to the
// audio category instead.
void alsaMessage(const char* file, int line, const char* function, int error, const char* format,
                 ...)
{
    if (!lcAudio().isDebugEnabled())
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qCDebug(lcAudio, "ALSA %s:%d:(%s) %s%s%s", file, line, function, text, error ? ": " : "",
            error ? snd_strerror(error) : "");
}

void jackMessage(const char* text)
{
    qCDebug(lcAudio, "JACK %s", text);
}

void startInitialisation()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(alsaMessage);
        jack_set_error_function(jackMessage);
        jack_set_info_function(jackMessage);
        // Without this, libjack tries to start a server of its own when none runs.
        if (qEnvironmentVariableIsEmpty("JACK_NO_START_SERVER"))
            qputenv("JACK_NO_START_SERVER", "1");
        std::thread([] {
            const bool ok = Pa_Initialize() == paNoError;
            Initialisation& state = initialisation();
            std::lock_guard<std::mutex> lock(state.mutex);
            state.ok = ok;
            state.finished = true;
            state.done.notify_all();
        }).detach();
    });
}

bool initialisePortAudio(const std::atomic_bool* abort)
{
    startInitialisation();
    Initialisation& state = initialisation();
    std::unique_lock<std::mutex> lock(state.mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kInitialiseWaitMs);
    while (!state.finished && !(abort && abort->load())) {
        if (state.done.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now()
                                                               + std::chrono::milliseconds(10)))
                == std::cv_status::timeout
            && std::chrono::steady_clock::now() >= deadline)
            break;
    }
    return state.finished && state.ok;
}
} // namespace

PortAudioBackend::~PortAudioBackend()
{
    close();
}

void PortAudioBackend::prepare()
{
    startInitialisation();
}

bool PortAudioBackend::hasOutputDevice(const std::atomic_bool* abort)
{
    return initialisePortAudio(abort) && Pa_GetDefaultOutputDevice() != paNoDevice;
}

bool PortAudioBackend::open(int sampleRate, int channels)
{
    close();
    if (!hasOutputDevice() || sampleRate <= 0 || channels <= 0)
        return false;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info || info->maxOutputChannels <= 0)
        return false;
    const int outChannels = qMin(channels, info->maxOutputChannels);
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = outChannels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = info->defaultLowOutputLatency;

    // The file's own rate when the device takes it, else the device's (JACK
    // runs at one rate only).
    int rate = sampleRate;
    if (Pa_IsFormatSupported(nullptr, &params, rate) != paFormatIsSupported)
        rate = int(info->defaultSampleRate);
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, nullptr, &params, rate, paFramesPerBufferUnspecified, paNoFlag,
                      &PortAudioBackend::callback, this)
        != paNoError)
        return false;
    m_rate = rate;
    m_channels = outChannels;
    m_ring.assign(size_t(qint64(rate) * kRingMs / 1000 * outChannels), 0.0f);
    m_writePos = 0;
    m_readPos = 0;
    m_flushTo = -1;
    m_stream = stream;
    const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream);
    m_deviceLatency = streamInfo ? streamInfo->outputLatency : 0;
    m_name = QStringLiteral("portaudio:") + QString::fromUtf8(Pa_GetHostApiInfo(info->hostApi)->name)
             + QLatin1Char('/') + QString::fromUtf8(info->name);
    if (Pa_StartStream(stream) != paNoError) {
        close();
        return false;
    }
    return true;
}

void PortAudioBackend::close()
{
    if (!m_stream)
        return;
    Pa_AbortStream(m_stream);
    Pa_CloseStream(m_stream);
    m_stream = nullptr;
}

int PortAudioBackend::callback(const void*, void* output, unsigned long frames,
                               const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self)
{
    static_cast<PortAudioBackend*>(self)->render(static_cast<float*>(output), int(frames));
    return paContinue;
}

int PortAudioBackend::render(float* out, int frames)
{
    const qint64 flushTo = m_flushTo.exchange(-1);
    if (flushTo >= 0)
        m_readPos.store(qMax(m_readPos.load(), flushTo));
    const qint64 wanted = qint64(frames) * m_channels;
    const qint64 read = m_readPos.load(std::memory_order_relaxed);
    const qint64 available = m_writePos.load(std::memory_order_acquire) - read;
    const qint64 n = qMin(wanted, available);
    const qint64 size = qint64(m_ring.size());
    for (qint64 i = 0; i < n; ++i)
        out[i] = m_ring[size_t((read + i) % size)];
    if (n < wanted)
        std::memset(out + n, 0, size_t(wanted - n) * sizeof(float));
    m_readPos.store(read + n, std::memory_order_release);
    return int(n / m_channels);
}

bool PortAudioBackend::write(const float* samples, int frames, const std::atomic_bool& abort)
{
    if (!m_stream)
        return false;
    const qint64 size = qint64(m_ring.size());
    qint64 remaining = qint64(frames) * m_channels;
    while (remaining > 0) {
        if (abort.load())
            return false;
        const qint64 write = m_writePos.load(std::memory_order_relaxed);
        const qint64 room = size - (write - m_readPos.load(std::memory_order_acquire));
        if (room <= 0) {
            if (Pa_IsStreamActive(m_stream) != 1)
                return false;
            QThread::msleep(kPollMs);
            continue;
        }
        const qint64 n = qMin(room, remaining);
        for (qint64 i = 0; i < n; ++i)
            m_ring[size_t((write + i) % size)] = samples[i];
        samples += n;
        remaining -= n;
        m_writePos.store(write + n, std::memory_order_release);
    }
    return true;
}

int PortAudioBackend::bufferedFrames() const
{
    if (!m_stream || m_channels <= 0)
        return 0;
    const qint64 queued = (m_writePos.load() - m_readPos.load()) / m_channels;
    // The device's own latency counts only while something is on its way.
    return int(queued > 0 ? queued + qint64(m_deviceLatency * m_rate) : 0);
}

void PortAudioBackend::flush()
{
    m_flushTo.store(m_writePos.load());
}

} // namespace media
