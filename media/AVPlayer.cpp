#include "media/AVPlayer.h"

#include "media/AVClock.h"
#include "media/AudioOutput.h"
#include "media/AudioThread.h"
#include "media/DemuxThread.h"
#include "media/Demuxer.h"
#include "media/PlaybackControl.h"
#include "media/VideoCapture.h"
#include "media/VideoFilter.h"
#include "media/VideoRenderer.h"
#include "media/VideoThread.h"

#include <QFileInfo>
#include <QThread>

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

extern "C" {
#include <libavformat/avformat.h>
}

namespace media {

namespace {
// Position reports while playing, as callers of a media player expect them.
constexpr int kDefaultNotifyIntervalMs = 500;
// Longest time stepForward() blocks the GUI thread for the next frame.
constexpr int kStepWaitMs = 300;
// Opening runs here; a cancelled open may still be finishing while the next starts.
constexpr int kLoadThreads = 2;
// Held while a call is handed to another thread through Qt's event queue or the
// load pool, and taken by the call before it reads anything, its own captures
// included: Qt's hand-over is invisible to a thread sanitizer, this one is not.
std::mutex handOverMutex;

// Every decoder thread would get a malloc arena of its own that keeps freed
// 1080p frames (about 100 MB more resident memory); two arenas serve as fast.
void limitMallocArenas()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_ARENA_MAX, 2); });
#endif
}

#ifndef QT_NO_DEBUG
void assertGuiThread(const QObject* object)
{
    Q_ASSERT_X(QThread::currentThread() == object->thread(), "AVPlayer",
               "called from another thread than the player's");
}
#else
void assertGuiThread(const QObject*) {}
#endif
} // namespace

AVPlayer::AVPlayer(QObject* parent)
    : QObject(parent),
      m_clock(new AVClock(AVClock::AudioClock, this)),
      m_audio(new AudioOutput(this)),
      m_capture(new VideoCapture(this)),
      m_control(std::make_unique<PlaybackControl>()),
      m_demuxThread(std::make_unique<DemuxThread>(m_control.get())),
      m_videoThread(std::make_unique<VideoThread>(m_control.get())),
      m_audioThread(std::make_unique<AudioThread>(m_control.get()))
{
    limitMallocArenas();
    qRegisterMetaType<media::MediaStatus>("media::MediaStatus");
    qRegisterMetaType<media::MediaError>("media::MediaError");
    qRegisterMetaType<media::AVPlayer::State>("media::AVPlayer::State");
    m_loadPool.setMaxThreadCount(kLoadThreads);
    m_notifyTimer.setInterval(kDefaultNotifyIntervalMs);
    connect(&m_notifyTimer, &QTimer::timeout, this, [this] {
        if (m_state == PlayingState)
            emit positionChanged(position());
    });
}

AVPlayer::~AVPlayer()
{
    cancelLoad();
    if (isPlaying())
        stopThreads();
    m_loadPool.waitForDone();
    if (m_renderer)
        m_renderer->m_player = nullptr;
    for (VideoFilter* filter : qAsConst(m_filters))
        filter->m_player = nullptr;
}

void AVPlayer::setFile(const QString& path)
{
    assertGuiThread(this);
    m_file = path;
}

bool AVPlayer::hasVideo() const
{
    return m_demuxer && m_demuxer->videoStreamIndex() >= 0;
}

bool AVPlayer::hasAudio() const
{
    return m_demuxer && m_demuxer->audioStreamIndex() >= 0;
}

bool AVPlayer::load()
{
    assertGuiThread(this);
    cancelLoad();
    if (isPlaying())
        stop();
    m_demuxer.reset();
    m_demuxerRead = false;
    if (m_file.isEmpty()) {
        setMediaStatus(NoMedia);
        return false;
    }
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_loadCancel = cancel;
    const quint64 generation = ++m_loadGeneration;
    const QString path = m_file;
    m_loadingPath = path;
    setMediaStatus(LoadingMedia);
    std::lock_guard<std::mutex> posting(handOverMutex);
    m_loadPool.start([this, generation, path, cancel] {
        { std::lock_guard<std::mutex> pickedUp(handOverMutex); }
        auto demuxer = std::make_shared<Demuxer>();
        MediaError e;
        if (!demuxer->open(path, cancel.get(), &e))
            demuxer.reset();
        if (cancel->load())
            return;
        // The player outlives this job (its destructor waits for the pool);
        // the posted call is dropped with the player, freeing the demuxer.
        postToGui([this, generation, demuxer, e] { onLoadFinished(generation, demuxer, e); });
    });
    return true;
}

