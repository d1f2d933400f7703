#include "media/VideoThread.h"

#include "media/AVClock.h"
#include "media/Demuxer.h"
#include "media/PacketReader.h"
#include "media/PlaybackControl.h"

#include <QtGlobal>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media {

namespace {
// A frame later than this against the clock is dropped instead of shown...
constexpr double kLateMs = 100.0;
// ...unless nothing has been shown for this long, so slow decoding still moves the picture.
constexpr qint64 kMaxFreezeMs = 250;
// Longest single sleep before the thread looks at pause, seek and abort again.
constexpr int kMaxWaitMs = 20;
// Frame-time comparisons allow for timestamps rounded by the container.
constexpr double kTimeEpsilonMs = 0.01;
// Longest wait for the picture of a start or seek to be painted before decoding
// goes on: a GUI thread busy elsewhere does not hold the playback up for long.
constexpr int kMaxShownWaitMs = 40;
} // namespace

std::atomic<int> frameSkipInterval{0};

VideoThread::~VideoThread()
{
    wait();
}

VideoThread::VideoThread(PlaybackControl* control)
    : m_control(control), m_decoder(control, PlaybackControl::VideoStream)
{
    // The candidate of an accurate seek belongs to the seek that found it.
    m_decoder.setOnSerialChange([this] {
        m_seekCandidate = VideoFrame();
        m_lateDropped = VideoFrame();
        m_lateDroppedSource = VideoFrame();
    });
}

bool VideoThread::openDecoder()
{
    const AVStream* stream = m_control->demuxer->videoStream();
    // The quick start shows a playback's first picture and a key-frame seek's
    // without waiting for the frame threads to fill.
    const bool opened = m_decoder.open(
        stream,
        [](AVCodecContext* codec) {
            codec->thread_count = 0; // one per core
            codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        },
        true);
    if (!opened)
        return false;
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate
                                                           : stream->r_frame_rate;
    m_nominalFrameMs = rate.num > 0 && rate.den > 0 ? 1000.0 / av_q2d(rate) : 40.0;
    return true;
}

void VideoThread::closeDecoder()
{
    m_decoder.close();
}

bool VideoThread::carryOutSeek()
{
    PlaybackControl::SeekTask task;
    if (!m_control->peekLastSeek(&task))
        return false;
    // The key packet goes to the decoder alone; the read-ahead waits for its picture.
    m_control->reader.seek(task.targetMs, task.serial, task.type != AccurateSeek);
    m_control->removeSeeksUpTo(task.serial);
    return true;
}

double VideoThread::frameDurationMs(const AVFrame* frame) const
{
    if (frame->pkt_duration > 0)
        return double(frame->pkt_duration) * m_decoder.secondsPerTick() * 1000.0;
    return m_nominalFrameMs;
}

bool VideoThread::countForSkipping(bool seeking)
{
    const int interval = frameSkipInterval.load(std::memory_order_relaxed);
    if (!m_framePassed || interval <= 0)
        return false;
    frameSkipCounter = (frameSkipCounter + 1) % interval;
    return !seeking && frameSkipCounter != 0;
}

bool VideoThread::showPending()
{
    const bool reported = m_control->present(m_pending, m_pendingSource);
    m_pending = VideoFrame();
    m_pendingSource = VideoFrame();
    m_pendingSkipped = false;
    m_lateDropped = VideoFrame();
    m_lateDroppedSource = VideoFrame();
    m_sinceShown.start();
    return reported;
}

