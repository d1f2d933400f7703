#include "ui/KZVideoFileListLoader.h"

#include "library/KZVideoFileList.h"

#include <QThreadPool>

namespace {

// The GPS loader uses the same priority, so the pool runs the two kinds of job
// in the order they were asked for.
constexpr int kLoaderPriority = 5;

// GUI thread only, as the next.
bool loadingUnderWay = false;
bool workerOwnsModel = false;

} // namespace

KZVideoFileListLoader::KZVideoFileListLoader(QList<QUrl> urls, bool bPlayFirstAdded)
    : urls(std::move(urls)), bPlayFirstAdded(bPlayFirstAdded)
{
}

KZVideoFileListLoader::~KZVideoFileListLoader() = default;

void KZVideoFileListLoader::run()
{
    KZVideoFileList::instance()->addFiles(urls, bPlayFirstAdded);
}

bool KZVideoFileListLoader::start(const QList<QUrl>& urls, bool bPlayFirstAdded)
{
    if (loadingUnderWay)
        return false;
    loadingUnderWay = true;
    QThreadPool::globalInstance()->start(new KZVideoFileListLoader(urls, bPlayFirstAdded),
                                         kLoaderPriority);
    return true;
}

bool KZVideoFileListLoader::isLoading()
{
    return loadingUnderWay;
}

void KZVideoFileListLoader::loadingHandled()
{
    loadingUnderWay = false;
}

bool KZVideoFileListLoader::modelWithWorker()
{
    return workerOwnsModel;
}

void KZVideoFileListLoader::setModelWithWorker(bool withWorker)
{
    workerOwnsModel = withWorker;
}
