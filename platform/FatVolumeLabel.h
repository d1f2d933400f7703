#pragma once

#include <QString>

class QIODevice;

// Reads the volume label of a FAT12, FAT16 or FAT32 file system from its device
// (or image), for systems without a label index such as /dev/disk/by-label.
class FatVolumeLabel
{
public:
    // The label of the root directory's volume entry, else the boot sector's,
    // without its space padding; empty when the device holds no FAT file system,
    // has no label or cannot be read. Only reads, by absolute positions.
    static QString read(QIODevice& device);

private:
    FatVolumeLabel() = delete;
};
