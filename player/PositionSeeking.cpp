#include "player/PositionSeeking.h"

#include "media/AVClock.h"
#include "media/AVPlayer.h"
#include "media/VideoFrame.h"
#include "player/KZPlayer.h"

#include <QAbstractSlider>
#include <QTimer>

#include <cmath>

namespace {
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
} // namespace

void PositionSeeking::discardTimer(QTimer*& timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->disconnect(&p);
    // Later: the timer may be the one whose timeout() runs this.
    timer->deleteLater();
    timer = nullptr;
}

QTimer* PositionSeeking::newSingleShotTimer(int ms, void (KZPlayer::*slot)())
{
    auto* timer = new QTimer(&p);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, &p, slot);
    timer->start();
    return timer;
}

void PositionSeeking::seekGuarded(qint64 target, bool keepSlider, bool clampAtEnd)
{
    media::AVPlayer* av = p.avPlayer;
    // The guard looks at where playback is, not at the target: close to the end
    // the stream may end before a seek lands.
    if (av->position() + kEndGuardMs > av->duration()) {
        if (!clampAtEnd)
            return;
        target = av->duration() - kEndGuardMs;
    }
    discardTimer(p.syncTimer);
    p.positionReportsEnabled = false;
    p.seekKeepsSlider = keepSlider;
    av->setSeekType(media::KeyFrameSeek);
    av->seek(target);
}

void PositionSeeking::seekFinished(qint64 pos)
{
    // A later seek supersedes this one; the clocks follow the last.
    if (p.avPlayer->isSeekPending())
        return;
    p.ownClock->updateExternalClock(pos);
    p.resyncMasterClock();
    restartSyncTimer();
}

void PositionSeeking::restartSyncTimer()
{
    if (p.positionReportsEnabled || p.avPlayer->isSeekPending())
        return;
    discardTimer(p.syncTimer);
    p.syncTimer = newSingleShotTimer(kSeekSettleMs, &KZPlayer::on_sync_timer_restarted);
}

void PositionSeeking::sliderPressed()
{
    if (!p.positionSlider)
        return;
    sliderMoved(p.positionSlider->value());
    // A held button counts as released after a while, so that the sound comes
    // back although the user keeps the button down.
    discardTimer(p.sliderReleaseTimer);
    p.sliderReleaseTimer = newSingleShotTimer(kSliderHoldMs, &KZPlayer::onSliderRelease);
}

void PositionSeeking::sliderMoved(int value)
{
    media::AVPlayer* av = p.avPlayer;
    p.seekKeepsSlider = false;
    if (!av || !av->isLoaded())
        return;
    p.sliderDragging = true;
    const qint64 target = qMax<qint64>(value, 1);
    p.autoMute(0);
    if (av->isPaused() || av->state() == media::AVPlayer::PausedState) {
        // The paused picture follows the slider to the frame at the time the bar
        // and the labels give, not to the key frame before it.
        p.ownClock->updateExternalClock(target);
        av->setSeekType(media::AccurateSeek);
        av->setPosition(target);
        av->setSeekType(media::KeyFrameSeek);
    } else {
        seekGuarded(target, false, false);
    }
    p.resumePosition = target;
    emit p.positionChanged(target, av->duration());
}

void PositionSeeking::sliderReleased()
{
    discardTimer(p.sliderReleaseTimer);
    p.sliderDragging = false;
    p.sound.endAutoMute();
    // The handle goes from the dragged time to the time of the frame that the
    // paused seek landed on; a seek still on its way moves it when it lands.
    if (!p.avPlayer->isSeekLanding())
        showPausedPicture();
}

void PositionSeeking::stepForward()
{
    media::AVPlayer* av = p.avPlayer;
    // Also refuses when nothing is loaded: position and duration are both 0.
    if (av->position() + kEndGuardMs > av->duration())
        return;
    p.killPositionTimer();
    av->stepForward();
    p.frameStepped = true;
    p.paused = true;
    showStepped(av->position());
    p.setPlayIcon(true);
}

void PositionSeeking::stepShown(qint64 position)
{
    // A resume or another seek since then has moved on from the step.
    if (!p.frameStepped || !p.paused || !p.avPlayer->isPaused())
        return;
    showStepped(position);
}

void PositionSeeking::showPausedPicture()
{
    media::AVPlayer* av = p.avPlayer;
    if (!p.paused || !av->isPaused())
        return;
    const qint64 position = av->shownPosition();
    if (position < 0)
        return;
    // Not under the user's mouse: a held handle that is moved drags on.
    if (p.positionSlider && !p.sliderDragging && !p.positionSlider->isSliderDown())
        p.positionSlider->setValue(int(position));
    emit p.positionChanged(position, av->duration());
    p.resumePosition = position;
}

void PositionSeeking::showStepped(qint64 position)
{
    p.ownClock->updateExternalClock(position);
    p.ownClock->pause(true);
    if (p.positionSlider)
        p.positionSlider->setValue(int(position));
    emit p.positionChanged(position, p.avPlayer->duration());
    p.resumePosition = position;
}

void PositionSeeking::refreshFrame()
{
    media::AVPlayer* av = p.avPlayer;
    p.resumePosition = qMax<qint64>(p.resumePosition, 1);
    if (p.resumePosition + kRefreshEndMarginMs >= av->duration())
        p.resumePosition = av->duration() - kRefreshEndBackMs;
    // While playing, the next decoded frames show the change by themselves.
    if (!av->isPaused())
        return;
    // The picture the user stopped on is shown again: an accurate seek to its own
    // time, which lands on that frame also between key frames and in the last
    // half second (a paused player stays on its frame there). Before the
    // recording's first picture the screen may still hold an earlier
    // recording's, whose time says nothing about this one.
    const media::VideoFrame shown = av->shownFrame();
    if (!shown.isValid()) {
        seekGuarded(p.resumePosition, true, true);
        return;
    }
    discardTimer(p.syncTimer);
    p.positionReportsEnabled = false;
    p.seekKeepsSlider = true;
    // Up to the next whole millisecond: a time rounded down would lie inside the
    // frame before, which an accurate seek would show.
    av->setSeekType(media::AccurateSeek);
    av->seek(qint64(std::ceil(shown.timestamp() * 1000.0)));
    av->setSeekType(media::KeyFrameSeek);
}
