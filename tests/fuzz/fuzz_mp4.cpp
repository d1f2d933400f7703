// Feeds arbitrary bytes to the MP4/MOV readers: the acceptance walk, the text
// track and the udat box.
#include "library/GpsTrack.h"
#include "library/MOVFormat.h"
#include "library/Mp4Text.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(dropMessages), true);
    Q_UNUSED(quiet);
    // fmemopen refuses an empty buffer; an empty file is one byte short of this.
    static const uint8_t empty = 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(size ? data : &empty), size ? size : 1, "rb");
    if (!file)
        return 0;

    MOVFormat::supportedDuration(file);

    QList<char*> samples;
    readTextTrackSamples(file, samples);
    for (char* sample : samples)
        free(sample);

    char* payload = nullptr;
    int payloadSize = 0;
    if (readUdatBox(file, &payload, &payloadSize)) {
        // The payload read is part of the file and no larger than the track's limit.
        if (payloadSize < 8 || payloadSize - 8 > qint64(size)
            || payloadSize - 8 > GpsTrack::maxTrackText)
            __builtin_trap();
        free(payload);
    }

    fclose(file);
    return 0;
}
