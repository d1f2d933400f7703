#include "library/Mp4AtomFinder.h"

#include "library/Mp4Text.h"

#include <cstring>

Mp4AtomFinder::Mp4AtomFinder(FILE* f)
    : file(f),
      m_reader(f)
{
}

void Mp4AtomFinder::reset()
{
    found = false;
    pathLength = 0;
    std::memset(path, 0, sizeof(path));
    std::memset(offsets, 0, sizeof(offsets));
    std::memset(sizes, 0, sizeof(sizes));
    std::memset(requiredFormat, 0, sizeof(requiredFormat));
    m_boxesRead = 0;
}

void Mp4AtomFinder::setPath(const char* const* types)
{
    reset();
    for (; types && types[pathLength] && pathLength < maxPathLength; ++pathLength)
        path[pathLength] = readBe32(types[pathLength]);
}

void Mp4AtomFinder::findInFile()
{
    find(0, m_reader.size(), 0);
}

void Mp4AtomFinder::find(qint64 offset, qint64 length, int level)
{
    // Positions are 64-bit, so a size near 4 GiB cannot wrap a position back
    // to an earlier box; the level count is bounded by the path length.
    const qint64 end = offset + length;
    if (found || level >= pathLength || level < 0 || offset >= end)
        return;
    qint64 pos = offset;
    while (pos < end && !found) {
        if (++m_boxesRead > maxBoxesRead)
            return;
        const quint32 size = m_reader.be32At(pos);
        if (size == 0 || pos + 4 == end)
            return;
        const quint32 type = m_reader.be32At(pos + 4);
        if (type == path[level]) {
            offsets[level] = pos;
            sizes[level] = size;
            if (level == pathLength - 1 && matchesLevel(type, pos, size)) {
                found = true;
                return;
            }
            // The child range is the box's whole size from after its header: it
            // reaches 8 bytes past the box, as the camera's readers always did.
            find(pos + 8, size, level + 1);
        }
        pos += size;
    }
}

bool Mp4AtomFinder::matchesLevel(quint32 type, qint64 offset, quint32 size)
{
    if (requiredFormat[0] == '\0')
        return true;
    if (type != readBe32("stsd"))
        return false;
    char format[11] = {};
    if (size >= 20)
        m_reader.readAt(offset + 20, format, qMin<qint64>(qint64(size) - 20, 10));
    return std::strncmp(format, requiredFormat, std::strlen(requiredFormat)) == 0;
}
