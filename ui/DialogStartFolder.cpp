/*
 * Picks the file dialogs' start folder from a stored setting, the documents location or home, and
 * stores the folder the user chooses.
 */
#include "ui/DialogStartFolder.h"

#include "platform/PlatformSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const char* const kFolderKey = "folder";
} // namespace

QString DialogStartFolder::documentsOrHome()
{
    // value(0) yields an empty string when no documents location is reported, and the next line
    // then gives home.
    const QString documents =
        QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString DialogStartFolder::forOpening()
{
    const auto settings = PlatformSettings::open();
    const QString stored = settings->value(QLatin1String(kFolderKey)).toString();
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    return documentsOrHome();
}

void DialogStartFolder::rememberChosen(const QString& folder)
{
    PlatformSettings::open()->setValue(QLatin1String(kFolderKey), folder);
}
