#include "media/VideoCapture.h"

#include "media/AVPlayer.h"
#include "media/MediaLog.h"
#include "media/VideoFrame.h"

#include <QDir>
#include <QImage>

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
    return m_dir + QLatin1Char('/') + m_name + QString::number(frame.timestamp(), 'f', 3)
           + QLatin1Char('.') + m_format;
}

void VideoCapture::capture()
{
    const VideoFrame frame = m_player ? m_player->lastPresentedSourceFrame() : VideoFrame();
    if (!frame.isValid()) {
        qCWarning(lcMedia, "VideoCapture: no frame to capture");
        QMetaObject::invokeMethod(this, &VideoCapture::failed, Qt::QueuedConnection);
        return;
    }
    const QString dir = m_dir;
    const QString path = filePath(frame);
    const QByteArray format = m_format.toLatin1();
    const int quality = m_quality;
    auto save = [this, frame, dir, path, format, quality] {
        const QImage image = frame.toImage();
        const bool ok = !image.isNull() && QDir().mkpath(dir)
                        && image.save(path, format.constData(), quality);
        if (!ok)
            qCWarning(lcMedia, "VideoCapture: cannot write %s", qPrintable(path));
        QMetaObject::invokeMethod(
            this,
            [this, ok, path] {
                if (ok)
                    emit saved(path);
                else
                    emit failed();
            },
            Qt::QueuedConnection);
    };
    if (m_async)
        m_pool.start(save);
    else
        save();
}

} // namespace media
