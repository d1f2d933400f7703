#pragma once

#include <QString>

// Makes a rename last: a rename changes the folder, not the file, and until
// the folder's entries are on the device a power cut can bring the file back
// under its old name (or a recording and its copy under names that disagree).
// Crash-safe writers therefore sync the folder after each rename they make.
class FolderSync
{
public:
    virtual ~FolderSync() = default;

    // Waits until the entries of the folder that holds path are on the
    // device. 0, or the system's error number. Never waits on anything but
    // the device: only a folder is opened.
    virtual int syncFolderOf(const QString& path) const = 0;

    // The implementation in use: the system's, unless a test installed another.
    static FolderSync& current();
    // Installs a replacement (not owned); nullptr restores the system's.
    static void setCurrent(FolderSync* sync);
};
