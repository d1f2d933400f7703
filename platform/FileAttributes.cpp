/*
 * Hands out the attributes implementation: a test-installed one when set, otherwise one Linux
 * instance built on first use.
 */
#include "platform/FileAttributes.h"

#include "platform/LinuxFileAttributes.h"

namespace {
FileAttributes* installed = nullptr;
}

FileAttributes& FileAttributes::current()
{
    static LinuxFileAttributes system;
    return installed ? *installed : system;
}

void FileAttributes::setCurrent(FileAttributes* attributes)
{
    installed = attributes;
}
