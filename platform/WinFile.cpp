#include "platform/WinFile.h"

#include <QFile>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<WinFile::StepHook> stepHook{nullptr};
std::atomic<WinFile::FaultHook> faultHook{nullptr};

// Tells the hooks of a step; the error it must fail with, or 0.
int announce(WinFile::Step step)
{
    if (const WinFile::StepHook hook = stepHook.load())
        hook(step);
    if (const WinFile::FaultHook fault = faultHook.load())
        return fault(step);
    return 0;
}

WinFile::Stamp stampFrom(const struct stat& status)
{
    WinFile::Stamp stamp;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.changedNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return stamp;
}

// Ignores SIGXFSZ while at least one write runs: past a file-size limit the
// write then fails with EFBIG instead of the signal ending the process. The
// disposition is process-wide, so the first of overlapping writers sets it and
// the last one puts the previous one back.
class FileSizeSignalIgnored
{
public:
    FileSizeSignalIgnored()
    {
        QMutexLocker lock(&s_mutex);
        if (s_users++ == 0) {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGXFSZ, &ignore, &s_previous);
        }
    }
    ~FileSizeSignalIgnored()
    {
        QMutexLocker lock(&s_mutex);
        if (--s_users == 0)
            ::sigaction(SIGXFSZ, &s_previous, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    static QMutex s_mutex;
    static int s_users; // guarded by s_mutex
    static struct sigaction s_previous; // guarded by s_mutex
};

QMutex FileSizeSignalIgnored::s_mutex;
int FileSizeSignalIgnored::s_users = 0;
struct sigaction FileSizeSignalIgnored::s_previous;

// Whether some descriptor, of any process, has the file open for writing. A
// read lease is granted only while nobody has; it is given back at once. A
// lease broken in that moment would be reported with SIGIO, whose default ends
// the process, so the report goes to a signal that is ignored by default.
// Where leases are not available (another owner without the right to take
// them, a file system without leases) nothing can be said: false.
bool heldForWriting(const QByteArray& name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool held = false;
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        else
            held = errno == EAGAIN || errno == EBUSY;
    }
    ::close(fd);
    return held;
}

} // namespace

void WinFile::setStepHook(StepHook hook)
{
    stepHook.store(hook);
}

void WinFile::setFaultHook(FaultHook hook)
{
    faultHook.store(hook);
}

