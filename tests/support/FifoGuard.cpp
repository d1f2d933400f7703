#include "FifoGuard.h"

#include <QFile>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FifoGuard::FifoGuard(const QString& path, int guardMs) : m_path(path)
{
    m_valid = ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    if (!m_valid)
        return;
    m_thread = std::thread([this, guardMs] {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto wait = std::chrono::milliseconds(guardMs);
        // After the guard time, every reader that comes to wait is let go too.
        while (!m_wake.wait_for(lock, wait, [this] { return m_done; })) {
            // Succeeds only while a reader waits in its open; it then gets end of file.
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_released = true;
                ::close(fd);
            }
            wait = std::chrono::milliseconds(50);
        }
    });
}

FifoGuard::~FifoGuard()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}
