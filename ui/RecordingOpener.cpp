#include "ui/RecordingOpener.h"

#include "library/KZVideoFileList.h"
#include "library/KZWindowsDisk.h"
#include "library/RecordingFolders.h"
#include "library/kz_video_file.h"
#include "ui/KZVideoFileListLoader.h"

#include <QFile>
#include <QFileInfo>

namespace {
// GUI thread only, as the whole class.
QString lastSource;

void startLoading(const QList<QUrl>& urls, bool bPlayFirstAdded, const QString& source)
{
    if (KZVideoFileListLoader::start(urls, bPlayFirstAdded))
        lastSource = source;
}
} // namespace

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
    if (root.isEmpty())
        return false;
    QList<QUrl> urls;
    scanRecognisedSubfolders(root, &urls);
    // Even an empty card gets its (empty) loading.
    startLoading(urls, true, root);
    return true;
}

void RecordingOpener::openListFile(const QString& path)
{
    if (!QFile::exists(path))
        return;
    if (QFileInfo(path).isDir()) {
        openFolder(path);
        return;
    }
    QList<QUrl> urls;
    // A file that cannot be read gives an empty loading.
    KZVideoFileList::instance()->loadList(path, &urls);
    startLoading(urls, false, QFileInfo(path).absoluteFilePath());
}

void RecordingOpener::openFolder(const QString& folder)
{
    QList<QUrl> urls;
    if (hasRecognisedSubfolder(folder))
        scanRecognisedSubfolders(folder, &urls);
    else
        scanRecordingFolder(folder, &urls, false);
    // A folder without recordings still gets its (empty) loading.
    startLoading(urls, true, QFileInfo(folder).absoluteFilePath());
}

void RecordingOpener::addUrls(const QList<QUrl>& urls, bool bPlayFirstAdded)
{
    if (!allSupported(urls))
        return;
    QList<QUrl> result;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (!QFileInfo(path).isDir()) {
            result.append(url);
        } else if (hasRecognisedSubfolder(path)) {
            scanRecognisedSubfolders(path, &result);
        } else {
            scanRecordingFolder(path, &result, false);
        }
    }
    if (result.isEmpty())
        return;
    const bool oneFolder = urls.size() == 1 && QFileInfo(urls.first().toLocalFile()).isDir();
    if (oneFolder)
        startLoading(result, bPlayFirstAdded, urls.first().toLocalFile());
    else
        KZVideoFileListLoader::start(result, bPlayFirstAdded);
}

QString RecordingOpener::openedSource()
{
    return lastSource;
}
