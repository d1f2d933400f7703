#include "library/AviRepairPlan.h"

#include "library/AviMoviTail.h"
#include "library/ByteReader.h"
#include "library/BlockStream.h"
#include "platform/MappedFile.h"
#include "platform/WinFile.h"

#include <QtEndian>


#include <atomic>
#include <cstdio>
#include <cstring>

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
constexpr int chunkProbeBytes = AviMoviTail::chunkProbeBytes;
constexpr qint64 largestFile = 0xffffffffLL;

bool isId(const char* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

quint32 le32(const unsigned char* bytes)
{
    return qFromLittleEndian<quint32>(bytes);
}

std::atomic<int> streamUse{AviRepairPlan::MapFile};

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

// What the movi walk makes of the chunk header at one offset.
struct AviRepairPlan::ChunkProbe
{
    enum Kind { FirstVideo, SecondVideo, Audio, Text };

    bool accepted = false;
    Kind kind = FirstVideo;
    AviIndexEntry entry; // offset not yet set

    bool isVideo() const { return kind == FirstVideo || kind == SecondVideo; }
};

// Where the movi walk stopped.
struct AviRepairPlan::MoviEnd
{
    qint64 next = 0; // the offset the walk could not index
    qint64 lastChunkEnd = -1; // after the last indexed chunk's stated size
    bool lastChunkOdd = false;
    bool growsFile = false; // the last chunk was cut short and is kept whole
};

AviRepairPlan AviRepairPlan::scan(WinFile& file, bool asUnfinished)
{
    AviRepairPlan plan;
    plan.m_asUnfinished = asUnfinished;
    plan.scanFile(file);
    return plan;
}

AviRepairPlan AviRepairPlan::scanIndex(WinFile& file)
{
    AviRepairPlan plan;
    plan.m_asUnfinished = true;
    plan.m_fromIndex = true;
    plan.scanFile(file);
    return plan;
}

void AviRepairPlan::scanFile(WinFile& file)
{
    if (!file.isOpen())
        return refuse("not open");
    // A stream of its own on the same open file, so that the byte reader's
    // buffering stays separate from the writes that follow.
    FILE* stream = file.openReadStream();
    if (!stream)
        return refuse("cannot read");
    FileCloser closer{stream};
    // The header list takes a few small reads, and the movi walk jumps from
    // chunk header to chunk header unless it reads through a block stream:
    // the kernel's own read ahead would fetch bytes around each read that are
    // never looked at (and would make the movi area look cached).
    file.adviseRandomAccess();
    ByteReader reader(stream);
    m_file = &file;
    walk(reader);
    m_file = nullptr;
}

void AviRepairPlan::setStreamUse(StreamUse use)
{
    streamUse.store(use);
}

// The movi walk reads through a stream when the file is not cached at `at`:
// each of its thousands of small reads would wait for the disk on its own.
// Two pages are looked at: the one after the page that holds `at`, which the
// walk may have read already (with the header list), and one further on than
// the kernel's read-ahead reaches (a few MiB), since the walk's own reads up
// to `at` have the pages right after it on their way in.
void AviRepairPlan::streamIfUncached(qint64 at)
{
    if (!m_file)
        return;
    constexpr qint64 pageBytes = 4096;
    constexpr qint64 beyondReadAhead = 16 * 1024 * 1024;
    const qint64 page = (at / pageBytes + 1) * pageBytes;
    const qint64 farPage = page + beyondReadAhead;
    const auto cached = [this](qint64 offset) {
        return offset >= fileSize || m_file->isCached(offset);
    };
    const int use = streamUse.load();
    // Without a mapping the walk reads as when it is not asked for one.
    const bool whenUncached = use == StreamWhenUncached || use == MapFile;
    if (use == StreamNever || (whenUncached && cached(page) && cached(farPage)))
        return;
    auto stream = std::make_shared<BlockStream>(*m_file, at, fileSize);
    if (!stream->isRunning())
        return;
    // The stream's descriptor shares the advice: it reads front to back.
    m_file->adviseSequentialAccess();
    m_stream = stream;
}

void AviRepairPlan::refuse(const char* why)
{
    verdict = Refused;
    refusal = why;
    entries.clear();
    entries.shrink_to_fit();
    fields.clear();
}

bool AviRepairPlan::refused(const char* why)
{
    refuse(why);
    return false;
}

// The repair's phases, each of which may refuse the file: the header walk
// finds the streams and the movi list; a complete file ends there. The movi
// walk indexes the recorded chunks; the index is placed after the last of
// them, where nothing complete may be overwritten; last come the head fields
// that state the counts and sizes.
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
    const bool complete = !m_asUnfinished && fileSize == qint64(statedRiffSize) + 8;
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
    MoviEnd moviEnd;
    const bool walked = m_fromIndex ? walkIndex(reader, &moviEnd) : walkMovi(reader, &moviEnd);
    if (walked && placeIndex(reader, moviEnd) && patchHead(reader))
        verdict = Repairable;
    m_stream.reset();
    m_mapping.reset();
}

