/*
 * Opens a media file with libavformat and chooses one video and one audio stream to play. open()
 * rejects files that are not regular before libavformat sees them. It installs an interrupt
 * callback that reads the caller's atomic flag, so blocking I/O can be abandoned. It then probes
 * the streams, keeps only those with a decoder and sane parameters, and marks every other stream
 * discarded so av_read_frame skips it. Start and duration are taken in milliseconds. read() and
 * seek() work on the opened context and return failure when nothing is open.
 */
#include "media/Demuxer.h"

#include "media/MediaLog.h"

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media {

Demuxer::Demuxer() = default;

Demuxer::~Demuxer()
{
    close();
}

void Demuxer::close()
{
    if (m_ctx)
        avformat_close_input(&m_ctx);
    // Resetting the indices makes the stream accessors return null after close.
    m_video = m_audio = -1;
}

int Demuxer::interruptCallback(void* opaque)
{
    const auto* self = static_cast<const Demuxer*>(opaque);
    // A nonzero result makes libavformat give up the blocking call; with no flag set it never
    // interrupts.
    return self->m_interrupt && self->m_interrupt->load() ? 1 : 0;
}

bool Demuxer::open(const QString& path, const std::atomic_bool* interrupt, MediaError* error)
{
    routeFFmpegLog();
    close();
    m_path = path;
    m_interrupt = interrupt;
    // The fallback lets the code below write *error without checking for null.
    MediaError dummy;
    if (!error)
        error = &dummy;

    const QByteArray local = path.toUtf8();
    // Only a regular file is a recording. The file protocol opens without
    // O_NONBLOCK: a FIFO in a recording's place would hold this thread in its
    // open until a writer came, out of the interrupt's reach.
    struct stat status;
    // A path that stat() cannot see passes on, and avformat_open_input reports the error.
    if (::stat(local.constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        *error = MediaError(MediaError::OpenError, AVERROR(EINVAL),
                            QStringLiteral("not a regular file: ") + path);
        return false;
    }

    m_ctx = avformat_alloc_context();
    if (!m_ctx) {
        *error = MediaError(MediaError::OpenError, AVERROR(ENOMEM), QStringLiteral("out of memory"));
        return false;
    }
    m_ctx->interrupt_callback.callback = &Demuxer::interruptCallback;
    m_ctx->interrupt_callback.opaque = this;
    int ret = avformat_open_input(&m_ctx, local.constData(), nullptr, nullptr);
    if (ret < 0) {
        // avformat_open_input frees the context on failure.
        m_ctx = nullptr;
        *error = MediaError(MediaError::OpenError, ret, QStringLiteral("cannot open ") + path);
        return false;
    }
    ret = avformat_find_stream_info(m_ctx, nullptr);
    if (ret < 0) {
        *error = MediaError(MediaError::OpenError, ret, QStringLiteral("cannot read streams of ") + path);
        close();
        return false;
    }

    // A stream counts only when a decoder for it exists.
    auto pick = [this](AVMediaType type) {
        const int index = av_find_best_stream(m_ctx, type, -1, -1, nullptr, 0);
        if (index < 0)
            return -1;
        const AVStream* st = m_ctx->streams[index];
        // Cover art stored as a video stream is not playable video.
        if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
            return -1;
        if (!avcodec_find_decoder(st->codecpar->codec_id))
            return -1;
        if (type == AVMEDIA_TYPE_VIDEO && (st->codecpar->width <= 0 || st->codecpar->height <= 0))
            return -1;
        if (type == AVMEDIA_TYPE_AUDIO
            && (st->codecpar->sample_rate <= 0 || st->codecpar->ch_layout.nb_channels <= 0))
            return -1;
        return index;
    };
    m_video = pick(AVMEDIA_TYPE_VIDEO);
    m_audio = pick(AVMEDIA_TYPE_AUDIO);
    if (m_video < 0 && m_audio < 0) {
        *error = MediaError(MediaError::FormatError, QStringLiteral("no playable stream in ") + path);
        close();
        return false;
    }
    for (unsigned i = 0; i < m_ctx->nb_streams; ++i) {
        if (int(i) != m_video && int(i) != m_audio)
            m_ctx->streams[i]->discard = AVDISCARD_ALL;
    }

    // start_time is in AV_TIME_BASE microseconds: 1,400,000 becomes 1400 ms.
    m_startMs = m_ctx->start_time != AV_NOPTS_VALUE ? m_ctx->start_time / 1000 : 0;
    if (m_ctx->duration != AV_NOPTS_VALUE && m_ctx->duration > 0) {
        m_durationMs = m_ctx->duration / 1000;
    } else {
        // Some writers leave the container duration out; take the longest stream.
        m_durationMs = 0;
        // Each stream is rescaled to ms: 90000 ticks at 1/90000 give 1000 ms, and 48480 at 1/48000
        // give 1010; the larger wins.
        for (int index : {m_video, m_audio}) {
            if (index < 0)
                continue;
            const AVStream* st = m_ctx->streams[index];
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                m_durationMs = qMax<qint64>(m_durationMs,
                                    av_rescale_q(st->duration, st->time_base, AVRational{1, 1000}));
        }
    }
    m_wasRead = false;
    return true;
}

AVStream* Demuxer::videoStream() const
{
    return m_ctx && m_video >= 0 ? m_ctx->streams[m_video] : nullptr;
}

AVStream* Demuxer::audioStream() const
{
    return m_ctx && m_audio >= 0 ? m_ctx->streams[m_audio] : nullptr;
}

int Demuxer::read(AVPacket* packet)
{
    if (!m_ctx)
        return AVERROR_EOF;
    m_wasRead = true;
    return av_read_frame(m_ctx, packet);
}

bool Demuxer::seek(qint64 msecs)
{
    if (!m_ctx)
        return false;
    // With stream -1 the timestamps are in AV_TIME_BASE units: 2500 ms becomes 2,500,000.
    const int64_t ts = av_rescale(msecs, AV_TIME_BASE, 1000);
    // A maximum equal to the target allows only a key frame at or before it.
    int ret = avformat_seek_file(m_ctx, -1, INT64_MIN, ts, ts, 0);
    if (ret < 0)
        ret = av_seek_frame(m_ctx, -1, ts, AVSEEK_FLAG_BACKWARD);
    // For a target at or before the start, any frame is accepted when no key frame can be found.
    if (ret < 0 && msecs <= m_startMs)
        ret = av_seek_frame(m_ctx, -1, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    // Reset so wasRead() reports whether anything has been read since this seek.
    m_wasRead = false;
    return ret >= 0;
}

} // namespace media
