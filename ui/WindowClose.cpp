#include "ui/WindowClose.h"

#include "library/KZVideoFileList.h"
#include "map/KZMapWidget.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/GuiThreadCall.h"
#include "ui/KZControlWidget.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/MainWindow.h"
#include "ui/WindowGeometry.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {
// How often a close repeats the cancel of a loading until its worker has ended.
constexpr int kCancelPollMs = 10;
} // namespace

void WindowClose::run()
{
    // Nothing may use a recording once the list has freed it: the player and
    // the map panel let go of it, queued map updates are dropped and no
    // hand-off waits for one.
    KZPlayer::instance()->stop();
    QCoreApplication::removePostedEvents(w.mapWidget, QEvent::MetaCall);
    w.mapWidget->forgetRecording(nullptr);
    w.endHandOff();
    stopWorkers();
    KZVideoFileList::instance()->clear();
    w.controlWidget->saveVolume();

    WindowGeometry::store(&w, !w.isMaximized() && !w.isFullScreenMode(), savedWindowGeometry);
}

void WindowClose::stopWorkers()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const bool loading = KZVideoFileListLoader::isLoading();
    if (loading) {
        // A loading worker appends to the list the close frees: cancel it and
        // wait for it. It may be waiting for this thread to take a report; from
        // now on it does not, so it is let go before anything waits for the
        // pool. A worker still queued for a thread clears the cancel when it
        // begins, so the cancel is given again until the pool is empty, which
        // also covers a GPS track being built beside it.
        GuiThreadCall::markLoopEnded();
        do {
            KZVideoFileList::instance()->onCancel();
        } while (!pool->waitForDone(kCancelPollMs));
    }
    if (!w.handOff.loaderItem())
        return;
    // A GPS track being built belongs to a recording of the list. Its loader
    // waits for nothing of this thread, so it ends by itself.
    pool->waitForDone();
    w.handOff.forgetLoader();
    // Its queued end report names the recording.
    QCoreApplication::removePostedEvents(&w, QEvent::MetaCall);
    // That took the end report of the loading cancelled above as well; should
    // the event loop go on, the window still takes the end of that loading in.
    if (loading) {
        MainWindow* window = &w;
        QMetaObject::invokeMethod(window, [window] { window->onLoadingListEnd(false); },
                                  Qt::QueuedConnection);
    }
}
