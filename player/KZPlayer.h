#pragma once

#include "media/MediaGlobal.h"
#include "player/CaptureFlow.h"
#include "player/PositionSeeking.h"
#include "player/RegionZoom.h"
#include "player/SpeedAndSound.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

class KZControlWidget;
class KZDrawRectWidget;
class KZVideoItem;
class QAbstractSlider;
class QTimer;
class QTimerEvent;
class QWidget;

namespace media {
class AVClock;
class AVPlayer;
class LibAVFilterVideo;
class VideoRenderer;
} // namespace media

// The one playback controller: plays one recording at a time on a clock of its
// own (which carries the chosen speed and drives the media player's clock),
// reports the position every 500 ms, signals the natural end once per recording
// and keeps the display on while playing. Created by the first instance() call
// and never deleted. Its slots keep their names; seeking and the position input
// work in PositionSeeking, speed, volume and mute in SpeedAndSound, the region
// zoom in RegionZoom and the frame capture in CaptureFlow, which act on this
// object's members. Everything here runs on the GUI thread.
class KZPlayer : public QObject
{
    Q_OBJECT

public:
    // The parent is not used: the controller has none.
    explicit KZPlayer(QObject* parent = nullptr);
    ~KZPlayer() override;

    static KZPlayer* instance();

    media::AVPlayer* player() const { return avPlayer; }
    // The widget that shows the picture; the main window lays it out.
    QWidget* rendererWidget() const;
    // The media player when w is the widget of its current renderer, else null.
    media::AVPlayer* playerForWidget(QWidget* w) const;
    bool isZoomed() const { return cropFilter != nullptr; }
    double currentSpeed() const { return speed; }

    // Wiring, called once by the main window while it builds its panels.
    void setPositionSlider(QAbstractSlider* slider);
    void setRoiWidget(KZDrawRectWidget* widget);
    void setControls(KZControlWidget* controls);
    void resetRoiWidget();

    // Pauses, then saves the current frame; false when no capture can start.
    bool startCapture();

signals:
    void playerClearedDone();
    void videoCaptureDone(QList<QString>* list);
    // The pending capture ended without a file: path could not be written
    // (empty when no file was begun), reason says why.
    void videoCaptureFailed(const QString& path, const QString& reason);
    void mediaLoadEnd(KZVideoItem* item);
    void positionChanged(qlonglong current, qlonglong total);
    // The recording reached its end by itself; once per load.
    void onNatualEnd();
    void enabled(bool enabled);
    void cancelFullScreen();
    void tryToPlaySelected();
    void userStop();

public slots:
    void requestVideoCaptureProcess();
    void load(KZVideoItem* item);
    void onSliderMove(int value);
    void onSliderPress();
    void onSliderRelease();
    void onPlayOrPause();
    void onUserStop();
    void stop();
    void seekForward();
    void onSetVolume(int v);
    void setVolume();
    void onCaptureSavedFront(QString path);
    void onCaptureFailed(const QString& path, const QString& reason);
    void onItemDeleted(KZVideoItem* item);
    bool prepareForCapture();
    void onSpeedSliderMoved(int position);
    void onSpeedSliderReleased();
    void onClearROI(bool bStartStop);
    void onClearROI();
    void onROISelected(double x, double y, double width, double height);

private slots:
    void onUnMuteIfRequired();
    void onReadyForCapture();
    void onFailToCapture();
    void changeClockType();
    void mediaChangedF(media::MediaStatus mediaStatus);
    void updateSlider();
    void onPositionChanged(qlonglong value);
    void onMute();
    void onStopped();
    void on_seek_finished_front(qlonglong pos);
    void on_sync_timer_restarted();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class tst_Player;
    friend class tst_Seek;
    friend class tst_Zoom;
    friend class CaptureFlow;
    friend class PositionSeeking;
    friend class RegionZoom;
    friend class SpeedAndSound;

    // Start, pause or resume; force plays even when the user did not load media.
    void playPauseCore(bool force);
    void setPlayIcon(bool showPlay);
    void startPositionTimer();
    void killPositionTimer();
    // The master clock takes the own clock's value and speed.
    void resyncMasterClock();
    // A position report now, while reports are on and something plays.
    void reportPosition();

    void seekGuarded(qint64 target, bool keepSlider, bool clampAtEnd);
    void restartSyncTimer();
    void refreshFrame();

    void applySpeed(double s);
    void autoMute(int ms);
    void unmuteOnVolumeChange();

    QTimer* syncTimer = nullptr;
    bool positionReportsEnabled = false;
    bool naturalEndEmitted = false;
    bool frameStepped = false;
    bool autoMuted = false;
    bool paused = false;
    QTimer* sliderReleaseTimer = nullptr;
    bool sliderDragging = false;
    bool stopping = false;
    KZVideoItem* currentItem = nullptr; // not owned
    QTimer* captureReadyTimer = nullptr;
    QTimer* captureFailTimer = nullptr;
    int positionTimerId = -1;
    media::AVPlayer* avPlayer = nullptr;
    media::VideoRenderer* renderer = nullptr;
    media::AVClock* ownClock = nullptr;
    QAbstractSlider* positionSlider = nullptr;
    QAbstractSlider* volumeSlider = nullptr;
    KZControlWidget* controlWidget = nullptr;
    double speed = 1.0;
    KZDrawRectWidget* roiWidget = nullptr;
    media::LibAVFilterVideo* cropFilter = nullptr;
    QRect cropRect; // the zoom's region in whole-frame pixels; null without zoom
    bool seekKeepsSlider = false;
    qint64 resumePosition = 1; // ms
    QString captureDir;
    QList<QString>* capturedFiles = nullptr; // owned

    // Seeking, sound, zoom and capture, each in a class of its own.
    PositionSeeking seeking{*this};
    SpeedAndSound sound{*this};
    RegionZoom zoom{*this};
    CaptureFlow capture{*this};
};

// The seven playback speeds by speed-slider position (3 is 1x) and their labels
// ("1/4" to "4"; the badge adds "x").
constexpr int kSpeedCount = 7;
extern const float speedFactors[kSpeedCount];
extern const QStringList speedStepLabels;

// Null until the first KZPlayer::instance() call.
extern KZPlayer* playerInstance;
// Set while playPauseCore runs: guards against re-entry on the GUI thread.
extern bool playerBusyFlag;
