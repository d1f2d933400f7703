#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

namespace media {

class AVPlayer;
class VideoFrame;

// Saves the picture a player shows as an image file: the frame as it came from
// the decoder (whole and at full size, whatever a filter made of it on screen),
// named captureDir() + "/" + captureName() + its time in seconds with three
// decimals + "." + saveFormat(). The player names its captures after the file at
// every start of playback. GUI thread only; saved() and failed() always arrive
// through the event loop, after capture() has returned.
class VideoCapture : public QObject
{
    Q_OBJECT
public:
    explicit VideoCapture(AVPlayer* player);
    ~VideoCapture() override;

    // Asynchronous captures encode on a worker thread, in request order;
    // otherwise capture() encodes before it returns. Default: asynchronous.
    void setAsync(bool async) { m_async = async; }
    bool isAsync() const { return m_async; }
    // Created when missing. Default: the temporary directory.
    void setCaptureDir(const QString& dir) { m_dir = dir; }
    QString captureDir() const { return m_dir; }
    // Image format and file extension, "jpg" by default.
    void setSaveFormat(const QString& format) { m_format = format; }
    QString saveFormat() const { return m_format; }
    // 0 to 100, for formats that compress with loss.
    void setQuality(int quality) { m_quality = qBound(0, quality, 100); }
    int quality() const { return m_quality; }
    void setCaptureName(const QString& name) { m_name = name; }
    QString captureName() const { return m_name; }

    // The file a capture of this frame is written to.
    QString filePath(const VideoFrame& frame) const;

    // Stores a capture's encoded bytes as the file at path, whole or not at
    // all: false, with nothing left at path and the reason in *error, when it
    // cannot be done. Runs on the capture's thread.
    using Writer = std::function<bool(const QString& path, const QByteArray& bytes,
                                      QString* error)>;
    // Default: Qt's QSaveFile, whose reasons are not always the system's.
    void setWriter(Writer writer) { m_writer = std::move(writer); }

public slots:
    // Saves the frame on screen now; nothing is saved (failed()) before the
    // first frame of a playback.
    void capture();

signals:
    void saved(const QString& path);
    // Nothing was saved: path is the file that could not be written (empty
    // when there was no picture), reason says why.
    void failed(const QString& path, const QString& reason);

private:
    static bool saveWithQt(const QString& path, const QByteArray& bytes, QString* error);

    AVPlayer* m_player;
    bool m_async = true;
    QString m_dir;
    QString m_format = QStringLiteral("jpg");
    int m_quality = 95; // JPEG artefacts stay below what the eye sees on a still
    QString m_name;
    Writer m_writer = &VideoCapture::saveWithQt;
    QThreadPool m_pool; // one thread: files are written in request order
};

} // namespace media
