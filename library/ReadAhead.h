#pragma once

#include <QtGlobal>

class WinFile;

// Fetches a file into the page cache in large sequential blocks ahead of a walk
// that moves forward through it in small dependent reads (one chunk header
// after another). Without it, each read of a file that is not cached waits for
// the disk on its own; with it, the disk streams while the walk follows. It
// reads ahead only when the file is not cached (a cached walk gains nothing)
// and only while the walk's reads lie close together, so that the data fetched
// between them costs less than the waits it saves. It changes no bytes and
// reads nothing into this process's memory; a failed advice only costs speed.
class ReadAhead
{
public:
    // file stays owned by the caller and open while this lives.
    ReadAhead(WinFile& file, qint64 size);

    // The walk is about to read at offset (never behind an earlier offset).
    void before(qint64 offset);

    // The reads ahead cover up to this many bytes past the walk's position.
    static constexpr qint64 window = 32 * 1024 * 1024;
    // Reads further apart than this on average are left to wait on their own:
    // fetching the data between them would cost more than a disk's wait.
    static constexpr qint64 denseSpan = 1024 * 1024;

private:
    static constexpr qint64 pageBytes = 4096;

    WinFile& m_file;
    qint64 m_size;
    qint64 m_first = -1;
    qint64 m_reads = 0;
    // Where the cache is looked at next, while the file seems cached.
    qint64 m_nextCheck = 0;
    bool m_cold = false;
    // Everything before this has been asked for.
    qint64 m_advisedEnd = 0;
};
