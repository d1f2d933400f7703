#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>

// Opens recordings, sidecars and list files for reading, as the camera's
// readers take them: a FILE* in binary read mode. Only regular files are
// opened, and opening never waits: a FIFO, a device or a directory that
// carries a recording's name would otherwise block the reader (a FIFO until a
// writer comes) or feed it endless bytes.
class ReadOnlyFile
{
public:
    // The file at path (as it is on disk) opened "rb", or null when it cannot
    // be opened or is not a regular file; *error (when given) gets the errno,
    // EINVAL for a file that is not a regular one.
    static FILE* open(const QString& path, int* error = nullptr);
    // 64-bit positions in a stream, which each platform's C library spells
    // its own way. seekTo moves to offset from the start; false on failure.
    static bool seekTo(FILE* stream, qint64 offset);
    // Moves to the end; the size of the stream, -1 when it cannot tell.
    static qint64 seekToEnd(FILE* stream);
    // Reads up to count bytes at offset without moving the stream's position
    // (nor that of another stream sharing its descriptor), so that a thread of
    // its own may use it; the bytes read, fewer only at the end or on failure.
    static qint64 readAt(FILE* stream, qint64 offset, void* out, qint64 count);
    // True when path names a regular file (symbolic links followed); never opens it.
    static bool isRegular(const QString& path);
};
