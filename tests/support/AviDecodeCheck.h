#pragma once

#include <QString>

// What FFmpeg makes of a recording's first video stream when it reads every
// packet and decodes every picture: what a player would show of it.
struct AviDecodeCheck
{
    bool opened = false;
    qint64 streamFrames = 0; // the frame count the stream declares
    int indexEntries = 0; // entries FFmpeg took from the file's index
    int keyEntries = 0; // of them, marked as key frames
    int packets = 0;
    int pictures = 0;
    int errors = 0; // packets refused and pictures with decode errors

    static AviDecodeCheck run(const QString& path);
};
