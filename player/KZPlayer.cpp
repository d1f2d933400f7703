#include "player/KZPlayer.h"

#include "library/KZVideoItem.h"
#include "media/AVClock.h"
#include "media/AVPlayer.h"
#include "media/AudioOutput.h"
#include "media/LibAVFilterVideo.h"
#include "media/OpenGLWidgetRenderer.h"
#include "media/VideoCapture.h"
#include "media/VideoFrame.h"
#include "media/VideoRenderer.h"
#include "player/KZScreenSaver.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZReleasedSlider.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"
#include "ui/MainWindow.h"

#include <QAbstractSlider>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

KZPlayer* playerInstance = nullptr;
bool playerBusyFlag = false;

// Stored as floats: position 1 is the float nearest to 0.333333, which the
// clock gets as 0.33333298563957214, not a third.
const float speedFactors[kSpeedCount] = {0.25f, 0.333333f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f};
const QStringList speedStepLabels = {QStringLiteral("1/4"), QStringLiteral("1/3"),
                                     QStringLiteral("1/2"), QStringLiteral("1"),
                                     QStringLiteral("2"),   QStringLiteral("3"),
                                     QStringLiteral("4")};

namespace {
// Interval of the position reports and clock resynchronisation.
constexpr int kPositionIntervalMs = 500;
// Pause after LoadedMedia before playback starts, as the camera's viewer always had.
constexpr int kLoadSettleMs = 50;
// How long a start, pause or resume keeps the sound off (the click of the toggle).
constexpr int kToggleMuteMs = 700;
// Without zoom every frame is shown as 16:9, whatever its own size.
constexpr double kPictureAspect = 16.0 / 9.0;
// Closer than this to the end a seek or frame step is refused: the stream may
// end before it lands.
constexpr qint64 kEndGuardMs = 500;
// Position reports resume this long after the last seek finished, so that the
// position bar does not jump back and forth while seeks land.
constexpr int kSeekSettleMs = 500;
// A press on the position bar counts as released after this long.
constexpr int kSliderHoldMs = 500;
// refreshFrame: a remembered position this close to the end is moved back by
// kRefreshEndBackMs, so that a picture is there to show.
constexpr qint64 kRefreshEndMarginMs = 10;
constexpr qint64 kRefreshEndBackMs = 600;
// A capture of a paused picture waits this long, so that a refreshed frame is shown.
constexpr int kCaptureDelayMs = 100;
// While playing, the capture polls this often for the pause to take hold.
constexpr int kCapturePollMs = 500;
// A capture whose file has not arrived by then is given up.
constexpr int kCaptureTimeoutMs = 2000;
// The capture name carries the camera channel once per playback.
const QString kChannelTag = QStringLiteral("_CH1_");

// True when this process can make an OpenGL context (tested once: loading the
// driver is the dearest part of the start).
bool openGLWorks()
{
    return media::OpenGLWidgetRenderer::canCreateContext();
}
} // namespace

KZPlayer::KZPlayer(QObject*) : QObject(nullptr)
{
    ownClock = new media::AVClock(this);
    ownClock->setClockType(media::AVClock::ExternalClock);

    avPlayer = new media::AVPlayer(this);
    avPlayer->setRelativeTimeMode(false);
    avPlayer->masterClock()->setClockAuto(false);
    avPlayer->masterClock()->setClockType(media::AVClock::ExternalClock);
    avPlayer->setSeekType(media::KeyFrameSeek);

    QList<media::VideoRendererId> candidates;
    if (!compatibleGraphicsMode && openGLWorks())
        candidates << media::VideoRendererId_OpenGLWidget;
    candidates << media::VideoRendererId_Widget;
    for (media::VideoRendererId id : qAsConst(candidates)) {
        media::VideoRenderer* candidate = media::VideoRenderer::create(id);
        if (candidate && candidate->isAvailable() && candidate->widget()) {
            renderer = candidate;
            break;
        }
        delete candidate;
    }
    // The widget renderer is always there once main has registered the renderers.
    Q_ASSERT(renderer);
    if (renderer) {
        renderer->setOutAspectRatioMode(media::CustomAspectRation);
        renderer->setOutAspectRatio(kPictureAspect);
        avPlayer->setRenderer(renderer);
    }

    connect(avPlayer, &media::AVPlayer::started, this, &KZPlayer::changeClockType);
    connect(avPlayer, &media::AVPlayer::positionChanged, this, &KZPlayer::onPositionChanged);
    connect(avPlayer, &media::AVPlayer::mediaStatusChanged, this, &KZPlayer::mediaChangedF);
    connect(avPlayer, &media::AVPlayer::stopped, this, &KZPlayer::onStopped);
    connect(avPlayer, &media::AVPlayer::seekFinished, this, &KZPlayer::on_seek_finished_front);
}

