#include "library/KZVideoGroup.h"

#include "library/KZVideoFileList.h"
#include "library/KZVideoItem.h"

#include <QDir>
#include <QtDebug>

#include <algorithm>

namespace {

bool compareByStart(const KZVideoItem* a, const KZVideoItem* b)
{
    return a->start < b->start;
}

} // namespace

KZVideoGroup::KZVideoGroup(int groupType) : type(groupType)
{
}

KZVideoGroup::~KZVideoGroup()
{
    qDeleteAll(items);
}

bool KZVideoGroup::contains(const QString& path)
{
    for (const KZVideoItem* item : qAsConst(items)) {
        if (item->path.compare(path, Qt::CaseInsensitive) != 0)
            continue;
        KZVideoFileList* list = KZVideoFileList::instance();
        list->lastError = KZVideoFileList::ERROR_DUPLICATED_FILE;
        list->lastErrorFile = path;
        qInfo().noquote() << "file already exist!!" << path;
        return true;
    }
    return false;
}

bool KZVideoGroup::addFile(const QString& path, const QDateTime& start)
{
    // The recording's identity; the file itself is opened through path, since
    // Linux tells letter cases apart.
    const QString p = QDir::cleanPath(path.toUpper());
    if (contains(p))
        return false;

    auto* item = new KZVideoItem(path, &start);
    if (item->durationMs != 0) {
        items.append(item);
        return true;
    }
    KZVideoFileList* list = KZVideoFileList::instance();
    list->lastError = KZVideoFileList::ERROR_COMPATIBILITY_FILE;
    list->lastErrorFile = p;
    delete item;
    return false;
}

void KZVideoGroup::sortItems()
{
    std::sort(items.begin(), items.end(), compareByStart);
}

KZVideoItem* KZVideoGroup::takeAt(int index)
{
    if (index < 0 || index >= items.size())
        return nullptr;
    KZVideoItem* item = items.takeAt(index);
    KZVideoFileList::instance()->keepReleased(item);
    return item;
}

bool KZVideoGroup::takeItem(KZVideoItem* item)
{
    return takeAt(items.indexOf(item)) != nullptr;
}
