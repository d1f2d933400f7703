/*
 * Chooses what AudioOutput opens: an installed factory if there is one, else PortAudio when it
 * reports an output device, else the null output. The factory is copied out under the mutex, so it
 * runs unlocked and setFactory() may run at the same time.
 */
#include "media/AudioOutputBackend.h"

#include "media/NullAudioBackend.h"
#include "media/PortAudioBackend.h"

#include <mutex>

namespace media {

namespace {
std::mutex factoryMutex;
AudioOutputBackend::Factory& factoryOverride()
{
    static AudioOutputBackend::Factory factory;
    return factory;
}
} // namespace

std::unique_ptr<AudioOutputBackend> AudioOutputBackend::createDefault(const std::atomic_bool* abort)
{
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex);
        factory = factoryOverride();
    }
    if (factory)
        return factory();
    if (PortAudioBackend::hasOutputDevice(abort))
        return std::make_unique<PortAudioBackend>();
    return std::make_unique<NullAudioBackend>();
}

void AudioOutputBackend::setFactory(const Factory& factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex);
    factoryOverride() = factory;
}

} // namespace media
