#pragma once

#include <QSize>
#include <QString>

// Media files for the media tests, encoded by the ffmpeg command-line tool
// from its synthetic sources (a test picture and a 440 Hz sine at 1/8 scale).
class MediaFixtures
{
public:
    struct Clip {
        QString container = QStringLiteral("mp4"); // "mp4" or "avi"
        QString videoCodec = QStringLiteral("libx264"); // "libx264", "mjpeg" or empty
        QString audioCodec = QStringLiteral("aac"); // "aac", "pcm_s16le" or empty
        double seconds = 2.0;
        QSize size = QSize(320, 180);
        int fps = 30;
        int keyFrameInterval = 30; // frames
        bool bFrames = false;
    };

    // True when the ffmpeg tool and the encoders the clips use exist.
    static bool toolAvailable();
    // Writes dir/name.<container>; returns its path, or an empty string with
    // the tool's error in *error.
    static QString makeClip(const QString& dir, const QString& name, const Clip& clip,
                            QString* error = nullptr);
    // Peak amplitude of the sine source.
    static constexpr double kSineAmplitude = 0.125;
};