// The header walk: from chunk to chunk by the stated sizes alone, into the
// hdrl and strl lists and over every other one, up to the movi list.
bool AviRepairPlan::walkHeader(ByteReader& reader)
{
    int streamCount = 0;
    qint64 chunkAt = 12;
    for (int chunk = 0;; ++chunk) {
        if (chunk == maxHeaderChunks)
            return refused("too many header chunks");
        char id[4];
        quint32 size = 0;
        if (!reader.seek(chunkAt) || !reader.readBytes(id, 4) || !reader.readLe32(&size))
            return refused("no movi list");
        const qint64 data = chunkAt + 8;
        const qint64 next = data + qint64(size);
        if (isId(id, "LIST")) {
            char type[4];
            if (!reader.readBytes(type, 4))
                return refused("no movi list");
            if (isId(type, "movi")) {
                moviDataOffset = data + 4;
                break;
            }
            const bool walkedInto = isId(type, "hdrl") || isId(type, "strl");
            chunkAt = walkedInto ? data + 4 : next;
            continue;
        }
        if (isId(id, "strh")) {
            if (!readStreamHeader(reader, data, &streamCount))
                return false;
        } else if (isId(id, "strd")) {
            captureLayout = true;
        } else if (isId(id, "avih")) {
            quint32 flags = 0;
            if (!reader.seek(data + 12) || !reader.readLe32(&flags))
                return refused("main header cut short");
            captureLayout = flags == captureFlags;
        }
        chunkAt = next;
    }
    collectFieldOffsets();
    return true;
}

// A stream header whose data starts at `data`, its type word next in the
// reader: the first three video, audio or text streams get the numbers the
// movi chunk ids use, in the order of their headers.
bool AviRepairPlan::readStreamHeader(ByteReader& reader, qint64 data, int* streamCount)
{
    char type[4];
    if (!reader.readBytes(type, 4))
        return refused("stream header cut short");
    const bool video = isId(type, "vids");
    const bool sound = isId(type, "auds");
    const bool textStream = isId(type, "txts");
    if (!(video || sound || textStream) || *streamCount >= streamSlots)
        return true;
    const int number = *streamCount;
    if (video && m_firstVideo < 0) {
        quint32 scale = 0;
        quint32 rate = 0;
        if (!reader.seek(data + strhScale) || !reader.readLe32(&scale) || !reader.readLe32(&rate))
            return refused("stream header cut short");
        if (scale != 0)
            m_frameRate = rate / scale;
        m_firstVideo = number;
    } else if (video) {
        m_secondVideo = number;
    } else if (sound) {
        m_audio = number;
        if (captureLayout
            && (!reader.seek(data + strhChannels) || !reader.readLe16(&m_audioShift)))
            return refused("stream header cut short");
    } else {
        m_text = number;
    }
    m_streamTable[number] = data;
    ++*streamCount;
    return true;
}

bool AviRepairPlan::hasStreamSlot(int stream) const
{
    return stream >= 0 && m_streamTable[stream] != 0;
}

// The head fields a repair of this file would patch, known from the header
// list alone, so that copies of a recording can be compared before and after.
void AviRepairPlan::collectFieldOffsets()
{
    const auto addOffset = [this](qint64 at) {
        if (at + 4 <= moviDataOffset)
            fieldOffsets.push_back(at);
    };
    addOffset(riffSizeOffset);
    addOffset(maxBytesPerSecOffset);
    addOffset(totalFramesOffset);
    addOffset(moviDataOffset - 8);
    for (int stream : {m_firstVideo, m_secondVideo, m_audio, m_text}) {
        if (hasStreamSlot(stream))
            addOffset(m_streamTable[stream] + strhLength);
    }
    if (captureLayout && hasStreamSlot(m_audio))
        addOffset(m_streamTable[m_audio] + strhRate);
}