KZPlayer::~KZPlayer()
{
    // The application never deletes its controller. A controller that is deleted
    // (tests) stops first and takes its renderer along when no layout took the widget.
    delete avPlayer;
    avPlayer = nullptr;
    if (renderer && renderer->widget() && !renderer->widget()->parent())
        delete renderer;
    delete capturedFiles;
    if (playerInstance == this)
        playerInstance = nullptr;
}

KZPlayer* KZPlayer::instance()
{
    if (!playerInstance)
        playerInstance = new KZPlayer(nullptr);
    return playerInstance;
}

QWidget* KZPlayer::rendererWidget() const
{
    return renderer ? renderer->widget() : nullptr;
}

media::AVPlayer* KZPlayer::playerForWidget(QWidget* w) const
{
    media::VideoRenderer* current = avPlayer->renderer();
    if (current && w && current->widget() == w)
        return avPlayer;
    return nullptr;
}

// ---- Wiring ----------------------------------------------------------------

void KZPlayer::setPositionSlider(QAbstractSlider* slider)
{
    positionSlider = slider;
    if (!slider)
        return;
    connect(slider, &QAbstractSlider::sliderPressed, this, &KZPlayer::onSliderPress);
    connect(slider, &QAbstractSlider::sliderMoved, this, &KZPlayer::onSliderMove);
    connect(slider, &QAbstractSlider::sliderReleased, this, &KZPlayer::onSliderRelease);
    connect(avPlayer, &media::AVPlayer::started, this, &KZPlayer::updateSlider);
}

void KZPlayer::setRoiWidget(KZDrawRectWidget* widget)
{
    roiWidget = widget;
    if (!widget)
        return;
    connect(widget, &KZDrawRectWidget::ROICleared, this, qOverload<>(&KZPlayer::onClearROI));
    connect(widget, &KZDrawRectWidget::ROISelected, this, &KZPlayer::onROISelected);
}

void KZPlayer::setControls(KZControlWidget* controls)
{
    controlWidget = controls;
    if (!controls)
        return;
    connect(controls->playButton, &QToolButton::released, this, &KZPlayer::onPlayOrPause);
    connect(controls->nextFrameButton, &QToolButton::clicked, this, &KZPlayer::seekForward);
    volumeSlider = controls->volumeSlider;
    setVolume();
    connect(volumeSlider, &QAbstractSlider::sliderPressed, this, &KZPlayer::setVolume);
    connect(volumeSlider, &QAbstractSlider::valueChanged, this, &KZPlayer::onSetVolume);
    // Queued: the speed handlers run after the slider's own mouse handling.
    connect(controls->speedSlider, &KZSlider::mouseReleased, this,
            &KZPlayer::onSpeedSliderReleased, Qt::QueuedConnection);
    connect(controls->speedSlider, &QAbstractSlider::sliderMoved, this,
            &KZPlayer::onSpeedSliderMoved, Qt::QueuedConnection);
    connect(controls->muteButton, &QToolButton::clicked, this, &KZPlayer::onMute);
    connect(this, &KZPlayer::videoCaptureDone, controls,
            &KZControlWidget::onRequestVideoCaptureDone);
    connect(controls->stopButton, &QToolButton::clicked, this, &KZPlayer::onUserStop);
}

void KZPlayer::resetRoiWidget()
{
    if (roiWidget)
        roiWidget->resetSelection();
}

// ---- Loading and the state machine -----------------------------------------

void KZPlayer::load(KZVideoItem* item)
{
    naturalEndEmitted = false;
    stop();
    currentItem = item;
    if (!item)
        return;
    // The path as it is on disk: Linux file systems tell letter cases apart.
    avPlayer->setFile(item->filePath);
    avPlayer->load();
}

void KZPlayer::mediaChangedF(media::MediaStatus mediaStatus)
{
    switch (mediaStatus) {
    case media::LoadedMedia:
        // Media loaded without a recording to play (none asked for it) is not started.
        if (!currentItem)
            break;
        stopping = false;
        QThread::msleep(kLoadSettleMs);
        playPauseCore(true);
        emit mediaLoadEnd(currentItem);
        break;
    case media::EndOfMedia:
        if (!stopping && !naturalEndEmitted) {
            naturalEndEmitted = true;
            emit onNatualEnd();
        }
        break;
    default:
        break;
    }
}

