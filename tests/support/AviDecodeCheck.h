#pragma once

#include <QString>
#include <QVector>

// What FFmpeg makes of a recording's first video stream when it reads every
// packet and decodes every picture: what a player would show of it.
struct AviDecodeCheck
{
    bool opened = false;
    qint64 streamFrames = 0; // the frame count the stream declares
    qint64 durationMs = 0; // the stream's duration
    int indexEntries = 0; // entries FFmpeg took from the file's index
    QVector<bool> indexKeys; // per entry: marked as a key frame
    int packets = 0;
    int pictures = 0;
    int errors = 0; // packets refused and pictures with decode errors

    static AviDecodeCheck run(const QString& path);
};
