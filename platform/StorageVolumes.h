#pragma once

#include <QStringList>

// The machine's drives, asked one question at a time so that a caller decides
// what it learns about each drive and in which order (a drive without media is
// never asked for its label). A root is what the other calls take and what a
// caller may list: "E:\" on Windows, a mount point on Linux.
class StorageVolumes
{
public:
    enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };

    virtual ~StorageVolumes() = default;

    // Every drive's root, in the system's order (drive letters, or mount points by name).
    virtual QStringList driveRoots() const = 0;
    virtual DriveType driveType(const QString& root) const = 0;
    // True when the drive holds media that can be read (a card in the reader).
    virtual bool hasMedia(const QString& root) const = 0;
    // The file system's label; empty when it has none or it cannot be read.
    virtual QString volumeLabel(const QString& root) const = 0;

    // The implementation in use: the system's, unless a test installed another.
    static StorageVolumes& current();
    // Installs a replacement (not owned); nullptr restores the system's.
    static void setCurrent(StorageVolumes* volumes);
};
