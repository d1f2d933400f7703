#include "library/AviSidecar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const char AviSidecar::magic[] = "VELM";

namespace {

QString withSuffix(const QString& recordingFilePath, const char* suffix)
{
    const QFileInfo info(recordingFilePath);
    return QDir::cleanPath(info.absolutePath() + QDir::separator() + info.baseName()
                           + QLatin1String(suffix));
}

} // namespace

QString AviSidecar::pathFor(const QString& recordingFilePath)
{
    return withSuffix(recordingFilePath, ".DAT");
}

QString AviSidecar::existingPathFor(const QString& recordingFilePath)
{
    for (const char* suffix : {".DAT", ".dat"}) {
        const QString path = withSuffix(recordingFilePath, suffix);
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

bool AviSidecar::hasCameraMagic(const QString& sidecarPath)
{
    QFile file(sidecarPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString firstLine = QString::fromUtf8(file.readLine(128));
    return firstLine.startsWith(QLatin1String(magic), Qt::CaseInsensitive);
}