void KZPlayer::onPlayOrPause()
{
    playPauseCore(false);
}

void KZPlayer::playPauseCore(bool force)
{
    if (playerBusyFlag) {
        qInfo("IN PROCESSING.... ERROR");
        return;
    }
    if (!force && !avPlayer->isLoaded()) {
        emit tryToPlaySelected();
        return;
    }
    playerBusyFlag = true;
    emit enabled(true);
    bool showPlay = true;

    if (!avPlayer->isPlaying()) {
        onClearROI(true);
        ownClock->reset();
        ownClock->setClockAuto(false);
        killPositionTimer();
        applySpeed(speed);
        avPlayer->play();
        autoMute(kToggleMuteMs);
        if (positionSlider)
            positionSlider->setMaximum(int(avPlayer->mediaStopPosition()));
        showPlay = false;
        if (!paused) {
            ownClock->start();
            startPositionTimer();
            positionReportsEnabled = true;
        }
    } else {
        paused = !avPlayer->isPaused();
        autoMute(kToggleMuteMs);
        avPlayer->pause(paused);
        ownClock->pause(paused);
        showPlay = paused;
        if (paused) {
            resumePosition = avPlayer->position();
            applySpeed(1.0);
            killPositionTimer();
        } else {
            resumePosition = 1;
            if (frameStepped)
                seekGuarded(avPlayer->position(), false, false);
            if (positionTimerId == -1)
                startPositionTimer();
            applySpeed(speed);
        }
    }

    setPlayIcon(showPlay);
    playerBusyFlag = false;
}

void KZPlayer::stop()
{
    emit enabled(false);
    frameStepped = false;
    stopping = true;
    resumePosition = 1;
    paused = false;
    setAudioMuted(true);
    const bool wasPlaying = avPlayer->isPlaying();
    // Also when nothing plays yet: an open still running is abandoned, and the
    // media player drops its result by load number, so nothing starts later.
    avPlayer->stop();
    ownClock->reset();
    applySpeed(1.0);
    killPositionTimer();
    currentItem = nullptr;
    KZScreenSaver::setScreenSaverEnabled(true);
    if (!wasPlaying)
        emit playerClearedDone();
}

void KZPlayer::onStopped()
{
    if (mainWindow)
        mainWindow->setEnabled(true);
    ownClock->reset();
    killPositionTimer();
    emit playerClearedDone();
}

void KZPlayer::onUserStop()
{
    emit cancelFullScreen();
    stop();
    emit userStop();
    if (controlWidget)
        controlWidget->playButton->setToolTip(QObject::tr("KZSTRING_PLAY"));
}

void KZPlayer::onItemDeleted(KZVideoItem* item)
{
    if (currentItem && item && currentItem->path == item->path)
        stop();
}

void KZPlayer::changeClockType()
{
    auto* player = qobject_cast<media::AVPlayer*>(sender());
    if (!player)
        return;
    player->masterClock()->setClockAuto(false);
    player->masterClock()->setClockType(media::AVClock::ExternalClock);
}

void KZPlayer::setPlayIcon(bool showPlay)
{
    if (!controlWidget)
        return;
    KZScreenSaver::setScreenSaverEnabled(showPlay);
    QToolButton* button = controlWidget->playButton;
    if (showPlay) {
        button->setIcon(KZControlWidget::buttonIcon(QStringLiteral(":/icons/icon_play.png")));
        button->setToolTip(QObject::tr("KZSTRING_PLAY"));
    } else {
        button->setIcon(KZControlWidget::buttonIcon(QStringLiteral(":/icons/icon_pause.png")));
        button->setToolTip(QObject::tr("KZSTRING_PAUSE"));
    }
}

// ---- Position reports and the natural end ----------------------------------

void KZPlayer::startPositionTimer()
{
    positionTimerId = startTimer(kPositionIntervalMs, Qt::CoarseTimer);
}

void KZPlayer::killPositionTimer()
{
    if (positionTimerId == -1)
        return;
    killTimer(positionTimerId);
    positionTimerId = -1;
}

void KZPlayer::resyncMasterClock()
{
    avPlayer->masterClock()->updateExternalClock(*ownClock);
}

