// Feeds arbitrary bytes to the RMC sentence parser and to each of the GPS text
// splitters (strd chunk, udat payload, text-track samples, .DAT sidecar): no
// input may crash, read outside its buffer or leave a point out of its range.

#include "library/GpsTrack.h"

#include <QByteArray>
#include <QList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void check(const GpsTrack& track)
{
    if (track.count < 0 || (track.count == 0) != (track.points == nullptr))
        __builtin_trap();
    if (track.pointCount() != (track.valid ? track.count : 0))
        __builtin_trap();
    for (int i = 0; i < track.count; ++i) {
        const GpsPoint& p = track.points[i];
        if (p.heading > 359 || p.fixValid > 1 || !std::isfinite(p.latitude)
            || !std::isfinite(p.longitude) || !std::isfinite(p.speedKmh))
            __builtin_trap();
        if (p.hour > 99 || p.minute > 99 || p.second > 99 || p.day > 99 || p.month > 99)
            __builtin_trap();
        if (p.year != 0 && (p.year < 1981 || p.year > 2080))
            __builtin_trap();
    }
}

// A heap copy of exactly size bytes, so that a read past the end is caught.
char* copyOf(const uint8_t* data, size_t size, bool nulTerminated)
{
    char* copy = static_cast<char*>(std::malloc(size + (nulTerminated ? 1 : 0) + 1));
    if (size > 0)
        std::memcpy(copy, data, size);
    if (nulTerminated)
        copy[size] = '\0';
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The sentence parser on the whole input as one sentence.
    {
        GpsTrack track(GpsTrack::SOURCE_MP4);
        char empty[] = "";
        track.parseSentenceList(QList<char*>{empty});
        char* sentence = copyOf(data, size, true);
        track.parseRmcSentence(sentence, 0);
        std::free(sentence);
        check(track);
    }
    // The strd chunk: as given, and with its id and size put in front.
    {
        GpsTrack track(GpsTrack::SOURCE_AVI);
        const QByteArray raw(reinterpret_cast<const char*>(data), int(size));
        track.parseStrdText(raw);
        check(track);
        track.parseStrdText(QByteArray("strd\0\0\0\0", 8) + raw);
        check(track);
    }
    // The udat payload, with no NUL after it.
    {
        GpsTrack track(GpsTrack::SOURCE_MP4);
        char* payload = copyOf(data, size, false);
        track.parseUdatText(payload, int(size));
        std::free(payload);
        check(track);
    }
    // Text-track samples: the input cut at its NUL bytes.
    {
        QList<char*> samples;
        size_t start = 0;
        for (size_t i = 0; i <= size; ++i) {
            if (i == size || data[i] == 0) {
                samples << copyOf(data + start, i - start, true);
                start = i + 1;
            }
        }
        GpsTrack track(GpsTrack::SOURCE_MP4);
        track.parseSentenceList(samples);
        for (char* sample : samples)
            std::free(sample);
        check(track);
    }
    // The sidecar, read from a file.
    if (FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb")) {
        GpsTrack track(file, GpsTrack::SOURCE_DAT);
        fclose(file);
        check(track);
    }
    return 0;
}
