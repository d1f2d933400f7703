#pragma once

#include <QMargins>

class MainWindow;

// Moves the main window's panels into and out of full screen. Entering hides
// the title image and the right column, shows the window full screen and lays
// the control bar over the bottom of the picture (at most half the screen wide,
// but not narrower than 800), with the auto-hide countdown running. Leaving
// puts the bar back under the picture, shows the panels, gives the window its
// border back as it was on entry and restores the geometry saved on entry,
// maximized again when it was. The widgets and the
// bookkeeping (screenWidth, wasMaximized, savedWindowGeometry) are the window's;
// the window decides when to switch. GUI thread only.
class FullScreenLayout
{
public:
    explicit FullScreenLayout(MainWindow& window) : w(window) {}

    void enter();
    void leave();

    // The auto-hide countdown (the window's hideTimer): restarted in full
    // screen, 5000 ms from each call; stopping drops it.
    void startHideTimer();
    void stopHideTimer();
    // The end of the countdown: the control bar hides, unless the window left
    // full screen, the bar is hidden already or the capture menu is open under
    // the mouse.
    void hideControls();

private:
    MainWindow& w;
    // The central layout's margins (the window's border) before full screen.
    QMargins centralMargins;
};
