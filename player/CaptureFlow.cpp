#include "player/CaptureFlow.h"

#include "media/AVPlayer.h"
#include "media/VideoCapture.h"
#include "platform/PrivateFolder.h"
#include "platform/SafeFileWriter.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/MainWindow.h"

#include <QGuiApplication>
#include <QTimer>

namespace {
// While playing, the capture polls this often for the pause to take hold.
constexpr int kCapturePollMs = 500;
// A capture whose file has not arrived by then is given up.
constexpr int kCaptureTimeoutMs = 2000;
// While a refreshed picture is on its way, the capture looks again this often.
constexpr int kLandingPollMs = 20;
// The capture name carries the camera channel once per playback.
const QString kChannelTag = QStringLiteral("_CH1_");
} // namespace

void CaptureFlow::dropTimer(QTimer*& timer)
{
    if (!timer)
        return;
    timer->stop();
    // Later: the timer may be the one whose timeout runs this.
    timer->deleteLater();
    timer = nullptr;
}

bool CaptureFlow::start()
{
    const bool wasPaused = p.avPlayer->isPaused();
    if (p.captureFailTimer)
        return false;
    if (!prepare())
        return false;
    p.captureFailTimer = new QTimer(&p);
    p.captureFailTimer->setSingleShot(true);
    p.captureFailTimer->setInterval(kCaptureTimeoutMs);
    QObject::connect(p.captureFailTimer, &QTimer::timeout, &p, &KZPlayer::onFailToCapture);
    p.captureFailTimer->start();
    if (!QGuiApplication::overrideCursor())
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (wasPaused) {
        QTimer::singleShot(kCaptureDelayMs, &p, &KZPlayer::requestVideoCaptureProcess);
        return true;
    }
    dropTimer(p.captureReadyTimer);
    p.captureReadyTimer = new QTimer(&p);
    p.captureReadyTimer->setInterval(kCapturePollMs);
    QObject::connect(p.captureReadyTimer, &QTimer::timeout, &p, &KZPlayer::onReadyForCapture);
    p.captureReadyTimer->start();
    return true;
}

bool CaptureFlow::prepare()
{
    if (!p.avPlayer->isLoaded() || p.avPlayer->position() < 1)
        return false;
    if (!p.avPlayer->isPaused())
        p.playPauseCore(false);
    emit p.cancelFullScreen();
    // A capture is always of the whole frame.
    p.onClearROI(false);
    return true;
}

void CaptureFlow::readyPoll()
{
    if (!p.avPlayer->isPaused())
        return;
    dropTimer(p.captureReadyTimer);
    QTimer::singleShot(kCaptureDelayMs, &p, &KZPlayer::requestVideoCaptureProcess);
}

void CaptureFlow::timedOut()
{
    dropTimer(p.captureFailTimer);
    dropTimer(p.captureReadyTimer);
    QGuiApplication::restoreOverrideCursor();
    // The control bar disabled the window for the capture.
    if (mainWindow)
        mainWindow->setEnabled(true);
}

void CaptureFlow::failed(const QString& path, const QString& reason)
{
    // Only the pending capture's failure is news; after the give-up it is not.
    if (!p.captureFailTimer)
        return;
    // Nothing more can come: the wait ends now rather than at the give-up.
    timedOut();
    emit p.videoCaptureFailed(path, reason);
}

void CaptureFlow::request()
{
    // The file holds the picture the screen settles on: a refresh (leaving the
    // zoom) that has not landed yet is waited for, as long as the capture is.
    if (p.avPlayer->isSeekLanding()) {
        if (p.captureFailTimer)
            QTimer::singleShot(kLandingPollMs, &p, &KZPlayer::requestVideoCaptureProcess);
        return;
    }
    delete p.capturedFiles;
    p.capturedFiles = new QList<QString>;
    // The viewer's own folder: in a shared one another user could take the
    // capture's predictable name first, or plant a link under it.
    QString error;
    p.captureDir = PrivateFolder::path(&error);
    if (p.captureDir.isEmpty()) {
        failed(QString(), error);
        return;
    }
    media::VideoCapture* capture = p.avPlayer->videoCapture();
    if (!capture)
        return;
    capture->setAsync(false);
    capture->setWriter(&SafeFileWriter::write);
    capture->setCaptureDir(p.captureDir);
    capture->setSaveFormat(QStringLiteral("jpg"));
    if (!capture->captureName().contains(kChannelTag, Qt::CaseInsensitive))
        capture->setCaptureName(capture->captureName() + kChannelTag);
    QObject::connect(capture, &media::VideoCapture::saved, &p, &KZPlayer::onCaptureSavedFront,
                     Qt::UniqueConnection);
    QObject::connect(capture, &media::VideoCapture::failed, &p, &KZPlayer::onCaptureFailed,
                     Qt::UniqueConnection);
    capture->capture();
}

void CaptureFlow::saved(const QString& path)
{
    // Without a request there is no list to deliver the file in.
    if (!p.capturedFiles)
        return;
    p.capturedFiles->append(path);
    QGuiApplication::restoreOverrideCursor();
    dropTimer(p.captureFailTimer);
    emit p.videoCaptureDone(p.capturedFiles);
}
