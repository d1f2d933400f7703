#pragma once

#include "platform/FileAttributes.h"

// Attributes from stat(). A FAT card mounted on Linux shows its read-only
// attribute as a file without any write permission bit, so ReadOnly is decided
// from the mode bits alone: access() would call every file writable for root.
class LinuxFileAttributes : public FileAttributes
{
public:
    bool read(const QString& path, Attributes* attributes) const override;
};
