#include "library/ReadAhead.h"

#include "platform/WinFile.h"

#include <algorithm>

ReadAhead::ReadAhead(WinFile& file, qint64 size) : m_file(file), m_size(size) {}

void ReadAhead::before(qint64 offset)
{
    if (!m_file.isOpen() || offset < 0 || offset >= m_size || m_advisedEnd >= m_size)
        return;
    if (m_first < 0)
        m_first = offset;
    ++m_reads;
    if (!m_cold) {
        if (offset < m_nextCheck)
            return;
        m_nextCheck = offset + window;
        // The page after the one read now: the page at offset may hold what
        // the walk read before (the header list), even in a file not cached.
        if (m_file.isCached(std::min(m_size - 1, (offset / pageBytes + 1) * pageBytes)))
            return;
        m_cold = true;
    }
    // Ask for more once less than a window is on its way.
    if (offset + window <= m_advisedEnd)
        return;
    if (m_reads < 2 || (offset - m_first) / (m_reads - 1) > denseSpan)
        return;
    const qint64 from = std::max(offset, m_advisedEnd);
    const qint64 to = std::min(m_size, offset + 2 * window);
    if (to > from)
        m_file.adviseWillNeed(from, to - from);
    m_advisedEnd = to;
}
