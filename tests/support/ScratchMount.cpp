/*
 * Mounts a tmpfs of m_bytes bytes on a folder with mount(2) and detaches it when the object is
 * destroyed; makeReadOnly and fill act only while m_mounted holds. makeReadOnly remounts the file
 * system read-only and then proves it with a probe file. fill appends 4096-byte blocks to a file
 * named filler until a write fails, then may shrink that file to give some space back.
 */
#include "ScratchMount.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

ScratchMount::ScratchMount(const QString& folder, qint64 bytes) : m_folder(folder), m_bytes(bytes)
{
    // If the folder cannot be made, m_mounted stays false and makeReadOnly and fill both return
    // false.
    if (!QDir().mkpath(folder))
        return;
    // tmpfs takes its size in bytes; mode 0700 limits the mount's top folder to its owner.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    // The first argument is only a label, since tmpfs has no device; without the right to mount
    // this fails and m_mounted stays false.
    m_mounted = ::mount("kztest", QFile::encodeName(folder).constData(), "tmpfs",
                        MS_NOSUID | MS_NODEV, options.constData())
                == 0;
}

ScratchMount::~ScratchMount()
{
    // MNT_DETACH unmounts lazily, so the call succeeds even while a file under the folder is still
    // open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool ScratchMount::makeReadOnly()
{
    if (!m_mounted)
        return false;
    if (::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr,
                MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
        != 0)
        return false;
    const QByteArray probe = QFile::encodeName(m_folder + QStringLiteral("/.probe"));
    // On a read-only file system this open fails, which is the success case; if it opens, writes
    // still go through, so the probe is removed and the answer is false.
    const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
}

bool ScratchMount::fill(qint64 leaveFree)
{
    if (!m_mounted)
        return false;
    const QByteArray name = QFile::encodeName(m_folder + QStringLiteral("/filler"));
    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    bool full = false;
    qint64 written = 0;
    // The bound ends the loop after one block past the mount's size even if writes never fail
    // (full then stays false); with m_bytes 65536 it stops once more than 69632 bytes are written.
    while (written <= m_bytes + block.size()) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        // A full tmpfs makes write return -1 or 0; a short write is counted, and the next write
        // then fails.
        if (n <= 0) {
            full = true;
            break;
        }
        written += n;
    }
    // Shrinking the filler frees about leaveFree bytes: written 1048576 and leaveFree 10000 leave
    // 1038576 bytes in it; the answer is true only if the truncate works.
    if (full && leaveFree > 0)
        full = ::ftruncate(fd, qMax<qint64>(0, written - leaveFree)) == 0;
    ::close(fd);
    return full;
}