void KZPlayer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != positionTimerId)
        return;
    if (avPlayer->state() == media::AVPlayer::PlayingState || !seekKeepsSlider) {
        const qint64 duration = avPlayer->duration();
        const qint64 pos = qMin(avPlayer->position(), duration);
        if (positionSlider && !sliderDragging)
            positionSlider->setValue(int(pos));
        if (positionReportsEnabled)
            emit positionChanged(pos, duration);
    }
    if (positionReportsEnabled && ownClock->isActive())
        resyncMasterClock();
}

void KZPlayer::updateSlider()
{
    if (positionSlider)
        positionSlider->setValue(int(avPlayer->position()));
}

void KZPlayer::onPositionChanged(qlonglong value)
{
    if (value < avPlayer->duration() || sliderDragging)
        return;
    avPlayer->stop();
    if (!stopping && !naturalEndEmitted) {
        naturalEndEmitted = true;
        emit onNatualEnd();
    }
}

// ---- Seeking and position input ------------------------------------------------

void KZPlayer::discardTimer(QTimer*& timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->disconnect(this);
    // Later: the timer may be the one whose timeout() runs this.
    timer->deleteLater();
    timer = nullptr;
}

QTimer* KZPlayer::newSingleShotTimer(int ms, void (KZPlayer::*slot)())
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    connect(timer, &QTimer::timeout, this, slot);
    timer->start();
    return timer;
}

void KZPlayer::seekGuarded(qint64 target, bool keepSlider, bool clampAtEnd)
{
    // The guard looks at where playback is, not at the target: close to the end
    // the stream may end before a seek lands.
    if (avPlayer->position() + kEndGuardMs > avPlayer->duration()) {
        if (!clampAtEnd)
            return;
        target = avPlayer->duration() - kEndGuardMs;
    }
    discardTimer(syncTimer);
    positionReportsEnabled = false;
    seekKeepsSlider = keepSlider;
    avPlayer->setSeekType(media::KeyFrameSeek);
    avPlayer->seek(target);
}

void KZPlayer::on_seek_finished_front(qlonglong pos)
{
    // A later seek supersedes this one; the clocks follow the last.
    if (avPlayer->isSeekPending())
        return;
    ownClock->updateExternalClock(pos);
    resyncMasterClock();
    restartSyncTimer();
}

void KZPlayer::restartSyncTimer()
{
    if (positionReportsEnabled || avPlayer->isSeekPending())
        return;
    discardTimer(syncTimer);
    syncTimer = newSingleShotTimer(kSeekSettleMs, &KZPlayer::on_sync_timer_restarted);
}

void KZPlayer::on_sync_timer_restarted()
{
    positionReportsEnabled = true;
}

void KZPlayer::onSliderPress()
{
    if (!positionSlider)
        return;
    onSliderMove(positionSlider->value());
    // A held button counts as released after a while, so that the sound comes
    // back although the user keeps the button down.
    discardTimer(sliderReleaseTimer);
    sliderReleaseTimer = newSingleShotTimer(kSliderHoldMs, &KZPlayer::onSliderRelease);
}

void KZPlayer::onSliderMove(int value)
{
    seekKeepsSlider = false;
    if (!avPlayer || !avPlayer->isLoaded())
        return;
    sliderDragging = true;
    const qint64 target = qMax<qint64>(value, 1);
    autoMute(0);
    if (avPlayer->isPaused() || avPlayer->state() == media::AVPlayer::PausedState) {
        // The paused picture follows the slider.
        ownClock->updateExternalClock(target);
        avPlayer->setPosition(target);
    } else {
        seekGuarded(target, false, false);
    }
    resumePosition = target;
    emit positionChanged(target, avPlayer->duration());
}

void KZPlayer::onSliderRelease()
{
    discardTimer(sliderReleaseTimer);
    sliderDragging = false;
    autoMuted = false;
    unmuteAtNormalSpeed();
}

void KZPlayer::seekForward()
{
    // Also refuses when nothing is loaded: position and duration are both 0.
    if (avPlayer->position() + kEndGuardMs > avPlayer->duration())
        return;
    killPositionTimer();
    avPlayer->stepForward();
    const qint64 position = avPlayer->position();
    ownClock->updateExternalClock(position);
    ownClock->pause(true);
    frameStepped = true;
    paused = true;
    if (positionSlider)
        positionSlider->setValue(int(position));
    emit positionChanged(position, avPlayer->duration());
    resumePosition = position;
    setPlayIcon(true);
}