// The movi walk: the recorded chunks in file order while each belongs to a
// known stream and each video chunk starts with a start code. After a chunk of
// odd size the next one follows at once, as the camera writes them, or after
// a pad byte, as RIFF writers put them; a file is followed either way.
bool AviRepairPlan::walkMovi(ByteReader& reader, MoviEnd* end)
{
    if (fileSize - moviDataOffset <= 0)
        return refused("empty movi list");
    qint64 chunkAt = moviDataOffset;
    entries.reserve(256);
    // The headers lie a few kilobytes apart in a camera's recording: one read
    // for each would cost more than reading the whole file, while a mapping
    // looks only at the pages they lie on (and, from the disk, brings the
    // window of the file they lie in with large reads).
    if (m_file && streamUse.load() == MapFile)
        m_mapping = std::make_shared<MappedFile>(m_file->descriptor(), fileSize);
    m_nextCacheCheck = chunkAt;
    while (chunkAt + 8 <= fileSize) {
        const bool mapped = m_mapping && m_mapping->usable();
        if (!mapped && !m_stream && chunkAt >= m_nextCacheCheck) {
            m_nextCacheCheck = chunkAt + cacheCheckSpan;
            streamIfUncached(chunkAt);
        }
        ChunkProbe chunk = probeChunk(reader, chunkAt);
        if (!chunk.accepted && end->lastChunkOdd) {
            const ChunkProbe padded = probeChunk(reader, chunkAt + 1);
            if (padded.accepted) {
                chunk = padded;
                ++chunkAt;
                padLayout = true;
            }
        }
        if (!chunk.accepted)
            break;
        const quint32 size = chunk.entry.size;
        const qint64 chunkEnd = chunkAt + 8 + qint64(size);
        // A chunk cut short is kept with its stated size and the file grows
        // to hold it: the index never goes over what the camera wrote.
        if (chunkEnd - fileSize > maxMissingBytes)
            break;
        if (int(entries.size()) == maxEntries)
            return refused("more chunks than an index can hold");
        countChunk(chunk);
        chunk.entry.offset = quint32(captureLayout ? chunkAt - (moviDataOffset - 4) : chunkAt);
        entries.push_back(chunk.entry);
        end->lastChunkEnd = chunkEnd;
        end->lastChunkOdd = (size & 1) != 0;
        chunkAt = chunkEnd;
        if (chunkEnd > fileSize) {
            end->growsFile = true;
            break;
        }
    }
    end->next = chunkAt;
    if (firstVideoChunks < minVideoChunks)
        return refused("fewer than 5 video chunks");
    return true;
}

// Whether the chunk at `at` belongs to a known stream and, for a picture,
// starts with a start code; a key frame is a picture that starts with an IDR
// slice or a sequence parameter set (only the latter in the capture layout).
AviRepairPlan::ChunkProbe AviRepairPlan::probeChunk(ByteReader& reader, qint64 at) const
{
    ChunkProbe result;
    unsigned char head[chunkProbeBytes];
    const qint64 have = readForward(reader, at, head, chunkProbeBytes);
    if (have < 8 || head[0] != '0')
        return result;
    result.entry.chunkId = le32(head);
    result.entry.size = le32(head + 4);
    int kind = 0;
    if (!streamKind(head, &kind))
        return result;
    result.kind = ChunkProbe::Kind(kind);
    if (result.isVideo()) {
        const int startCodeLength = captureLayout ? 4 : 3;
        // A picture the file ends in needs its start code; one whose key byte
        // is missing is not taken for a key frame.
        const qint64 data = have - 8;
        const bool cut = at + 8 + qint64(result.entry.size) > fileSize;
        if (data < startCodeLength + (cut ? 0 : 1))
            return result;
        const unsigned char* bytes = head + 8;
        static const unsigned char longCode[4] = {0, 0, 0, 1};
        if (std::memcmp(bytes, longCode + 4 - startCodeLength, size_t(startCodeLength)) != 0)
            return result;
        const int nal = data > startCodeLength ? bytes[startCodeLength] : -1;
        const bool key = captureLayout ? nal == 0x67 : (nal == 0x65 || nal == 0x67);
        result.entry.flags = key ? keyFrameFlag : 0;
    }
    result.accepted = true;
    return result;
}

