// Walks arbitrary bytes as an AVI file in every reader mode: no input may crash,
// hang or read outside a buffer.

#include "library/AviReader.h"
#include "library/GpsTrack.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdio>

namespace {

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The probe logs every model text it sees.
    qInstallMessageHandler(dropMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fmemopen does not write to a buffer opened for reading.
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    for (int mode : {AviReader::MODE_GPS_TEXT, AviReader::MODE_PROBE,
                     AviReader::MODE_PROBE_EXCLUDE}) {
        rewind(file);
        AviReader reader(file, mode);
        if (reader.strdLength > 0 && reader.strdBuffer.size() != reader.strdLength)
            __builtin_trap();
        if (reader.videoStreamCount < 0 || reader.videoStreamCount > AviReader::maxVideoStreams)
            __builtin_trap();
        // The text kept comes from the file and stays within the track's limit.
        qint64 kept = reader.strdBuffer.size();
        for (const QByteArray& chunk : qAsConst(reader.textChunks))
            kept += chunk.size();
        if (kept > qint64(size) || kept > GpsTrack::maxTrackText
            || reader.textChunks.size() > AviReader::maxChunks)
            __builtin_trap();
    }
    rewind(file);
    AviReader::probe(file, true, false);
    fclose(file);
    return 0;
}
