#pragma once

#include "media/MediaError.h"
#include "media/MediaGlobal.h"
#include "media/PacketQueue.h"
#include "media/PacketReader.h"
#include "media/VideoFrame.h"

#include <QList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>

namespace media {

class AVClock;
class AudioOutput;
class Demuxer;
class VideoFilter;
class VideoRenderer;

// What the demux, video and audio threads of one player share. Owned by the
// player; the threads run only between AVPlayer's start and the join in stop.
class PlaybackControl
{
public:
    struct SeekTask {
        qint64 targetMs = 0; // absolute time
        SeekType type = KeyFrameSeek;
        int serial = 0;
    };
    // A seek that a decode thread still has to finish; set when it is requested.
    struct SeekState {
        bool active = false;
        int serial = 0;
        qint64 targetMs = 0;
        bool accurate = false;
    };
    enum Stream { VideoStream = 1, AudioStream = 2 };

    // Callbacks into the player; called on worker threads, they post to the GUI.
    std::function<void(int serial)> streamsEnded;
    std::function<void(qint64 ms, int serial)> seekFinished;
    // A frame step's picture is shown (ms: its time; step: the number that
    // requestStep() gave it).
    std::function<void(qint64 ms, int serial, int step)> stepShown;
    std::function<void(const MediaError& error)> errorOccurred;

    // Set while the player starts the threads (GUI thread, threads not running).
    Demuxer* demuxer = nullptr;
    AVClock* clock = nullptr;
    AudioOutput* audio = nullptr;
    int activeStreams = 0; // Stream bits that play
    bool unpaced = false; // show frames as decoded, without the clock

    PacketQueue videoQueue;
    PacketQueue audioQueue;
    // All demuxer use of a playback goes through here.
    PacketReader reader{this};

    std::atomic_bool abort{true};
    std::atomic_bool paused{false};
    // The video thread carries out the seeks (set while it runs); without it
    // the demux thread does.
    std::atomic_bool videoSeeks{false};

    // Starts a playback: clears seeks, steps and ends, wakes nothing.
    void reset(int serial);

    // Blocks up to ms, until wake() or until `until` (checked under the wake
    // lock, so a wake between the caller's look and the wait is not lost);
    // true unless aborted.
    bool waitWake(int ms, const std::function<bool()>& until = nullptr);
    // The video thread's wait: as waitWake(), and a seek asked for ends it. A
    // seek wakes the video thread alone, so that the threads that have nothing
    // to do with it stay off the processors while it is carried out.
    bool waitVideoWake(int ms);
    // The demux thread's wait: as waitWake(), and wakeDemux() ends it too.
    // idle: the thread has nothing to read (the queues are full or the end was
    // read); it counts in idleDemuxThreads() until a wake reaches it.
    bool waitDemuxWake(int ms, const std::function<bool()>& until, bool idle);
    void wake();
    // Wakes the demux thread alone: a seek has emptied the queues it fills.
    void wakeDemux();
    // Test seam: how many demux threads of the process sleep with nothing to
    // read and no wake since; such a thread stays so until woken or timed out.
    static int idleDemuxThreads();

    // Seek tasks (queue guarded by m_seekLock). The video thread carries them
    // out, or the demux thread when no video plays.
    void requestSeek(const SeekTask& task);
    bool isSeekPending() const;
    // Drops the seek tasks not carried out (the playback stopped).
    void clearSeeks();
    // The newest task, if any; older ones are superseded and dropped with it.
    bool peekLastSeek(SeekTask* task) const;
    void removeSeeksUpTo(int serial);
    // The seek the given stream still has to finish (copy under the lock).
    SeekState seekState(Stream stream) const;
    // Ends the stream's seek when it is still the one with this serial.
    bool finishSeek(Stream stream, int serial);

    // Frame steps while paused.
    // Returns the step's number, counted from 1 in each playback.
    int requestStep();
    bool takeStep(); // video thread
    // Video thread, after showing the frame (or at the end); returns the
    // number of the step done.
    int stepDone();
    // GUI thread: waits until the steps asked so far are done or ms pass.
    bool waitSteps(int ms);

    // Renderer and filters: the video thread uses them under the lock.
    void setRenderer(VideoRenderer* renderer);
    VideoRenderer* renderer() const;
    // source: the frame as decoded, before the filters made `frame` of it.
    // True when the renderer reports the picture shown (pictureShown()).
    bool present(const VideoFrame& frame, const VideoFrame& source);
    // The video thread, after presenting the picture of a start or seek to a
    // renderer that reports it: waits until the picture is shown, at most ms,
    // and less when a seek, a wake or the abort comes.
    void waitPictureShown(quint64 frameId, int ms);
    // GUI thread: the renderer has shown the picture of frameId or a later one.
    void pictureShown(quint64 frameId);
    quint64 shownFrameId() const;
    VideoFrame lastPresented() const;
    VideoFrame lastPresentedSource() const;
    void setFilters(const QList<VideoFilter*>& filters);
    void applyFilters(VideoFrame* frame);

    // The stream has played its end for this serial; calls streamsEnded when
    // every active stream has.
    void reportEnd(Stream stream, int serial);

private:
    void endDemuxIdleLocked();

    // The standard library's locks, which a thread sanitizer sees.
    mutable std::mutex m_wakeMutex;
    std::condition_variable m_wakeCond;
    std::condition_variable m_videoWakeCond; // waitVideoWake(); under m_wakeMutex too
    std::condition_variable m_demuxWakeCond; // waitDemuxWake(); under m_wakeMutex too
    quint64 m_wakeGeneration = 0; // guarded by m_wakeMutex; every waiter sees each wake
    quint64 m_demuxWakeGeneration = 0; // guarded by m_wakeMutex; raised by wakeDemux()
    bool m_demuxIdle = false; // guarded by m_wakeMutex: counted in idleDemuxThreads()
    quint64 m_shownFrameId = 0; // guarded by m_wakeMutex; frame ids only grow

    mutable std::shared_mutex m_seekLock;
    QList<SeekTask> m_seekTasks; // guarded by m_seekLock
    std::atomic_bool m_hasSeekTasks{false}; // written under m_seekLock: !m_seekTasks.isEmpty()
    SeekState m_videoSeek; // guarded by m_seekLock
    SeekState m_audioSeek; // guarded by m_seekLock

    mutable std::mutex m_stepMutex;
    std::condition_variable m_stepCond;
    int m_stepsRequested = 0; // guarded by m_stepMutex
    int m_stepsTaken = 0;
    int m_stepsDone = 0;

    mutable std::mutex m_rendererMutex;
    VideoRenderer* m_renderer = nullptr; // guarded by m_rendererMutex
    VideoFrame m_lastPresented; // guarded by m_rendererMutex
    VideoFrame m_lastPresentedSource; // guarded by m_rendererMutex

    std::mutex m_filterMutex;
    QList<VideoFilter*> m_filters; // guarded by m_filterMutex

    std::mutex m_endMutex;
    int m_endedStreams = 0; // guarded by m_endMutex
    int m_endSerial = -1;
};

} // namespace media