// Which known stream the chunk id names (a ChunkProbe::Kind), if any.
bool AviRepairPlan::streamKind(const unsigned char* id, int* kind) const
{
    if (id[0] != '0')
        return false;
    // A missing stream (-1) matches no digit.
    const int stream = id[1] - '0';
    const auto is = [stream, id](int number, char c2, char c3) {
        return number >= 0 && stream == number && id[2] == c2 && id[3] == c3;
    };
    if (is(m_firstVideo, 'd', 'c'))
        *kind = ChunkProbe::FirstVideo;
    else if (is(m_secondVideo, 'd', 'c'))
        *kind = ChunkProbe::SecondVideo;
    else if (is(m_audio, 'w', 'b'))
        *kind = ChunkProbe::Audio;
    else if (is(m_text, 't', 'x'))
        *kind = ChunkProbe::Text;
    else
        return false;
    return true;
}

// The chunks a complete file's own index lists, taken as the movi walk would
// have found them, without reading the chunks: from the start of the movi
// list one after the other (after a pad byte when the one before is odd),
// each of a known stream and flagged as the walk flags it, up to the index at
// the end the movi list's size states. An index no walk could have made is
// refused, before anything of it is kept: its entries are read one at a time,
// and each must move forward through the file.
bool AviRepairPlan::walkIndex(ByteReader& reader, MoviEnd* end)
{
    quint32 listSize = 0;
    char id[4];
    quint32 indexBytes = 0;
    if (!reader.seek(moviDataOffset - 8) || !reader.readLe32(&listSize))
        return refused("no index");
    const qint64 indexAt = moviDataOffset - 4 + qint64(listSize);
    if (indexAt < moviDataOffset || !reader.seek(indexAt) || !reader.readBytes(id, 4)
        || !isId(id, "idx1") || !reader.readLe32(&indexBytes))
        return refused("no index");
    const qint64 count = indexBytes / 16;
    if (indexBytes % 16 != 0 || indexAt + 8 + qint64(indexBytes) > fileSize || count > maxEntries)
        return refused("index that does not fit the file");
    qint64 chunkAt = moviDataOffset;
    for (qint64 k = 0; k < count; ++k) {
        unsigned char bytes[16];
        if (!reader.readBytes(bytes, 16))
            return refused("index cut short");
        AviIndexEntry entry{le32(bytes), le32(bytes + 4), le32(bytes + 8), le32(bytes + 12)};
        const qint64 at = captureLayout ? qint64(entry.offset) + moviDataOffset - 4 : entry.offset;
        int kind = ChunkProbe::FirstVideo;
        const bool known = streamKind(bytes, &kind);
        const bool video = kind == ChunkProbe::FirstVideo || kind == ChunkProbe::SecondVideo;
        const qint64 chunkEnd = at + 8 + qint64(entry.size);
        const bool padded = end->lastChunkOdd && at == chunkAt + 1;
        if (!known || (at != chunkAt && !padded) || chunkEnd > indexAt
            || (entry.flags != 0 && !(video && entry.flags == keyFrameFlag)))
            return refused("index that no walk of the chunks makes");
        padLayout = padLayout || padded;
        ChunkProbe chunk;
        chunk.kind = ChunkProbe::Kind(kind);
        chunk.entry = entry;
        countChunk(chunk);
        entries.push_back(entry);
        end->lastChunkEnd = chunkEnd;
        end->lastChunkOdd = (entry.size & 1) != 0;
        chunkAt = chunkEnd;
    }
    end->next = chunkAt;
    if (firstVideoChunks < minVideoChunks)
        return refused("fewer than 5 video chunks");
    return true;
}

void AviRepairPlan::countChunk(const ChunkProbe& chunk)
{
    switch (chunk.kind) {
    case ChunkProbe::FirstVideo:
        ++firstVideoChunks;
        break;
    case ChunkProbe::SecondVideo:
        ++secondVideoChunks;
        break;
    case ChunkProbe::Audio:
        ++audioChunks;
        audioSamples += m_audioShift >= 32 ? 0u : chunk.entry.size >> m_audioShift;
        break;
    case ChunkProbe::Text:
        ++textChunks;
        break;
    }
}

