#pragma once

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
};
