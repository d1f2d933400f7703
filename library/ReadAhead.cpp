#include "library/ReadAhead.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/uio.h>

ReadAhead::ReadAhead(int fd, qint64 size) : m_fd(fd), m_size(size) {}

void ReadAhead::before(qint64 offset)
{
    if (m_fd < 0 || offset < 0 || offset >= m_size || m_advisedEnd >= m_size)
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
        if (cached(std::min(m_size - 1, (offset / pageBytes + 1) * pageBytes)))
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
        ::posix_fadvise(m_fd, off_t(from), off_t(to - from), POSIX_FADV_WILLNEED);
    m_advisedEnd = to;
}

bool ReadAhead::cached(qint64 offset) const
{
    char byte = 0;
    iovec vector{&byte, 1};
    // A read that may not wait fails with EAGAIN when the page is not in memory.
    // Where the kernel cannot say, the file counts as cached and nothing is read ahead.
    return ::preadv2(m_fd, &vector, 1, off_t(offset), RWF_NOWAIT) >= 0 || errno != EAGAIN;
}