void KZPlayer::refreshFrame()
{
    resumePosition = qMax<qint64>(resumePosition, 1);
    if (resumePosition + kRefreshEndMarginMs >= avPlayer->duration())
        resumePosition = avPlayer->duration() - kRefreshEndBackMs;
    // While playing, the next decoded frames show the change by themselves.
    if (avPlayer->isPaused())
        seekGuarded(resumePosition, true, true);
}

// ---- Speed, volume and mute ----------------------------------------------------

void KZPlayer::setAudioMuted(bool mute)
{
    if (media::AudioOutput* audio = avPlayer->audio())
        audio->setMute(mute);
}

bool KZPlayer::isMuteButtonDown() const
{
    return controlWidget && controlWidget->muteButton->isChecked();
}

void KZPlayer::applySpeed(double s)
{
    // Fast playback shows one frame in 6, 9 or 12 at 2x, 3x and 4x; slower speeds
    // and a paused or stopped player show every frame.
    avPlayer->setFrameSkipInterval(s >= 1.01 ? 3 * int(s) : 0);
    ownClock->setSpeed(s);
    if (s > 1.01 || s < 0.99)
        setAudioMuted(true);
    else if (!isMuteButtonDown() && !autoMuted)
        setAudioMuted(false);
}

void KZPlayer::autoMute(int ms)
{
    if (autoMuted)
        return;
    autoMuted = true;
    setAudioMuted(true);
    if (ms > 0)
        QTimer::singleShot(ms, this, &KZPlayer::onUnMuteIfRequired);
}

void KZPlayer::onUnMuteIfRequired()
{
    autoMuted = false;
    unmuteAtNormalSpeed();
}

void KZPlayer::unmuteAtNormalSpeed()
{
    if (speed > 0.99 && speed < 1.01 && !isMuteButtonDown())
        setAudioMuted(false);
}

void KZPlayer::showSpeed(int position)
{
    speed = speedFactors[position];
    if (controlWidget)
        controlWidget->speedBadge->setText(speedStepLabels.at(position) + QLatin1Char('x'));
}

void KZPlayer::onSpeedSliderMoved(int position)
{
    // Only the user's drag counts; the speed itself waits for the release.
    if (!qobject_cast<KZSlider*>(sender()) || position < 0 || position >= kSpeedCount)
        return;
    showSpeed(position);
}

void KZPlayer::onSpeedSliderReleased()
{
    auto* slider = qobject_cast<KZSlider*>(sender());
    if (!slider || slider->value() < 0 || slider->value() >= kSpeedCount)
        return;
    const int position = slider->value();
    speed = speedFactors[position];
    applySpeed(speed);
    showSpeed(position);
}

void KZPlayer::setVolume()
{
    if (!volumeSlider)
        return;
    // Slider 10 is the unchanged sound, 100 ten times as loud.
    double v = volumeSlider->value() * 0.1;
    if (media::AudioOutput* audio = avPlayer->audio()) {
        if (qAbs(int(audio->volume() / 0.1) - volumeSlider->value()) >= 1) {
            if (v < 0.1)
                v = 0;
            audio->setVolume(v);
        }
        unmuteOnVolumeChange();
    }
    volumeSlider->setToolTip(QString::number(v, 'g', 6));
}

void KZPlayer::onSetVolume(int)
{
    setVolume();
}

// Touching the volume always releases a down mute button.
void KZPlayer::unmuteOnVolumeChange()
{
    if (!isMuteButtonDown())
        return;
    if (speed > 0.75 && speed < 1.5)
        setAudioMuted(false);
    controlWidget->muteButton->setChecked(false);
    controlWidget->setMuted(false);
}

void KZPlayer::onMute()
{
    auto* button = qobject_cast<KZToolButton*>(sender());
    if (!button || !controlWidget)
        return;
    const bool checked = button->isChecked();
    if (checked)
        setAudioMuted(true);
    else if (speed > 0.75 && speed < 1.5)
        setAudioMuted(false);
    controlWidget->setMuted(checked);
}

// ---- Region zoom and frame capture ---------------------------------------------

void KZPlayer::dropTimer(QTimer*& timer)
{
    if (!timer)
        return;
    timer->stop();
    // Later: the timer may be the one whose timeout runs this.
    timer->deleteLater();
    timer = nullptr;
}

void KZPlayer::onClearROI(bool)
{
    if (cropFilter) {
        cropFilter->uninstall();
        delete cropFilter;
        cropFilter = nullptr;
        if (renderer) {
            renderer->setOutAspectRatioMode(media::CustomAspectRation);
            renderer->setOutAspectRatio(kPictureAspect);
        }
        refreshFrame();
    }
    if (roiWidget)
        roiWidget->setSelectionEnabled(true);
}

