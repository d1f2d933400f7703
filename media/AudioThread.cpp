/*
 * Runs the audio decode loop for one playback. run() opens the decoder and output, pulls frames
 * from StreamDecoder, gives each a start time and hands it to play(). play() waits for early sound
 * or drops late sound against a non-audio master clock. It then resamples through a cached
 * SwrContext to the output's packed float format and writes to AudioOutput, whose blocking write
 * paces the loop. A serial change flushes the output and drops the resampler. At the end of the
 * stream the loop lets the queue drain before the end is reported.
 */
#include "media/AudioThread.h"

#include "media/AVClock.h"
#include "media/AudioOutput.h"
#include "media/Demuxer.h"
#include "media/PlaybackControl.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace media {

namespace {
// Sound this far from the master clock (not the audio clock) is dropped when
// late or held back when early; within it, it plays as it comes.
constexpr double kSyncToleranceSeconds = 0.2;
// Each sleep is bounded so abort, pause and a new serial are noticed within about 20 ms.
constexpr int kMaxWaitMs = 20;
// A 5.1 stream opens the device with 2 channels, and swresample downmixes to them.
constexpr int kMaxOutputChannels = 2;
} // namespace

AudioThread::~AudioThread()
{
    wait();
}

AudioThread::AudioThread(PlaybackControl* control)
    : m_control(control), m_decoder(control, PlaybackControl::AudioStream)
{
    // Sound from before a seek is neither kept in the device nor converted on.
    m_decoder.setOnSerialChange([this] {
        m_control->audio->flush();
        swr_free(&m_swr);
        m_swrFormat = -1;
    });
}

bool AudioThread::openDecoder()
{
    const bool opened = m_decoder.open(m_control->demuxer->audioStream(), [](AVCodecContext* codec) {
        // PCM in AVI comes without a channel order: give it the default one.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int channels = codec->ch_layout.nb_channels;
            av_channel_layout_uninit(&codec->ch_layout);
            av_channel_layout_default(&codec->ch_layout, channels);
        }
    });
    if (!opened)
        return false;
    const int channels = qMin(kMaxOutputChannels, m_decoder.codec()->ch_layout.nb_channels);
    // The abort flag reaches the device probe, so stopping during a slow probe ends the wait.
    if (!m_control->audio->open(m_decoder.codec()->sample_rate, channels, m_control->abort)) {
        if (m_control->errorOccurred)
            m_control->errorOccurred(MediaError(MediaError::AudioOutputError,
                                                QStringLiteral("cannot open the audio output")));
        return false;
    }
    return true;
}

bool AudioThread::openResampler(const AVFrame* frame)
{
    AudioOutput* out = m_control->audio;
    // The output side is fixed for a playback, so only the input format, rate and channel count
    // decide whether the cached resampler still fits.
    if (m_swr && m_swrFormat == frame->format && m_swrRate == frame->sample_rate
        && m_swrChannels == frame->ch_layout.nb_channels)
        return true;
    swr_free(&m_swr);
    // Zeroed: av_channel_layout_copy() first frees what its target holds, so a
    // target of stack garbage would free a stray pointer.
    AVChannelLayout inLayout = {};
    // swresample needs a known channel order, so an unspecified one gets the default layout for
    // the same channel count.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
    AVChannelLayout outLayout = {};
    av_channel_layout_default(&outLayout, out->channels());
    const int ret = swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_FLT, out->sampleRate(),
                                        &inLayout, AVSampleFormat(frame->format),
                                        frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // On failure play() skips the frame and playback goes on.
    if (ret < 0 || swr_init(m_swr) < 0) {
        swr_free(&m_swr);
        return false;
    }
    m_swrFormat = frame->format;
    m_swrRate = frame->sample_rate;
    m_swrChannels = frame->ch_layout.nb_channels;
    return true;
}

void AudioThread::closeDecoder()
{
    swr_free(&m_swr);
    m_swrFormat = -1;
    m_decoder.close();
    // The output stays open for the next playback; it is flushed there.
}

