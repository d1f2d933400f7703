#pragma once

#include <QtGlobal>

// Reads small pieces of a large file through a read-only mapping of it, for a
// walk that looks at a few bytes every few kilobytes (one chunk header after
// another). Read one by one, each piece costs a system call; read in blocks,
// every byte of the file is copied; from a mapping the walk touches only the
// pages it looks at.
//
// Only a window of the file is mapped at a time, so that the pages the walk
// has passed do not stay in this process. A window starts on a large-page
// boundary of the file and of the address space, so that the large pages the
// system may keep a file in are mapped whole, with one entry each, where 4 KiB
// pages would take a fault for every few of them. A window whose pages are not
// all in memory yet is brought in whole when it is mapped: from the disk in a
// few large reads (which land in large pages again) rather than a page or a
// few around each header as the walk reaches it, and already mapped when the
// walk looks at it. The file's size is taken when this is made: a file that
// shrinks afterwards would fault on the bytes it lost; that fault is caught,
// the read refused, and every later one too, so that the caller reads the file
// itself and finds out what it holds now.
class MappedFile
{
public:
    static constexpr qint64 windowBytes = 8 * 1024 * 1024;
    // Windows start on a multiple of this (the large page of the machines the
    // viewer runs on), both in the file and in memory.
    static constexpr qint64 windowAlignment = 2 * 1024 * 1024;
    // The longest piece one read may ask for: it fits in the window that
    // starts at the boundary before it.
    static constexpr qint64 largestRead = 1024 * 1024;
    static_assert(windowAlignment + largestRead <= windowBytes, "a read fits in its window");

    // Called with a window's start in the file before the window is mapped, on
    // the reading thread; tests use it to change the file as a walk reaches a
    // part of it. nullptr (the default) calls nothing.
    using WindowHook = void (*)(qint64 start);
    static void setWindowHook(WindowHook hook);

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
    void bringIn(char* window, qint64 start, qint64 length);
    void unmapWindow();

    const int m_fd;
    const qint64 m_size;
    const char* m_window = nullptr;
    qint64 m_windowStart = 0;
    qint64 m_windowLength = 0;
    bool m_shrank = false;
    bool m_unmappable = false;
};
