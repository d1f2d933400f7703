#pragma once

#include "library/AviIndexChunk.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <vector>

class WinFile;
class ByteReader;
class BlockStream;
class MappedFile;

// The read-only half of the repair of an interrupted AVI recording: walks the
// header list and the recorded movi chunks and works out every value the
// repair writes, without writing anything.
//
// What the repair may change is narrow: the header fields it patches, and the
// bytes after the last recorded chunk, where the index goes. Those bytes may
// only hold what the camera never wrote (zeros, JUNK or an old index): a chunk
// cut short is indexed with its stated size and the file grows to hold it,
// and the start of one too short to index stays in front of the index. When a
// recorded chunk, complete or cut, lies there that the walk cannot index, the
// file is refused and stays as it is. When bytes remain after the index they
// become a JUNK chunk, so the file keeps its length and its RIFF size matches it.
//
// Only chunk headers and the few data bytes of the key-frame test are read, so
// apart from the index itself the memory used does not grow with the file;
// they are read out of a window of a mapping of the file as it moves along.
// Sizes are not trusted: each step moves forward in 64-bit arithmetic, and a
// file whose repair would write outside its header area or past 4 GiB is refused.
class AviRepairPlan
{
public:
    enum Verdict {
        Refused, // not repairable; the file must stay as it is
        Complete, // the RIFF size already matches the file: nothing to do
        Repairable,
    };

    // The index holds every complete chunk; more than this many (a hostile file
    // of empty chunks) would only cost memory: such a file is refused.
    static constexpr int maxEntries = 1 << 22;
    // Fewer first-video chunks than this are not a recording worth keeping.
    static constexpr quint32 minVideoChunks = 5;
    // Stream headers that get a stream number; later ones are ignored.
    static constexpr int streamSlots = 4;
    // A cut chunk is kept with its stated size, the file growing to hold it,
    // when it ends at most this far past the end of the file; one that ends
    // further has a broken size: the file is refused, since the index would
    // have to go over its recorded bytes.
    static constexpr qint64 maxMissingBytes = 16 * 1024 * 1024;
    // A camera's header list holds a few dozen chunks; a walk through more
    // than this many is a hostile file.
    static constexpr int maxHeaderChunks = 100000;
    static constexpr quint32 keyFrameFlag = 0x10;
    static constexpr quint32 captureFlags = 0x10010;

    // Scans the open file from its start; never writes. With asUnfinished, a
    // file whose RIFF size marks it complete is walked all the same, for what
    // a repair of it would write: a file a repair finished holds just that.
    static AviRepairPlan scan(WinFile& file, bool asUnfinished = false);
    // As scan(file, true), but takes the chunks from the complete file's own
    // index instead of walking them: what a repair would write if the index
    // listed what the walk finds. Reads the header list and the index alone;
    // refused when the index is not one a walk could have made.
    static AviRepairPlan scanIndex(WinFile& file);

    // How the movi walk reads the chunk headers. MapFile (the default): out of
    // a mapping of the file, cached or not; where the file cannot be mapped,
    // as StreamWhenUncached. The others read the file with one read per
    // header, through a BlockStream when the file comes from the disk, always,
    // or never. The tests hold every way of reading to the same results.
    enum StreamUse { StreamWhenUncached, StreamAlways, StreamNever, MapFile };
    static void setStreamUse(StreamUse use);

    // A head field to rewrite: 4 little-endian bytes at offset.
    struct Field
    {
        qint64 offset = 0;
        quint32 value = 0;
    };

    // Where the bytes of tailBytes() go: the index, preceded by the last
    // chunk's pad byte in a padded file and followed by the JUNK header that
    // covers what remains of the old tail.
    qint64 tailOffset() const { return padBeforeIndex ? indexOffset - 1 : indexOffset; }
    qint64 tailSize() const;
    // The tail's bytes from `from` (relative to tailOffset()) into out, at most
    // count of them; the index is produced piecewise so that it exists in
    // memory only once, as the entries.
    void tailBytes(qint64 from, char* out, qint64 count) const;
    // The file's size once repaired.
    qint64 repairedSize() const { return tailOffset() + tailSize() + qMax<qint64>(0, junkSize); }

    Verdict verdict = Refused;
    // Why the file was refused (a fixed text, for the log and the tests).
    const char* refusal = nullptr;

    qint64 fileSize = 0;
    bool captureLayout = false;
    // Odd-sized chunks are followed by a pad byte in this file.
    bool padLayout = false;
    // D: the byte after the movi list's type word.
    qint64 moviDataOffset = 0;
    // X: where the index goes, after the last indexed chunk (and its pad byte).
    qint64 indexOffset = 0;
    bool padBeforeIndex = false;
    // The payload size of the JUNK chunk after the index, -1 when there is none.
    qint64 junkSize = -1;
    quint32 moviSize = 0;
    quint32 riffSize = 0;

    quint32 firstVideoChunks = 0;
    quint32 secondVideoChunks = 0;
    quint32 audioChunks = 0;
    quint32 audioSamples = 0;
    quint32 textChunks = 0;

    std::vector<AviIndexEntry> entries;
    // Every head field in the order it is patched; all lie before D.
    std::vector<Field> fields;
    // The offsets of every head field a repair of this file patches, known
    // once the header list has been walked (also for a complete file). Two
    // copies of one recording differ in their heads only there.
    std::vector<qint64> fieldOffsets;

private:
    struct ChunkProbe;
    struct MoviEnd;

    void scanFile(WinFile& file);
    void walk(ByteReader& reader);
    bool walkHeader(ByteReader& reader);
    bool readStreamHeader(ByteReader& reader, qint64 data, int* streamCount);
    bool hasStreamSlot(int stream) const;
    void collectFieldOffsets();
    bool walkMovi(ByteReader& reader, MoviEnd* end);
    ChunkProbe probeChunk(ByteReader& reader, qint64 at) const;
    bool streamKind(const unsigned char* id, int* kind) const;
    bool walkIndex(ByteReader& reader, MoviEnd* end);
    void countChunk(const ChunkProbe& chunk);
    bool placeIndex(ByteReader& reader, const MoviEnd& end);
    bool patchHead(ByteReader& reader);
    quint32 patchedHeadValue(ByteReader& reader, qint64 at) const;
    // reader.readAt(), served from the mapping or the stream when they hold the bytes.
    qint64 readForward(ByteReader& reader, qint64 at, void* out, qint64 count) const;
    // Starts the stream at `at` when the file is not cached there.
    void streamIfUncached(qint64 at);
    void refuse(const char* why);
    // refuse(why), then false: the phases end with it.
    bool refused(const char* why);

    // Results of the header walk.
    qint64 m_streamTable[streamSlots] = {0, 0, 0, 0};
    int m_firstVideo = -1;
    int m_secondVideo = -1;
    int m_audio = -1;
    int m_text = -1;
    quint32 m_frameRate = 0;
    quint16 m_audioShift = 1;
    // The file being scanned, while it is.
    WinFile* m_file = nullptr;
    bool m_asUnfinished = false;
    // The chunks come from the file's own index (scanIndex()).
    bool m_fromIndex = false;
    // Reads the movi area ahead of the walk when it comes from the disk; the
    // walk looks at the cache again every cacheCheckSpan bytes while it reads
    // the file itself, since a part of it may have been cached.
    std::shared_ptr<BlockStream> m_stream;
    // The walk reads out of this when it is set, and the stream is not used.
    std::shared_ptr<MappedFile> m_mapping;
    qint64 m_nextCacheCheck = 0;
    static constexpr qint64 cacheCheckSpan = 32 * 1024 * 1024;
};
