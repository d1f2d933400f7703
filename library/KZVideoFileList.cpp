/*
 * Keeps the single recording list, with groups of recordings by type and the shown and playing
 * recording held as plain pointers into them. addFiles walks a batch of paths, checking the cancel
 * flag and reporting a percentage before each one. It hands every accepted file to its type's
 * group, then sorts all groups and may switch the shown group. The play slots find a neighbouring
 * or newly added recording and announce it through playItemFound with the index being left.
 */
#include "library/KZVideoFileList.h"

#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingNames.h"
#include "library/RecordingType.h"
#include "platform/ReadOnlyFile.h"
#include "process/AppGlobals.h"

// Upward, as layers.txt allows: progress reports go out through the main window,
// and a step from a button is told from an automatic one by the button's class.
#include "ui/KZToolButton.h"
#include "ui/MainWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <map>

const QList<int> groupTypeIds = {TYPE_NORMAL, TYPE_EVENT, TYPE_PARKING};
std::atomic<bool> recordingListCancelFlag{false};
// -1 matches no percentage addFiles computes, so the first file of a run always reports.
int recordingListLastPercent = -1;

namespace {

// Pause after each progress report, so that the dialog gets to paint.
constexpr unsigned long kProgressSleepMs = 5;

} // namespace

KZVideoFileList* KZVideoFileList::instance()
{
    // A function-local static is initialised once even when threads race on the first call; the
    // object is never deleted.
    static KZVideoFileList* const list = new KZVideoFileList;
    return list;
}

KZVideoFileList::KZVideoFileList()
{
    // playItemFound may travel through queued connections.
    qRegisterMetaType<KZVideoGroup*>("KZVideoGroup*");
    qRegisterMetaType<KZVideoItem*>("KZVideoItem*");
    // findGroup returns the first match, so these groups keep precedence over any added later by
    // addFiles.
    for (int type : groupTypeIds)
        groups.append(new KZVideoGroup(type));
}

KZVideoFileList::~KZVideoFileList()
{
    clear();
}

void KZVideoFileList::clear()
{
    // Each group deletes its recordings with itself; the three pointers below are reset because
    // they point into what was just deleted.
    qDeleteAll(groups);
    groups.clear();
    qDeleteAll(m_released);
    m_released.clear();
    m_shownGroup = nullptr;
    m_currentGroup = nullptr;
    m_currentItem = nullptr;
}

int KZVideoFileList::currentIndex() const
{
    if (!m_currentGroup || !m_currentItem)
        return -1;
    return m_currentGroup->items.indexOf(m_currentItem);
}

bool KZVideoFileList::neighbourItem(bool forward, KZVideoGroup** group, KZVideoItem** item) const
{
    *group = nullptr;
    *item = nullptr;
    if (!m_currentItem || !m_currentGroup)
        return false;
    // k is -1 when the current recording has left the group: forward then yields index 0, the
    // first recording, and backward -2, which fails.
    const int k = m_currentGroup->items.indexOf(m_currentItem);
    const int j = forward ? k + 1 : k - 1;
    if (j < 0 || j >= m_currentGroup->items.size())
        return false;
    *group = m_currentGroup;
    *item = m_currentGroup->items.at(j);
    return true;
}

bool KZVideoFileList::setShownGroupByType(int type)
{
    KZVideoGroup* group = findGroup(type);
    if (!group)
        return false;
    m_shownGroup = group;
    return true;
}

bool KZVideoFileList::setShownGroup(KZVideoGroup* group)
{
    if (!group || group->type == TYPE_NONE)
        return false;
    m_shownGroup = group;
    return true;
}

KZVideoGroup* KZVideoFileList::findGroup(int type) const
{
    for (KZVideoGroup* group : groups) {
        if (group->type == type)
            return group;
    }
    return nullptr;
}

void KZVideoFileList::clearNewlyAdded()
{
    for (KZVideoGroup* group : qAsConst(groups)) {
        for (KZVideoItem* item : qAsConst(group->items))
            item->newlyAdded = false;
    }
}

bool KZVideoFileList::findFirstAdded(KZVideoGroup** group, KZVideoItem** item) const
{
    *group = nullptr;
    *item = nullptr;
    if (!m_shownGroup)
        return false;
    for (KZVideoItem* candidate : qAsConst(m_shownGroup->items)) {
        if (candidate->newlyAdded) {
            *group = m_shownGroup;
            *item = candidate;
            return true;
        }
    }
    return false;
}

void KZVideoFileList::sortGroups()
{
    for (KZVideoGroup* group : qAsConst(groups))
        group->sortItems();
}

