/*
 * Decides whether a dropped URL is accepted: any local folder, or a file whose suffix is in
 * videoFileExtensions.
 */
#include "library/kz_video_file.h"

#include "library/RecordingType.h"

#include <QFileInfo>

bool kz_video_file::isSupportedUrl(const QUrl& url)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    return videoFileExtensions.contains(info.suffix().toLower());
}
