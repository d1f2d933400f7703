#pragma once

#include <QByteArray>
#include <QString>

// Writes a whole file so that its name only ever stands for complete content:
// the bytes go to a new file beside it (same folder, so same file system),
// which is synced to the device and then renamed over the name; the folder is
// synced after the rename. When anything fails (a full disk, a file-size limit,
// a folder that takes no new file) the new file is removed and whatever stood
// under the name before stays as it was. An existing file's permissions carry
// over; a new one gets the usual ones (0666 less the umask).
//
// A file-size limit must not end the process for this to hold: the start-up
// ignores SIGXFSZ, so a write past the limit fails (EFBIG) like any other.
class SafeFileWriter
{
public:
    // Writes data as the content of path. False, with the reason (the
    // system's error text) in *error, when it could not be done.
    static bool write(const QString& path, const QByteArray& data, QString* error);
    // The same with the bytes of the file source, which is left as it is; a
    // reason that concerns the source starts with its path.
    static bool copy(const QString& source, const QString& target, QString* error);
};
