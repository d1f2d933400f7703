#include "player/KZPlayer.h"

#include "library/KZVideoItem.h"
#include "media/AVClock.h"
#include "media/AVPlayer.h"
#include "media/OpenGLWidgetRenderer.h"
#include "media/VideoRenderer.h"
#include "player/KZScreenSaver.h"
#include "player/PlayerLog.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZReleasedSlider.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"
#include "ui/MainWindow.h"

#include <QAbstractSlider>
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
        renderer->setOutAspectRatio(RegionZoom::kPictureAspect);
        avPlayer->setRenderer(renderer);
    }

    connect(avPlayer, &media::AVPlayer::started, this, &KZPlayer::changeClockType);
    connect(avPlayer, &media::AVPlayer::positionChanged, this, &KZPlayer::onPositionChanged);
    connect(avPlayer, &media::AVPlayer::mediaStatusChanged, this, &KZPlayer::mediaChangedF);
    connect(avPlayer, &media::AVPlayer::stopped, this, &KZPlayer::onStopped);
    connect(avPlayer, &media::AVPlayer::seekFinished, this, &KZPlayer::on_seek_finished_front);
    connect(avPlayer, &media::AVPlayer::stepFinished, this,
            [this](qint64 position) { seeking.stepShown(position); });
    connect(avPlayer, &media::AVPlayer::frameShown, this,
            [this] { seeking.showPausedPicture(); });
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
    connect(this, &KZPlayer::videoCaptureFailed, controls,
            &KZControlWidget::onRequestVideoCaptureFailed);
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
        // The time labels show the duration at once, not at the first timer tick.
        reportPosition();
        emit mediaLoadEnd(currentItem);
        qCDebug(lcPlayer).noquote() << "playing" << avPlayer->file();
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
            // The bar and the labels stop on the picture, not on the last tick.
            seeking.showPausedPicture();
        } else {
            resumePosition = 1;
            if (frameStepped)
                seekGuarded(avPlayer->position(), false, false);
            if (positionTimerId == -1)
                startPositionTimer();
            applySpeed(speed);
            // The labels go on with the picture now, not at the next timer tick.
            reportPosition();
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
    sound.setAudioMuted(true);
    const bool wasPlaying = avPlayer->isPlaying();
    // Also when nothing plays yet: an open still running is abandoned, and the
    // media player drops its result by load number, so nothing starts later.
    // The file is closed too: a stopped player holds no recording, so a play
    // request asks the list for its selected row instead of replaying a file
    // that nobody chose.
    avPlayer->unload();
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
    if (!currentItem || !item || currentItem->path != item->path)
        return;
    stop();
    // The picture of a recording that has left the list goes with it.
    if (renderer)
        renderer->receive(media::VideoFrame());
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

void KZPlayer::reportPosition()
{
    if (!positionReportsEnabled || !avPlayer->isPlaying())
        return;
    const qint64 duration = avPlayer->duration();
    emit positionChanged(qMin(avPlayer->position(), duration), duration);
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

// ---- Seeking and position input: PositionSeeking ------------------------------

void KZPlayer::seekGuarded(qint64 target, bool keepSlider, bool clampAtEnd)
{
    seeking.seekGuarded(target, keepSlider, clampAtEnd);
}

void KZPlayer::on_seek_finished_front(qlonglong pos)
{
    seeking.seekFinished(pos);
}

void KZPlayer::restartSyncTimer()
{
    seeking.restartSyncTimer();
}

void KZPlayer::on_sync_timer_restarted()
{
    positionReportsEnabled = true;
    // Where the seeks have landed, without waiting for the next tick.
    if (!avPlayer->isPaused())
        reportPosition();
}

void KZPlayer::onSliderPress()
{
    seeking.sliderPressed();
}

void KZPlayer::onSliderMove(int value)
{
    seeking.sliderMoved(value);
}

void KZPlayer::onSliderRelease()
{
    seeking.sliderReleased();
}

void KZPlayer::seekForward()
{
    seeking.stepForward();
}

void KZPlayer::refreshFrame()
{
    seeking.refreshFrame();
}

// ---- Speed, volume and mute: SpeedAndSound ------------------------------------

void KZPlayer::applySpeed(double s)
{
    sound.applySpeed(s);
}

void KZPlayer::autoMute(int ms)
{
    sound.autoMute(ms);
}

void KZPlayer::onUnMuteIfRequired()
{
    sound.endAutoMute();
}

void KZPlayer::onSpeedSliderMoved(int position)
{
    sound.speedSliderMoved(qobject_cast<KZSlider*>(sender()), position);
}

void KZPlayer::onSpeedSliderReleased()
{
    sound.speedSliderReleased(qobject_cast<KZSlider*>(sender()));
}

void KZPlayer::setVolume()
{
    sound.setVolume();
}

void KZPlayer::onSetVolume(int)
{
    sound.setVolume();
}

void KZPlayer::unmuteOnVolumeChange()
{
    sound.unmuteOnVolumeChange();
}

void KZPlayer::onMute()
{
    sound.muteClicked(qobject_cast<KZToolButton*>(sender()));
}

// ---- Region zoom: RegionZoom -----------------------------------------------------

void KZPlayer::onClearROI(bool)
{
    zoom.clear();
}

void KZPlayer::onClearROI()
{
    zoom.clear();
}

void KZPlayer::onROISelected(double x, double y, double width, double height)
{
    zoom.select(x, y, width, height);
}

// ---- Frame capture: CaptureFlow --------------------------------------------------

bool KZPlayer::startCapture()
{
    return capture.start();
}

bool KZPlayer::prepareForCapture()
{
    return capture.prepare();
}

void KZPlayer::onReadyForCapture()
{
    capture.readyPoll();
}

void KZPlayer::onFailToCapture()
{
    capture.timedOut();
}

void KZPlayer::requestVideoCaptureProcess()
{
    capture.request();
}

void KZPlayer::onCaptureSavedFront(QString path)
{
    capture.saved(path);
}

void KZPlayer::onCaptureFailed(const QString& path, const QString& reason)
{
    capture.failed(path, reason);
}
