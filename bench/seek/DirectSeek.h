#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// A window that puts a decoded picture on the screen for a direct seek.
class DirectPicture
{
public:
    virtual ~DirectPicture() = default;
    // Converts frame and puts it on the screen before returning; false when
    // it cannot be converted.
    virtual bool showFrame(const AVFrame* frame) = 0;
};

// A plain window that shows a decoded picture the shortest way: libswscale
// converts it to RGB at the window's size (bilinear, as the viewer's widget
// renderer scales) and repaint() paints and flushes it at once.
class PlainPicture : public QWidget, public DirectPicture
{
public:
    PlainPicture();
    ~PlainPicture() override;
    PlainPicture(const PlainPicture&) = delete;
    PlainPicture& operator=(const PlainPicture&) = delete;

    bool showFrame(const AVFrame* frame) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SwsContext* m_sws = nullptr;
    QImage m_image;
};

// The yardstick of the seek figures: the shortest way to a picture with libav
// alone. The file and its decoder are opened once, with libavcodec's defaults
// (one decoding thread, no frame delay); each seek goes backward to the key
// frame at or before the target and decodes until that frame's picture (or, for
// an accurate seek, on to the picture at the target), which each window given
// then shows in turn.
class DirectSeek
{
public:
    struct Times {
        double decodedMs = -1; // the picture decoded
        // For each window given: the picture decoded and then shown there alone
        // (its own showing added to the decoding); -1 when it could not be shown.
        std::vector<double> shownMs;
    };

    DirectSeek() = default;
    ~DirectSeek();
    DirectSeek(const DirectSeek&) = delete;
    DirectSeek& operator=(const DirectSeek&) = delete;

    bool open(const QString& path);
    // Milliseconds from the seek's start to the decoded picture and to the
    // picture shown by each of pictures; -1 when none came. An accurate seek
    // decodes on from the key frame to the picture whose time span holds the
    // target.
    Times seek(qint64 targetMs, const std::vector<DirectPicture*>& pictures,
               bool accurate = false);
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
