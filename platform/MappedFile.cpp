#include "platform/MappedFile.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <sys/syscall.h>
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

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

// Linux 6.5's count of a file's pages in the page cache, where the C library
// does not name it yet (the number is the same on every architecture).
#ifndef SYS_cachestat
#define SYS_cachestat 451
#endif
struct CacheStatRange
{
    quint64 offset;
    quint64 length;
};
struct CacheStat
{
    quint64 cached;
    quint64 dirty;
    quint64 writeback;
    quint64 evicted;
    quint64 recentlyEvicted;
};

// Whether every page of [start, start + length) of the file is in memory (or
// on its way); false when the system cannot tell.
bool allCached(int fd, qint64 start, qint64 length)
{
    CacheStatRange range{quint64(start), quint64(length)};
    CacheStat stat = {};
    if (::syscall(SYS_cachestat, fd, &range, &stat, 0) != 0)
        return false;
    return qint64(stat.cached) >= (length + pageBytes - 1) / pageBytes;
}

// Maps length bytes of the file at start (a multiple of the alignment) at an
// address that is a multiple of the alignment as well, so that a large page
// of the file can be mapped whole; where no aligned place can be reserved,
// wherever the system puts it.
void* mapAligned(int fd, qint64 start, qint64 length, qint64 alignment)
{
    const size_t reserved = size_t(length + alignment);
    void* space = ::mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
    if (space == MAP_FAILED)
        return ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd, off_t(start));
    const quintptr base = reinterpret_cast<quintptr>(space);
    const quintptr aligned = (base + quintptr(alignment) - 1) & ~quintptr(alignment - 1);
    void* map = ::mmap(reinterpret_cast<void*>(aligned), size_t(length), PROT_READ,
                       MAP_SHARED | MAP_FIXED, fd, off_t(start));
    if (map == MAP_FAILED) {
        ::munmap(space, reserved);
        return MAP_FAILED;
    }
    // The reserved space on either side goes back; the mapping takes whole
    // pages, the last one also past the end of the file.
    if (aligned > base)
        ::munmap(space, size_t(aligned - base));
    const quintptr end = aligned + quintptr((length + pageBytes - 1) / pageBytes * pageBytes);
    const quintptr reservedEnd = base + reserved;
    if (reservedEnd > end)
        ::munmap(reinterpret_cast<void*>(end), size_t(reservedEnd - end));
    return map;
}

// Whether the system can fill a mapping's page tables on request (Linux 5.14);
// cleared the first time it says it cannot.
std::atomic<bool> populateKnown{true};

std::atomic<MappedFile::WindowHook> windowHook{nullptr};

} // namespace

void MappedFile::setWindowHook(WindowHook hook)
{
    windowHook.store(hook);
}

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

// Maps the window that starts at the boundary before offset; the longest read
// then fits (see largestRead).
bool MappedFile::mapWindow(qint64 offset)
{
    unmapWindow();
    const qint64 start = offset / windowAlignment * windowAlignment;
    const qint64 length = qMin(windowBytes, m_size - start);
    if (length <= 0)
        return false;
    if (const WindowHook hook = windowHook.load())
        hook(start);
    void* map = mapAligned(m_fd, start, length, windowAlignment);
    if (map == MAP_FAILED)
        return false;
    bringIn(static_cast<char*>(map), start, length);
    m_window = static_cast<const char*>(map);
    m_windowStart = start;
    m_windowLength = length;
    return true;
}

// Has the window's pages read and mapped now, unless they are all in memory
// already: then the walk's touches map them as it goes (a large page whole),
// which costs less than mapping every page of the window. Faulted in as the
// walk reaches them, pages from the disk would come a few at a time, each
// batch waited for; and asked for ahead with MADV_WILLNEED, they would be read
// into 4 KiB pages, far more work for the system than large ones, and only as
// far as the device's largest request reaches. A file that has shrunk below
// the window is left to the read, which catches the fault.
void MappedFile::bringIn(char* window, qint64 start, qint64 length)
{
    if (allCached(m_fd, start, length))
        return;
    if (populateKnown.load(std::memory_order_relaxed)) {
        if (::madvise(window, size_t(length), MADV_POPULATE_READ) == 0 || errno != EINVAL)
            return;
        populateKnown.store(false, std::memory_order_relaxed);
    }
    ::madvise(window, size_t(length), MADV_WILLNEED);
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
