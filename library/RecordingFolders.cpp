#include "library/RecordingFolders.h"

#include "library/KZModels.h"
#include "library/RecordingNames.h"
#include "platform/FolderNames.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>

namespace {

const QString mediaFolderName = QStringLiteral("100MEDIA");

// Visible sub-folder names in name order ignoring case; none when unlistable.
QStringList subfolderNames(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Dirs);
    names.removeAll(QStringLiteral("."));
    names.removeAll(QStringLiteral(".."));
    return names;
}

// The camera's "100MEDIA" folder inside folder, matched without regard to letter
// case as on the camera's own file system; empty when there is none.
QString mediaSubfolder(const QString& folder)
{
    const QStringList names = subfolderNames(folder);
    QString found;
    for (const QString& name : names) {
        if (name == mediaFolderName)
            return folder + QLatin1Char('/') + name;
        if (found.isEmpty() && name.compare(mediaFolderName, Qt::CaseInsensitive) == 0)
            found = folder + QLatin1Char('/') + name;
    }
    return found;
}

// A recording whose name the file-name encoding cannot hold (not UTF-8) can
// be neither listed nor opened by that name; the log says which one is left
// out, so that a user who misses it can learn why.
void warnUnlistable(const QString& folder)
{
    const QList<QByteArray> names = undecodableFileNames(folder);
    for (const QByteArray& name : names) {
        const int dot = name.lastIndexOf('.');
        const QString suffix = QString::fromLatin1(name.mid(dot + 1)).toLower();
        if (dot >= 0 && videoFileExtensions.contains(suffix))
            qWarning().noquote() << "recording left out, its name is not valid UTF-8: in"
                                 << QDir::toNativeSeparators(folder) << escapedName(name);
    }
}

} // namespace

RecordingType folderTypeOfName(const QString& name)
{
    const QString upper = name.toUpper();
    if (upper.contains(QLatin1String("P_EVENT")))
        return TYPE_PARKING_EVENT;
    if (upper.contains(QLatin1String("P_NORMAL")))
        return TYPE_PARKING;
    if (upper.contains(QLatin1String("DCIM")) || upper.contains(QLatin1String("VIDEO"))
        || upper.contains(QLatin1String("NORMAL")))
        return TYPE_NORMAL;
    if (upper.contains(QLatin1String("EVENT")))
        return TYPE_EVENT;
    if (upper.contains(QLatin1String("PARKING")))
        return TYPE_PARKING;
    return TYPE_NONE;
}

RecordingType folderTypeOfPath(const QString& path)
{
    return folderTypeOfName(path.section(QLatin1Char('/'), -1));
}

RecordingType folderTypeOfAnyPart(const QString& path)
{
    // No word holds a separator, so testing the whole text tests every component.
    return folderTypeOfName(path);
}

bool hasRecognisedSubfolder(const QString& folder)
{
    const QStringList names = subfolderNames(folder);
    for (const QString& name : names) {
        if (folderTypeOfPath(folder + QLatin1Char('/') + name) != TYPE_NONE)
            return true;
    }
    return false;
}

void scanRecognisedSubfolders(const QString& folder, QList<QUrl>* urls)
{
    const QStringList names = subfolderNames(folder);
    for (const QString& name : names)
        scanRecordingFolder(QDir::cleanPath(folder + QLatin1Char('/') + name), urls, true);
}

void scanRecordingFolder(const QString& folder, QList<QUrl>* urls, bool check)
{
    if (!urls)
        return;
    if (check && folderTypeOfAnyPart(folder) == TYPE_NONE)
        return;

    QString listed = folder;
    // Cleaned first, so that a trailing separator still names the folder.
    const QString last = QDir::cleanPath(folder).section(QLatin1Char('/'), -1).toUpper();
    if (last == QLatin1String("DCIM") || last == QLatin1String("EVENT")
        || last == QLatin1String("PARKING")) {
        const QString media = mediaSubfolder(folder);
        if (!media.isEmpty())
            listed = media;
    }

    QDir dir(listed);
    dir.setNameFilters(KZModels::nameFilters());
    const QStringList entries = dir.entryList();
    for (const QString& entry : entries) {
        const QString path = QDir::cleanPath(listed + QLatin1Char('/') + entry);
        QDateTime start;
        if (recordingTypeAndTime(path, &start) != TYPE_NONE)
            urls->append(QUrl::fromLocalFile(path));
    }
    warnUnlistable(listed);
}
