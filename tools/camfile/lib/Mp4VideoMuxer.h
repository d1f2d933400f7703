#pragma once

#include <QByteArray>
#include <QString>

// Encodes a short synthetic H.264 picture sequence and muxes it with libavformat
// into an MP4 or MOV file held in memory (moov after mdat).
class Mp4VideoMuxer
{
public:
    struct Settings
    {
        bool mov = false;
        int width = 320;
        int height = 180;
        int frameCount = 25;
        int fps = 25;
    };

    // The whole file, or empty with *error set when encoding or muxing fails.
    static QByteArray mux(const Settings& settings, QString* error);
};
