#pragma once

#include "library/ByteReader.h"

#include <QHash>
#include <QtGlobal>

#include <cstdio>

// Walks an MP4 or MOV box tree once to learn its duration (from mvhd) and
// whether a camera-model box ("EMTO" or "udat") names a supported camera.
// Read-only; the FILE* belongs to the caller.
//
// A container's children are walked over a range that reaches 8 bytes past
// the container, so the walk of each level meets the box that follows its
// container again and walks that box's tree again, level after level (a
// camera's model box some fifty times); the result is that of every visit in
// that order (the last mvhd visited gives the duration). Each box is read
// once, and a walk of a container's children that has been made before, from
// the same state, is not made again: its effect is applied as it was found.
// A tangle of boxes that would take the revisiting walk millions of steps
// then takes a few per box.
class MOVFormat
{
public:
    // Container levels walked below the top; real files need fewer than ten,
    // the rest only repeats boxes already seen through the 8-byte overlap.
    static constexpr int maxDepth = 32;
    // Steps from box to box of one walk; a file that needs more is refused.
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

    // The boxes read by the walk (each once).
    int boxesRead() const { return m_boxes.size(); }

private:
    // What a box means to the walk, read once.
    struct Box
    {
        enum Kind { Other, Mvhd, Model, Container };
        quint32 size = 0;
        Kind kind = Other;
        int durationMs = 0; // of an mvhd
        bool namesSupportedModel = false; // of a model box
    };
    // A walk of a container's children, by the container's offset, whether a
    // duration was known when it started and its depth (-1: any depth).
    struct WalkKey
    {
        qint64 pos;
        bool durationFound;
        int depth;
        bool operator==(const WalkKey& other) const
        {
            return pos == other.pos && durationFound == other.durationFound
                   && depth == other.depth;
        }
    };
    friend uint qHash(const WalkKey& key, uint seed)
    {
        return qHash(qMakePair(key.pos, key.depth * 2 + int(key.durationFound)), seed);
    }
    // Its effect: container levels met below (the depth it needs), whether
    // the depth limit cut it short, the last duration it set, and whether a
    // model box it read named a supported camera.
    struct Walk
    {
        int height = 0;
        bool cut = false;
        bool setsDuration = false;
        int durationMs = 0;
        bool namesSupportedModel = false;
    };

    // *height: the container levels the walk met, this one included when it
    // met a container; *cut: a container was left unwalked at the depth limit.
    void walkLevel(qint64 offset, qint64 length, int depth, int* height, bool* cut);
    void walkChildren(qint64 pos, quint32 size, int depth, int* height, bool* cut);
    Box boxAt(qint64 pos);
    int readMvhd(qint64 pos);
    // Logs the model text; whether it names a supported camera.
    bool readModelBox(qint64 pos, quint32 size);

    ByteReader m_reader;
    qint64 m_boxesRead = 0;
    bool m_gaveUp = false;
    // How often an mvhd has set the duration.
    qint64 m_durationsSet = 0;
    QHash<qint64, Box> m_boxes;
    QHash<WalkKey, Walk> m_walks;
};