bool AudioThread::play(const AVFrame* frame, double startSeconds)
{
    AudioOutput* out = m_control->audio;
    AVClock* clock = m_control->clock;
    // 1024 samples at 44100 Hz last about 0.0232 s; qMax keeps a zero rate from dividing by zero.
    const double frameSeconds = double(frame->nb_samples) / qMax(1, frame->sample_rate);
    const bool audioClock = clock->clockType() == AVClock::AudioClock;

    if (!audioClock) {
        // Follow the master clock: wait for early sound, drop late sound.
        for (;;) {
            // Abort returns false so run() leaves its loop; a stale serial returns true, which
            // drops the frame and goes on.
            if (m_control->abort.load() || m_decoder.isStale(m_decoder.serial()))
                return !m_control->abort.load();
            // How far the frame's start lies beyond the clock once the queued sound has been
            // heard: start 10.5, clock 10.0 and 0.1 s buffered give 0.4 and a wait; start 9.7
            // gives -0.4 and the frame is dropped.
            const double ahead = startSeconds - clock->value() - out->bufferedSeconds();
            if (ahead < -kSyncToleranceSeconds)
                return true;
            if (ahead <= kSyncToleranceSeconds && !m_control->paused.load())
                break;
            m_control->waitWake(kMaxWaitMs);
        }
    }
    if (!openResampler(frame))
        return true;
    const int outRate = out->sampleRate();
    // The estimate includes samples the resampler still holds from earlier calls, so sizing
    // m_buffer to it keeps swr_convert within bounds.
    const int maxFrames = swr_get_out_samples(m_swr, frame->nb_samples);
    if (maxFrames <= 0)
        return true;
    m_buffer.resize(size_t(maxFrames) * size_t(out->channels()));
    // Packed float output has a single plane.
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(m_buffer.data())};
    const int converted = swr_convert(m_swr, outPlanes, maxFrames,
                                      const_cast<const uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
    if (converted <= 0)
        return true;
    if (!out->write(m_buffer.data(), converted, m_control->abort))
        return false;
    // The clock is set to the sample being heard now: a frame starting at 10.0 s lasting 0.1 s
    // with 0.3 s still queued gives 9.8. While paused the clock is left alone.
    if (audioClock && !m_control->paused.load() && outRate > 0)
        clock->updateValue(startSeconds + frameSeconds - out->bufferedSeconds(), m_decoder.serial());
    return true;
}

void AudioThread::run()
{
    m_nextSeconds = 0;
    if (!openDecoder()) {
        closeDecoder();
        m_control->reportEnd(PlaybackControl::AudioStream, m_control->audioQueue.serial());
        return;
    }
    AVFrame* frame = av_frame_alloc();

    while (!m_control->abort.load()) {
        if (m_control->paused.load()) {
            m_control->waitWake(kMaxWaitMs);
            continue;
        }
        const int ret = m_decoder.receiveFrame(frame);
        if (ret == 0) {
            double seconds = m_nextSeconds;
            // Frames without a timestamp continue from the end of the previous one.
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
                seconds = double(frame->best_effort_timestamp) * m_decoder.secondsPerTick();
            m_nextSeconds = seconds + double(frame->nb_samples) / qMax(1, frame->sample_rate);
            const int serial = m_decoder.serial();
            if (!m_decoder.isStale(serial)) {
                if (m_control->finishSeek(PlaybackControl::AudioStream, serial)
                    && !(m_control->activeStreams & PlaybackControl::VideoStream)) {
                    // Without video the first sound after a seek finishes it.
                    m_control->clock->updateValue(seconds, serial);
                    if (m_control->seekFinished)
                        m_control->seekFinished(qint64(seconds * 1000.0), serial);
                }
                if (!play(frame, seconds)) {
                    av_frame_unref(frame);
                    break;
                }
            }
            av_frame_unref(frame);
            continue;
        }
        // After EOF the loop waits until at most 10 ms is queued, unless abort or a new serial
        // comes first.
        if (ret == AVERROR_EOF
            && m_decoder.endPending(m_control->seekState(PlaybackControl::AudioStream).active)) {
            // Let what is queued be heard before the end counts.
            while (m_control->audio->bufferedSeconds() > 0.01 && !m_control->abort.load()
                   && !m_decoder.isStale(m_decoder.serial()))
                m_control->waitWake(kMaxWaitMs);
            m_decoder.reportEnd();
        }
        // Every result other than a frame ends here, with the decoder fed for up to kMaxWaitMs.
        m_decoder.feed(kMaxWaitMs);
    }
    av_frame_free(&frame);
    m_control->audio->flush(); // a stopped player is silent at once
    // closeDecoder() leaves the output open so the next playback of the same format reuses it.
    closeDecoder();
}

} // namespace media