VideoThread::Fetch VideoThread::fetchFrame(AVFrame* decoded)
{
    // After a seek the codec's frames are stale: it is not asked for them, since
    // a frame-threaded codec may first wait for a decoding thread to finish one.
    const int serial = m_decoder.serial();
    const int ret = m_decoder.isStale(serial) ? AVERROR(EAGAIN) : m_decoder.receiveFrame(decoded);
    if (ret == 0) {
        double ms;
        if (decoded->best_effort_timestamp != AV_NOPTS_VALUE)
            ms = double(decoded->best_effort_timestamp) * m_decoder.secondsPerTick() * 1000.0;
        else
            ms = m_lastTimestamp + m_nominalFrameMs;
        m_lastTimestamp = ms;
        const double durationMs = frameDurationMs(decoded);
        VideoFrame frame(decoded, ms / 1000.0, serial);
        av_frame_unref(decoded);
        // One look at the seek for the staleness test and the seek check, so that
        // a frame counts for skipping exactly when it passes or precedes its seek.
        const PlaybackControl::SeekState seek = m_control->seekState(PlaybackControl::VideoStream);
        // A key-frame seek's hold of the read-ahead ends once its picture is
        // shown; any other decoded frame ends it at once.
        if (!seek.active || seek.accurate)
            m_control->reader.release(serial);
        if (m_decoder.isStale(serial, seek))
            return Fetch::Waiting;
        if (!frame.isValid()) {
            m_control->reader.release(serial);
            countForSkipping(seek.active);
            return Fetch::Waiting;
        }
        if (seek.active) {
            // An accurate seek shows the frame on screen at the target time.
            if (seek.accurate && ms + durationMs <= double(seek.targetMs) + kTimeEpsilonMs) {
                countForSkipping(true);
                m_seekCandidate = frame;
                return Fetch::Waiting;
            }
            m_pendingFinishesSeek = true;
        }
        const bool skipped = countForSkipping(seek.active);
        m_framePassed = true;
        return takeFiltered(frame, skipped);
    }
    if (ret == AVERROR_EOF) {
        // An accurate seek beyond the last frame shows the last frame.
        const PlaybackControl::SeekState seek = m_control->seekState(PlaybackControl::VideoStream);
        if (seek.active && seek.serial == serial && m_seekCandidate.isValid()
            && m_seekCandidate.serial() == serial) {
            const VideoFrame candidate = m_seekCandidate;
            m_seekCandidate = VideoFrame();
            m_pendingFinishesSeek = true;
            m_framePassed = true;
            return takeFiltered(candidate, false);
        }
        // A paused player stays paused on its last frame: the end counts once
        // playback goes on.
        if (!m_control->paused.load() && m_decoder.endPending(seek.active)) {
            // The picture a playback ends on is the last one, even when it came
            // too late to be shown in its time.
            if (m_lateDropped.isValid() && m_lateDropped.serial() == serial) {
                m_pending = m_lateDropped;
                m_pendingSource = m_lateDroppedSource;
                showPending();
            }
            m_decoder.reportEnd();
        }
    } else if (ret != AVERROR(EAGAIN)) {
        // A broken frame: skip it and go on with the next packet.
        countForSkipping(m_control->seekState(PlaybackControl::VideoStream).active);
        return Fetch::Waiting;
    }

    // While a seek holds the read-ahead, this thread reads what its decoder needs.
    PacketReader& reader = m_control->reader;
    if (reader.isHeld() && m_control->videoQueue.count() == 0) {
        PacketReader::Read read = PacketReader::Read::Other;
        while (read == PacketReader::Read::Other && !m_control->abort.load())
            read = reader.read();
    }
    const StreamDecoder::Feed fed = m_decoder.feed(kMaxWaitMs);
    // A packet the decoder refuses is skipped; it counts like a frame for skipping.
    if (fed == StreamDecoder::Feed::Refused)
        countForSkipping(m_control->seekState(PlaybackControl::VideoStream).active);
    // Nothing came while the decoder has given all it had: the stream has ended.
    return fed == StreamDecoder::Feed::Empty && ret == AVERROR_EOF ? Fetch::Ended
                                                                   : Fetch::Waiting;
}

VideoThread::Fetch VideoThread::takeFiltered(const VideoFrame& decoded, bool skipped)
{
    VideoFrame frame = decoded;
    m_control->applyFilters(&frame);
    if (!frame.isValid()) {
        m_control->reader.release(decoded.serial());
        m_pendingFinishesSeek = false;
        return Fetch::Waiting;
    }
    m_pending = frame;
    m_pendingSource = decoded;
    m_pendingSkipped = skipped;
    return Fetch::Frame;
}

