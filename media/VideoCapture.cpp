/*
 * Saves the frame a player last presented as an image file and reports the outcome through saved()
 * or failed(). capture() copies the current settings into a job, so setter calls made later do not
 * change a capture already requested. The job encodes the picture into memory, creates the folder,
 * passes the bytes to the writer, and then queues the matching signal back to this object. The job
 * runs either inline or on the single-thread pool, and the destructor blocks until every pool job
 * has ended.
 */
#include "media/VideoCapture.h"

#include "media/AVPlayer.h"
#include "media/MediaLog.h"
#include "media/VideoFrame.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

namespace media {

VideoCapture::VideoCapture(AVPlayer* player)
    : QObject(player), m_player(player), m_dir(QDir::tempPath())
{
    m_pool.setMaxThreadCount(1);
}

VideoCapture::~VideoCapture()
{
    // The jobs post their result to this object; none may still run.
    m_pool.waitForDone();
}

QString VideoCapture::filePath(const VideoFrame& frame) const
{
    // Example: dir "/tmp", name "clip", a frame at 12.3456 s and format "jpg" give
    // "/tmp/clip12.346.jpg".
    return m_dir + QLatin1Char('/') + m_name + QString::number(frame.timestamp(), 'f', 3)
           + QLatin1Char('.') + m_format;
}

bool VideoCapture::saveWithQt(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    // A short write counts as failure. QSaveFile writes to a temporary file and only replaces path
    // on commit(), so a failed save leaves nothing under the name.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *error = file.errorString();
    return false;
}

void VideoCapture::capture()
{
    const VideoFrame frame = m_player ? m_player->lastPresentedSourceFrame() : VideoFrame();
    if (!frame.isValid()) {
        qCWarning(lcMedia, "VideoCapture: no frame to capture");
        // The signal is queued even on this early path, so failed() still arrives after capture()
        // has returned.
        QMetaObject::invokeMethod(
            this, [this] { emit failed(QString(), QStringLiteral("no picture is shown")); },
            Qt::QueuedConnection);
        return;
    }
    const QString path = filePath(frame);
    // These values are copied here on the GUI thread, so the worker never reads members that the
    // setters may be changing.
    const QByteArray format = m_format.toLatin1();
    const int quality = m_quality;
    const Writer writer = m_writer;
    auto save = [this, frame, path, format, quality, writer] {
        // Encoded whole first, then handed to the writer, so that a failed
        // write leaves no cut-off picture under the name.
        QString error;
        QByteArray encoded;
        QBuffer buffer(&encoded);
        const QImage image = frame.toImage();
        bool ok = false;
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly)
            || !image.save(&buffer, format.constData(), quality))
            error = QStringLiteral("the picture cannot be encoded");
        else if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            error = QStringLiteral("the folder cannot be made");
        else
            ok = writer(path, encoded, &error);
        if (!ok)
            qCWarning(lcMedia, "VideoCapture: cannot write %s: %s", qPrintable(path),
                      qPrintable(error));
        // A queued call to this object moves the signal from the worker back to this object's
        // thread.
        QMetaObject::invokeMethod(
            this,
            [this, ok, path, error] {
                if (ok)
                    emit saved(path);
                else
                    emit failed(path, error);
            },
            Qt::QueuedConnection);
    };
    // In the synchronous case the signal is still queued by save(), so both modes deliver results
    // the same way.
    if (m_async)
        m_pool.start(save);
    else
        save();
}

} // namespace media
