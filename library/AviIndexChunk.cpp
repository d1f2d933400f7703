/*
 * Serves the bytes a repair writes at the tail on demand, by byte range, computing each one from
 * the entries instead of building a buffer. size() and bytes() share one layout: an optional zero
 * pad byte, the 8-byte idx1 header, 16 bytes per entry, then an 8-byte JUNK header only when
 * junkSize is not negative. The entries vector is held by reference, so it must outlive the chunk.
 */
#include "library/AviIndexChunk.h"

#include <QtEndian>

#include <cstring>

qint64 AviIndexChunk::size() const
{
    // Example: a pad byte, 3 entries and junkSize 0 give 1 + 8 + 48 + 8 = 65 bytes.
    return (m_padBefore ? 1 : 0) + 8 + 16 * qint64(m_entries.size()) + (m_junkSize >= 0 ? 8 : 0);
}

void AviIndexChunk::bytes(qint64 from, char* out, qint64 count) const
{
    // n is what remains from `from`, capped by count; a `from` at or past size() gives 0, so
    // nothing is written.
    const qint64 n = qBound<qint64>(0, size() - from, count);
    const qint64 indexStart = m_padBefore ? 1 : 0;
    const qint64 entriesStart = indexStart + 8;
    const qint64 junkStart = entriesStart + 16 * qint64(m_entries.size());
    char chunkHeader[8];
    for (qint64 i = 0; i < n;) {
        const qint64 at = from + i;
        if (at < indexStart) {
            out[i++] = 0;
        } else if (at < entriesStart) {
            std::memcpy(chunkHeader, "idx1", 4);
            qToLittleEndian<quint32>(quint32(16 * m_entries.size()), chunkHeader + 4);
            out[i++] = chunkHeader[at - indexStart];
        } else if (at < junkStart) {
            // Example: at = entriesStart + 37 is byte 5 of entry 2; the rest of that entry, up to
            // what is still wanted, is copied in one step.
            const qint64 k = (at - entriesStart) / 16;
            const qint64 within = (at - entriesStart) % 16;
            const AviIndexEntry& entry = m_entries[size_t(k)];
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
            // Reached only when m_junkSize >= 0, since size() leaves the JUNK header out
            // otherwise.
            qToLittleEndian<quint32>(quint32(qMax<qint64>(0, m_junkSize)), chunkHeader + 4);
            out[i++] = chunkHeader[at - junkStart];
        }
    }
}
