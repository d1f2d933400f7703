#include "library/KZVideoGroup.h"

#include "library/KZVideoFileList.h"
#include "library/KZVideoItem.h"

#include <QDir>
#include <QFileInfo>
#include <QVector>
#include <QtDebug>

#include <algorithm>

namespace {

bool compareByStart(const KZVideoItem* a, const KZVideoItem* b)
{
    return a->start < b->start;
}

// The hash of the key under which QString::compare with Qt::CaseInsensitive
// finds two paths equal: the simple case folding of each character. Only the
// hash is kept, not the folded copy of every path.
uint foldedKeyHash(const QString& path)
{
    QVector<uint> characters = path.toUcs4();
    for (uint& c : characters)
        c = QChar::toCaseFolded(c);
    return qHash(QString::fromUcs4(characters.constData(), characters.size()));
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
    if (!findItem(path))
        return false;
    KZVideoFileList* list = KZVideoFileList::instance();
    list->lastError = KZVideoFileList::ERROR_DUPLICATED_FILE;
    list->lastErrorFile = path;
    qInfo().noquote() << "file already exist!!" << path;
    return true;
}

KZVideoItem* KZVideoGroup::findItem(const QString& path)
{
    if (m_indexedItems != items) {
        m_pathIndex.clear();
        for (KZVideoItem* item : qAsConst(items))
            m_pathIndex.insert(foldedKeyHash(item->path), item);
        m_indexedItems = items;
    }
    // Different paths may share a hash: the path itself decides.
    const auto candidates = m_pathIndex.equal_range(foldedKeyHash(path));
    for (auto it = candidates.first; it != candidates.second; ++it) {
        if (it.value()->path.compare(path, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return nullptr;
}

bool KZVideoGroup::addFile(const QString& path, const QDateTime& start)
{
    // The recording's identity; the file itself is opened through path, since
    // Linux tells letter cases apart.
    const QString p = QDir::cleanPath(path.toUpper());
    // Messages name the file as it is on disk; the upper-cased path names none.
    const QString onDisk = QDir::cleanPath(path);
    KZVideoFileList* list = KZVideoFileList::instance();
    if (contains(p)) {
        list->lastErrorFile = onDisk;
        return false;
    }

    auto* item = new KZVideoItem(path, &start);
    if (item->durationMs != 0) {
        // contains() has just brought the index up to date.
        items.append(item);
        m_pathIndex.insert(foldedKeyHash(item->path), item);
        m_indexedItems = items;
        return true;
    }
    list->lastError = KZVideoFileList::ERROR_COMPATIBILITY_FILE;
    // The file that was probed: the repaired "_RCVR" name when the repair moved it.
    list->lastErrorFile = QFileInfo::exists(item->filePath) ? item->filePath : onDisk;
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
