#include "ui/RestartList.h"

#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "platform/PlatformSettings.h"
#include "platform/PrivateFolder.h"
#include "platform/SafeFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

namespace {

Q_LOGGING_CATEGORY(lcRestart, "kz.ui.restart", QtWarningMsg)

const char* const kListName = "restart-list.txt";

QString privateFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1Char('/') + QLatin1String(PlatformSettings::kKeyName);
}

// The listed recordings, group by group in list order, each once (the list
// compares paths without regard to letter case). A path the list file cannot
// hold (a line feed or carriage return in it) is left out.
QStringList listedPaths()
{
    QStringList paths;
    QSet<QString> seen;
    for (const KZVideoGroup* group : qAsConst(KZVideoFileList::instance()->groups)) {
        for (const KZVideoItem* item : group->items) {
            if (item->filePath.contains(QLatin1Char('\n'))
                || item->filePath.contains(QLatin1Char('\r')) || seen.contains(item->path))
                continue;
            seen.insert(item->path);
            paths << item->filePath;
        }
    }
    return paths;
}

// Writes the list beside its place and renames it there once complete and on
// disk; false, with nothing left behind, on any error.
bool writeListFile(const QString& path, const QStringList& paths)
{
    QByteArray bytes;
    // The codec the start-up reads list files with (the text stream's default).
    QTextStream out(&bytes, QIODevice::WriteOnly);
    for (const QString& recording : paths)
        out << recording << '\n';
    out.flush();
    QString error;
    if (out.status() == QTextStream::Ok && SafeFileWriter::write(path, bytes, &error))
        return true;
    qCWarning(lcRestart) << "the list cannot be written:" << error;
    return false;
}

} // namespace

QString RestartList::filePath()
{
    return privateFolderPath() + QLatin1Char('/') + QLatin1String(kListName);
}

bool RestartList::store()
{
    discard();
    const QStringList paths = listedPaths();
    if (paths.isEmpty())
        return true;
    if (!PrivateFolder::claim(privateFolderPath()) || !writeListFile(filePath(), paths)) {
        qCWarning(lcRestart) << "the list cannot be carried over the restart:" << filePath();
        discard();
        return false;
    }
    return true;
}

bool RestartList::take(QList<QUrl>* urls)
{
    const QString path = filePath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    // Only a plain file in the private folder is a list this viewer wrote.
    const bool ours =
        PrivateFolder::isPrivate(privateFolderPath()) && info.isFile() && !info.isSymLink();
    const bool read = ours && KZVideoFileList::instance()->loadList(path, urls);
    QFile::remove(path);
    return read;
}

void RestartList::discard()
{
    QFile::remove(filePath());
}
