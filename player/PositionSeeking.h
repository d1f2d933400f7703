#pragma once

#include <QtGlobal>

class KZPlayer;
class QTimer;

// The player's seeking and position input. Every seek is guarded: close to the
// end (where the stream may end before a seek lands) it is refused or moved
// back. A seek turns the position reports off; once the last seek has landed
// the clocks take its time and the reports come back 500 ms later (the sync
// timer), so that the position bar does not jump while seeks land. A drag on
// the position bar seeks to key frames while playing and moves the paused
// picture to the very frame at the bar's time (an accurate seek); a press
// counts as released after 500 ms. The frame step pauses on the next frame. The
// state is the player's (syncTimer, sliderReleaseTimer, sliderDragging,
// seekKeepsSlider, resumePosition); its slots forward here. GUI thread only.
class PositionSeeking
{
public:
    explicit PositionSeeking(KZPlayer& player) : p(player) {}

    // A key-frame seek to target unless playback is too close to the end; with
    // clampAtEnd it goes to the last safe point instead. keepSlider leaves the
    // position bar alone while the seek lands in a paused player.
    void seekGuarded(qint64 target, bool keepSlider, bool clampAtEnd);
    void seekFinished(qint64 pos);
    void restartSyncTimer();
    void sliderPressed();
    void sliderMoved(int value);
    void sliderReleased();
    void stepForward();
    // A step's frame came after stepForward() returned: the position follows it.
    void stepShown(qint64 position);
    // While paused, the position bar, the reports and the remembered position go
    // with the picture on the screen: the frame a pause stopped on (or one already
    // on its way), a step's frame, the landing of a paused seek. Nothing while
    // playing, where the position timer reports.
    void showPausedPicture();
    // Shows a paused picture's frame again (an accurate seek to its time), so
    // that a change of zoom shows at once on the frame the user stopped on.
    void refreshFrame();

private:
    // The position bar, the reports and the next resume at a stepped frame.
    void showStepped(qint64 position);
    // Stops the timer, deletes it (later: it may be running this) and nulls it.
    void discardTimer(QTimer*& timer);
    QTimer* newSingleShotTimer(int ms, void (KZPlayer::*slot)());

    KZPlayer& p;
};
