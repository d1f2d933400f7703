#pragma once

#include <QtGlobal>

#include <vector>

// One idx1 entry (AVIOLDINDEX), as written: each field 32-bit little-endian.
struct AviIndexEntry
{
    quint32 chunkId = 0; // the four id bytes as read, first byte lowest
    quint32 flags = 0; // 0x10 for a key frame
    quint32 offset = 0;
    quint32 size = 0;
};

// The bytes a repair writes after the last chunk it keeps: the pad byte of an
// odd last chunk (where the file has them), the idx1 chunk with its entries,
// and the header of the JUNK chunk that covers what remains of the old tail
// (none when junkSize is negative). They are produced piecewise, so that the
// index exists in memory only once, as the entries.
class AviIndexChunk
{
public:
    AviIndexChunk(const std::vector<AviIndexEntry>& entries, bool padBefore, qint64 junkSize)
        : m_entries(entries), m_padBefore(padBefore), m_junkSize(junkSize)
    {
    }

    qint64 size() const;
    // The bytes from `from` into out, at most count of them.
    void bytes(qint64 from, char* out, qint64 count) const;

private:
    const std::vector<AviIndexEntry>& m_entries;
    const bool m_padBefore;
    const qint64 m_junkSize;
};
