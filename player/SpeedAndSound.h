#pragma once

class KZPlayer;
class KZSlider;
class KZToolButton;

// The player's speed, volume and mute. A speed runs the player's own clock and
// sets the frame skipping of fast playback; the media player's own speed never
// changes. Sound is heard only at 1x: any other speed mutes it, and a seek, a
// slider drag or a play/pause toggle mutes it for a moment (autoMute), after
// which it comes back at 1x unless the mute button is down. Touching the volume
// releases a down mute button. The state is the player's (speed, autoMuted,
// volumeSlider, the control bar's mute button); its slots forward here. GUI
// thread only.
class SpeedAndSound
{
public:
    explicit SpeedAndSound(KZPlayer& player) : p(player) {}

    // Clock speed, frame skipping and the mute that go with the factor s.
    void applySpeed(double s);
    // Mutes for ms (no timer for 0: the caller unmutes); nothing while muted so.
    void autoMute(int ms);
    void endAutoMute();
    // Unmutes at 1x unless the mute button is down.
    void unmuteAtNormalSpeed();
    // The speed slider: a drag shows the speed, the release applies it.
    void speedSliderMoved(KZSlider* slider, int position);
    void speedSliderReleased(KZSlider* slider);
    void setVolume();
    void unmuteOnVolumeChange();
    // The mute button was clicked; null when the sender was no button.
    void muteClicked(KZToolButton* button);
    void setAudioMuted(bool mute);

private:
    // The speed of a speed-slider position and its badge, not yet applied.
    void showSpeed(int position);
    bool isMuteButtonDown() const;

    KZPlayer& p;
};
