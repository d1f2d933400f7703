/*
 * Adds the frame count and the peak absolute sample of each write to one process-wide record under
 * a mutex. It then passes the samples on to the null backend.
 */
#include "RecordingAudioBackend.h"

#include <cmath>

namespace {
std::mutex recordMutex;
RecordingAudioBackend::Record sharedRecord;
} // namespace

RecordingAudioBackend::Record RecordingAudioBackend::record()
{
    std::lock_guard<std::mutex> lock(recordMutex);
    return sharedRecord;
}

void RecordingAudioBackend::resetRecord()
{
    std::lock_guard<std::mutex> lock(recordMutex);
    sharedRecord = Record();
}

bool RecordingAudioBackend::write(const float* samples, int frames, const std::atomic_bool& abort)
{
    float peak = 0;
    // The samples are interleaved, so frames times channels values are scanned; a write of zero
    // frames records a peak of 0.
    for (int i = 0; i < frames * channels(); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        sharedRecord.frames += frames;
        sharedRecord.lastPeak = peak;
    }
    return NullAudioBackend::write(samples, frames, abort);
}
