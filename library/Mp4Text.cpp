#include "library/Mp4Text.h"

#include "library/ByteReader.h"
#include "library/GpsTrack.h"
#include "library/Mp4AtomFinder.h"

#include <cstdlib>
#include <cstring>
#include <vector>

quint32 readBe32(const void* bytes)
{
    const auto* b = static_cast<const unsigned char*>(bytes);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

quint32 readBe32FromFile(FILE* file)
{
    unsigned char bytes[4] = {};
    if (fread(bytes, 1, 4, file) == 0)
        return 0;
    return readBe32(bytes);
}

namespace {

// A camera writes one text sample a second; a million are over eleven days.
// Longer tables are read only this far, so that a sparse file's table of a
// billion entries costs no more than this.
constexpr qint64 maxTextSamples = 1 << 20;

// Reads count big-endian 32-bit entries at offset; false when the table cannot
// lie inside the file, so a hostile count never drives the allocation.
bool readTable(ByteReader& reader, qint64 offset, qint64 count, std::vector<quint32>& table)
{
    if (count < 0 || offset < 0 || count * 4 > reader.size() - qMin(offset, reader.size()))
        return false;
    std::vector<unsigned char> bytes(size_t(count) * 4);
    reader.readAt(offset, bytes.data(), count * 4);
    table.resize(size_t(count));
    for (qint64 i = 0; i < count; ++i)
        table[size_t(i)] = readBe32(bytes.data() + i * 4);
    return true;
}

} // namespace

bool readTextTrackSamples(FILE* file, QList<char*>& samples)
{
    static const char* const trackPath[] = {"moov", "trak", "mdia", "minf", "stbl", "stsd",
                                            nullptr};
    static const char* const sizePath[] = {"stbl", "stsz", nullptr};
    static const char* const offsetPath[] = {"stbl", "stco", nullptr};
    constexpr int stblLevel = 4;

    Mp4AtomFinder finder(file);
    finder.setPath(trackPath);
    std::strcpy(finder.requiredFormat, "text");
    finder.findInFile();
    if (!finder.found)
        return false;
    const qint64 stblOffset = finder.offsets[stblLevel];
    const quint32 stblSize = finder.sizes[stblLevel];
    if (stblOffset == 0 || stblSize == 0)
        return false;

    ByteReader reader(file);
    finder.setPath(sizePath);
    finder.find(stblOffset, stblSize, 0);
    if (finder.offsets[1] == 0 || finder.sizes[1] == 0)
        return true;
    const qint64 stsz = finder.offsets[1];
    // Taken as signed as the camera's tables are; negative values are refused
    // below together with sizes and counts that cannot fit in the file.
    const qint32 sampleSize = qint32(reader.be32At(stsz + 12));
    const qint32 sampleCount = qint32(reader.be32At(stsz + 16));
    if (sampleCount <= 0 && sampleSize <= 0)
        return true;
    if (sampleSize < 0 || sampleSize > reader.size())
        return true;
    std::vector<quint32> entrySizes;
    if (sampleSize == 0
        && !readTable(reader, stsz + 20, qMin<qint64>(sampleCount, maxTextSamples), entrySizes))
        return true;

    finder.setPath(offsetPath);
    finder.find(stblOffset, stblSize, 0);
    if (!finder.found)
        return true;
    const qint64 stco = finder.offsets[1];
    const qint32 chunkCount = qint32(reader.be32At(stco + 12));
    qint64 taken = chunkCount;
    if (sampleSize == 0 && sampleCount < chunkCount)
        taken = sampleCount;
    taken = qMin(taken, maxTextSamples);
    std::vector<quint32> chunkOffsets;
    if (!readTable(reader, stco + 16, taken, chunkOffsets))
        return true;
    // Samples are disjoint parts of the file, so together they cannot be larger
    // than it; tables that say otherwise would only drive the allocations.
    std::vector<qint64> lengths(chunkOffsets.size());
    qint64 total = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        lengths[i] = sampleSize != 0 ? sampleSize : entrySizes[i];
        total += lengths[i];
        if (total > reader.size())
            return true;
    }
    // Of a text larger than any recording's, only the samples up to the limit are kept.
    qint64 kept = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        kept += lengths[i] + 1;
        if (kept > GpsTrack::maxTrackText) {
            lengths.resize(i);
            chunkOffsets.resize(i);
            break;
        }
    }

    for (size_t i = 0; i < chunkOffsets.size(); ++i) {
        const qint64 length = lengths[i];
        auto* sample = static_cast<char*>(calloc(size_t(length) + 1, 1));
        if (!sample)
            break;
        if (length > 2)
            reader.readAt(qint64(chunkOffsets[i]) + 2, sample, length - 2);
        samples.append(sample);
    }
    return true;
}

bool readUdatBox(FILE* file, char** buffer, int* size)
{
    static const char* const topPath[] = {"udat", nullptr};
    static const char* const moovPath[] = {"moov", "udat", nullptr};

    *buffer = nullptr;
    Mp4AtomFinder finder(file);
    finder.setPath(topPath);
    finder.findInFile();
    qint64 offset = finder.offsets[0];
    quint32 boxSize = finder.sizes[0];
    if (!finder.found) {
        finder.setPath(moovPath);
        finder.findInFile();
        offset = finder.offsets[1];
        boxSize = finder.sizes[1];
    }
    ByteReader reader(file);
    // A box smaller than its header or larger than the file has no payload to give.
    if (offset == 0 || boxSize < 8 || boxSize > reader.size() || boxSize > quint32(INT_MAX))
        return false;
    // Of a box larger than any recording's GPS text only the first part is read.
    const qint64 payloadSize = qMin<qint64>(qint64(boxSize) - 8, GpsTrack::maxTrackText);
    auto* payload = static_cast<char*>(calloc(size_t(payloadSize) + 1, 1));
    if (!payload)
        return false;
    reader.readAt(offset + 8, payload, payloadSize);
    *buffer = payload;
    *size = int(payloadSize + 8);
    return true;
}
