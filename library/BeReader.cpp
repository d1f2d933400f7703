/*
 * Serves big-endian reads bounded by a size learned once, seeking before every read, so the
 * constructor leaving the stream at its end does no harm.
 */
#include "library/BeReader.h"

#include <cstring>

BeReader::BeReader(FILE* file)
    : m_file(file)
{
    if (m_file && fseeko(m_file, 0, SEEK_END) == 0) {
        const off_t end = ftello(m_file);
        // A failed ftello returns -1, which leaves the size at 0.
        m_size = end > 0 ? qint64(end) : 0;
    }
}

qint64 BeReader::readAt(qint64 offset, void* data, qint64 count)
{
    if (count <= 0)
        return 0;
    std::memset(data, 0, size_t(count));
    if (!m_file || offset < 0 || offset >= m_size)
        return 0;
    // With size 10, offset 8 and count 4, two bytes are read and the other two stay zero from the
    // memset.
    const qint64 available = qMin(count, m_size - offset);
    if (fseeko(m_file, off_t(offset), SEEK_SET) != 0)
        return 0;
    return qint64(fread(data, 1, size_t(available), m_file));
}

quint32 BeReader::be32At(qint64 offset)
{
    unsigned char bytes[4];
    readAt(offset, bytes, 4);
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8
           | quint32(bytes[3]);
}
