/*
 * Returns the installed replacement when one is set, otherwise a Linux implementation constructed
 * on first use.
 */
#include "platform/StorageVolumes.h"

#include "platform/LinuxStorageVolumes.h"

namespace {
StorageVolumes* installed = nullptr;
}

StorageVolumes& StorageVolumes::current()
{
    static LinuxStorageVolumes system;
    return installed ? *installed : system;
}

void StorageVolumes::setCurrent(StorageVolumes* volumes)
{
    installed = volumes;
}
