/*
 * Writes a file's new content into a hidden temporary beside it and renames that over the name
 * only after the bytes, the permissions and an fsync have all succeeded. write and copy clear
 * *error, then pass writeBeside a fill callback that puts bytes into the temporary's descriptor.
 * copy's callback streams the source in fixed blocks and reports source errors itself, so
 * writeBeside fills *error only while it is still empty. After the rename, the folder is synced
 * through FolderSync.
 */
#include "platform/SafeFileWriter.h"

#include "platform/FolderSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kCopyBlock = 256 * 1024;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The process's umask, read without changing it (umask() would, for every thread).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            // The line reads "Umask:\t0022": after the six-character prefix, trimming leaves
            // "0022", which is parsed in octal as 022.
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
        }
    }
    // When /proc cannot be read or has no Umask line, the common default 022 is assumed.
    return 022;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that returns zero bytes would loop forever, so it is reported as EIO.
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Writes the new content of path through a file beside it, which fill
// (returning false with errno set) fills; see the class.
template <typename Fill>
bool writeBeside(const QString& path, Fill fill, QString* error)
{
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const int slash = target.lastIndexOf('/');
    // For example, /data/a.mp4 gives /data/.a.mp4.XXXXXX, whose suffix mkostemp replaces to create
    // a new file of that name.
    QByteArray temporary = target.left(slash + 1) + '.' + target.mid(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    struct stat existing = {};
    // An existing target keeps its permission and special bits; a new file gets 0666 less the
    // umask, e.g. 0644 with umask 022.
    const mode_t mode = ::stat(target.constData(), &existing) == 0 ? existing.st_mode & 07777
                                                                     : 0666 & ~currentUmask();
    // Mode and sync come before the rename, so the name never stands for a half-written file or
    // the wrong mode; evaluation stops at the first failing step, whose errno is kept.
    bool ok = fill(fd) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int failure = errno;
    // A close error is taken only when every step before it succeeded, so the first failure's
    // errno is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        // The error of the copy's source is said by fill already.
        if (error && error->isEmpty())
            *error = systemError(failure);
        return false;
    }
    FolderSync::current().syncFolderOf(path);
    return true;
}

} // namespace

bool SafeFileWriter::write(const QString& path, const QByteArray& data, QString* error)
{
    if (error)
        error->clear();
    return writeBeside(path, [&data](int fd) {
        return writeAll(fd, data.constData(), size_t(data.size()));
    }, error);
}

bool SafeFileWriter::copy(const QString& source, const QString& target, QString* error)
{
    if (error)
        error->clear();
    const int from = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        if (error)
            *error = QDir::toNativeSeparators(source) + QStringLiteral(": ") + systemError(errno);
        return false;
    }
    std::vector<char> buffer(kCopyBlock);
    const bool ok = writeBeside(target, [&](int fd) {
        for (;;) {
            const ssize_t got = ::read(from, buffer.data(), kCopyBlock);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                if (error)
                    *error = QDir::toNativeSeparators(source) + QStringLiteral(": ")
                             + systemError(errno);
                return false;
            }
            if (got == 0)
                return true;
            if (!writeAll(fd, buffer.data(), size_t(got)))
                return false;
        }
    }, error);
    ::close(from);
    return ok;
}
