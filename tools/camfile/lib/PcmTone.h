#pragma once

#include <QByteArray>

// 16-bit little-endian PCM of a sine tone, the camera's audio track format.
class PcmTone
{
public:
    // Samples [first, first + count) of a tone, interleaved over the channels.
    static QByteArray samples(int sampleRate, int channels, qint64 first, int count,
                              double frequency = 440.0);
};
