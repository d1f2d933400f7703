/*
 * Finds the camera's sidecar file for a recording and checks its first line. Paths come from the
 * recording's folder and base name through withSuffix; existingPathFor returns the first candidate
 * that exists.
 */
#include "library/AviSidecar.h"

#include "platform/ReadOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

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
    QStringList names{recordingFilePath};
    const QFileInfo info(recordingFilePath);
    // Matched in any letter case, and replace changes every occurrence.
    if (info.baseName().contains(QLatin1String("_RCVR"), Qt::CaseInsensitive)) {
        QString unfinished = info.baseName();
        unfinished.replace(QLatin1String("_RCVR"), QLatin1String("_EXIT"), Qt::CaseInsensitive);
        names << info.absolutePath() + QLatin1Char('/') + unfinished;
    }
    for (const QString& name : qAsConst(names)) {
        // The recording's own name is tried before the "_EXIT" one, and ".DAT" before ".dat", so
        // ".DAT" wins when both exist.
        for (const char* suffix : {".DAT", ".dat"}) {
            const QString path = withSuffix(name, suffix);
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return QString();
}

bool AviSidecar::hasCameraMagic(const QString& sidecarPath)
{
    QFile file;
    FILE* stream = ReadOnlyFile::open(sidecarPath);
    // Once open, the QFile owns the stream and closes it; only when wrapping failed is it closed
    // here.
    if (!stream || !file.open(stream, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (stream)
            std::fclose(stream);
        return false;
    }
    // readLine(128) stops after 127 bytes or after the first newline.
    const QString firstLine = QString::fromUtf8(file.readLine(128));
    return firstLine.startsWith(QLatin1String(magic), Qt::CaseInsensitive);
}
