#pragma once

#include "media/NullAudioBackend.h"

#include <mutex>

// The null output that also keeps the loudest sample of each write, so a test
// can see what volume and mute did to the sound.
class RecordingAudioBackend : public media::NullAudioBackend
{
public:
    // What every RecordingAudioBackend of the process has seen.
    struct Record {
        qint64 frames = 0;
        float lastPeak = -1; // peak of the last write, -1 before any
    };
    static Record record();
    static void resetRecord();

    bool write(const float* samples, int frames, const std::atomic_bool& abort) override;
    QString name() const override { return QStringLiteral("recording"); }
};
