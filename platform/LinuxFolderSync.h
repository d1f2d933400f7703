#pragma once

#include "platform/FolderSync.h"

// fsync() on the folder, opened read-only as a directory.
class LinuxFolderSync : public FolderSync
{
public:
    int syncFolderOf(const QString& path) const override;
};
