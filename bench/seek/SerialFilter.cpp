/*
 * Records, for each frame serial, the clock time of the first frame processed with it; the queries
 * read that map under the mutex, ordered by serial.
 */
#include "SerialFilter.h"

#include "media/VideoFrame.h"

#include "SeekTiming.h"

#include <iterator>

SerialFilter::~SerialFilter()
{
    uninstall();
}

void SerialFilter::process(media::VideoFrame* frame)
{
    const qint64 atUs = SeekTiming::nowUs();
    QMutexLocker lock(&m_mutex);
    // insert keeps an entry that already exists, so only the first frame of each serial sets the
    // time.
    m_firstUs.insert({frame->serial(), atUs});
}

int SerialFilter::countAbove(int serial) const
{
    QMutexLocker lock(&m_mutex);
    return int(std::distance(m_firstUs.upper_bound(serial), m_firstUs.end()));
}

int SerialFilter::highest() const
{
    QMutexLocker lock(&m_mutex);
    return m_firstUs.empty() ? 0 : m_firstUs.rbegin()->first;
}

qint64 SerialFilter::firstAbove(int serial) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_firstUs.upper_bound(serial);
    return it == m_firstUs.end() ? -1 : it->second;
}
