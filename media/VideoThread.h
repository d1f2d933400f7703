#pragma once

#include "media/VideoFrame.h"

#include <QElapsedTimer>
#include <QThread>

struct AVCodecContext;
struct AVFrame;

namespace media {

class PlaybackControl;

// Decodes the video queue and shows each frame when the master clock reaches
// its time. Finishes seeks (dropping frames before the target of an accurate
// seek), carries out frame steps while paused and reports the end of the stream.
// The player starts the same thread object for every playback.
class VideoThread : public QThread
{
    Q_OBJECT
public:
    explicit VideoThread(PlaybackControl* control, QObject* parent = nullptr);

protected:
    void run() override;

private:
    enum class Fetch { Frame, Waiting, Ended };

    bool openDecoder();
    void closeDecoder();
    // Decodes until a frame passes the seek check (stored in m_pending).
    Fetch fetchFrame(AVFrame* decoded);
    bool isStale(int serial) const;
    void show(const VideoFrame& frame);
    double frameDurationMs(const AVFrame* frame) const;

    PlaybackControl* m_control;
    // Video thread only, from here on.
    AVCodecContext* m_codec = nullptr;
    double m_secondsPerTick = 0;
    double m_nominalFrameMs = 0;
    int m_decoderSerial = -1;
    bool m_flushSent = false; // end of stream sent to the decoder for m_decoderSerial
    bool m_endReported = false;
    VideoFrame m_pending; // decoded, waiting for its time
    bool m_pendingFinishesSeek = false;
    VideoFrame m_seekCandidate; // last frame dropped by an accurate seek
    double m_lastTimestamp = 0;
    QElapsedTimer m_sinceShown;
};

} // namespace media
