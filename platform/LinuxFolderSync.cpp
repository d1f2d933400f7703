/*
 * Opens the folder that holds a path and syncs it, giving 0 or the error number of the step that
 * failed.
 */
#include "platform/LinuxFolderSync.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int LinuxFolderSync::syncFolderOf(const QString& path) const
{
    if (path.isEmpty())
        return ENOENT;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    int fd;
    do {
        fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    int error = 0;
    // errno is saved before close(), which could overwrite it.
    if (::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    return error;
}