void VideoThread::run()
{
    m_pending = VideoFrame();
    m_pendingSource = VideoFrame();
    m_seekCandidate = VideoFrame();
    m_lateDropped = VideoFrame();
    m_lateDroppedSource = VideoFrame();
    m_pendingFinishesSeek = false;
    m_pendingSkipped = false;
    m_framePassed = false;
    m_lastTimestamp = 0;
    if (!openDecoder()) {
        closeDecoder();
        // The demux thread carries out the seeks from now on.
        m_control->videoSeeks = false;
        m_control->wake();
        // Nothing to show: the end of the video is the start.
        m_control->reportEnd(PlaybackControl::VideoStream, m_control->videoQueue.serial());
        return;
    }
    AVFrame* decoded = av_frame_alloc();
    bool firstFrame = true;
    m_sinceShown.start();

    while (!m_control->abort.load()) {
        if (carryOutSeek())
            continue;
        // Playing on after the picture of a start or seek: the frame threads take over.
        if (m_decoder.isQuickStart() && !firstFrame && !m_control->paused.load()
            && !m_control->seekState(PlaybackControl::VideoStream).active)
            m_decoder.leaveQuickStart();
        if (!m_pending.isValid()) {
            const Fetch result = fetchFrame(decoded);
            if (result == Fetch::Ended && m_control->takeStep())
                m_control->stepDone(); // no next frame to step to
            continue;
        }
        if (m_decoder.isStale(m_pending.serial())) {
            m_pending = VideoFrame();
            m_pendingSource = VideoFrame();
            m_pendingFinishesSeek = false;
            m_pendingSkipped = false;
            continue;
        }
        if (m_pendingFinishesSeek || firstFrame) {
            // The first picture of a playback or a seek shows at once, also while paused.
            const VideoFrame frame = m_pending;
            const bool reported = showPending();
            if (m_pendingFinishesSeek && m_control->finishSeek(PlaybackControl::VideoStream, frame.serial())) {
                m_control->clock->updateValue(frame.timestamp(), frame.serial());
                if (m_control->seekFinished)
                    m_control->seekFinished(frame.timestampMs(), frame.serial());
            }
            // The frame threads and the read-ahead start once the picture is on
            // the screen: until then the processors are the painter's.
            if (reported)
                m_control->waitPictureShown(frame.id(), kMaxShownWaitMs);
            m_control->reader.release(frame.serial());
            m_pendingFinishesSeek = false;
            firstFrame = false;
            continue;
        }
        if (m_control->paused.load()) {
            if (m_control->takeStep()) {
                // A step shows the next frame even when frame skipping would drop it.
                const VideoFrame frame = m_pending;
                showPending();
                m_control->clock->updateValue(frame.timestamp(), frame.serial());
                const int step = m_control->stepDone();
                if (m_control->stepShown)
                    m_control->stepShown(frame.timestampMs(), frame.serial(), step);
            } else {
                m_control->waitVideoWake(kMaxWaitMs);
            }
            continue;
        }
        // A frame dropped by frame skipping still waits for its time, so that
        // decoding keeps the clock's pace.
        bool drop = m_pendingSkipped;
        if (!m_control->unpaced) {
            const double delayMs = m_pending.timestamp() * 1000.0 - m_control->clock->value() * 1000.0;
            if (delayMs > 1.0) {
                m_control->waitVideoWake(qBound(1, int(delayMs), kMaxWaitMs));
                continue;
            }
            if (delayMs < -kLateMs && m_sinceShown.elapsed() < kMaxFreezeMs)
                drop = true;
        }
        if (drop) {
            if (!m_pendingSkipped) {
                m_lateDropped = m_pending;
                m_lateDroppedSource = m_pendingSource;
            }
            m_pending = VideoFrame();
            m_pendingSource = VideoFrame();
            m_pendingSkipped = false;
            continue;
        }
        showPending();
    }
    av_frame_free(&decoded);
    m_pending = VideoFrame();
    m_pendingSource = VideoFrame();
    m_seekCandidate = VideoFrame();
    m_lateDropped = VideoFrame();
    m_lateDroppedSource = VideoFrame();
    closeDecoder();
}

} // namespace media
