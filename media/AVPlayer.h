#pragma once

#include "media/MediaError.h"
#include "media/MediaGlobal.h"

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace media {

class AVClock;
class AudioOutput;
class AudioThread;
class DemuxThread;
class Demuxer;
class PlaybackControl;
class VideoFilter;
class VideoFrame;
class VideoRenderer;
class VideoThread;
class VideoCapture;

// Plays one media file: opens it on a worker thread (load), then runs a demux,
// a video and an audio thread per playback. All public functions are for the
// GUI thread (the thread the player lives in).
//
// Signals: started(), the stateChanged()/paused() of a call and the position
// reports of the notify timer and of setPosition() are emitted inside the call
// on the GUI thread. What the worker threads find out (load result, finished
// seek, end of the media, errors) and the stopped() of stop() reach the GUI
// thread's event loop first and are emitted from there.
//
// The first player limits glibc's malloc to two arenas for the process, which
// keeps the memory of frame-threaded 1080p decoding down.
class AVPlayer : public QObject
{
    Q_OBJECT
public:
    enum State { StoppedState, PlayingState, PausedState };
    Q_ENUM(State)

    explicit AVPlayer(QObject* parent = nullptr);
    ~AVPlayer() override;

    void setFile(const QString& path);
    QString file() const { return m_file; }
    // Starts opening the file on a worker thread (stopping what plays); the
    // result arrives as LoadedMedia or InvalidMedia. False without a file.
    bool load();
    bool isLoaded() const { return bool(m_demuxer); }
    // Stops and closes the file.
    void unload();
    MediaStatus mediaStatus() const { return m_status; }
    bool hasVideo() const;
    bool hasAudio() const;

    // Starts playing the loaded media from its start (loads first when needed).
    void play();
    void pause(bool p = true);
    void togglePause() { pause(!isPaused()); }
    // True while a playback runs, paused or not.
    bool isPlaying() const { return m_state != StoppedState; }
    bool isPaused() const { return m_state == PausedState; }
    State state() const { return m_state; }
    void stop();

    // Positions in ms: absolute stream times, or from the media start in
    // relative time mode.
    qint64 position() const;
    qint64 duration() const;
    qint64 mediaStartPosition() const;
    qint64 mediaStopPosition() const;
    void setRelativeTimeMode(bool relative) { m_relativeTime = relative; }
    bool relativeTimeMode() const { return m_relativeTime; }

    // Asks the playback's threads to seek; nothing happens unless playing. The
    // position is reported at once, the landing later with seekFinished().
    // A position at or past the end of the media lands kEndClampMs before it.
    void setPosition(qint64 position);
    void seek(qint64 position) { setPosition(position); }
    void setSeekType(SeekType type) { m_seekType = type; }
    SeekType seekType() const { return m_seekType; }
    // True while a seek asked for has not yet moved the demuxer and flushed
    // the queues; false after a stop.
    bool isSeekPending() const;
    // True from a seek's request until the picture it lands on is shown (with
    // video; without, until it is carried out); false after a stop.
    bool isSeekLanding() const;
    // Pauses and shows the next frame; returns once it is shown, so position()
    // is the new frame's time. On a machine too busy to decode it in time it
    // returns after a short time-out, and stepFinished() reports the frame's
    // time once it is shown.
    void stepForward();

    AVClock* masterClock() const { return m_clock; }
    AudioOutput* audio() const { return m_audio; }
    // The player does not own the renderer; a renderer detaches itself when deleted.
    void setRenderer(VideoRenderer* renderer);
    VideoRenderer* renderer() const { return m_renderer; }
    // The newest frame the renderer has reported on the screen (0: none yet).
    quint64 shownFrameId() const;
    // This playback's picture on the screen, or handed to the renderer to be
    // painted there at once; invalid while stopped and before the playback's
    // first picture (the renderer may still hold one of an earlier playback).
    VideoFrame shownFrame() const;
    // Its time in ms; -1 without one.
    qint64 shownPosition() const;
    // The playback speed of the player itself: always 1.0 (speed lives in the clock).
    qreal speed() const { return 1.0; }

    // Interval of the position reports while playing, ms.
    void setNotifyInterval(int msecs);
    int notifyInterval() const { return m_notifyTimer.interval(); }

    // Shows every decoded frame as soon as it is decoded, ignoring the clock
    // (throughput measurements). Takes effect at the next play().
    void setUnpaced(bool unpaced) { m_unpaced = unpaced; }

    // Fast playback: one decoded video frame in n reaches the renderer, 0 shows
    // every frame. One setting for every player of the process, read by the video
    // threads from their next frame on.
    static void setFrameSkipInterval(int n);

    // Video filters run on the video thread in installation order (VideoFilter::installTo).
    bool installFilter(VideoFilter* filter);
    bool uninstallFilter(VideoFilter* filter);
    // The last frame handed to the renderer in this or an earlier playback.
    VideoFrame lastPresentedFrame() const;
    // The same frame as it came from the decoder, before the video filters.
    VideoFrame lastPresentedSourceFrame() const;
    // Saves the picture on screen; owned by the player, never null.
    VideoCapture* videoCapture() const { return m_capture; }

    // A seek to the end or beyond lands this long before the end, so that a
    // picture shows and playback goes on to the end by itself.
    static constexpr qint64 kEndClampMs = 800;

signals:
    void loaded();
    void started();
    void stopped();
    void paused(bool p);
    void stateChanged(media::AVPlayer::State state);
    void positionChanged(qint64 position);
    void durationChanged(qint64 duration);
    void mediaStatusChanged(media::MediaStatus status);
    void seekFinished(qint64 position);
    // A step that stepForward() gave up waiting for has shown its frame.
    void stepFinished(qint64 position);
    // A picture of this playback has reached the screen; position: its time (ms).
    void frameShown(qint64 position);
    void error(const media::MediaError& e);

private:
    friend class VideoRenderer;
    void detachRenderer(VideoRenderer* renderer);
    void pictureShown(quint64 frameId);
    void cancelLoad();
    // Any thread: runs call on the GUI thread unless the player is gone by then.
    void postToGui(std::function<void()> call);
    void onLoadFinished(quint64 generation, std::shared_ptr<Demuxer> demuxer, const MediaError& e);
    void startPlayback();
    // Abort, wake, join, flush. Leaves m_state alone.
    void stopThreads();
    void setState(State state);
    void setMediaStatus(MediaStatus status);
    void onStreamsEnded(quint64 playback, int serial);
    void onSeekFinished(quint64 playback, qint64 ms, int serial);
    void onStepShown(quint64 playback, qint64 ms, int serial, int step);
    qint64 toPublic(qint64 absoluteMs) const;

    // GUI thread only, all of them.
    QString m_file;
    std::shared_ptr<Demuxer> m_demuxer; // set while loaded
    bool m_demuxerRead = false; // the next playback starts with a rewind
    MediaStatus m_status = NoMedia;
    State m_state = StoppedState;
    SeekType m_seekType = AccurateSeek;
    bool m_relativeTime = true;
    bool m_unpaced = false;
    int m_lateStep = 0; // the step stepForward() returned before; 0: none
    bool m_playWhenLoaded = false;
    quint64 m_loadGeneration = 0;
    std::shared_ptr<std::atomic_bool> m_loadCancel; // set while a load runs
    QString m_loadingPath;
    quint64 m_playback = 0; // raised at every start and stop
    int m_serial = 0; // raised at every start and seek
    int m_startSerial = 0; // the serial of the playback's start: older frames are not its
    AVClock* m_clock;
    AudioOutput* m_audio;
    VideoRenderer* m_renderer = nullptr;
    VideoCapture* m_capture;
    QList<VideoFilter*> m_filters;
    QTimer m_notifyTimer;
    QThreadPool m_loadPool;
    std::unique_ptr<PlaybackControl> m_control;
    std::unique_ptr<DemuxThread> m_demuxThread;
    std::unique_ptr<VideoThread> m_videoThread;
    std::unique_ptr<AudioThread> m_audioThread;
};

} // namespace media
