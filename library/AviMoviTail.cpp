/*
 * Decides whether the bytes after the last indexable chunk may be overwritten by a new index,
 * reading the file only through the Read callback. refusal walks up to maxTailChunks chunks from a
 * given offset. Nothing, zeros to the end, or JUNK and idx1 chunks let the index go over; any
 * other complete chunk, a cut chunk, or the cut start found by cutStartLength yields a reason
 * string.
 */
#include "library/AviMoviTail.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

// Reading a zero-filled tail in blocks of this size.
constexpr qint64 zeroBlock = 64 * 1024;

bool isId(const unsigned char* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

quint32 le32(const unsigned char* bytes)
{
    return qFromLittleEndian<quint32>(bytes);
}

} // namespace

bool AviMoviTail::isStreamChunkId(const unsigned char* id, qint64 count)
{
    const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    const auto letter = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    // Only the first min(count, 4) bytes are checked, so a count of 0 passes and "0" with count 1
    // passes.
    for (qint64 i = 0; i < qMin<qint64>(count, 4); ++i) {
        if (!(i < 2 ? digit(id[i]) : letter(id[i])))
            return false;
    }
    return true;
}

qint64 AviMoviTail::cutStartLength(qint64 at) const
{
    // Up to 12 candidate bytes plus 4 more for an idx1 id right after them (13 - 1 + 4 = 16).
    unsigned char bytes[chunkProbeBytes - 1 + 4] = {};
    const qint64 have = m_read(at, bytes, sizeof bytes);
    // Each length k must still begin like a stream chunk id; from k = 8 the size field is
    // readable, and a chunk whose 8 + size fits in k bytes is complete, not cut. Example: "00dc"
    // plus one byte ending the file returns 5.
    for (qint64 k = 1; k < chunkProbeBytes && k <= have; ++k) {
        if (!isStreamChunkId(bytes, k) || (k >= 8 && 8 + qint64(le32(bytes + 4)) <= k))
            return 0;
        if (at + k == m_fileSize || (k + 4 <= have && isId(bytes + k, "idx1")))
            return k;
    }
    return 0;
}

const char* AviMoviTail::refusal(qint64 at) const
{
    static const char complete[] = "a complete chunk follows the last one that can be indexed";
    static const char cut[] = "a cut chunk follows the last one that can be indexed";
    qint64 p = at;
    for (int step = 0; step < maxTailChunks; ++step) {
        // No chunk header fits in what is left: those bytes are refused only when they are the cut
        // start of a stream chunk.
        if (m_fileSize - p < 8)
            return cutStartLength(p) == 0 ? nullptr : cut;
        unsigned char head[8];
        m_read(p, head, 8);
        static const unsigned char zeros[8] = {};
        if (std::memcmp(head, zeros, 8) == 0) {
            // Reserved space: zeros to the very end, or something recorded
            // after a gap that the walk cannot reach.
            std::vector<unsigned char> block(size_t(qMin(zeroBlock, m_fileSize - p)));
            // All bytes after the zero header must be zero; a short read refuses too.
            for (qint64 q = p + 8; q < m_fileSize; q += zeroBlock) {
                const qint64 n = qMin(zeroBlock, m_fileSize - q);
                if (m_read(q, block.data(), n) != n)
                    return complete;
                for (qint64 i = 0; i < n; ++i) {
                    if (block[size_t(i)] != 0)
                        return complete;
                }
            }
            return nullptr;
        }
        const quint32 size = le32(head + 4);
        const bool spare = isId(head, "JUNK") || isId(head, "idx1");
        // A chunk running past the end of the file: a cut JUNK or idx1 may be overwritten, any
        // other cut chunk may not.
        if (p + 8 + qint64(size) > m_fileSize)
            return spare ? nullptr : cut;
        if (!spare)
            return complete;
        // Odd sizes are followed by a pad byte: size 5 at p = 100 moves to 114.
        p += 8 + qint64(size) + (size & 1);
    }
    // More spare chunks than maxTailChunks are not taken for a camera's tail.
    return complete;
}
