#pragma once

#include "platform/FolderSync.h"

#include <QMutex>
#include <QStringList>

#include <functional>

// Records the paths whose folder a caller asked to sync; syncs nothing.
class FakeFolderSync : public FolderSync
{
public:
    int syncFolderOf(const QString& path) const override
    {
        {
            QMutexLocker lock(&mutex);
            calls.append(path);
        }
        if (onSync)
            onSync(path);
        return 0;
    }

    QStringList paths() const
    {
        QMutexLocker lock(&mutex);
        return calls;
    }

    // Called with each path after it is recorded, on the caller's thread.
    std::function<void(const QString&)> onSync;

private:
    mutable QMutex mutex;
    mutable QStringList calls;
};
