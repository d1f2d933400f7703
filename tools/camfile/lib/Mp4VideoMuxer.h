#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Encodes a short synthetic H.264 picture sequence (and, when asked, an AAC
// tone) and muxes it with libavformat into an MP4 or MOV file held in memory
// (moov after mdat).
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
        // With a label or a caption the frames are H264Frames pictures showing
        // them; otherwise moving diagonal bands.
        QString label;
        std::function<QString(int index)> caption;
        int textPixelSize = 0;
        // An AAC track of a tone beside the video.
        bool withAudio = false;
        int sampleRate = 22050;
    };

    // The whole file, or empty with *error set when encoding or muxing fails.
    static QByteArray mux(const Settings& settings, QString* error);
};
