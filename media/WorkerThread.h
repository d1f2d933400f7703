#pragma once

#include <thread>

namespace media {

// A thread of the playback pipeline on the standard library's threads, so that
// a thread sanitizer sees the start and the join as the hand-overs they are
// (QThread's wait is a condition variable inside Qt, invisible to it). start()
// and wait() belong to the owner's thread; run() is the thread's body.
class WorkerThread
{
public:
    WorkerThread() = default;
    virtual ~WorkerThread(); // joins a running thread
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts run() on a new thread; the previous run must have been waited for.
    void start();
    // Joins the thread; returns at once when none was started.
    void wait();

protected:
    virtual void run() = 0;

private:
    std::thread m_thread; // owner's thread only
};

} // namespace media
