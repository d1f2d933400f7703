#pragma once

#include <QString>
#include <QStringList>

// Recordings as a camera writes them at 1080p30, at a camera's bit rate: the
// pictures a sensor gives (a moving test pattern under noise that changes with
// every frame, which the encoder cannot make cheaper) coded by ffmpeg's libx264
// at 12 Mbit/s, a key frame every second carrying its SPS and PPS, no B-frames.
// The AVI is written around those pictures by the camera-file writer (the
// camera's layout, PCM sound, the model line and GPS in strd); the MP4 is muxed
// by the ffmpeg tool with AAC sound and given the camera's model box. Both are
// recordings the viewer opens. Written once under the temporary folder and kept
// there for later runs.
class CameraRecordings
{
public:
    static constexpr int kBitRate = 12000000; // bits a second
    static constexpr int kFps = 30;

    // The AVI and the MP4, seconds long, each alone in a folder of its own (the
    // viewer opens a folder and plays its first recording). Empty paths, with
    // *error set, when they cannot be written.
    struct Files
    {
        QString avi;
        QString mp4;
    };
    static Files make(int seconds, QString* error);

private:
    static bool encode(const QString& path, int seconds, QString* error);
    static bool writeAvi(const QString& h264, const QString& path, QString* error);
    static bool writeMp4(const QString& h264, const QString& path, int seconds, QString* error);
    static bool runFfmpeg(const QStringList& args, QString* error);
};
