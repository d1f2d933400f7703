#include "library/CompanionFiles.h"

#include "library/RecordingNames.h"
#include "library/RecordingType.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace {

std::vector<int> siblingTypes(int type)
{
    switch (type) {
    case TYPE_NORMAL:
        return {TYPE_EVENT, TYPE_MANUAL};
    case TYPE_EVENT:
    case TYPE_MANUAL:
        return {TYPE_NORMAL};
    case TYPE_PARKING:
        return {TYPE_PARKING_EVENT};
    case TYPE_PARKING_EVENT:
        return {TYPE_PARKING};
    default:
        return {};
    }
}

// The type folder `name` under root, whatever its letter case on disk (the
// card's file system ignores case; a copy on a Linux disk need not); root
// itself for an empty name; empty when there is none.
QString typeFolder(const QString& root, const QString& name)
{
    if (name.isEmpty())
        return root;
    const QStringList folders =
        QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& folder : folders) {
        if (folder.compare(name, Qt::CaseInsensitive) == 0)
            return QDir::cleanPath(root + QLatin1Char('/') + folder);
    }
    return QString();
}

// The sibling copies of the recording at path whose name key is key.
void findCopies(const QString& path, const QString& key, QStringList* out)
{
    if (!out)
        return;
    // Files are looked up through the path as given: Linux tells letter cases apart.
    const QString folder = QFileInfo(path).absolutePath();
    const QString root = QFileInfo(folder).absolutePath();
    if (!QFileInfo(root).isDir())
        return;

    int type = TYPE_NONE;
    parseRecordingName(path, &type);
    // A missing file reads as an event recording; after its repair the
    // recording lives on under its "_RCVR" name, which keeps its attributes.
    if (!QFileInfo::exists(path)) {
        const QString repaired = rcvrPathOf(path);
        if (QFileInfo::exists(repaired))
            parseRecordingName(repaired, &type);
    }

    for (int sibling : siblingTypes(type)) {
        const QString g = typeFolder(root, recordingTypeFolderName(sibling));
        if (g.isEmpty())
            continue;
        const QStringList names = QDir(g).entryList(
            {QStringLiteral("*")}, QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
        for (const QString& name : names) {
            const QString p = QDir::cleanPath(g + QLatin1Char('/') + name);
            int ignored = TYPE_NONE;
            if (parseRecordingName(p, &ignored) == key)
                out->append(p);
        }
    }
}

} // namespace

void findCompanionFiles(const QString& path, QStringList* out)
{
    int ignored = TYPE_NONE;
    findCopies(path, parseRecordingName(path, &ignored), out);
}
