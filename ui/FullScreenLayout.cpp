#include "ui/FullScreenLayout.h"

#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZVideoSlider.h"
#include "ui/KZWindowWidget.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The full-screen controls are at most half the screen wide, but not narrower than this.
constexpr int kMinFullScreenControlsWidth = 800;
// Full screen: the control bar hides this long after the mouse left the bottom
// band of the control bar's height.
constexpr int kHideControlsMs = 5000;
} // namespace

void FullScreenLayout::enter()
{
    w.wasMaximized = w.isMaximized();
    if (!w.wasMaximized)
        savedWindowGeometry = w.saveGeometry();
    // The controls stay centred over a wide picture.
    const int width = qMax(w.screenWidth / 2, kMinFullScreenControlsWidth);
    w.positionBar->setMaximumWidth(width);
    w.controlWidget->setMaximumWidth(width);
    // The window's border goes with the frame; leaving gives back the one it had.
    centralMargins = w.centralLayout->contentsMargins();
    w.centralLayout->setContentsMargins(0, 0, 0, 0);
    w.titleImageLabel->hide();
    w.rightPanel->hide();
    w.showFullScreen();
    w.leftLayout->removeWidget(w.controlBar);
    w.controlBar->setParent(w.roiOverlay);
    // Presses on the bar's labels and gaps stay on the bar: the region overlay
    // underneath would take them as a click or a drag on the picture.
    w.controlBar->setAttribute(Qt::WA_NoMousePropagation, true);
    w.overlayLayout->insertWidget(1, w.controlBar);
    w.controlBar->show();
    w.startHideTimer();
}

void FullScreenLayout::leave()
{
    w.positionBar->setMaximumWidth(w.screenWidth);
    w.controlWidget->setMaximumWidth(w.screenWidth);
    w.rightPanel->show();
    w.overlayLayout->removeWidget(w.controlBar);
    w.controlBar->setParent(w.leftPanel);
    w.controlBar->setAttribute(Qt::WA_NoMousePropagation, false);
    w.leftLayout->insertWidget(2, w.controlBar);
    w.titleImageLabel->show();
    w.controlBar->show();
    w.centralLayout->setContentsMargins(centralMargins);
    w.restoreGeometry(savedWindowGeometry);
    if (w.wasMaximized) {
        w.showNormal();
        w.showMaximized();
    }
    if (windowWidget)
        windowWidget->refreshMaximizeButton();
}

void FullScreenLayout::hideControls()
{
    stopHideTimer();
    if (!w.isFullScreenMode())
        return;
    // An open capture menu under the mouse keeps the bar.
    QMenu* menu = w.controlWidget->captureMenu;
    if (menu && QApplication::widgetAt(QCursor::pos()) == menu)
        return;
    if (w.controlBar->isHidden())
        return;
    w.controlWidget->closeCaptureMenu();
    w.controlBar->hide();
}

void FullScreenLayout::startHideTimer()
{
    stopHideTimer();
    if (!w.isFullScreenMode())
        return;
    w.hideTimer = new QTimer(&w);
    w.hideTimer->setSingleShot(true);
    w.hideTimer->setInterval(kHideControlsMs);
    QObject::connect(w.hideTimer, &QTimer::timeout, &w, &MainWindow::onHideControl);
    w.hideTimer->start();
}

void FullScreenLayout::stopHideTimer()
{
    if (!w.hideTimer)
        return;
    w.hideTimer->stop();
    w.hideTimer->deleteLater();
    w.hideTimer = nullptr;
}
