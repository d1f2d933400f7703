#include "platform/MappedFile.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// A copy out of a mapping in progress on this thread: a bus error at an
// address inside [begin, end) is the file having shrunk under it.
struct FaultGuard
{
    sigjmp_buf jump;
    const char* begin;
    const char* end;
};

thread_local FaultGuard* volatile activeGuard = nullptr;
struct sigaction previousAction;

void onBusError(int signal, siginfo_t* info, void* context)
{
    FaultGuard* guard = activeGuard;
    const char* at = static_cast<const char*>(info->si_addr);
    if (guard && at >= guard->begin && at < guard->end) {
        activeGuard = nullptr;
        siglongjmp(guard->jump, 1);
    }
    // Not one of ours: as the process had it before.
    if ((previousAction.sa_flags & SA_SIGINFO) && previousAction.sa_sigaction) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // The default action: a faulting access repeats when this returns and
    // ends the process; a signal sent by another process is raised again.
    std::signal(signal, SIG_DFL);
    if (info->si_code <= 0)
        std::raise(signal);
}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = onBusError;
        // Not blocked while handled: the jump out of the handler keeps the
        // signal mask as it is, without a system call per guarded copy.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousAction);
    });
}

// memcpy from a mapping; false when the file no longer holds those bytes.
bool guardedCopy(void* out, const char* from, qint64 count, const char* begin, const char* end)
{
    FaultGuard guard;
    guard.begin = begin;
    guard.end = end;
    if (sigsetjmp(guard.jump, 0) != 0)
        return false;
    activeGuard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(out, from, size_t(count));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    activeGuard = nullptr;
    return true;
}

const qint64 pageBytes = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;

} // namespace

MappedFile::MappedFile(int fd, qint64 size) : m_fd(fd), m_size(size)
{
    if (m_fd >= 0 && m_size > 0)
        installHandler();
}

MappedFile::~MappedFile()
{
    unmapWindow();
}

void MappedFile::unmapWindow()
{
    if (m_window)
        ::munmap(const_cast<char*>(m_window), size_t(m_windowLength));
    m_window = nullptr;
    m_windowStart = 0;
    m_windowLength = 0;
}

// Maps the window that starts at the page holding offset; the longest read
// then fits, since a window is longer than it by more than a page.
bool MappedFile::mapWindow(qint64 offset)
{
    unmapWindow();
    const qint64 start = offset / pageBytes * pageBytes;
    const qint64 length = qMin(windowBytes, m_size - start);
    if (length <= 0)
        return false;
    void* map = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, m_fd, off_t(start));
    if (map == MAP_FAILED)
        return false;
    // From the disk, the window is read in one stream rather than a few pages
    // around each header the walk touches: with chunks of many kilobytes that
    // would be one seek of the disk per chunk. Cached pages are left as they are.
    ::madvise(map, size_t(length), MADV_WILLNEED);
    m_window = static_cast<const char*>(map);
    m_windowStart = start;
    m_windowLength = length;
    return true;
}

qint64 MappedFile::readAt(qint64 offset, void* out, qint64 count)
{
    if (count <= 0)
        return 0;
    if (!usable() || m_fd < 0 || offset < 0 || count > largestRead)
        return -1;
    char* bytes = static_cast<char*>(out);
    const qint64 inFile = qBound<qint64>(0, m_size - offset, count);
    if (inFile > 0) {
        const bool inWindow = m_window && offset >= m_windowStart
                              && offset + inFile <= m_windowStart + m_windowLength;
        if (!inWindow && !mapWindow(offset)) {
            m_unmappable = true;
            return -1;
        }
        if (!guardedCopy(bytes, m_window + (offset - m_windowStart), inFile, m_window,
                         m_window + m_windowLength)) {
            m_shrank = true;
            unmapWindow();
            return -1;
        }
    }
    std::memset(bytes + inFile, 0, size_t(count - inFile));
    return inFile;
}
