/*
 * Opens files through WinFile's read stream and reads them with positioned calls on the stream's
 * descriptor. open gives ENOENT for an empty path and otherwise WinFile's error; readAt asks pread
 * again until all count bytes have come, the file ends, or a read fails.
 */
#include "platform/ReadOnlyFile.h"

#include "platform/WinFile.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

FILE* ReadOnlyFile::open(const QString& path, int* error)
{
    int ignored = 0;
    // why refers to the caller's error or to a local, so each path below sets it without a null
    // check.
    int& why = error ? *error : ignored;
    why = 0;
    if (path.isEmpty()) {
        why = ENOENT;
        return nullptr;
    }
    // The file layer's open refuses anything but a regular file without
    // waiting on it; the stream gets a descriptor of its own.
    WinFile file(path, true);
    FILE* stream = file.openReadStream();
    if (!stream)
        why = file.lastError();
    return stream;
}

bool ReadOnlyFile::seekTo(FILE* stream, qint64 offset)
{
    return offset >= 0 && fseeko(stream, off_t(offset), SEEK_SET) == 0;
}

qint64 ReadOnlyFile::seekToEnd(FILE* stream)
{
    return fseeko(stream, 0, SEEK_END) == 0 ? qint64(ftello(stream)) : -1;
}

qint64 ReadOnlyFile::readAt(FILE* stream, qint64 offset, void* out, qint64 count)
{
    if (!stream || offset < 0 || count <= 0)
        return 0;
    const int fd = fileno(stream);
    qint64 done = 0;
    while (done < count) {
        // The loop asks again for the rest after a short read. A return of 0 means the end of the
        // file and a negative one a failure; both stop the loop. EINTR is the exception and is
        // retried.
        const ssize_t got = ::pread(fd, static_cast<char*>(out) + done, size_t(count - done),
                                    off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

bool ReadOnlyFile::isRegular(const QString& path)
{
    struct stat status;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0
           && S_ISREG(status.st_mode);
}
