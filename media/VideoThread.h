#pragma once

#include "media/StreamDecoder.h"
#include "media/WorkerThread.h"
#include "media/VideoFrame.h"

#include <QElapsedTimer>

#include <atomic>

struct AVFrame;

namespace media {

class PlaybackControl;

// Fast playback shows one decoded video frame in frameSkipInterval (0: every
// frame). One value for the whole process: the GUI thread writes it, every video
// thread reads it once per decoded frame; relaxed ordering is enough.
extern std::atomic<int> frameSkipInterval;

// Decodes the video queue and shows each frame when the master clock reaches
// its time. Carries out seeks itself (moving the demuxer and flushing the queues
// through the PacketReader, then reading the packets a key-frame seek's picture
// needs), finishes them (dropping frames before the target of an accurate seek),
// carries out frame steps while paused and reports the end of the stream.
// A frame too late for the clock is dropped, but the stream's last frame is
// shown at its end even when late, so that playback ends on it.
// The player starts the same thread object for every playback.
//
// Frame skipping: every decoded frame after the first one that passes the seek
// check in a run (failed decodes and frames before a seek target included)
// advances frameSkipCounter modulo frameSkipInterval; a frame whose new count is
// not 0 is dropped before it reaches the renderer, unless a seek is being carried
// out. Dropped frames are still decoded and filtered. The first frame of a run,
// the frame that finishes a seek and a frame step are always shown.
class VideoThread : public WorkerThread
{
public:
    explicit VideoThread(PlaybackControl* control);
    ~VideoThread() override;

protected:
    void run() override;

private:
    enum class Fetch { Frame, Waiting, Ended };

    bool openDecoder();
    void closeDecoder();
    // Carries out the newest seek task, if any; true when it did.
    bool carryOutSeek();
    // Decodes until a frame passes the seek check (stored in m_pending).
    Fetch fetchFrame(AVFrame* decoded);
    // Runs the filters on a frame that passed the seek check and makes it pending.
    Fetch takeFiltered(const VideoFrame& decoded, bool skipped);
    // Counts a decoded frame for frame skipping; true when the rule drops it.
    bool countForSkipping(bool seeking);
    // The pending frame goes to the renderer; true when the renderer reports
    // its picture shown.
    bool showPending();
    double frameDurationMs(const AVFrame* frame) const;

    PlaybackControl* m_control;
    // Video thread only, from here on. Kept from one run to the next, so the
    // rhythm of fast playback goes on in the next playback.
    int frameSkipCounter = 0;
    bool m_framePassed = false; // a frame passed the seek check in this run
    StreamDecoder m_decoder;
    double m_nominalFrameMs = 0;
    VideoFrame m_pending; // decoded and filtered, waiting for its time
    VideoFrame m_pendingSource; // m_pending as decoded, before the filters
    bool m_pendingFinishesSeek = false;
    bool m_pendingSkipped = false; // frame skipping drops m_pending
    VideoFrame m_seekCandidate; // last frame dropped by an accurate seek
    // The last frame dropped as late since one was shown, and as decoded.
    VideoFrame m_lateDropped;
    VideoFrame m_lateDroppedSource;
    double m_lastTimestamp = 0;
    QElapsedTimer m_sinceShown;
};

} // namespace media
