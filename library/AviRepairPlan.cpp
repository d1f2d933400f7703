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
// Reading a zero-filled tail in blocks of this size.
constexpr qint64 zeroBlock = 64 * 1024;

bool isId(const char* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

bool isId(const unsigned char* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

quint32 le32(const unsigned char* bytes)
{
    return qFromLittleEndian<quint32>(bytes);
}

// The id of a recorded stream chunk: a two-digit stream number and a
// two-letter kind ("00dc", "01wb", "02tx").
bool isStreamChunkId(const unsigned char* id)
{
    const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    const auto letter = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    return digit(id[0]) && digit(id[1]) && letter(id[2]) && letter(id[3]);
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
    entries.shrink_to_fit();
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
    const bool complete = fileSize == qint64(statedRiffSize) + 8;
    if (!walkHeader(reader)) {
        // A complete file needs nothing, whatever its header list holds.
        if (complete) {
            verdict = Complete;
            refusal = nullptr;
        }
        return;
    }
    if (complete) {
        verdict = Complete;
        return;
    }
    walkMovi(reader);
}

// The header walk: from chunk to chunk by the stated sizes alone, into the
// hdrl and strl lists and over every other one, up to the movi list.
bool AviRepairPlan::walkHeader(ByteReader& reader)
{
    int streamCounter = 0;
    qint64 p = 12;
    for (int chunk = 0;; ++chunk) {
        if (chunk == maxHeaderChunks) {
            refuse("too many header chunks");
            return false;
        }
        char id[4];
        quint32 size = 0;
        if (!reader.seek(p) || !reader.readBytes(id, 4) || !reader.readLe32(&size)) {
            refuse("no movi list");
            return false;
        }
        p += 8;
        if (isId(id, "LIST")) {
            char type[4];
            if (!reader.readBytes(type, 4)) {
                refuse("no movi list");
                return false;
            }
            p += 4;
            if (isId(type, "movi"))
                break;
            if (!isId(type, "hdrl") && !isId(type, "strl"))
                p += qint64(size) - 4;
        } else if (isId(id, "strh")) {
            char type[4];
            if (!reader.readBytes(type, 4)) {
                refuse("stream header cut short");
                return false;
            }
            const bool video = isId(type, "vids");
            const bool sound = isId(type, "auds");
            const bool textStream = isId(type, "txts");
            if ((video || sound || textStream) && streamCounter < streamSlots) {
                if (video && m_firstVideo < 0) {
                    quint32 scale = 0;
                    quint32 rate = 0;
                    if (!reader.seek(p + strhScale) || !reader.readLe32(&scale)
                        || !reader.readLe32(&rate)) {
                        refuse("stream header cut short");
                        return false;
                    }
                    if (scale != 0)
                        m_frameRate = rate / scale;
                    m_firstVideo = streamCounter;
                } else if (video) {
                    m_secondVideo = streamCounter;
                } else if (sound) {
                    m_audio = streamCounter;
                    if (captureLayout
                        && (!reader.seek(p + strhChannels) || !reader.readLe16(&m_audioShift))) {
                        refuse("stream header cut short");
                        return false;
                    }
                } else {
                    m_text = streamCounter;
                }
                m_streamTable[streamCounter++] = p;
            }
            p += size;
        } else if (isId(id, "strd")) {
            captureLayout = true;
            p += size;
        } else if (isId(id, "avih")) {
            quint32 flags = 0;
            if (!reader.seek(p + 12) || !reader.readLe32(&flags)) {
                refuse("main header cut short");
                return false;
            }
            captureLayout = flags == captureFlags;
            p += size;
        } else {
            p += size;
        }
    }
    moviDataOffset = p;

    const qint64 d = moviDataOffset;
    const auto addOffset = [this, d](qint64 at) {
        if (at + 4 <= d)
            fieldOffsets.push_back(at);
    };
    addOffset(riffSizeOffset);
    addOffset(maxBytesPerSecOffset);
    addOffset(totalFramesOffset);
    addOffset(d - 8);
    for (int stream : {m_firstVideo, m_secondVideo, m_audio, m_text}) {
        if (stream >= 0 && m_streamTable[stream] != 0)
            addOffset(m_streamTable[stream] + strhLength);
    }
    if (captureLayout && m_audio >= 0 && m_streamTable[m_audio] != 0)
        addOffset(m_streamTable[m_audio] + strhRate);
    return true;
}

// The movi walk: the recorded chunks in file order while each belongs to a
// known stream and each video chunk starts with a start code. After a chunk of
// odd size the next one follows at once, as the camera writes them, or after
// a pad byte, as RIFF writers put them; a file is followed either way.
void AviRepairPlan::walkMovi(ByteReader& reader)
{
    const qint64 d = moviDataOffset;
    if (fileSize - d <= 0)
        return refuse("empty movi list");
    const int startCodeLength = captureLayout ? 4 : 3;

    enum class Kind { FirstVideo, SecondVideo, Audio, Text };
    struct Probe
    {
        bool accepted = false;
        Kind kind = Kind::FirstVideo;
        AviIndexEntry entry;
    };
    // What the walk makes of the chunk header at p.
    const auto probe = [&](qint64 p) {
        Probe result;
        unsigned char head[chunkProbeBytes];
        const qint64 have = reader.readAt(p, head, chunkProbeBytes);
        if (have < 8 || head[0] != '0')
            return result;
        const char* id = reinterpret_cast<const char*>(head);
        // A missing stream (-1) matches no digit.
        const int stream = id[1] - '0';
        const auto is = [stream, id](int number, char c2, char c3) {
            return number >= 0 && stream == number && id[2] == c2 && id[3] == c3;
        };
        result.entry.chunkId = le32(head);
        result.entry.size = le32(head + 4);
        const bool first = is(m_firstVideo, 'd', 'c');
        if (first || is(m_secondVideo, 'd', 'c')) {
            if (have < 8 + startCodeLength + 1)
                return result;
            const unsigned char* data = head + 8;
            static const unsigned char longCode[4] = {0, 0, 0, 1};
            if (std::memcmp(data, longCode + 4 - startCodeLength, size_t(startCodeLength)) != 0)
                return result;
            const unsigned char nal = data[startCodeLength];
            const bool key = captureLayout ? nal == 0x67 : (nal == 0x65 || nal == 0x67);
            result.entry.flags = key ? keyFrameFlag : 0;
            result.kind = first ? Kind::FirstVideo : Kind::SecondVideo;
        } else if (is(m_audio, 'w', 'b')) {
            result.kind = Kind::Audio;
        } else if (is(m_text, 't', 'x')) {
            result.kind = Kind::Text;
        } else {
            return result;
        }
        result.accepted = true;
        return result;
    };

    qint64 w = d;
    qint64 lastEnd = -1;
    bool lastOdd = false;
    bool grows = false;
    entries.reserve(256);
    while (w + 8 <= fileSize) {
        Probe chunk = probe(w);
        if (!chunk.accepted && lastOdd) {
            Probe padded = probe(w + 1);
            if (padded.accepted) {
                chunk = padded;
                ++w;
                padLayout = true;
            }
        }
        if (!chunk.accepted)
            break;
        const quint32 size = chunk.entry.size;
        const qint64 end = w + 8 + qint64(size);
        const bool video = chunk.kind == Kind::FirstVideo || chunk.kind == Kind::SecondVideo;
        // A chunk cut short: a picture cannot be decoded from part of its
        // data, so it is dropped; cut sound or text is kept with its stated
        // size and the file grows to hold it.
        if (end > fileSize && (video || end - fileSize > maxMissingBytes))
            break;
        if (int(entries.size()) == maxEntries)
            return refuse("more chunks than an index can hold");
        switch (chunk.kind) {
        case Kind::FirstVideo:
            ++firstVideoChunks;
            break;
        case Kind::SecondVideo:
            ++secondVideoChunks;
            break;
        case Kind::Audio:
            ++audioChunks;
            audioSamples += m_audioShift >= 32 ? 0u : size >> m_audioShift;
            break;
        case Kind::Text:
            ++textChunks;
            break;
        }
        chunk.entry.offset = quint32(captureLayout ? w - (d - 4) : w);
        entries.push_back(chunk.entry);
        lastEnd = end;
        lastOdd = (size & 1) != 0;
        w = end;
        if (end > fileSize) {
            grows = true;
            break;
        }
    }

    if (firstVideoChunks < minVideoChunks)
        return refuse("fewer than 5 video chunks");
    // What follows the last indexed chunk is overwritten by the index: it must
    // hold no complete recorded chunk.
    if (!grows && !droppableTail(reader, w)
        && !(lastOdd && w == lastEnd && droppableTail(reader, w + 1)))
        return refuse("a complete chunk follows the last one that can be indexed");

    padBeforeIndex = padLayout && lastOdd;
    indexOffset = lastEnd + (padBeforeIndex ? 1 : 0);
    const qint64 indexEnd = indexOffset + 8 + 16 * qint64(entries.size());
    if (indexEnd < fileSize)
        junkSize = qMax<qint64>(0, fileSize - indexEnd - 8);
    if (repairedSize() > largestFile)
        return refuse("repaired file would reach 4 GiB");
    moviSize = quint32(indexOffset - d + 4);
    riffSize = quint32(repairedSize() - 8);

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
    addField(maxBytesPerSecOffset, quint32(m_frameRate * moviSize) / firstVideoChunks);
    addField(totalFramesOffset,
             captureLayout ? firstVideoChunks + secondVideoChunks : firstVideoChunks);
    addField(d - 8, moviSize);
    const auto hasSlot = [this](int stream) {
        return stream >= 0 && m_streamTable[stream] != 0;
    };
    if (hasSlot(m_firstVideo))
        addField(m_streamTable[m_firstVideo] + strhLength, firstVideoChunks);
    if (hasSlot(m_secondVideo))
        addField(m_streamTable[m_secondVideo] + strhLength, secondVideoChunks);
    if (hasSlot(m_audio)) {
        const qint64 strh = m_streamTable[m_audio];
        addField(strh + strhLength, captureLayout ? audioSamples : audioChunks);
        if (captureLayout) {
            if (strh + strhSamplesPerSec + 4 > d)
                return refuse("audio format outside the header area");
            const quint32 rate = headValue(strh + strhSamplesPerSec) * headValue(strh + strhScale);
            addField(strh + strhRate, rate + (rate % 1000) / 100);
        }
    }
    if (hasSlot(m_text))
        addField(m_streamTable[m_text] + strhLength, textChunks);
    for (const Field& field : fields) {
        if (field.offset + 4 > d)
            return refuse("header field outside the header area");
    }
    verdict = Repairable;
}

// Whether the bytes from `at` to the end of the file hold nothing recorded
// that is complete: nothing, a cut chunk header, a cut stream chunk, zeros
// (space the camera reserved), JUNK or an old index.
bool AviRepairPlan::droppableTail(ByteReader& reader, qint64 at) const
{
    qint64 p = at;
    for (int step = 0; step < maxTailChunks; ++step) {
        if (fileSize - p < 8)
            return true;
        unsigned char head[8];
        reader.readAt(p, head, 8);
        static const unsigned char zeros[8] = {};
        if (std::memcmp(head, zeros, 8) == 0) {
            // Reserved space: zeros to the very end, or something recorded
            // after a gap that the walk cannot reach.
            std::vector<unsigned char> block(size_t(qMin(zeroBlock, fileSize - p)));
            for (qint64 q = p + 8; q < fileSize; q += zeroBlock) {
                const qint64 n = qMin(zeroBlock, fileSize - q);
                if (reader.readAt(q, block.data(), n) != n)
                    return false;
                for (qint64 i = 0; i < n; ++i) {
                    if (block[size_t(i)] != 0)
                        return false;
                }
            }
            return true;
        }
        const quint32 size = le32(head + 4);
        const bool spare = isId(head, "JUNK") || isId(head, "idx1");
        if (p + 8 + qint64(size) > fileSize)
            return spare || isStreamChunkId(head);
        if (!spare)
            return false;
        p += 8 + qint64(size) + (size & 1);
    }
    return false;
}

qint64 AviRepairPlan::tailSize() const
{
    return (padBeforeIndex ? 1 : 0) + 8 + 16 * qint64(entries.size()) + (junkSize >= 0 ? 8 : 0);
}

void AviRepairPlan::tailBytes(qint64 from, char* out, qint64 count) const
{
    const qint64 n = qBound<qint64>(0, tailSize() - from, count);
    const qint64 indexStart = padBeforeIndex ? 1 : 0;
    const qint64 entriesStart = indexStart + 8;
    const qint64 junkStart = entriesStart + 16 * qint64(entries.size());
    char chunkHeader[8];
    for (qint64 i = 0; i < n;) {
        const qint64 at = from + i;
        if (at < indexStart) {
            out[i++] = 0;
        } else if (at < entriesStart) {
            std::memcpy(chunkHeader, "idx1", 4);
            qToLittleEndian<quint32>(quint32(16 * entries.size()), chunkHeader + 4);
            out[i++] = chunkHeader[at - indexStart];
        } else if (at < junkStart) {
            const qint64 k = (at - entriesStart) / 16;
            const qint64 within = (at - entriesStart) % 16;
            const AviIndexEntry& entry = entries[size_t(k)];
            char bytes[16];
            qToLittleEndian<quint32>(entry.chunkId, bytes);
            qToLittleEndian<quint32>(entry.flags, bytes + 4);
            qToLittleEndian<quint32>(entry.offset, bytes + 8);
            qToLittleEndian<quint32>(entry.size, bytes + 12);
            const qint64 take = qMin<qint64>(16 - within, n - i);
            std::memcpy(out + i, bytes + within, size_t(take));
            i += take;
        } else {
            std::memcpy(chunkHeader, "JUNK", 4);
            qToLittleEndian<quint32>(quint32(qMax<qint64>(0, junkSize)), chunkHeader + 4);
            out[i++] = chunkHeader[at - junkStart];
        }
    }
}
