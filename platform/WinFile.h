#pragma once

#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>

struct stat;

// A file opened by path for the recording repair and the head copy, with the
// open rules of the camera's own platform: a read-write open of a file that
// carries the read-only mark (no write permission bit) fails, even for root,
// so event recordings are never rewritten; so does a read-write open of a file
// that another descriptor holds open for writing (a copy still in progress),
// as a read-write open without read sharing would. Owns its descriptor.
//
// While a write or a size change runs, a file-size limit makes the call fail
// (EFBIG) instead of ending the process, so that the caller can put back what
// it wrote.
//
// A writer that must not write into a file another program changes meanwhile
// guards it: each later write, size change and sync first checks that the
// file, and the file its path names, are as this object last left them, and
// fails with changedError when they are not.
class WinFile
{
public:
    enum SeekMethod { FromStart = 0, FromCurrent = 1, FromEnd = 2 };
    // The steps that change a file or its name, in the order a caller makes them.
    enum Step { Write, Sync, Truncate, Move };
    // Called before each such step, on the calling thread; tests use it to stop a
    // repair at a chosen step. nullptr (the default) calls nothing.
    using StepHook = void (*)(Step step);
    static void setStepHook(StepHook hook);
    // Called after the step hook; a result other than 0 makes the step fail
    // with that error number, as the system would. Tests use it to make a
    // write, sync, size change or move fail. nullptr (the default) calls nothing.
    using FaultHook = int (*)(Step step);
    static void setFaultHook(FaultHook hook);

    // The error of a step refused because the file changed under its writer.
    static constexpr int changedError = ESTALE;

    // Which file a path names and how it was last changed.
    struct Stamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = -1;
        qint64 changedNs = -1; // the inode's change: no program can set it back
        bool sameFile(const Stamp& other) const
        {
            return device == other.device && inode == other.inode;
        }
        bool operator==(const Stamp& other) const
        {
            return sameFile(other) && size == other.size && modifiedNs == other.modifiedNs
                   && changedNs == other.changedNs;
        }
        bool operator!=(const Stamp& other) const { return !(*this == other); }
    };
    // How a guarded file differs from what its writer left.
    enum Change {
        Unchanged,
        // The file's data is as it was left, but its path names another file
        // (or none), or its links or attributes changed.
        Renamed,
        Altered, // another program wrote, cut or grew the file
    };

    // Opens at once: read-only (the file must exist) or read-write (created
    // when missing, unless createMissing is false).
    WinFile(const QString& path, bool readOnly, bool createMissing = true);
    ~WinFile();
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }
    // The errno of the failed open or of the last failed call.
    int lastError() const { return m_error; }
    // The descriptor, -1 when not open; stays owned by this object.
    int descriptor() const { return m_fd; }

    // The file's size in bytes; -1 when not open or it cannot be read.
    qint64 size();
    // Reads at the current position; the bytes read, 0 on failure.
    qint64 read(void* buffer, qint64 count);
    // Writes at the current position; the bytes written (fewer on failure).
    qint64 write(const void* buffer, qint64 count);
    // Moves the position (method: 1 from the current position, 2 from the
    // end, anything else from the start); positions past the end are allowed,
    // the next write extends the file. The new position, -1 on failure.
    qint64 seek(qint64 position, int method);

    // Reads up to count bytes at offset, repeating short reads; the bytes
    // read (fewer only at the end of the file or on failure).
    qint64 readAt(qint64 offset, void* buffer, qint64 count);
    // Writes all count bytes at offset; false (with lastError) when any is missing.
    bool writeAt(qint64 offset, const void* buffer, qint64 count);
    // Cuts or extends the file to size bytes.
    bool truncate(qint64 size);
    // Waits until the file's data is on the device.
    bool sync();
    // The last change of the file's data, in nanoseconds; -1 when not open.
    qint64 modifiedNs();

    // The open file's stamp; false when not open or it cannot be read.
    bool stamp(Stamp* out);
    // The stamp of the file path names now (links followed, as an open
    // follows them). 0, or the errno.
    static int stampOf(const QString& path, Stamp* out);
    // Guards the file from now on: expected is how it must be found at the
    // next step (usually the stamp taken before it was read); after each
    // write and size change of this object the stamp it leaves is expected.
    void guard(const Stamp& expected);
    // Writes, size changes and syncs go on unchecked again.
    void unguard();
    // How the file now differs from what the guard expects (Unchanged when
    // not guarded).
    Change change();
    // What the guard expects of the file now.
    const Stamp& expectedStamp() const { return m_expected; }

    // A buffered read stream of its own on this open file: a second
    // descriptor, so that its buffering and position stay apart from this
    // object's reads and writes. The caller closes it with fclose. Null (with
    // lastError) on failure.
    FILE* openReadStream();

    // Hints on how the file will be read; a hint that is not taken only costs
    // speed. The reads jump from place to place: reading ahead of each one
    // would fetch bytes that are never looked at.
    void adviseRandomAccess();
    // The reads go front to back in large pieces: the system may fetch well
    // ahead of each one.
    void adviseSequentialAccess();
    // Whether the byte at offset is in memory, so that reading it would not
    // wait for the device. True also when the system cannot tell. Asking
    // fetches nothing.
    bool isCached(qint64 offset);

    // Renames src to dst, never replacing an existing dst. 0, or the errno.
    // With expected, src must still name that file in that state, else the
    // result is changedError and nothing is renamed.
    static int move(const QString& src, const QString& dst, const Stamp* expected = nullptr);

    void close();

private:
    bool status(struct stat* out);
    // Announces the step, then checks the guard; false (with lastError) when
    // the step must not be made.
    bool mayTake(Step step);
    // After a write or size change of this object: its result is expected.
    void expectAsLeft();

    QString m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_guarded = false;
    Stamp m_expected;
};
