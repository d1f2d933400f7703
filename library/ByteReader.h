#pragma once

#include <QtGlobal>

#include <cstdio>

// Reads fields of a binary file through a FILE* owned by the caller.
// Positions are 64-bit and never leave [0, size()]; a read near the end gives
// only the bytes that exist and says so, so a caller never works on made-up
// values. Little-endian reads serve the RIFF readers, big-endian ones the box readers.
class ByteReader
{
public:
    // Finds the file's size and starts at offset 0.
    explicit ByteReader(FILE* file);

    qint64 size() const { return m_size; }
    qint64 pos() const { return m_pos; }
    qint64 remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }
    // True once any read came back short because the file ended.
    bool hitEnd() const { return m_hitEnd; }

    // Moves to an absolute position; refuses (and stays put) outside [0, size()].
    bool seek(qint64 pos);
    bool skip(qint64 count) { return count >= 0 && count <= remaining() && seek(m_pos + count); }

    // Reads up to count bytes; returns how many were read (fewer only at the end).
    qint64 read(void* out, qint64 count);
    // Whole-field reads: true only when every byte of the field was there.
    bool readBytes(void* out, qint64 count) { return count >= 0 && read(out, count) == count; }
    bool readLe16(quint16* value);
    bool readLe32(quint32* value);
    bool readBe16(quint16* value);
    bool readBe32(quint32* value);
    bool readBe64(quint64* value);
    // Reads n bytes into out and appends a NUL (out holds n + 1 bytes).
    bool readFourCC(char* out, int n = 4);

    // Positioned reads for walkers that jump between boxes: count bytes at
    // offset, with the bytes past the end of the file zeroed. Returns how many
    // came from the file.
    qint64 readAt(qint64 offset, void* out, qint64 count);
    // The big-endian 32-bit value at offset; 0 for bytes past the end.
    quint32 be32At(qint64 offset);

private:
    FILE* m_file;
    qint64 m_size = 0;
    qint64 m_pos = 0;
    bool m_hitEnd = false;
};
