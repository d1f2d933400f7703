#pragma once

#include "library/ByteReader.h"

#include <QtGlobal>

#include <cstdio>

// Walks an MP4 or MOV box tree once to learn its duration (from mvhd) and
// whether a camera-model box ("EMTO" or "udat") names a supported camera.
// Read-only; the FILE* belongs to the caller.
class MOVFormat
{
public:
    // Container levels walked below the top; real files need fewer than ten,
    // the rest only repeats boxes already seen through the 8-byte overlap.
    static constexpr int maxDepth = 32;
    // Box headers read by one walk; a file that needs more is refused.
    static constexpr qint64 maxBoxesRead = qint64(1) << 20;

    explicit MOVFormat(FILE* file);

    // The duration in milliseconds when a model box names a supported camera,
    // else 0. Also 0 for a tree too large or too tangled to walk.
    static int supportedDuration(FILE* file);

    // Walks the boxes that start in [offset, offset + length) at the given depth.
    void Parse(qint64 offset, qint64 length, int depth);

    int durationMs = 0;
    bool durationFound = false;
    bool supportedModel = false;
    FILE* file;

private:
    void readMvhd(qint64 pos);
    void readModelBox(qint64 pos, quint32 size);

    ByteReader m_reader;
    qint64 m_boxesRead = 0;
    bool m_gaveUp = false;
};
