#include "player/SpeedAndSound.h"

#include "media/AVClock.h"
#include "media/AVPlayer.h"
#include "media/AudioOutput.h"
#include "player/KZPlayer.h"
#include "ui/KZControlWidget.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"

#include <QAbstractSlider>
#include <QLabel>
#include <QTimer>

void SpeedAndSound::setAudioMuted(bool mute)
{
    if (media::AudioOutput* audio = p.avPlayer->audio())
        audio->setMute(mute);
}

bool SpeedAndSound::isMuteButtonDown() const
{
    return p.controlWidget && p.controlWidget->muteButton->isChecked();
}

void SpeedAndSound::applySpeed(double s)
{
    // Fast playback shows one frame in 6, 9 or 12 at 2x, 3x and 4x; slower speeds
    // and a paused or stopped player show every frame.
    p.avPlayer->setFrameSkipInterval(s >= 1.01 ? 3 * int(s) : 0);
    p.ownClock->setSpeed(s);
    // The media player's clock takes the speed now, from where it stands. Left to
    // the next resynchronisation it would run on at the old speed and then be set
    // back (a slower speed: the picture froze until the clock caught up again).
    p.avPlayer->masterClock()->setSpeed(s);
    if (s > 1.01 || s < 0.99)
        setAudioMuted(true);
    else if (!isMuteButtonDown() && !p.autoMuted)
        setAudioMuted(false);
}

void SpeedAndSound::autoMute(int ms)
{
    if (p.autoMuted)
        return;
    p.autoMuted = true;
    setAudioMuted(true);
    if (ms > 0)
        QTimer::singleShot(ms, &p, &KZPlayer::onUnMuteIfRequired);
}

void SpeedAndSound::endAutoMute()
{
    p.autoMuted = false;
    unmuteAtNormalSpeed();
}

void SpeedAndSound::unmuteAtNormalSpeed()
{
    if (p.speed > 0.99 && p.speed < 1.01 && !isMuteButtonDown())
        setAudioMuted(false);
}

void SpeedAndSound::showSpeed(int position)
{
    p.speed = speedFactors[position];
    if (p.controlWidget)
        p.controlWidget->speedBadge->setText(speedStepLabels.at(position) + QLatin1Char('x'));
}

void SpeedAndSound::speedSliderMoved(KZSlider* slider, int position)
{
    // Only the user's drag counts; the speed itself waits for the release.
    if (!slider || position < 0 || position >= kSpeedCount)
        return;
    showSpeed(position);
}

void SpeedAndSound::speedSliderReleased(KZSlider* slider)
{
    if (!slider || slider->value() < 0 || slider->value() >= kSpeedCount)
        return;
    const int position = slider->value();
    p.speed = speedFactors[position];
    applySpeed(p.speed);
    showSpeed(position);
    // The labels follow the picture from the change on, whatever the speed.
    if (!p.avPlayer->isPaused())
        p.reportPosition();
}

void SpeedAndSound::setVolume()
{
    QAbstractSlider* slider = p.volumeSlider;
    if (!slider)
        return;
    // Slider 10 is the unchanged sound, 100 ten times as loud.
    double v = slider->value() * 0.1;
    if (media::AudioOutput* audio = p.avPlayer->audio()) {
        if (qAbs(int(audio->volume() / 0.1) - slider->value()) >= 1) {
            if (v < 0.1)
                v = 0;
            audio->setVolume(v);
        }
        unmuteOnVolumeChange();
    }
    slider->setToolTip(QString::number(v, 'g', 6));
}

// Touching the volume always releases a down mute button.
void SpeedAndSound::unmuteOnVolumeChange()
{
    if (!isMuteButtonDown())
        return;
    if (p.speed > 0.75 && p.speed < 1.5)
        setAudioMuted(false);
    p.controlWidget->muteButton->setChecked(false);
    p.controlWidget->setMuted(false);
}

void SpeedAndSound::muteClicked(KZToolButton* button)
{
    if (!button || !p.controlWidget)
        return;
    const bool checked = button->isChecked();
    if (checked)
        setAudioMuted(true);
    else if (p.speed > 0.75 && p.speed < 1.5)
        setAudioMuted(false);
    p.controlWidget->setMuted(checked);
}