void AVPlayer::postToGui(std::function<void()> call)
{
    std::lock_guard<std::mutex> posting(handOverMutex);
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            { std::lock_guard<std::mutex> pickedUp(handOverMutex); }
            call();
        },
        Qt::QueuedConnection);
}

void AVPlayer::cancelLoad()
{
    m_playWhenLoaded = false;
    if (!m_loadCancel)
        return;
    m_loadCancel->store(true);
    m_loadCancel.reset();
    ++m_loadGeneration;
}

void AVPlayer::onLoadFinished(quint64 generation, std::shared_ptr<Demuxer> demuxer,
                              const MediaError& e)
{
    if (generation != m_loadGeneration)
        return;
    m_loadCancel.reset();
    const bool playNow = m_playWhenLoaded;
    m_playWhenLoaded = false;
    if (!demuxer) {
        setMediaStatus(InvalidMedia);
        emit error(e);
        return;
    }
    demuxer->setInterruptFlag(nullptr);
    m_demuxer = demuxer;
    m_demuxerRead = false;
    emit durationChanged(duration());
    emit loaded();
    const quint64 loadGeneration = m_loadGeneration;
    setMediaStatus(LoadedMedia);
    if (playNow && loadGeneration == m_loadGeneration && m_demuxer == demuxer && !isPlaying())
        play();
}

void AVPlayer::unload()
{
    assertGuiThread(this);
    cancelLoad();
    stop();
    m_demuxer.reset();
    setMediaStatus(NoMedia);
}

void AVPlayer::play()
{
    assertGuiThread(this);
    // Another file than the one loaded is loaded first, then played.
    if (!m_demuxer || m_demuxer->path() != m_file) {
        const bool loadingThis = m_loadCancel && m_loadingPath == m_file;
        if (!loadingThis && !load())
            return;
        m_playWhenLoaded = true;
        return;
    }
    if (isPlaying())
        stop();
    startPlayback();
}

void AVPlayer::startPlayback()
{
    Demuxer* demuxer = m_demuxer.get();
    PlaybackControl* control = m_control.get();
    control->demuxer = demuxer;
    control->clock = m_clock;
    control->audio = m_audio;
    control->unpaced = m_unpaced;
    control->activeStreams = 0;
    if (demuxer->videoStream()) {
        control->activeStreams |= PlaybackControl::VideoStream;
        control->videoQueue.setTimeBase(av_q2d(demuxer->videoStream()->time_base));
    }
    // Unpaced playback measures the picture alone; sound would pace it.
    if (demuxer->audioStream() && !m_unpaced) {
        control->activeStreams |= PlaybackControl::AudioStream;
        control->audioQueue.setTimeBase(av_q2d(demuxer->audioStream()->time_base));
    }

    const int serial = ++m_serial;
    m_startSerial = serial;
    const quint64 playback = ++m_playback;
    control->streamsEnded = [this, playback](int s) {
        postToGui([this, playback, s] { onStreamsEnded(playback, s); });
    };
    control->seekFinished = [this, playback](qint64 ms, int s) {
        postToGui([this, playback, ms, s] { onSeekFinished(playback, ms, s); });
    };
    control->stepShown = [this, playback](qint64 ms, int s, int step) {
        postToGui([this, playback, ms, s, step] { onStepShown(playback, ms, s, step); });
    };
    control->errorOccurred = [this](const MediaError& e) { postToGui([this, e] { emit error(e); }); };
    m_lateStep = 0;
    control->reset(serial);
    control->abort = false;

    if (m_clock->isClockAuto())
        m_clock->setClockType((control->activeStreams & PlaybackControl::AudioStream)
                                  ? AVClock::AudioClock
                                  : AVClock::ExternalClock);
    m_clock->reset();
    m_clock->updateValue(double(demuxer->startTimeMs()) / 1000.0, serial);
    m_clock->start();

    // A replay of media read before starts from the start.
    if (m_demuxerRead)
        demuxer->seek(demuxer->startTimeMs());
    m_demuxerRead = true;
    demuxer->setInterruptFlag(&control->abort);
    m_demuxThread->start();
    if (control->activeStreams & PlaybackControl::VideoStream)
        m_videoThread->start();
    if (control->activeStreams & PlaybackControl::AudioStream)
        m_audioThread->start();
    // Captures of this playback are named after its file.
    m_capture->setCaptureName(QFileInfo(demuxer->path()).completeBaseName());
    m_notifyTimer.start();
    setState(PlayingState);
    emit started();
}

