#pragma once

#include "media/MediaError.h"

#include <QString>

#include <atomic>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace media {

// One opened media file: the container and the video and audio streams we play.
// Not thread-safe: the load worker opens it, then a playback uses it through its
// PacketReader, one thread at a time.
class Demuxer
{
public:
    Demuxer();
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // Opens and probes the file. Blocking I/O gives up once *interrupt becomes true.
    bool open(const QString& path, const std::atomic_bool* interrupt, MediaError* error);
    // The flag that interrupts blocking reads from now on (null: none).
    void setInterruptFlag(const std::atomic_bool* interrupt) { m_interrupt = interrupt; }

    QString path() const { return m_path; }
    AVFormatContext* formatContext() const { return m_ctx; }
    int videoStreamIndex() const { return m_video; }
    int audioStreamIndex() const { return m_audio; }
    AVStream* videoStream() const;
    AVStream* audioStream() const;
    // Start of the time line and its length, ms (start 0 when the file gives none).
    qint64 startTimeMs() const { return m_startMs; }
    qint64 durationMs() const { return m_durationMs; }

    // av_read_frame: 0, AVERROR_EOF or another error.
    int read(AVPacket* packet);
    // Moves to the key frame at or before the absolute time msecs.
    bool seek(qint64 msecs);
    // True once read() has been called since open() or the last rewind.
    bool wasRead() const { return m_wasRead; }

private:
    static int interruptCallback(void* opaque);
    void close();

    QString m_path;
    AVFormatContext* m_ctx = nullptr;
    const std::atomic_bool* m_interrupt = nullptr;
    int m_video = -1;
    int m_audio = -1;
    qint64 m_startMs = 0;
    qint64 m_durationMs = 0;
    bool m_wasRead = false;
};

} // namespace media