// Where the index goes: right after the last indexed chunk (and its pad byte
// in a padded file), over bytes that must hold no complete recorded chunk.
// What remains of the file after the index becomes a JUNK chunk.
bool AviRepairPlan::placeIndex(ByteReader& reader, const MoviEnd& end)
{
    const AviMoviTail tail(
        [this, &reader](qint64 at, void* out, qint64 count) {
            return readForward(reader, at, out, count);
        },
        fileSize);
    // After a chunk of odd size the old tail may start after a pad byte.
    const bool afterPad = end.lastChunkOdd && end.next == end.lastChunkEnd;
    // The start of a chunk the camera was writing when it stopped, too short
    // to be indexed (a header, or a picture without all of its start code),
    // stays, and the index follows it.
    qint64 cutStartAt = end.growsFile ? -1 : end.next;
    qint64 cutStart = cutStartAt < 0 ? 0 : tail.cutStartLength(cutStartAt);
    if (cutStart == 0 && afterPad && !end.growsFile) {
        cutStartAt = end.next + 1;
        cutStart = tail.cutStartLength(cutStartAt);
    }
    if (cutStart > 0) {
        // Up to the end, or to the index a repair put after it.
        if (const char* why = tail.refusal(cutStartAt + cutStart))
            return refused(why);
        padBeforeIndex = false;
        indexOffset = cutStartAt + cutStart;
    } else {
        const char* why = end.growsFile ? nullptr : tail.refusal(end.next);
        if (why && afterPad && !tail.refusal(end.next + 1))
            why = nullptr;
        if (why)
            return refused(why);
        // A zero after the last odd chunk is its pad byte, though the walk met
        // none before it: the index follows it.
        unsigned char pad = 1;
        const bool zeroAfter = end.lastChunkEnd < fileSize
                               && readForward(reader, end.lastChunkEnd, &pad, 1) == 1 && pad == 0;
        padBeforeIndex = end.lastChunkOdd && (padLayout || zeroAfter);
        indexOffset = end.lastChunkEnd + (padBeforeIndex ? 1 : 0);
    }
    const qint64 indexEnd = indexOffset + 8 + 16 * qint64(entries.size());
    if (indexEnd < fileSize)
        junkSize = qMax<qint64>(0, fileSize - indexEnd - 8);
    if (repairedSize() > largestFile)
        return refused("repaired file would reach 4 GiB");
    moviSize = quint32(indexOffset - moviDataOffset + 4);
    riffSize = quint32(repairedSize() - 8);
    return true;
}

// The head fields, in the order the walk's results are patched in; all must
// lie in the head, before the movi data.
bool AviRepairPlan::patchHead(ByteReader& reader)
{
    const auto addField = [this](qint64 at, quint32 value) {
        fields.push_back(Field{at, value});
    };
    addField(riffSizeOffset, riffSize);
    addField(maxBytesPerSecOffset, quint32(m_frameRate * moviSize) / firstVideoChunks);
    addField(totalFramesOffset,
             captureLayout ? firstVideoChunks + secondVideoChunks : firstVideoChunks);
    addField(moviDataOffset - 8, moviSize);
    if (hasStreamSlot(m_firstVideo))
        addField(m_streamTable[m_firstVideo] + strhLength, firstVideoChunks);
    if (hasStreamSlot(m_secondVideo))
        addField(m_streamTable[m_secondVideo] + strhLength, secondVideoChunks);
    if (hasStreamSlot(m_audio)) {
        const qint64 strh = m_streamTable[m_audio];
        addField(strh + strhLength, captureLayout ? audioSamples : audioChunks);
        if (captureLayout) {
            if (strh + strhSamplesPerSec + 4 > moviDataOffset)
                return refused("audio format outside the header area");
            const quint32 rate = patchedHeadValue(reader, strh + strhSamplesPerSec)
                                 * patchedHeadValue(reader, strh + strhScale);
            addField(strh + strhRate, rate + (rate % 1000) / 100);
        }
    }
    if (hasStreamSlot(m_text))
        addField(m_streamTable[m_text] + strhLength, textChunks);
    for (const Field& field : fields) {
        if (field.offset + 4 > moviDataOffset)
            return refused("header field outside the header area");
    }
    return true;
}

// The 32-bit head value at `at` as the repair will leave it: the file's bytes
// with the fields patched so far laid over them.
quint32 AviRepairPlan::patchedHeadValue(ByteReader& reader, qint64 at) const
{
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
}

qint64 AviRepairPlan::readForward(ByteReader& reader, qint64 at, void* out, qint64 count) const
{
    qint64 served = m_mapping ? m_mapping->readAt(at, out, count) : -1;
    if (served < 0 && m_stream)
        served = m_stream->readAt(at, out, count);
    return served >= 0 ? served : reader.readAt(at, out, count);
}

qint64 AviRepairPlan::tailSize() const
{
    return AviIndexChunk(entries, padBeforeIndex, junkSize).size();
}

void AviRepairPlan::tailBytes(qint64 from, char* out, qint64 count) const
{
    AviIndexChunk(entries, padBeforeIndex, junkSize).bytes(from, out, count);
}
