#include "ui/GuiThreadCall.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Set once the GUI thread has left its event loop for good.
std::atomic<bool> guiLoopEnded{false};
// How often a waiting worker looks whether the GUI thread is still there.
constexpr int kGuiWaitPollMs = 20;
// Held while a worker posts a call to the GUI thread, and taken by the call
// before it reads anything the worker put in it.
std::mutex handOverMutex;

} // namespace

void GuiThreadCall::markLoopEnded()
{
    guiLoopEnded = true;
}

void GuiThreadCall::runAndWait(QObject* receiver, std::function<void()> work)
{
    if (QThread::currentThread() == receiver->thread()) {
        work();
        return;
    }
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false; // guarded by mutex
    };
    // Shared: a call that runs after the worker gave up still finds its gate.
    auto gate = std::make_shared<Gate>();
    std::unique_lock<std::mutex> lock(gate->mutex);
    {
        // The call object is made here and read on the GUI thread; this lock
        // orders the two where Qt's event queue does not show it.
        std::lock_guard<std::mutex> posting(handOverMutex);
        QMetaObject::invokeMethod(receiver, [gate, work = std::move(work)] {
            { std::lock_guard<std::mutex> pickedUp(handOverMutex); }
            // The gate stays open while the work runs: work that runs a nested
            // event loop (a modal dialog's progress) may see the loop end there
            // and wait for the worker, which then must be able to give up.
            work();
            std::lock_guard<std::mutex> guard(gate->mutex);
            gate->finished = true;
            gate->done.notify_one();
        }, Qt::QueuedConnection);
    }
    while (!gate->finished && !guiLoopEnded.load())
        gate->done.wait_for(lock, std::chrono::milliseconds(kGuiWaitPollMs));
}
