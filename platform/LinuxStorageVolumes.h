#pragma once

#include "platform/StorageVolumes.h"

#include <QList>

// The mounted file systems as drives: a drive's root is its mount point.
// - Type: network file systems are remote, tmpfs and ramfs RAM disks; a file system
//   on a block device is removable when the device's disk (a partition's parent)
//   carries the sysfs "removable" flag or is an SD card in an MMC slot, a CD-ROM
//   for sr devices; anything else is unknown.
// - Media: the mount point is mounted and can be listed.
// - Label: the /dev/disk/by-label entry of the device, else the FAT label read
//   from the device itself (when it can be opened).
// The roots of the kernel's tables are constructor arguments, so that a test can
// point them at a tree of its own (devPath stands for "/dev" in mount sources).
class LinuxStorageVolumes : public StorageVolumes
{
public:
    explicit LinuxStorageVolumes(
        QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
        QString sysBlockPath = QStringLiteral("/sys/class/block"),
        QString byLabelPath = QStringLiteral("/dev/disk/by-label"),
        QString devPath = QStringLiteral("/dev"));

    QStringList driveRoots() const override;
    DriveType driveType(const QString& root) const override;
    bool hasMedia(const QString& root) const override;
    QString volumeLabel(const QString& root) const override;

    // "Card\x20A" -> "Card A": the escapes udev writes into link names.
    static QString decodeUdevName(const QString& name);
    // "/media/my\040card" -> "/media/my card": the octal escapes of mountinfo.
    static QString decodeMountField(const QString& field);

private:
    struct Mount
    {
        QString mountPoint;
        QString fileSystem;
        QString source;
        QString deviceNumber;  // "major:minor"
    };

    QList<Mount> mounts() const;
    // The mount now visible at root: the last one made there.
    bool findMount(const QString& root, Mount* mount) const;
    // The kernel name of the block device holding mount ("sdb1"), empty for none.
    QString blockDeviceName(const Mount& mount) const;
    // The whole disk of a block device: itself, or a partition's parent.
    QString diskName(const QString& device) const;
    QString readSysBlock(const QString& name, const QString& attribute) const;
    // A device path from the mount table ("/dev/sdb1") below devPath; empty when
    // the source is no device path.
    QString deviceNode(const QString& source) const;

    QString m_mountInfoPath;
    QString m_sysBlockPath;
    QString m_byLabelPath;
    QString m_devPath;
};
