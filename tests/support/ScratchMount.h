#pragma once

#include <QString>

// A small file system of its own (tmpfs) mounted on an empty folder, for
// tests of what a writer does on a full disk or a read-only one; unmounted
// when it goes out of scope. Needs the right to mount (root); isMounted()
// tells whether it holds.
class ScratchMount
{
public:
    ScratchMount(const QString& folder, qint64 bytes);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool isMounted() const { return m_mounted; }
    const QString& path() const { return m_folder; }
    // Makes the file system read-only (for everyone, root included); true when it holds.
    bool makeReadOnly();
    // Fills the free space with a file named filler but for about leaveFree
    // bytes, so that a write soon finds the disk full (after a short write
    // when some space is left).
    bool fill(qint64 leaveFree = 0);

private:
    QString m_folder;
    qint64 m_bytes;
    bool m_mounted = false;
};
