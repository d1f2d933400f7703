/*
 * Reads MainWindow's members directly for the window tests. It also drives a two-stage stop
 * through the KZPlayer singleton, waiting up to kWaitMs for each change of state.
 */
#include "MainWindowProbe.h"

#include "media/AVPlayer.h"
#include "player/KZPlayer.h"
#include "ui/KZControlWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoListWidget.h"
#include "ui/KZVideoSlider.h"
#include "ui/MainWindow.h"
#include "map/KZMapWidget.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

namespace {
constexpr int kWaitMs = 30000;
}

bool MainWindowProbe::handOffIdle(const MainWindow* w)
{
    return w->handOff.isIdle();
}

bool MainWindowProbe::panelsEnabled(const MainWindow* w)
{
    return w->listWidget->isEnabled() && w->positionBar->isEnabled() && w->mapWidget->isEnabled()
           && w->controlWidget->stopButton->isEnabled()
           && w->controlWidget->captureButton->isEnabled();
}

bool MainWindowProbe::hideTimerRunning(const MainWindow* w)
{
    return w->hideTimer && w->hideTimer->isActive();
}

void MainWindowProbe::stopPlayback(MainWindow* w)
{
    // Waiting for an idle hand-off first keeps the stop from racing a recording that is still
    // being handed to the player.
    QTRY_VERIFY_WITH_TIMEOUT(handOffIdle(w), kWaitMs);
    KZPlayer::instance()->onUserStop();
    QTRY_VERIFY_WITH_TIMEOUT(!KZPlayer::instance()->player()->isPlaying(), kWaitMs);
    // The pause lets a step to the next recording, queued by the user stop, fire while nothing
    // plays; the second idle wait and stop catch anything it started.
    QTest::qWait(350);
    QTRY_VERIFY_WITH_TIMEOUT(handOffIdle(w), kWaitMs);
    KZPlayer::instance()->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!KZPlayer::instance()->player()->isPlaying(), kWaitMs);
    QCoreApplication::processEvents();
}

void MainWindowProbe::skipStartUpAction(MainWindow* w)
{
    w->firstShow = false;
}

KZVideoListWidget* MainWindowProbe::listPanel(MainWindow* w)
{
    return w->listWidget;
}

KZControlWidget* MainWindowProbe::controlPanel(MainWindow* w)
{
    return w->controlWidget;
}
