/*
 * Synthesizes 16-bit sine PCM samples, continuing from absolute sample index first.
 */
#include "PcmTone.h"

#include <QtMath>

QByteArray PcmTone::samples(int sampleRate, int channels, qint64 first, int count,
                            double frequency)
{
    QByteArray out;
    if (sampleRate <= 0 || channels <= 0 || count <= 0)
        return out;
    out.reserve(count * channels * 2);
    for (int i = 0; i < count; ++i) {
        const double t = double(first + i) / sampleRate;
        // An amplitude of 8000 stays well inside the qint16 range.
        const qint16 value = qint16(8000.0 * qSin(2.0 * M_PI * frequency * t));
        for (int c = 0; c < channels; ++c) {
            // The low byte comes first, which makes the samples little-endian.
            out.append(char(value & 0xff));
            out.append(char((value >> 8) & 0xff));
        }
    }
    return out;
}
