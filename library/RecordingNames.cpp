/*
 * Derives a recording's type and start time from its path. parseRecordingName takes the type from
 * the file's read-only attribute or its folder names, and cuts a time key from the file name.
 * parseRecordingTime turns that key into a time, and recordingTypeAndTime joins the two, recording
 * a failing path as the file list's last error. Helpers also test for a file, build the matching
 * _RCVR path and format durations.
 */
#include "library/RecordingNames.h"

#include "library/KZVideoFileList.h"
#include "platform/FileAttributes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Missing files count as read-only, as the camera marks event recordings.
bool isReadOnly(const QString& path)
{
    FileAttributes::Attributes attributes;
    if (!FileAttributes::current().read(path, &attributes))
        return true;
    return attributes.testFlag(FileAttributes::ReadOnly);
}

} // namespace

QString parseRecordingName(const QString& path, int* type)
{
    // Upper-cased, so the name key and the folder names below come out in capitals whatever the
    // case on disk.
    const QString p = QDir::cleanPath(path.toUpper());

    // The attribute is read through the path as given: on Linux the upper-cased
    // one need not exist.
    int found = TYPE_NORMAL;
    if (isReadOnly(QDir::cleanPath(path))) {
        found = TYPE_EVENT;
    } else {
        // Missing folder levels (a file in the root) count as empty names.
        QStringList parts = p.split(QLatin1Char('/'), Qt::KeepEmptyParts);
        // The last part is the file itself, so parent and grandparent are the two folders above
        // it; a file in EVENT/100MEDIA still counts as an event.
        parts.removeLast();
        const QString parent = parts.isEmpty() ? QString() : parts.takeLast();
        const QString grandparent = parts.isEmpty() ? QString() : parts.takeLast();
        const auto either = [&](QLatin1String name) {
            return parent.compare(name, Qt::CaseInsensitive) == 0
                   || grandparent.compare(name, Qt::CaseInsensitive) == 0;
        };
        if (either(QLatin1String("EVENT")))
            found = TYPE_EVENT;
        else if (either(QLatin1String("PARKING")))
            found = TYPE_PARKING;
    }
    if (type)
        *type = found;

    // baseName stops at the first dot; an AVI keeps all of it, any other file only the part before
    // its first underscore, so X_Y_F.MP4 gives the key X.
    const QString baseName = QFileInfo(p).baseName();
    if (QFileInfo(path).suffix().toUpper() == QLatin1String("AVI"))
        return baseName;
    return baseName.section(QLatin1Char('_'), 0, 0);
}

QDateTime parseRecordingTime(const QString& key)
{
    static const char* const formats[] = {"MMddHHmm", "yyyyMMdd_HHmmss", "MMdd_HHmmss"};
    for (const char* format : formats) {
        const QDateTime time = QDateTime::fromString(key, QLatin1String(format));
        if (time.isValid())
            return time;
    }
    // For a key that no whole format fits, only the part before its first underscore is tried as
    // MMddHHmm.
    if (key.contains(QLatin1Char('_')))
        return QDateTime::fromString(key.section(QLatin1Char('_'), 0, 0),
                                     QStringLiteral("MMddHHmm"));
    return QDateTime();
}

RecordingType recordingTypeAndTime(const QString& path, QDateTime* time)
{
    if (!QFile::exists(path))
        return TYPE_NONE;
    int type = TYPE_NONE;
    const QDateTime start = parseRecordingTime(parseRecordingName(path, &type));
    // A name with no readable time is refused, and the singleton file list keeps the error and the
    // path for the caller to report.
    if (!start.isValid()) {
        KZVideoFileList* list = KZVideoFileList::instance();
        list->lastError = KZVideoFileList::ERROR_NAMERROR_FILE;
        list->lastErrorFile = path;
        return TYPE_NONE;
    }
    if (time)
        *time = start;
    return static_cast<RecordingType>(type);
}

bool isExistingFile(const QString& path)
{
    FileAttributes::Attributes attributes;
    return FileAttributes::current().read(path, &attributes)
           && !attributes.testFlag(FileAttributes::Directory);
}

QString rcvrPathOf(const QString& path)
{
    const QFileInfo info(path);
    // X_EXIT.MP4 becomes X_RCVR.MP4 in the same folder; the replacement ignores letter case.
    QString name = info.baseName();
    name.replace(QLatin1String("_EXIT"), QLatin1String("_RCVR"), Qt::CaseInsensitive);
    // A name without suffix gets no trailing dot: on Linux that would be
    // another file's name.
    const QString suffix = info.suffix();
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return QDir::cleanPath(info.absolutePath() + QLatin1Char('/') + name);
}

QString formatDurationMs(quint32 ms)
{
    // Whole seconds, rounded down: 3725000 ms gives 3725 s and "01:02:05", and 59999 ms gives
    // "00:59".
    const quint32 s = ms / 1000;
    if (s < 60)
        return QString::asprintf("00:%02u", s);
    if (s < 3600)
        return QString::asprintf("%02u:%02u", s / 60, s % 60);
    return QString::asprintf("%02u:%02u:%02u", s / 3600, (s % 3600) / 60, s % 60);
}
