#pragma once

#include <QString>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

// The yardstick of the seek figures: the shortest way to a picture with libav
// alone. The file and its decoder are opened once, with libavcodec's defaults
// (one decoding thread, no frame delay); each seek goes backward to the key
// frame at or before the target and decodes until that frame's picture (or, for
// an accurate seek, on to the picture at the target).
class DirectSeek
{
public:
    DirectSeek() = default;
    ~DirectSeek();
    DirectSeek(const DirectSeek&) = delete;
    DirectSeek& operator=(const DirectSeek&) = delete;

    bool open(const QString& path);
    // Milliseconds from the seek's start to the decoded picture; -1 when none came.
    // An accurate seek decodes on from the key frame to the picture whose time
    // span holds the target.
    double seek(qint64 targetMs, bool accurate = false);
    // The time of the picture of the last seek, ms.
    qint64 lastPictureMs() const { return m_lastPictureMs; }

private:
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    qint64 m_lastPictureMs = -1;
};
