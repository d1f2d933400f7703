#pragma once

#include <QtGlobal>

// Reads small pieces of a large file through a read-only mapping of it, for a
// walk that looks at a few bytes every few kilobytes (one chunk header after
// another). Read one by one, each piece costs a system call; read in blocks,
// every byte of the file is copied; from a mapping the walk touches only the
// pages it looks at, and a page that is not in memory yet comes in with those
// around it, as the system reads ahead.
//
// Only a window of the file is mapped at a time, so that the pages the walk
// has passed do not stay in this process. The file's size is taken when this
// is made: a file that shrinks afterwards would fault on the bytes it lost;
// that fault is caught, the read refused, and every later one too, so that the
// caller reads the file itself and finds out what it holds now.
class MappedFile
{
public:
    static constexpr qint64 windowBytes = 8 * 1024 * 1024;
    // The longest piece one read may ask for (it must fit in a window).
    static constexpr qint64 largestRead = 1024 * 1024;

    // Maps windows of the open file behind descriptor fd, which stays owned by
    // the caller and open while this lives; size is the file's size now.
    MappedFile(int fd, qint64 size);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Copies the count bytes at offset into out, as the file holds them; bytes
    // at or after the size are zeroed and not counted. The bytes that lay in
    // the file, or -1 when the mapping cannot serve the read: the file cannot
    // be mapped, count is above largestRead, or the file has shrunk.
    qint64 readAt(qint64 offset, void* out, qint64 count);

    // True once a read found that the file has shrunk since this was made.
    bool shrank() const { return m_shrank; }
    // False once a read was refused for the file (it shrank, or cannot be
    // mapped): every later read is refused as well.
    bool usable() const { return !m_shrank && !m_unmappable; }

private:
    bool mapWindow(qint64 offset);
    void unmapWindow();

    const int m_fd;
    const qint64 m_size;
    const char* m_window = nullptr;
    qint64 m_windowStart = 0;
    qint64 m_windowLength = 0;
    bool m_shrank = false;
    bool m_unmappable = false;
};