void AVPlayer::stopThreads()
{
    PlaybackControl* control = m_control.get();
    control->abort = true;
    control->videoQueue.abort();
    control->audioQueue.abort();
    control->wake();
    m_demuxThread->wait();
    m_videoThread->wait();
    m_audioThread->wait();
    control->videoQueue.flush(m_serial);
    control->audioQueue.flush(m_serial);
    // What was asked for and not carried out is not pending any more.
    control->clearSeeks();
    if (control->demuxer)
        control->demuxer->setInterruptFlag(nullptr);
    control->streamsEnded = nullptr;
    control->seekFinished = nullptr;
    control->stepShown = nullptr;
    control->errorOccurred = nullptr;
    m_lateStep = 0;
    m_notifyTimer.stop();
    m_clock->reset();
    ++m_playback;
}

void AVPlayer::stop()
{
    assertGuiThread(this);
    if (m_loadCancel) {
        cancelLoad();
        setMediaStatus(NoMedia);
    }
    m_playWhenLoaded = false;
    if (!isPlaying())
        return;
    stopThreads();
    setState(StoppedState);
    QMetaObject::invokeMethod(this, [this] { emit stopped(); }, Qt::QueuedConnection);
}

void AVPlayer::onStreamsEnded(quint64 playback, int serial)
{
    if (playback != m_playback || serial != m_serial || !isPlaying())
        return;
    stopThreads();
    setState(StoppedState);
    const quint64 stoppedPlayback = m_playback;
    setMediaStatus(EndOfMedia);
    // A receiver of the status may already have started something new.
    if (stoppedPlayback == m_playback && !isPlaying())
        emit stopped();
}

void AVPlayer::onSeekFinished(quint64 playback, qint64 ms, int)
{
    if (playback != m_playback)
        return;
    emit seekFinished(toPublic(ms));
}

void AVPlayer::onStepShown(quint64 playback, qint64 ms, int serial, int step)
{
    // Only the step that stepForward() stopped waiting for is reported, unless
    // a seek has moved the picture since.
    if (playback != m_playback || serial != m_serial || step != m_lateStep)
        return;
    m_lateStep = 0;
    emit stepFinished(toPublic(ms));
}

void AVPlayer::pause(bool p)
{
    assertGuiThread(this);
    if (!isPlaying() || isPaused() == p)
        return;
    m_control->paused = p;
    m_clock->pause(p);
    m_control->wake();
    setState(p ? PausedState : PlayingState);
    emit paused(p);
}

void AVPlayer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void AVPlayer::setMediaStatus(MediaStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit mediaStatusChanged(status);
}

qint64 AVPlayer::toPublic(qint64 absoluteMs) const
{
    if (m_relativeTime && m_demuxer)
        return absoluteMs - m_demuxer->startTimeMs();
    return absoluteMs;
}

qint64 AVPlayer::position() const
{
    if (!isPlaying())
        return 0;
    return qMax<qint64>(0, toPublic(m_clock->valueMs()));
}

qint64 AVPlayer::duration() const
{
    return m_demuxer ? m_demuxer->durationMs() : 0;
}

qint64 AVPlayer::mediaStartPosition() const
{
    if (!m_demuxer || m_relativeTime)
        return 0;
    return m_demuxer->startTimeMs();
}

qint64 AVPlayer::mediaStopPosition() const
{
    return mediaStartPosition() + duration();
}

