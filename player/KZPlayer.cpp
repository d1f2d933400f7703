#include "player/KZPlayer.h"

#include "app/AppGlobals.h"
#include "library/KZVideoItem.h"
#include "media/AVClock.h"
#include "media/AVPlayer.h"
#include "media/AudioOutput.h"
#include "media/VideoRenderer.h"
#include "player/KZScreenSaver.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZReleasedSlider.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"
#include "ui/MainWindow.h"

#include <QAbstractSlider>
#include <QOpenGLContext>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

KZPlayer* playerInstance = nullptr;
bool playerBusyFlag = false;

namespace {
// Interval of the position reports and clock resynchronisation.
constexpr int kPositionIntervalMs = 500;
// Pause after LoadedMedia before playback starts, as the camera's viewer always had.
constexpr int kLoadSettleMs = 50;
// How long a start, pause or resume keeps the sound off (the click of the toggle).
constexpr int kToggleMuteMs = 700;
// Without zoom every frame is shown as 16:9, whatever its own size.
constexpr double kPictureAspect = 16.0 / 9.0;

// True when this process can make an OpenGL context.
bool openGLWorks()
{
    auto* context = new QOpenGLContext;
    const bool ok = context->create();
    delete context;
    return ok;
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
// TODO: the guarded seek, the sync timer, the slider handlers, the frame step
// and the refresh of the paused picture.

void KZPlayer::seekGuarded(qint64, bool, bool)
{
}

void KZPlayer::restartSyncTimer()
{
}

void KZPlayer::refreshFrame()
{
}

void KZPlayer::on_seek_finished_front(qlonglong)
{
}

void KZPlayer::on_sync_timer_restarted()
{
}

void KZPlayer::onSliderPress()
{
}

void KZPlayer::onSliderMove(int)
{
}

void KZPlayer::onSliderRelease()
{
}

void KZPlayer::seekForward()
{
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
    if (speed > 0.99 && speed < 1.01 && !isMuteButtonDown())
        setAudioMuted(false);
}

void KZPlayer::onSpeedSliderMoved(int)
{
    // TODO: the chosen speed and the badge while the speed slider is dragged.
}

void KZPlayer::onSpeedSliderReleased()
{
    // TODO: apply the speed of the released speed slider.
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
// TODO: the crop filter of a selected region and the capture of the current frame.

void KZPlayer::onClearROI(bool)
{
    if (roiWidget)
        roiWidget->setSelectionEnabled(true);
}

void KZPlayer::onClearROI()
{
    onClearROI(false);
}

void KZPlayer::onROISelected(double, double, double, double)
{
}

bool KZPlayer::startCapture()
{
    return false;
}

bool KZPlayer::prepareForCapture()
{
    return false;
}

void KZPlayer::onReadyForCapture()
{
}

void KZPlayer::onFailToCapture()
{
}

void KZPlayer::requestVideoCaptureProcess()
{
}

void KZPlayer::onCaptureSavedFront(QString)
{
}
