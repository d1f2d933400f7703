/*
 * Turns the stat() result of a path into the two attribute flags; stat() follows symbolic links,
 * so a link reports its target.
 */
#include "platform/LinuxFileAttributes.h"

#include <QFile>

#include <sys/stat.h>

bool LinuxFileAttributes::read(const QString& path, Attributes* attributes) const
{
    if (path.isEmpty())
        return false;
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    Attributes found;
    // ReadOnly only when none of the owner, group or other write bits is set.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        found |= ReadOnly;
    if (S_ISDIR(status.st_mode))
        found |= Directory;
    if (attributes)
        *attributes = found;
    return true;
}