void KZPlayer::onClearROI()
{
    onClearROI(false);
}

void KZPlayer::onROISelected(double x, double y, double width, double height)
{
    onClearROI(false);
    // The region is a part of the decoded picture. The renderer may still hold a
    // cropped frame of the zoom just removed, so the size is the decoder's.
    QSize frameSize = avPlayer->lastPresentedSourceFrame().size();
    if (frameSize.isEmpty() && renderer)
        frameSize = renderer->videoFrameSize();
    const int w = frameSize.width();
    const int h = frameSize.height();
    const int x0 = qBound(0, int(x * w), w);
    const int y0 = qBound(0, int(y * h), h);
    // FFmpeg's crop needs the region inside the frame; one pixel is kept free of
    // the right and bottom edges.
    const int cropWidth = qMax(0, qMin(int(width * w), w - x0 - 1));
    const int cropHeight = qMax(0, qMin(int(height * h), h - y0 - 1));

    if (renderer)
        renderer->setOutAspectRatioMode(media::VideoAspectRatio);
    cropFilter = new media::LibAVFilterVideo(avPlayer);
    cropFilter->setOptions(QString::asprintf("format=pix_fmts=rgb24,crop=%d:%d:%d:%d", cropWidth,
                                             cropHeight, x0, y0));
    cropFilter->installTo(avPlayer);
    if (roiWidget)
        roiWidget->setSelectionEnabled(false);
    refreshFrame();
}

bool KZPlayer::startCapture()
{
    const bool wasPaused = avPlayer->isPaused();
    if (captureFailTimer)
        return false;
    if (!prepareForCapture())
        return false;
    captureFailTimer = new QTimer(this);
    captureFailTimer->setSingleShot(true);
    captureFailTimer->setInterval(kCaptureTimeoutMs);
    connect(captureFailTimer, &QTimer::timeout, this, &KZPlayer::onFailToCapture);
    captureFailTimer->start();
    if (!QGuiApplication::overrideCursor())
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (wasPaused) {
        QTimer::singleShot(kCaptureDelayMs, this, &KZPlayer::requestVideoCaptureProcess);
        return true;
    }
    dropTimer(captureReadyTimer);
    captureReadyTimer = new QTimer(this);
    captureReadyTimer->setInterval(kCapturePollMs);
    connect(captureReadyTimer, &QTimer::timeout, this, &KZPlayer::onReadyForCapture);
    captureReadyTimer->start();
    return true;
}

bool KZPlayer::prepareForCapture()
{
    if (!avPlayer->isLoaded() || avPlayer->position() < 1)
        return false;
    if (!avPlayer->isPaused())
        playPauseCore(false);
    emit cancelFullScreen();
    // A capture is always of the whole frame.
    onClearROI(false);
    return true;
}

void KZPlayer::onReadyForCapture()
{
    if (!avPlayer->isPaused())
        return;
    dropTimer(captureReadyTimer);
    QTimer::singleShot(kCaptureDelayMs, this, &KZPlayer::requestVideoCaptureProcess);
}

void KZPlayer::onFailToCapture()
{
    dropTimer(captureFailTimer);
    dropTimer(captureReadyTimer);
    QGuiApplication::restoreOverrideCursor();
    // The control bar disabled the window for the capture.
    if (mainWindow)
        mainWindow->setEnabled(true);
}

void KZPlayer::requestVideoCaptureProcess()
{
    delete capturedFiles;
    capturedFiles = new QList<QString>;
    captureDir = QDir::tempPath();
    media::VideoCapture* capture = avPlayer->videoCapture();
    if (!capture)
        return;
    capture->setAsync(false);
    capture->setCaptureDir(captureDir);
    capture->setSaveFormat(QStringLiteral("jpg"));
    if (!capture->captureName().contains(kChannelTag, Qt::CaseInsensitive))
        capture->setCaptureName(capture->captureName() + kChannelTag);
    connect(capture, &media::VideoCapture::saved, this, &KZPlayer::onCaptureSavedFront,
            Qt::UniqueConnection);
    capture->capture();
}

void KZPlayer::onCaptureSavedFront(QString path)
{
    // Without a request there is no list to deliver the file in.
    if (!capturedFiles)
        return;
    capturedFiles->append(path);
    QGuiApplication::restoreOverrideCursor();
    dropTimer(captureFailTimer);
    emit videoCaptureDone(capturedFiles);
}
