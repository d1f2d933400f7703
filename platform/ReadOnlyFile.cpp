#include "platform/ReadOnlyFile.h"

#include "platform/WinFile.h"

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
    // The file layer's open refuses anything but a regular file without
    // waiting on it; the stream gets a descriptor of its own.
    const WinFile file(path, true);
    if (!file.isOpen()) {
        why = file.lastError();
        return nullptr;
    }
    const int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    FILE* stream = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!stream) {
        why = errno;
        if (fd >= 0)
            ::close(fd);
    }
    return stream;
}

bool ReadOnlyFile::isRegular(const QString& path)
{
    struct stat status;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0
           && S_ISREG(status.st_mode);
}