WinFile::WinFile(const QString& path, bool readOnly, bool createMissing) : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    if (!readOnly && heldForWriting(name)) {
        m_error = EBUSY;
        return;
    }
    // Opening a FIFO or a device must neither wait for a partner nor start
    // the device; only regular files are opened.
    int flags = O_CLOEXEC | O_NONBLOCK | (readOnly ? O_RDONLY : O_RDWR);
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
    if (!S_ISREG(status.st_mode)) {
        m_error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        close();
        return;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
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

bool WinFile::status(struct stat* out)
{
    if (!isOpen())
        return false;
    if (::fstat(m_fd, out) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

qint64 WinFile::size()
{
    struct stat status;
    return this->status(&status) ? qint64(status.st_size) : -1;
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
    if (!isOpen() || count <= 0 || !mayTake(Write))
        return 0;
    const FileSizeSignalIgnored guard;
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
    expectAsLeft();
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
    if (!isOpen() || offset < 0 || count < 0 || !mayTake(Write))
        return false;
    const FileSizeSignalIgnored guard;
    qint64 done = 0;
    bool ok = true;
    while (ok && done < count) {
        const ssize_t put = ::pwrite(m_fd, static_cast<const char*>(buffer) + done,
                                     size_t(count - done), off_t(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            m_error = put < 0 ? errno : EIO;
            ok = false;
        } else {
            done += put;
        }
    }
    // A part written before a failure is this object's change too.
    expectAsLeft();
    return ok;
}

bool WinFile::truncate(qint64 size)
{
    if (!isOpen() || size < 0 || !mayTake(Truncate))
        return false;
    const FileSizeSignalIgnored guard;
    const bool ok = ::ftruncate(m_fd, off_t(size)) == 0;
    if (!ok)
        m_error = errno;
    expectAsLeft();
    return ok;
}

bool WinFile::sync()
{
    if (!isOpen() || !mayTake(Sync))
        return false;
    if (::fsync(m_fd) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

qint64 WinFile::modifiedNs()
{
    struct stat status;
    if (!this->status(&status))
        return -1;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

bool WinFile::stamp(Stamp* out)
{
    struct stat status;
    if (!this->status(&status))
        return false;
    *out = stampFrom(status);
    return true;
}

int WinFile::stampOf(const QString& path, Stamp* out)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return errno;
    *out = stampFrom(status);
    return 0;
}

void WinFile::guard(const Stamp& expected)
{
    m_guarded = true;
    m_expected = expected;
}

void WinFile::unguard()
{
    m_guarded = false;
}

WinFile::Change WinFile::change()
{
    if (!m_guarded)
        return Unchanged;
    // A rename over the file's name or its removal changes its inode's
    // change time too; its data changes its size or modification time.
    Stamp now;
    if (!stamp(&now) || now.size != m_expected.size || now.modifiedNs != m_expected.modifiedNs)
        return Altered;
    Stamp named;
    if (now != m_expected || stampOf(m_path, &named) != 0 || named != m_expected)
        return Renamed;
    return Unchanged;
}

bool WinFile::mayTake(Step step)
{
    if (const int injected = announce(step)) {
        m_error = injected;
        return false;
    }
    if (change() != Unchanged) {
        m_error = changedError;
        return false;
    }
    return true;
}

void WinFile::expectAsLeft()
{
    if (m_guarded)
        stamp(&m_expected);
}

FILE* WinFile::openReadStream()
{
    if (!isOpen())
        return nullptr;
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    FILE* stream = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!stream) {
        m_error = errno;
        if (fd >= 0)
            ::close(fd);
    }
    return stream;
}

void WinFile::adviseRandomAccess()
{
    // The advice belongs to the open file, so the streams opened on it share it.
    if (isOpen())
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_RANDOM);
}

void WinFile::adviseSequentialAccess()
{
    if (isOpen())
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool WinFile::isCached(qint64 offset)
{
    if (!isOpen() || offset < 0)
        return true;
    // The page is mapped only to ask the system whether it holds it: a read
    // that may not wait would answer as well, but it also starts fetching the
    // page, so that a second look, or the same look on a busy machine, finds
    // it cached when the rest of the file is not.
    static const long pageBytes = ::sysconf(_SC_PAGESIZE);
    const off_t page = off_t(offset / pageBytes * pageBytes);
    void* map = ::mmap(nullptr, size_t(pageBytes), PROT_READ, MAP_SHARED, m_fd, page);
    if (map == MAP_FAILED)
        return true;
    unsigned char resident = 0;
    const bool known = ::mincore(map, size_t(pageBytes), &resident) == 0;
    ::munmap(map, size_t(pageBytes));
    return !known || (resident & 1) != 0;
}

int WinFile::move(const QString& src, const QString& dst, const Stamp* expected)
{
    if (const int injected = announce(Move))
        return injected;
    Stamp named;
    if (expected && (stampOf(src, &named) != 0 || named != *expected))
        return changedError;
    const QByteArray from = QFile::encodeName(src);
    const QByteArray to = QFile::encodeName(dst);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
        == 0)
        return 0;
    int error = errno;
    // File systems without the no-replace rename: a second name and the
    // removal of the first, since link() never replaces either.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        if (::link(from.constData(), to.constData()) != 0)
            return errno;
        if (::unlink(from.constData()) != 0) {
            error = errno;
            ::unlink(to.constData());
            return error;
        }
        return 0;
    }
    return error;
}

void WinFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
