#include "library/AviRepairPlan.h"

#include "library/ByteReader.h"
#include "platform/WinFile.h"

#include <QtEndian>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 riffSizeOffset = 4;
// dwMaxBytesPerSec and dwTotalFrames of the avih chunk, written where the
// camera puts them (hdrl list at 12, avih first) without looking for it.
constexpr qint64 maxBytesPerSecOffset = 36;
constexpr qint64 totalFramesOffset = 48;
// Offsets into a stream header's data (the byte after the strh size field).
constexpr qint64 strhScale = 20;
constexpr qint64 strhRate = 24;
constexpr qint64 strhLength = 32;
// Inside the WAVEFORMATEX of the strf chunk after a 56-byte strh chunk.
constexpr qint64 strhChannels = 66;
constexpr qint64 strhSamplesPerSec = 68;
// A movi chunk header and the most data bytes a key-frame test looks at.
constexpr int chunkProbeBytes = 8 + 5;
constexpr qint64 largestFile = 0xffffffffLL;

bool isId(const char* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

quint32 le32(const unsigned char* bytes)
{
    return qFromLittleEndian<quint32>(bytes);
}

struct FileCloser
{
    FILE* file;
    ~FileCloser()
    {
        if (file)
            std::fclose(file);
    }
};

} // namespace

AviRepairPlan AviRepairPlan::scan(WinFile& file)
{
    AviRepairPlan plan;
    if (!file.isOpen()) {
        plan.refuse("not open");
        return plan;
    }
    // A second descriptor on the same open file, so that the byte reader's
    // buffering stays separate from the writes that follow.
    const int fd = ::dup(file.descriptor());
    FILE* stream = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!stream) {
        if (fd >= 0)
            ::close(fd);
        plan.refuse("cannot read");
        return plan;
    }
    FileCloser closer{stream};
    // The walk jumps from chunk header to chunk header: reading ahead would
    // fetch chunk data that is never looked at.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    ByteReader reader(stream);
    plan.walk(reader);
    return plan;
}

void AviRepairPlan::refuse(const char* why)
{
    verdict = Refused;
    refusal = why;
    entries.clear();
    fields.clear();
}

