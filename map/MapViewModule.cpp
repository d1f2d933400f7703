/*
 * Finds and loads the map view plugin. candidates lists the file chosen with setFileName, or else
 * the file next to the executable and, when the build defines one, the build folder's copy.
 * factory tries these in order and returns the first one that provides MapViewFactory. When none
 * does, it gives one reason per file, joined by "; ".
 */
#include "map/MapViewModule.h"

#include "map/MapViewFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPluginLoader>

namespace {

// A function-local static, so a name set through setFileName before factory runs takes effect.
QString& chosenFileName()
{
    static QString fileName;
    return fileName;
}

} // namespace

QStringList MapViewModule::candidates()
{
    // A chosen file is the only candidate, with no fall-back to the default places.
    if (!chosenFileName().isEmpty())
        return {chosenFileName()};
    QStringList files{QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kFileName))};
#ifdef KZ_MAP_VIEW_MODULE_DIR
    const QString built = QDir(QStringLiteral(KZ_MAP_VIEW_MODULE_DIR)).filePath(QLatin1String(kFileName));
    if (!files.contains(built))
        files << built;
#endif
    return files;
}

void MapViewModule::setFileName(const QString& fileName)
{
    chosenFileName() = fileName;
}

MapViewFactory* MapViewModule::factory(QString* error)
{
    // One loader a file, never unloaded nor freed: the views it made live on
    // until the process ends, past the destruction of static objects.
    static auto* const loaders = new QHash<QString, QPluginLoader*>;
    QStringList reasons;
    const QStringList files = candidates();
    for (const QString& file : files) {
        if (!QFileInfo::exists(file)) {
            reasons << QStringLiteral("%1: no such file").arg(file);
            continue;
        }
        // The reference adds a null entry on first use, and later calls reuse the same loader for
        // that file.
        QPluginLoader*& loader = (*loaders)[file];
        if (!loader)
            loader = new QPluginLoader(file);
        // instance() loads the library; qobject_cast gives null when the plugin does not implement
        // this interface.
        if (auto* made = qobject_cast<MapViewFactory*>(loader->instance()))
            return made;
        // Tells a file that loaded but is the wrong kind of plugin apart from one that failed to
        // load.
        reasons << (loader->isLoaded() ? QStringLiteral("%1: not a map view module").arg(file)
                                       : loader->errorString());
    }
    if (error)
        *error = reasons.join(QLatin1String("; "));
    return nullptr;
}
