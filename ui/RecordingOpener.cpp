/*
 * Gathers recording URLs from a camera card, a list file, a folder, dropped URLs or the restart
 * list, then hands them to one KZVideoFileListLoader::start. Folders with recognised sub-folders
 * are scanned through those, and other folders are scanned directly.
 */
#include "ui/RecordingOpener.h"

#include "library/KZVideoFileList.h"
#include "library/KZWindowsDisk.h"
#include "library/RecordingFolders.h"
#include "library/kz_video_file.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/RestartList.h"

#include <QFile>
#include <QFileInfo>

// An empty list counts as supported.
bool RecordingOpener::allSupported(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (!kz_video_file::isSupportedUrl(url))
            return false;
    }
    return true;
}

bool RecordingOpener::openCard()
{
    const QString root = KZWindowsDisk::findCameraDrive();
    // An empty root means no camera drive was found.
    if (root.isEmpty())
        return false;
    QList<QUrl> urls;
    scanRecognisedSubfolders(root, &urls);
    // Even an empty card gets its (empty) loading.
    KZVideoFileListLoader::start(urls, true);
    return true;
}

void RecordingOpener::openListFile(const QString& path)
{
    if (!QFile::exists(path))
        return;
    // The existence test comes first, so a missing path starts no loader at all.
    if (QFileInfo(path).isDir()) {
        openFolder(path);
        return;
    }
    QList<QUrl> urls;
    // A file that cannot be read gives an empty loading.
    KZVideoFileList::instance()->loadList(path, &urls);
    KZVideoFileListLoader::start(urls, false);
}

void RecordingOpener::openFolder(const QString& folder)
{
    QList<QUrl> urls;
    if (hasRecognisedSubfolder(folder))
        scanRecognisedSubfolders(folder, &urls);
    else
        scanRecordingFolder(folder, &urls, false);
    // A folder without recordings still gets its (empty) loading.
    KZVideoFileListLoader::start(urls, true);
}

void RecordingOpener::addUrls(const QList<QUrl>& urls, bool bPlayFirstAdded)
{
    // One unsupported URL rejects the whole batch.
    if (!allSupported(urls))
        return;
    QList<QUrl> result;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        // Non-folder URLs are kept as given, in order, and folders are expanded in place.
        if (!QFileInfo(path).isDir()) {
            result.append(url);
        } else if (hasRecognisedSubfolder(path)) {
            scanRecognisedSubfolders(path, &result);
        } else {
            scanRecordingFolder(path, &result, false);
        }
    }
    // Unlike openFolder, an empty result starts no loader.
    if (!result.isEmpty())
        KZVideoFileListLoader::start(result, bPlayFirstAdded);
}

bool RecordingOpener::openRestartList()
{
    QList<QUrl> urls;
    // A false return from take means no list was read, and start is skipped.
    if (!RestartList::take(&urls))
        return false;
    KZVideoFileListLoader::start(urls, false);
    return true;
}
