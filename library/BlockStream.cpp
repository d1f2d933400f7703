#include "library/BlockStream.h"

#include "platform/ReadOnlyFile.h"
#include "platform/WinFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

BlockStream::BlockStream(WinFile& file, qint64 from, qint64 end)
    : m_end(end), m_next(from), m_wanted(from)
{
    if (from < 0 || end <= from)
        return;
    m_stream = file.openReadStream();
    if (!m_stream)
        return;
    try {
        m_thread = std::thread(&BlockStream::run, this);
    } catch (const std::system_error&) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
}

BlockStream::~BlockStream()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
    std::fclose(m_stream);
}

void BlockStream::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop && m_next < m_end) {
        m_changed.wait(lock, [this] {
            return m_stop || int(m_blocks.size()) < heldBlocks
                   || m_wanted >= m_next + jumpSpan;
        });
        if (m_stop)
            break;
        if (m_wanted >= m_next + jumpSpan) {
            // The walk went far ahead: nothing held or in between is wanted.
            m_blocks.clear();
            m_next = std::min(m_end, m_wanted);
            continue;
        }
        Block block;
        block.offset = m_next;
        const qint64 want = std::min(blockBytes, m_end - m_next);
        if (!m_spare.empty()) {
            block.bytes = std::move(m_spare.front());
            m_spare.pop_front();
        }
        lock.unlock();
        if (!block.bytes)
            block.bytes.reset(new (std::nothrow) char[size_t(blockBytes)]);
        block.length = block.bytes
                           ? ReadOnlyFile::readAt(m_stream, block.offset, block.bytes.get(), want)
                           : 0;
        lock.lock();
        const bool whole = block.length == want;
        if (block.length > 0) {
            m_next += block.length;
            m_blocks.push_back(std::move(block));
        }
        m_changed.notify_all();
        // A short read: the file ends early now or cannot be read; the walk
        // reads the rest itself and finds out which.
        if (!whole)
            break;
    }
    m_done = true;
    m_changed.notify_all();
}

void BlockStream::letGoOfBlocksBefore(qint64 offset)
{
    bool freed = false;
    while (!m_blocks.empty() && m_blocks.front().end() <= offset) {
        m_spare.push_back(std::move(m_blocks.front().bytes));
        m_blocks.pop_front();
        freed = true;
    }
    if (freed)
        m_changed.notify_all();
}

qint64 BlockStream::readAt(qint64 offset, void* out, qint64 count)
{
    if (count <= 0)
        return 0;
    if (!m_thread.joinable() || offset < 0 || count > blockBytes)
        return -1;
    char* bytes = static_cast<char*>(out);
    const qint64 inFile = std::max<qint64>(0, std::min(count, m_end - offset));
    if (inFile == 0) {
        std::memset(out, 0, size_t(count));
        return 0;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (offset > m_wanted) {
        m_wanted = offset;
        m_changed.notify_all();
    }
    // The bytes wanted are held, or on their way, or will not come. The blocks
    // wholly behind the read are let go each time the thread adds one, not only
    // before the wait: a read a few blocks ahead of the thread would otherwise
    // find the first of them at the front, or wait for ever while the thread
    // waits for room.
    m_changed.wait(lock, [&] {
        letGoOfBlocksBefore(offset);
        return m_done || m_next >= offset + inFile
               || (!m_blocks.empty() && m_blocks.front().offset > offset);
    });
    if (m_blocks.empty() || m_blocks.front().offset > offset || m_next < offset + inFile)
        return -1;
    qint64 done = 0;
    for (const Block& block : m_blocks) {
        if (done == inFile)
            break;
        const qint64 at = offset + done;
        // Held blocks follow one another; a gap is not for the blocks to fill.
        if (block.offset > at || block.end() <= at)
            return -1;
        const qint64 take = std::min(inFile - done, block.end() - at);
        std::memcpy(bytes + done, block.bytes.get() + (at - block.offset), size_t(take));
        done += take;
    }
    std::memset(bytes + done, 0, size_t(count - done));
    return done;
}
