#pragma once

#include <QList>
#include <QRunnable>
#include <QUrl>

// The job that adds recordings to the list: addFiles on a thread of the global
// pool. Every way of adding recordings (list file, camera card, open dialogs,
// drop) ends in start(). Deleted by the pool after run().
class KZVideoFileListLoader : public QRunnable
{
public:
    KZVideoFileListLoader(QList<QUrl> urls, bool bPlayFirstAdded);
    ~KZVideoFileListLoader() override;

    void run() override;

    // Queues a loader on the global pool at priority 5. The list has no lock, so
    // while an earlier loading has not been taken in by the main window
    // (loadingHandled) a new one is refused: false, nothing started.
    // GUI thread only, as the two below.
    static bool start(const QList<QUrl>& urls, bool bPlayFirstAdded);
    // True from start() until loadingHandled().
    static bool isLoading();
    // The GUI thread has finished with the end of the loading; the next may start.
    static void loadingHandled();
    // True while the worker owns the model: from the end of the window's
    // start-of-loading handling to the beginning of its end handling. The GUI
    // thread reads no group or recording then.
    static bool modelWithWorker();
    static void setModelWithWorker(bool withWorker);

    QList<QUrl> urls;
    bool bPlayFirstAdded = false;
};
