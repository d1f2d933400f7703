#pragma once

#include <QList>
#include <QUrl>

#include <vector>

class MainWindow;

// What the user waits for in a loading of the recording list in the viewer's
// main window: from the opening of a folder (its expansion into recording
// files on the GUI thread, as after the folder dialog or a drop) to the list
// shown and usable, the loader, the progress dialog's reports and the worker's
// pauses after them included.
class LoadingWait
{
public:
    struct Run {
        double seconds = 0; // the whole wait
        double paused = 0; // of it, the worker's pauses after its progress reports
        int listed = 0; // recordings in the list afterwards
    };

    explicit LoadingWait(MainWindow* window) : m_window(window) {}

    // One loading of urls (folders are expanded) into an emptied list, not
    // played; a run with seconds < 0 when it did not end within timeoutMs.
    Run load(const QList<QUrl>& urls, int timeoutMs = 120000);
    // Empties the list and the panel showing it.
    void clear();

    static double median(std::vector<double> values);

private:
    bool shownAndUsable() const;

    MainWindow* m_window;
};
