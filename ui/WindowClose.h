#pragma once

class MainWindow;

// The main window's close handling: what runs before the window goes, from its
// close button, the exit button, a signal, another start's uninstall request or
// a language restart. It ends promptly in every state: playback stops, a hand-off
// ends, a list loading is cancelled and its worker released before anything
// waits for a pool thread (that worker may be waiting for the GUI thread at a
// report, and nothing else would let it go), a GPS track still being built is
// waited for, and only then is the list freed. The volume, the window geometry
// and the window state are stored whatever was running. The widgets and the
// hand-off are the window's. GUI thread only.
class WindowClose
{
public:
    explicit WindowClose(MainWindow& window) : w(window) {}

    void run();

private:
    // No worker of the pool touches the recording list any more.
    void stopWorkers();

    MainWindow& w;
};
