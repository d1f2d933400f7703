#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>

class KZVideoGroup;
class KZVideoItem;

// The recording types that always have a group, in tab order: normal, event,
// parking.
extern const QList<int> groupTypeIds;
// Set by onCancel on the GUI thread, cleared and read by addFiles on the
// loading worker: the loading stops after the recording in hand.
extern std::atomic<bool> recordingListCancelFlag;
// The percentage addFiles reported last; -1 before its first report. Loading
// worker only.
extern int recordingListLastPercent;

// The process-wide recording list: the recordings the user has added, grouped
// by type, the shown group, the playing recording, the bulk add on a worker
// thread and the navigation between recordings.
//
// No lock guards the model. Between listUpdateStarted and listUpdateEnd only the
// loading worker touches the groups and the recordings; the GUI thread may then
// only call onCancel and set the current group and recording to none.
class KZVideoFileList : public QObject
{
    Q_OBJECT

public:
    enum ListError {
        ERROR_NONE = 0,
        ERROR_DUPLICATED_FILE = 1,
        ERROR_NAMERROR_FILE = 2,
        ERROR_COMPATIBILITY_FILE = 3,
    };

    // The one list, created on first use and kept until the process ends.
    static KZVideoFileList* instance();
    ~KZVideoFileList() override;

    // Deletes every group with its recordings and tracks, and every recording
    // taken out of a group; no group, shown group or current recording after it.
    // Nothing may touch a recording it still points to afterwards.
    void clear();

    // Index of the current recording in the current group; -1 when either is
    // none or the recording is no longer in the group.
    int currentIndex() const;
    // The recording after (forward) or before the current one in the current
    // group, and that group; false, both none, when there is none.
    bool neighbourItem(bool forward, KZVideoGroup** group, KZVideoItem** item) const;

    // The shown group becomes the first group of type; false, unchanged, when
    // there is none.
    bool setShownGroupByType(int type);
    // False, unchanged, for none and for a group of type TYPE_NONE.
    bool setShownGroup(KZVideoGroup* group);
    KZVideoGroup* shownGroup() const { return m_shownGroup; }

    // The playing recording and its group, set by the list panel and the main
    // window on the GUI thread.
    KZVideoGroup* currentGroup() const { return m_currentGroup; }
    KZVideoItem* currentItem() const { return m_currentItem; }
    void setCurrentGroup(KZVideoGroup* group) { m_currentGroup = group; }
    void setCurrentItem(KZVideoItem* item) { m_currentItem = item; }

    // The first group of type, or none.
    KZVideoGroup* findGroup(int type) const;
    // Clears the newly-added mark of every recording of every group.
    void clearNewlyAdded();
    // The first newly added recording of the shown group and that group; false,
    // both none, without a shown group or without such a recording.
    bool findFirstAdded(KZVideoGroup** group, KZVideoItem** item) const;
    // Start-time order in every group.
    void sortGroups();

    // Appends the local path of each non-empty line of listFile to urls (after
    // emptying it), in file order, lines not trimmed. False, urls untouched,
    // when the file cannot be opened. The file is never changed or removed.
    bool loadList(const QString& listFile, QList<QUrl>* urls);
    // The bulk add, on a worker thread: classifies, builds, repairs and probes
    // each file, reporting progress through the main window's updateProgressBar.
    // Stops at a missing file and on cancel; what was added stays.
    void addFiles(QList<QUrl> urls, bool bPlayFirstAdded);

    // Time the last addFiles spent in its pauses after the progress reports, as
    // slept: the loading's own work is its time without these.
    qint64 progressPauseNs() const { return m_progressPauseNs; }

    // Keeps a recording taken out of its group until clear (see KZVideoGroup::takeAt).
    void keepReleased(KZVideoItem* item);

    // Owned; groups for groupTypeIds exist from the start and are only added to.
    QList<KZVideoGroup*> groups;
    // Latest failure since the last report, and the path that caused it. Written
    // by the loading worker without a lock; the GUI reads them after the loading.
    int lastError = ERROR_NONE;
    QString lastErrorFile;

signals:
    void listUpdateStarted();
    void listUpdateEnd(bool bPlayFirstAdded);
    void playItemFound(KZVideoGroup* group, KZVideoItem* item, int old);
    void noMoreItems();

public slots:
    void playNextVideo();
    void playPreviousVideo();
    void playFirstAdded();
    void onCancel();

private:
    KZVideoFileList();

    KZVideoGroup* m_shownGroup = nullptr;
    KZVideoGroup* m_currentGroup = nullptr;
    KZVideoItem* m_currentItem = nullptr;
    // Recordings taken out of their groups; owned, deleted by clear.
    QList<KZVideoItem*> m_released;
    qint64 m_progressPauseNs = 0;
};
