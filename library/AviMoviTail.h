#pragma once

#include <QtGlobal>

#include <functional>

// What lies after the last chunk the repair's walk could index, where the
// index goes: the cut start of a chunk, which stays in front of the index, or
// bytes the index may go over because the camera recorded nothing there.
class AviMoviTail
{
public:
    // Reads count bytes at offset into out, zeroing those past the end of the
    // file; the bytes the file held there.
    using Read = std::function<qint64(qint64 offset, void* out, qint64 count)>;

    // A movi chunk header and the most data bytes a key-frame test looks at.
    static constexpr int chunkProbeBytes = 8 + 5;
    // JUNK chunks or old indexes after the last recorded chunk; more is not
    // what a camera leaves.
    static constexpr int maxTailChunks = 64;

    AviMoviTail(Read read, qint64 fileSize) : m_read(std::move(read)), m_fileSize(fileSize) {}

    // The length of the cut start of a stream chunk at `at`, 0 when there is
    // none: fewer bytes than the walk looks at in a chunk, that begin like a
    // stream chunk's header and do not hold all of its chunk, up to the end of
    // the file or (where a repair put the index after them) up to an index.
    qint64 cutStartLength(qint64 at) const;
    // Why the index may not go over the bytes from `at` to the end of the
    // file, or null when they hold nothing recorded: nothing, zeros (space the
    // camera reserved), JUNK or an old index. A chunk there, complete or cut,
    // is recorded; so is the cut start of one.
    const char* refusal(qint64 at) const;

    // Whether the first `count` bytes of id begin the id of a recorded stream
    // chunk: a two-digit stream number and a two-letter kind ("00dc", "01wb").
    static bool isStreamChunkId(const unsigned char* id, qint64 count);

private:
    Read m_read;
    qint64 m_fileSize = 0;
};
