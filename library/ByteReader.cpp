/*
 * Keeps its own position and size over a caller's FILE*, so seek and read refuse out-of-range
 * positions without asking the stream. The fixed-width readers all go through readBytes, and
 * readAt combines seek and read with zero fill.
 */
#include "library/ByteReader.h"

#include "platform/ReadOnlyFile.h"

#include <cstring>

ByteReader::ByteReader(FILE* file) : m_file(file)
{
    if (!m_file)
        return;
    // A stream that cannot tell its size (a pipe) reads as empty rather than unbounded.
    const qint64 end = ReadOnlyFile::seekToEnd(m_file);
    m_size = end > 0 ? end : 0;
    // If the stream cannot return to 0, reads would start at its end, so the size is taken as 0
    // and every read is refused.
    if (!ReadOnlyFile::seekTo(m_file, 0))
        m_size = 0;
}

bool ByteReader::seek(qint64 pos)
{
    if (!m_file || pos < 0 || pos > m_size)
        return false;
    // The fseek is skipped here because m_pos follows the stream after each read.
    if (pos == m_pos)
        return true;
    if (!ReadOnlyFile::seekTo(m_file, pos))
        return false;
    m_pos = pos;
    return true;
}

qint64 ByteReader::read(void* out, qint64 count)
{
    if (!m_file || count <= 0)
        return 0;
    const qint64 wanted = count;
    if (count > remaining())
        count = remaining();
    const size_t got = count > 0 ? fread(out, 1, size_t(count), m_file) : 0;
    m_pos += qint64(got);
    // With size 100, pos 98 and count 4, count is cut to 2. Two bytes come back, so hitEnd is set
    // but the size stays 100. Only a stream giving fewer than remaining lowers the size.
    if (qint64(got) < wanted) {
        m_hitEnd = true;
        // The stream may have ended before the size it reported; keep both in step.
        if (qint64(got) < count)
            m_size = m_pos;
    }
    return qint64(got);
}

bool ByteReader::readLe16(quint16* value)
{
    unsigned char b[2];
    if (!readBytes(b, 2))
        return false;
    *value = quint16(b[0] | (b[1] << 8));
    return true;
}

bool ByteReader::readLe32(quint32* value)
{
    unsigned char b[4];
    if (!readBytes(b, 4))
        return false;
    *value = quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
    return true;
}

bool ByteReader::readBe16(quint16* value)
{
    unsigned char b[2];
    if (!readBytes(b, 2))
        return false;
    *value = quint16((b[0] << 8) | b[1]);
    return true;
}

bool ByteReader::readBe32(quint32* value)
{
    unsigned char b[4];
    if (!readBytes(b, 4))
        return false;
    *value = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    return true;
}

bool ByteReader::readBe64(quint64* value)
{
    quint32 high = 0;
    quint32 low = 0;
    // The high half is read first. When the low half is short, the position has still moved past
    // the bytes read.
    if (!readBe32(&high) || !readBe32(&low))
        return false;
    *value = (quint64(high) << 32) | low;
    return true;
}

bool ByteReader::readFourCC(char* out, int n)
{
    if (n < 0)
        return false;
    // Zeroing n + 1 bytes leaves out NUL-terminated even when the read comes back short.
    std::memset(out, 0, size_t(n) + 1);
    return readBytes(out, n);
}

qint64 ByteReader::readAt(qint64 offset, void* out, qint64 count)
{
    if (count <= 0)
        return 0;
    std::memset(out, 0, size_t(count));
    if (offset < 0 || offset >= m_size || !seek(offset))
        return 0;
    return read(out, count);
}

quint32 ByteReader::be32At(qint64 offset)
{
    unsigned char b[4];
    readAt(offset, b, 4);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}
