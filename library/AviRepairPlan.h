#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

class WinFile;
class ByteReader;

// One idx1 entry (AVIOLDINDEX), as written: each field 32-bit little-endian.
struct AviIndexEntry
{
    quint32 chunkId = 0; // the four id bytes as read, first byte lowest
    quint32 flags = 0; // 0x10 for a key frame
    quint32 offset = 0;
    quint32 size = 0;
};

// The read-only half of the repair of an interrupted AVI recording: walks the
// header list and the recorded movi chunks and works out every value the
// repair writes, without writing anything.
//
// Only chunk headers and the few data bytes of the key-frame test are read, so
// the memory used does not grow with the file. Sizes are not trusted: each
// step moves forward in 64-bit arithmetic, and a file whose repair would write
// outside its header area, past 4 GiB, or far past its end is refused.
class AviRepairPlan
{
public:
    enum Verdict {
        Refused, // not repairable; the file must stay as it is
        Complete, // the RIFF size already matches the file: nothing to do
        Repairable,
    };

    // At most this many chunks are indexed (the walk stops after the 8001st).
    static constexpr int maxEntries = 8001;
    // Fewer first-video chunks than this are not a recording worth keeping.
    static constexpr quint32 minVideoChunks = 5;
    // Stream headers that get a stream number; later ones are ignored.
    static constexpr int streamSlots = 4;
    // A last chunk cut short may end this far past the end of the file (the
    // index follows its stated end); more is a broken size, not a cut.
    static constexpr qint64 maxMissingBytes = 16 * 1024 * 1024;
    // A camera's header list holds a few dozen chunks; a walk through more
    // than this many is a hostile file.
    static constexpr int maxHeaderChunks = 100000;
    static constexpr quint32 keyFrameFlag = 0x10;
    static constexpr quint32 captureFlags = 0x10010;

    // Scans the open file from its start; never writes.
    static AviRepairPlan scan(WinFile& file);

    // A head field to rewrite: 4 little-endian bytes at offset.
    struct Field
    {
        qint64 offset = 0;
        quint32 value = 0;
    };

    // The idx1 chunk: id, size and the entries.
    QByteArray indexChunk() const;

    Verdict verdict = Refused;
    // Why the file was refused (a fixed text, for the log and the tests).
    const char* refusal = nullptr;

    qint64 fileSize = 0;
    bool captureLayout = false;
    // D: the byte after the movi list's type word.
    qint64 moviDataOffset = 0;
    // X: where the index goes, the stated end of the last indexed chunk.
    qint64 indexOffset = 0;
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

private:
    void walk(ByteReader& reader);
    void refuse(const char* why);
};
