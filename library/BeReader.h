#pragma once

#include <QtGlobal>

#include <cstdio>

// Bounded big-endian reads over a FILE* opened by the caller. It learns the
// file's size once, answers reads past the end with zero bytes and reports how
// many bytes really came from the file; it never writes.
class BeReader
{
public:
    explicit BeReader(FILE* file);

    qint64 size() const { return m_size; }
    // Reads count bytes at offset into data; bytes past the end of the file are
    // zeroed. Returns the number of bytes that came from the file.
    qint64 readAt(qint64 offset, void* data, qint64 count);
    // The big-endian 32-bit value at offset; 0 for bytes past the end.
    quint32 be32At(qint64 offset);

private:
    FILE* m_file;
    qint64 m_size = 0;
};