void AVPlayer::setPosition(qint64 position)
{
    assertGuiThread(this);
    // A media of unknown length (duration 0) has no end to clamp to.
    const qint64 stop = mediaStopPosition();
    if (duration() > 0 && stop >= 0 && position >= stop)
        position = stop - kEndClampMs;
    if (!isPlaying())
        return;
    position = qMax<qint64>(0, position);
    qint64 target = position;
    if (m_relativeTime && m_demuxer)
        target += m_demuxer->startTimeMs();
    // The clock first: once the seek is asked for, a decode thread may finish it
    // at once and set the clock to the frame it found, which must stand. With the
    // seek's serial, the clock refuses what the threads measured before it.
    PlaybackControl::SeekTask task;
    task.targetMs = target;
    task.type = m_seekType;
    task.serial = ++m_serial;
    m_clock->updateValue(double(target) / 1000.0, task.serial);
    m_control->requestSeek(task);
    emit positionChanged(position);
}

bool AVPlayer::isSeekPending() const
{
    return m_control->isSeekPending();
}

bool AVPlayer::isSeekLanding() const
{
    if (!isPlaying())
        return false;
    return m_control->isSeekPending() || m_control->seekState(PlaybackControl::VideoStream).active;
}

void AVPlayer::stepForward()
{
    assertGuiThread(this);
    if (!isPlaying() || !hasVideo())
        return;
    if (!isPaused())
        pause(true);
    const int step = m_control->requestStep();
    m_lateStep = m_control->waitSteps(kStepWaitMs) ? 0 : step;
}

void AVPlayer::setRenderer(VideoRenderer* renderer)
{
    assertGuiThread(this);
    if (renderer == m_renderer)
        return;
    if (m_renderer)
        m_renderer->m_player = nullptr;
    if (renderer && renderer->m_player)
        renderer->m_player->detachRenderer(renderer);
    m_renderer = renderer;
    if (renderer)
        renderer->m_player = this;
    m_control->setRenderer(renderer);
}

void AVPlayer::detachRenderer(VideoRenderer* renderer)
{
    if (m_renderer != renderer)
        return;
    m_renderer = nullptr;
    m_control->setRenderer(nullptr);
}

void AVPlayer::pictureShown(quint64 frameId)
{
    m_control->pictureShown(frameId);
    // A newer picture than the one reported has its own report coming.
    if (!m_renderer || m_renderer->currentFrame().id() != frameId)
        return;
    const qint64 at = shownPosition();
    if (at >= 0)
        emit frameShown(at);
}

quint64 AVPlayer::shownFrameId() const
{
    return m_control->shownFrameId();
}

VideoFrame AVPlayer::shownFrame() const
{
    const VideoFrame frame = m_renderer ? m_renderer->currentFrame() : m_control->lastPresented();
    if (!isPlaying() || !frame.isValid() || frame.serial() < m_startSerial)
        return VideoFrame();
    return frame;
}

qint64 AVPlayer::shownPosition() const
{
    const VideoFrame frame = shownFrame();
    return frame.isValid() ? qMax<qint64>(0, toPublic(frame.timestampMs())) : -1;
}

void AVPlayer::setNotifyInterval(int msecs)
{
    m_notifyTimer.setInterval(qMax(1, msecs));
}

bool AVPlayer::installFilter(VideoFilter* filter)
{
    assertGuiThread(this);
    if (!filter || m_filters.contains(filter))
        return false;
    m_filters.append(filter);
    m_control->setFilters(m_filters);
    return true;
}

bool AVPlayer::uninstallFilter(VideoFilter* filter)
{
    assertGuiThread(this);
    if (!m_filters.removeAll(filter))
        return false;
    m_control->setFilters(m_filters);
    return true;
}

VideoFrame AVPlayer::lastPresentedFrame() const
{
    return m_control->lastPresented();
}

VideoFrame AVPlayer::lastPresentedSourceFrame() const
{
    return m_control->lastPresentedSource();
}

void AVPlayer::setFrameSkipInterval(int n)
{
    frameSkipInterval.store(qMax(0, n), std::memory_order_relaxed);
}

} // namespace media