bool KZVideoFileList::loadList(const QString& listFile, QList<QUrl>* urls)
{
    QFile file;
    FILE* handle = ReadOnlyFile::open(listFile);
    if (!handle
        || !file.open(handle, QIODevice::ReadOnly | QIODevice::Text,
                      QFileDevice::AutoCloseHandle)) {
        // With AutoCloseHandle the QFile closes the handle after a successful open; when
        // QFile::open fails the handle is closed here.
        if (handle)
            std::fclose(handle);
        return false;
    }
    urls->clear();
    QTextStream stream(&file);
    // Text mode turns CRLF into LF; empty lines, including a trailing one, are dropped.
    const QStringList lines = stream.readAll().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        urls->append(QUrl::fromLocalFile(line));
    return true;
}

void KZVideoFileList::addFiles(QList<QUrl> urls, bool bPlayFirstAdded)
{
    emit listUpdateStarted();

    // Per-run state is reset before the loop; clearNewlyAdded leaves only recordings accepted in
    // this run marked, since a new recording starts marked.
    recordingListCancelFlag = false;
    recordingListLastPercent = -1;
    m_progressPauseNs = 0;
    clearNewlyAdded();
    std::map<int, int> addedPerType;
    const int n = urls.size();
    int i = 0;
    for (const QUrl& url : qAsConst(urls)) {
        if (recordingListCancelFlag)
            break;
        ++i;
        // Truncated: with n = 3 the reports are 33, 66 and 100; with n = 0 the loop never runs, so
        // nothing divides by zero.
        const int percent = int(double(i) / double(n) * 100.0);
        if (percent != recordingListLastPercent) {
            recordingListLastPercent = percent;
            if (mainWindow)
                emit mainWindow->updateProgressBar(percent);
            // The sleep is timed rather than assumed, so progressPauseNs holds what was actually
            // slept.
            QElapsedTimer pause;
            pause.start();
            QThread::msleep(kProgressSleepMs);
            m_progressPauseNs += pause.nsecsElapsed();
        }

        QString path = url.toLocalFile();
        if (!QFileInfo::exists(path)) {
            // An earlier recording of this loading may have repaired this copy
            // and moved it to its "_RCVR" name.
            const QString twin = QString(path).replace(QLatin1String("_EXIT"),
                                                       QLatin1String("_RCVR"), Qt::CaseInsensitive);
            // A path that is gone (a wrong line, a card taken out) is passed
            // over; the recordings after it are still loaded.
            if (!path.contains(QLatin1String("_EXIT"), Qt::CaseInsensitive)
                || !QFileInfo::exists(twin))
                continue;
            // For example, a missing X_EXIT.AVI is loaded from X_RCVR.AVI when that file exists.
            path = twin;
        }

        QDateTime start;
        const RecordingType type = recordingTypeAndTime(path, &start);
        if (type == TYPE_NONE)
            continue;

        KZVideoGroup* group = findGroup(type);
        // A type outside groupTypeIds gets its own group, appended after the fixed ones.
        if (!group) {
            group = new KZVideoGroup(type);
            groups.append(group);
        }
        // addFile returns false for duplicates and refused files, so only accepted recordings are
        // counted.
        if (group->addFile(path, start))
            ++addedPerType[type];
    }

    sortGroups();

    int typesAdded = 0;
    int bestType = TYPE_NONE;
    int bestCount = 0;
    for (const auto& [type, count] : addedPerType) {
        if (count == 0)
            continue;
        ++typesAdded;
        if (count > bestCount) {
            bestCount = count;
            bestType = type;
        }
    }
    // The shown group moves only when exactly one type gained recordings: 4 normal and nothing
    // else shows the normal group; 2 normal and 1 event leave it as it was.
    if (typesAdded == 1)
        setShownGroupByType(bestType);

    emit listUpdateEnd(bPlayFirstAdded);
}

void KZVideoFileList::keepReleased(KZVideoItem* item)
{
    // Duplicates are refused so clear never deletes the same recording twice.
    if (item && !m_released.contains(item))
        m_released.append(item);
}

void KZVideoFileList::playNextVideo()
{
    if (!m_currentItem || !m_currentGroup)
        return;
    const int old = currentIndex();
    KZVideoGroup* group = nullptr;
    KZVideoItem* item = nullptr;
    if (neighbourItem(true, &group, &item)) {
        emit playItemFound(group, item, old);
        return;
    }
    // A click on the next-file button at the end does nothing; the automatic
    // step after a recording's end reports that the list has ended.
    if (!qobject_cast<KZToolButton*>(sender()))
        emit noMoreItems();
}

void KZVideoFileList::playPreviousVideo()
{
    if (!m_currentItem || !m_currentGroup)
        return;
    const int old = currentIndex();
    KZVideoGroup* group = nullptr;
    KZVideoItem* item = nullptr;
    if (neighbourItem(false, &group, &item))
        emit playItemFound(group, item, old);
}

void KZVideoFileList::playFirstAdded()
{
    const int old = currentIndex();
    KZVideoGroup* group = nullptr;
    KZVideoItem* item = nullptr;
    if (findFirstAdded(&group, &item))
        emit playItemFound(group, item, old);
}

void KZVideoFileList::onCancel()
{
    // The loop tests the flag before each URL, so the file being added finishes first.
    recordingListCancelFlag = true;
}
