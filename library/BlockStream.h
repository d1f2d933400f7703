#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class WinFile;

// Reads a stretch of a file front to back in large blocks on a thread of its
// own, for a walk that moves forward through it in small dependent reads (one
// chunk header after another). Read one by one from a file that is not
// cached, each of those reads waits for the disk; served from the blocks, the
// walk follows the disk as it streams.
//
// Only a few blocks are held at a time: the thread waits while they are
// unread, so the memory does not grow with the file. A walk that jumps far
// ahead is followed by a jump of the thread, not by reading the bytes between.
// Whatever the blocks cannot serve - a read behind them, past the end of what
// the file still holds, or any read when the thread could not start - is
// refused, and the caller reads the file itself: the blocks never stand in for
// bytes the file does not hold.
class BlockStream
{
public:
    static constexpr qint64 blockBytes = 1024 * 1024;
    static constexpr int heldBlocks = 4;
    // A read further than this ahead of the thread makes it jump there.
    static constexpr qint64 jumpSpan = heldBlocks * blockBytes;

    // Starts reading [from, end) of the open file; file stays owned by the
    // caller and open while this lives. The thread has a descriptor of its
    // own, closed when it ends; when the thread cannot start, nothing stays open.
    BlockStream(WinFile& file, qint64 from, qint64 end);
    // Stops the thread (after the block it is reading) and waits for it.
    ~BlockStream();
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    bool isRunning() const { return m_thread.joinable(); }

    // Copies the count bytes at offset into out, every one as the file held it
    // when its block was read, and returns count; bytes at or after end are
    // zeroed and not counted. -1 when the blocks cannot serve the read (see
    // above). Reads must not move backwards: the blocks behind offset are let go.
    qint64 readAt(qint64 offset, void* out, qint64 count);

private:
    struct Block
    {
        qint64 offset = 0;
        qint64 length = 0;
        std::unique_ptr<char[]> bytes;
        qint64 end() const { return offset + length; }
    };

    void run();
    // Hands the blocks that end at or before offset back to the thread.
    // Guarded by m_mutex.
    void letGoOfBlocksBefore(qint64 offset);

    FILE* m_stream = nullptr;
    const qint64 m_end;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block> m_blocks;
    // Buffers of blocks the walk has passed, for the thread to fill again.
    std::deque<std::unique_ptr<char[]>> m_spare;
    // Where the thread reads next; the walk's latest read.
    qint64 m_next;
    qint64 m_wanted;
    // The thread has stopped reading: at the end, or a read came back short
    // (the file shrank or failed), or it was told to stop.
    bool m_done = false;
    bool m_stop = false;
    std::thread m_thread;
};
