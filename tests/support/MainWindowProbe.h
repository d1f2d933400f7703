#pragma once

class KZControlWidget;
class KZVideoListWidget;
class MainWindow;

// What the window tests read of the main window's hand-off and panels, and the
// stop they end each case with.
class MainWindowProbe
{
public:
    // No recording is waiting, loading its track or being handed to the player.
    static bool handOffIdle(const MainWindow* window);
    // The list, position bar, map and playback controls take input.
    static bool panelsEnabled(const MainWindow* window);
    // In full screen: the countdown that hides the control bar is running.
    static bool hideTimerRunning(const MainWindow* window);
    // Stops what plays the way a user does, lets a pending step to the next
    // recording fire while nothing can play it, and stops again. QTest checks:
    // look at QTest::currentTestFailed() afterwards.
    static void stopPlayback(MainWindow* window);
    // The start-up action (list file, card, else the folder dialog) does not
    // run at the window's first show.
    static void skipStartUpAction(MainWindow* window);
    // The list panel, the control panel and the position bar of the window.
    static KZVideoListWidget* listPanel(MainWindow* window);
    static KZControlWidget* controlPanel(MainWindow* window);
};
