/*
 * Polls a condition on the GUI thread, running pending events for up to 2 ms and then sleeping 200
 * µs between looks.
 */
#include "EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool EventWait::until(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(200);
    }
    return true;
}

void EventWait::forMs(int ms)
{
    // Never true, so the full ms always passes.
    EventWait::until([] { return false; }, ms);
}
