#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class KZVideoItem;

// The recordings of one type, in start-time order after each loading. Owns
// its recordings and deletes them with itself.
class KZVideoGroup : public QObject
{
    Q_OBJECT

public:
    explicit KZVideoGroup(int type);
    ~KZVideoGroup() override;

    // True when a recording's path equals path ignoring letter case; a match
    // becomes the list's last error (duplicated file) and is logged.
    bool contains(const QString& path);
    // Builds, repairs when needed and probes the recording at path (the path
    // as it is on disk) and appends it when it is accepted. False for a
    // recording already in the group and for a refused one (list error 3).
    bool addFile(const QString& path, const QDateTime& start);
    // Start-time order, earliest first; equal start times keep no order.
    void sortItems();

    // Takes the recording at index out of the group. It is not deleted: the
    // player, the map or the main window may still hold it, so the list keeps
    // it until clear. Null for an index outside the group.
    KZVideoItem* takeAt(int index);
    // takeAt of the recording's first occurrence; false when it is not here.
    bool takeItem(KZVideoItem* item);

    // The RecordingType of every recording in the group.
    int type;
    // Owned. Read and changed on the GUI thread only outside a loading.
    QList<KZVideoItem*> items;

private:
    // The recording whose path equals path ignoring letter case, or none.
    KZVideoItem* findItem(const QString& path);

    // The recordings by the hash of their case-folded path, so that a loading of
    // n files does not compare n * n paths. Valid while items equals
    // m_indexedItems (a shared copy: the test is cheap until items changes),
    // rebuilt otherwise.
    QMultiHash<uint, KZVideoItem*> m_pathIndex;
    QList<KZVideoItem*> m_indexedItems;
};
