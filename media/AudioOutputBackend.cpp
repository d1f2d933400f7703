#include "media/AudioOutputBackend.h"

#include "media/NullAudioBackend.h"
#include "media/PortAudioBackend.h"

#include <QMutex>

namespace media {

namespace {
QMutex factoryMutex;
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
        QMutexLocker lock(&factoryMutex);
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
    QMutexLocker lock(&factoryMutex);
    factoryOverride() = factory;
}

} // namespace media
