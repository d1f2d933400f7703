#pragma once

#include "library/ByteReader.h"

#include <QtGlobal>

#include <cstdio>

// Finds one box path (such as moov, trak, mdia, minf, stbl, stsd) in an MP4 or
// MOV file and records the offset and size of the box matched at each level.
// Read-only; the FILE* belongs to the caller.
class Mp4AtomFinder
{
public:
    static constexpr int maxPathLength = 10;
    // Box headers read by one search before it gives up; a hostile file of tiny
    // boxes cannot keep the reader busy beyond this.
    static constexpr qint64 maxBoxesRead = qint64(1) << 20;

    explicit Mp4AtomFinder(FILE* file);

    // Clears every member but the file.
    void reset();
    // Resets the finder and stores the null-terminated list of four-character
    // types (at most maxPathLength) as the path.
    void setPath(const char* const* types);
    // Searches the boxes that start in [offset, offset + length) for path[level].
    void find(qint64 offset, qint64 length, int level);
    // find() over the whole file at level 0.
    void findInFile();
    // The format test of the last path entry: with a required format the box
    // must be an stsd whose first sample entry has that format.
    bool matchesLevel(quint32 type, qint64 offset, quint32 size);

    bool found = false;
    int pathLength = 0;
    quint32 path[maxPathLength] = {};
    qint64 offsets[maxPathLength] = {};
    quint32 sizes[maxPathLength] = {};
    char requiredFormat[5] = {};
    FILE* file;

private:
    ByteReader m_reader;
    qint64 m_boxesRead = 0;
};
