#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A FIFO at a path where a recording or list file is expected, with a guard:
// if whatever reads it is still blocked in an open after the guard time, the
// guard opens the FIFO for writing and closes it (and goes on doing so for
// later opens), which lets the reader go on with an empty file, so that a regression fails its test instead of
// hanging the suite. released() says whether the guard had to step in.
class FifoGuard
{
public:
    explicit FifoGuard(const QString& path, int guardMs = 30000);
    ~FifoGuard();

    bool isValid() const { return m_valid; }
    bool released() const { return m_released.load(); }

private:
    QString m_path;
    bool m_valid = false;
    std::atomic<bool> m_released{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false; // guarded by m_mutex
    std::thread m_thread;
};
