#include "platform/ReadOnlyFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* ReadOnlyFile::open(const QString& path, int* error)
{
    int ignored = 0;
    int& why = error ? *error : ignored;
    why = 0;
    if (path.isEmpty()) {
        why = ENOENT;
        return nullptr;
    }
    // O_NONBLOCK makes the open of a FIFO without writer return at once; the
    // file type is then judged on the open descriptor, so that nothing can be
    // swapped in between the look and the open.
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(),
                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = errno;
        return nullptr;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        why = errno;
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        why = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file block as usual from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        why = errno;
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        why = errno;
        ::close(fd);
    }
    return file;
}

bool ReadOnlyFile::isRegular(const QString& path)
{
    struct stat status;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0
           && S_ISREG(status.st_mode);
}
