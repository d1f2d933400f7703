#pragma once

#include <QObject>
#include <QUrl>

// Carrier of the drop test; never instantiated.
class kz_video_file : public QObject
{
    Q_OBJECT

public:
    // True for a local folder, or a local file whose suffix (any letter case) is
    // one of videoFileExtensions; false for any URL that is not a local file.
    static bool isSupportedUrl(const QUrl& url);

private:
    kz_video_file() = delete;
};
