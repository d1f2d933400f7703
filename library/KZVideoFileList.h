#pragma once

#include <QObject>
#include <QString>

// The process-wide recording list. For now it holds only the last failure met
// while recordings are classified and added.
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

    // Latest failure since the last report, and the path that caused it. Written
    // by the loading worker without a lock; the GUI reads them after the loading.
    int lastError = ERROR_NONE;
    QString lastErrorFile;

private:
    KZVideoFileList() = default;
};
