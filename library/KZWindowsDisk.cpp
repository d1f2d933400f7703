#include "library/KZWindowsDisk.h"

#include "library/RecordingFolders.h"
#include "library/SupportedModels.h"
#include "platform/StorageVolumes.h"

namespace {

// "E:\" -> "E:", "/media/card/" -> "/media/card"; a bare "/" stays.
QString withoutTrailingSeparator(const QString& root)
{
    if (root.size() > 1 && (root.endsWith(QLatin1Char('\\')) || root.endsWith(QLatin1Char('/'))))
        return root.left(root.size() - 1);
    return root;
}

} // namespace

QString KZWindowsDisk::findCameraDrive()
{
    const StorageVolumes& volumes = StorageVolumes::current();
    const QStringList roots = volumes.driveRoots();
    for (const QString& root : roots) {
        if (volumes.driveType(root) != StorageVolumes::DriveType::Removable)
            continue;
        // An empty card reader answers no label worth reading, so media come first.
        if (!volumes.hasMedia(root))
            continue;
        if (!isSupportedModelName(volumes.volumeLabel(root)))
            continue;
        if (!hasRecognisedSubfolder(root))
            continue;
        return withoutTrailingSeparator(root);
    }
    return QString();
}