void AviRepairPlan::walk(ByteReader& reader)
{
    fileSize = reader.size();
    // Every offset the index and the headers hold is 32-bit.
    if (fileSize > largestFile)
        return refuse("file of 4 GiB or more");
    char riff[4];
    quint32 statedRiffSize = 0;
    if (!reader.readBytes(riff, 4) || !isId(riff, "RIFF") || !reader.readLe32(&statedRiffSize))
        return refuse("not RIFF");
    if (fileSize == qint64(statedRiffSize) + 8) {
        verdict = Complete;
        return;
    }

    // The header walk: from chunk to chunk by the stated sizes alone, into the
    // hdrl and strl lists and over every other one, up to the movi list.
    qint64 streamTable[streamSlots] = {0, 0, 0, 0};
    int streamCounter = 0;
    int firstVideo = -1;
    int secondVideo = -1;
    int audio = -1;
    int text = -1;
    quint32 frameRate = 0;
    quint16 audioShift = 1;
    qint64 p = 12;
    for (int chunk = 0;; ++chunk) {
        if (chunk == maxHeaderChunks)
            return refuse("too many header chunks");
        char id[4];
        quint32 size = 0;
        if (!reader.seek(p) || !reader.readBytes(id, 4) || !reader.readLe32(&size))
            return refuse("no movi list");
        p += 8;
        if (isId(id, "LIST")) {
            char type[4];
            if (!reader.readBytes(type, 4))
                return refuse("no movi list");
            p += 4;
            if (isId(type, "movi"))
                break;
            if (!isId(type, "hdrl") && !isId(type, "strl"))
                p += qint64(size) - 4;
        } else if (isId(id, "strh")) {
            char type[4];
            if (!reader.readBytes(type, 4))
                return refuse("stream header cut short");
            const bool video = isId(type, "vids");
            const bool sound = isId(type, "auds");
            const bool textStream = isId(type, "txts");
            if ((video || sound || textStream) && streamCounter < streamSlots) {
                if (video && firstVideo < 0) {
                    quint32 scale = 0;
                    quint32 rate = 0;
                    if (!reader.seek(p + strhScale) || !reader.readLe32(&scale)
                        || !reader.readLe32(&rate))
                        return refuse("stream header cut short");
                    if (scale != 0)
                        frameRate = rate / scale;
                    firstVideo = streamCounter;
                } else if (video) {
                    secondVideo = streamCounter;
                } else if (sound) {
                    audio = streamCounter;
                    if (captureLayout
                        && (!reader.seek(p + strhChannels) || !reader.readLe16(&audioShift)))
                        return refuse("stream header cut short");
                } else {
                    text = streamCounter;
                }
                streamTable[streamCounter++] = p;
            }
            p += size;
        } else if (isId(id, "strd")) {
            captureLayout = true;
            p += size;
        } else if (isId(id, "avih")) {
            quint32 flags = 0;
            if (!reader.seek(p + 12) || !reader.readLe32(&flags))
                return refuse("main header cut short");
            captureLayout = flags == captureFlags;
            p += size;
        } else {
            p += size;
        }
    }
    moviDataOffset = p;
    const qint64 d = moviDataOffset;

    // The movi walk: the recorded chunks in file order while each belongs to a
    // known stream and each video chunk starts with a start code.
    const qint64 length = fileSize - d;
    if (length <= 0)
        return refuse("empty movi list");
    const int startCodeLength = captureLayout ? 4 : 3;
    quint32 offset = captureLayout ? 4 : quint32(d);
    qint64 w = 0;
    entries.reserve(256);
    while (true) {
        unsigned char head[chunkProbeBytes];
        const qint64 have = reader.readAt(d + w, head, chunkProbeBytes);
        if (have < 8)
            break;
        const char* id = reinterpret_cast<const char*>(head);
        const quint32 size = le32(head + 4);
        if (id[0] != '0')
            break;
        // A missing stream (-1) matches no digit.
        const int stream = id[1] - '0';
        const auto is = [stream, id](int number, char c2, char c3) {
            return number >= 0 && stream == number && id[2] == c2 && id[3] == c3;
        };
        AviIndexEntry entry;
        entry.chunkId = le32(head);
        entry.offset = offset;
        entry.size = size;
        const bool first = is(firstVideo, 'd', 'c');
        if (first || is(secondVideo, 'd', 'c')) {
            if (have < 8 + startCodeLength + 1)
                break;
            const unsigned char* data = head + 8;
            static const unsigned char longCode[4] = {0, 0, 0, 1};
            if (std::memcmp(data, longCode + 4 - startCodeLength, size_t(startCodeLength)) != 0)
                break;
            const unsigned char nal = data[startCodeLength];
            const bool key = captureLayout ? nal == 0x67 : (nal == 0x65 || nal == 0x67);
            entry.flags = key ? keyFrameFlag : 0;
            if (first)
                ++firstVideoChunks;
            else
                ++secondVideoChunks;
        } else if (is(audio, 'w', 'b')) {
            ++audioChunks;
            audioSamples += audioShift >= 32 ? 0u : size >> audioShift;
        } else if (is(text, 't', 'x')) {
            ++textChunks;
        } else {
            break;
        }
        entries.push_back(entry);
        offset += 8 + size;
        w += 8 + qint64(size);
        if (int(entries.size()) >= maxEntries || w >= length)
            break;
    }

    if (firstVideoChunks < minVideoChunks)
        return refuse("fewer than 5 video chunks");
    const AviIndexEntry& last = entries.back();
    const qint64 lastStart = captureLayout ? d - 4 + last.offset : qint64(last.offset);
    indexOffset = lastStart + 8 + last.size;
    const qint64 indexBytes = 8 + 16 * qint64(entries.size());
    if (indexOffset - fileSize > maxMissingBytes)
        return refuse("last chunk ends far past the end of the file");
    if (indexOffset + indexBytes > largestFile)
        return refuse("repaired file would reach 4 GiB");
    moviSize = quint32(indexOffset - d + 4);
    riffSize = quint32(indexOffset + indexBytes - 8);

    // The head fields, in the order the walk's results are patched in. Reads of
    // the head see the patches made before them.
    const auto addField = [this](qint64 at, quint32 value) {
        fields.push_back(Field{at, value});
    };
    const auto headValue = [this, &reader](qint64 at) {
        unsigned char bytes[4];
        reader.readAt(at, bytes, 4);
        for (const Field& field : fields) {
            for (int i = 0; i < 4; ++i) {
                const qint64 byte = field.offset + i - at;
                if (byte >= 0 && byte < 4)
                    bytes[byte] = uchar(field.value >> (8 * i));
            }
        }
        return le32(bytes);
    };
    addField(riffSizeOffset, riffSize);
    addField(maxBytesPerSecOffset, quint32(frameRate * moviSize) / firstVideoChunks);
    addField(totalFramesOffset,
             captureLayout ? firstVideoChunks + secondVideoChunks : firstVideoChunks);
    addField(d - 8, moviSize);
    const auto hasSlot = [&streamTable](int stream) {
        return stream >= 0 && streamTable[stream] != 0;
    };
    if (hasSlot(firstVideo))
        addField(streamTable[firstVideo] + strhLength, firstVideoChunks);
    if (hasSlot(secondVideo))
        addField(streamTable[secondVideo] + strhLength, secondVideoChunks);
    if (hasSlot(audio)) {
        const qint64 strh = streamTable[audio];
        addField(strh + strhLength, captureLayout ? audioSamples : audioChunks);
        if (captureLayout) {
            if (strh + strhSamplesPerSec + 4 > d)
                return refuse("audio format outside the header area");
            const quint32 rate = headValue(strh + strhSamplesPerSec) * headValue(strh + strhScale);
            addField(strh + strhRate, rate + (rate % 1000) / 100);
        }
    }
    if (hasSlot(text))
        addField(streamTable[text] + strhLength, textChunks);
    for (const Field& field : fields) {
        if (field.offset + 4 > d)
            return refuse("header field outside the header area");
    }
    verdict = Repairable;
}

QByteArray AviRepairPlan::indexChunk() const
{
    QByteArray chunk(int(8 + 16 * entries.size()), Qt::Uninitialized);
    char* out = chunk.data();
    std::memcpy(out, "idx1", 4);
    qToLittleEndian<quint32>(quint32(16 * entries.size()), out + 4);
    out += 8;
    for (const AviIndexEntry& entry : entries) {
        qToLittleEndian<quint32>(entry.chunkId, out);
        qToLittleEndian<quint32>(entry.flags, out + 4);
        qToLittleEndian<quint32>(entry.offset, out + 8);
        qToLittleEndian<quint32>(entry.size, out + 12);
        out += 16;
    }
    return chunk;
}
