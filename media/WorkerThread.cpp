#include "media/WorkerThread.h"

#include <QtGlobal>

namespace media {

WorkerThread::~WorkerThread()
{
    // A derived class's members are gone by now: the owner waits before.
    Q_ASSERT(!m_thread.joinable());
    wait();
}

void WorkerThread::start()
{
    Q_ASSERT(!m_thread.joinable());
    wait();
    m_thread = std::thread([this] { run(); });
}

void WorkerThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace media
