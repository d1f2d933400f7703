#include "platform/WinFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

WinFile::WinFile(const QString& path, bool readOnly, bool createMissing) : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    int flags = O_CLOEXEC | (readOnly ? O_RDONLY : O_RDWR);
    if (!readOnly && createMissing)
        flags |= O_CREAT;
    m_fd = ::open(name.constData(), flags, 0666);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    struct stat status;
    if (::fstat(m_fd, &status) != 0) {
        m_error = errno;
        close();
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        m_error = EISDIR;
        close();
        return;
    }
    // Root may open any file for writing; the read-only mark must still hold.
    if (!readOnly && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        m_error = EACCES;
        close();
    }
}

WinFile::~WinFile()
{
    close();
}

qint64 WinFile::size()
{
    if (!isOpen())
        return -1;
    struct stat status;
    if (::fstat(m_fd, &status) != 0) {
        m_error = errno;
        return -1;
    }
    return qint64(status.st_size);
}

qint64 WinFile::read(void* buffer, qint64 count)
{
    if (!isOpen() || count <= 0)
        return 0;
    qint64 done = 0;
    while (done < count) {
        const ssize_t got = ::read(m_fd, static_cast<char*>(buffer) + done, size_t(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_error = errno;
            return 0;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

qint64 WinFile::write(const void* buffer, qint64 count)
{
    if (!isOpen() || count <= 0)
        return 0;
    qint64 done = 0;
    while (done < count) {
        const ssize_t put =
            ::write(m_fd, static_cast<const char*>(buffer) + done, size_t(count - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            m_error = put < 0 ? errno : EIO;
            break;
        }
        done += put;
    }
    return done;
}

qint64 WinFile::seek(qint64 position, int method)
{
    if (!isOpen())
        return -1;
    const int whence = method == FromCurrent ? SEEK_CUR : method == FromEnd ? SEEK_END : SEEK_SET;
    const off_t at = ::lseek(m_fd, off_t(position), whence);
    if (at < 0)
        m_error = errno;
    return qint64(at);
}

qint64 WinFile::readAt(qint64 offset, void* buffer, qint64 count)
{
    if (!isOpen() || offset < 0 || count <= 0)
        return 0;
    qint64 done = 0;
    while (done < count) {
        const ssize_t got = ::pread(m_fd, static_cast<char*>(buffer) + done,
                                    size_t(count - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_error = errno;
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool WinFile::writeAt(qint64 offset, const void* buffer, qint64 count)
{
    if (!isOpen() || offset < 0 || count < 0)
        return false;
    qint64 done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(m_fd, static_cast<const char*>(buffer) + done,
                                     size_t(count - done), off_t(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            m_error = put < 0 ? errno : EIO;
            return false;
        }
        done += put;
    }
    return true;
}

bool WinFile::truncate(qint64 size)
{
    if (!isOpen() || size < 0)
        return false;
    if (::ftruncate(m_fd, off_t(size)) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool WinFile::sync()
{
    if (!isOpen())
        return false;
    if (::fsync(m_fd) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

void WinFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
