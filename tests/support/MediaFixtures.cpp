/*
 * Encodes test clips with the ffmpeg tool from its lavfi test-picture and sine sources. It also
 * checks once per process that ffmpeg and the needed encoders exist. makeClip adds the inputs,
 * then the codec options, then the output path, and hands back ffmpeg's stderr on failure.
 */
#include "MediaFixtures.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

bool MediaFixtures::toolAvailable()
{
    // The function-local static runs the probe once; later calls reuse its result, even a false
    // one.
    static const bool available = [] {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            return false;
        QProcess process;
        process.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
        if (!process.waitForFinished(30000))
            return false;
        const QByteArray out = process.readAllStandardOutput();
        // The spaces around each name keep it from matching as part of a longer encoder name.
        return out.contains(" libx264 ") && out.contains(" mjpeg ") && out.contains(" aac ")
               && out.contains(" pcm_s16le ");
    }();
    return available;
}

QString MediaFixtures::makeClip(const QString& dir, const QString& name, const Clip& clip,
                                QString* error)
{
    const QString path = QDir(dir).filePath(name + QLatin1Char('.') + clip.container);
    // Three decimals keep the duration to the millisecond, e.g. 2.0 becomes 2.000.
    const QString seconds = QString::number(clip.seconds, 'f', 3);
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    // An empty codec leaves out that stream's input, so the clip has no video or no audio track.
    if (!clip.videoCodec.isEmpty()) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                    .arg(clip.size.width())
                    .arg(clip.size.height())
                    .arg(clip.fps)
                    .arg(seconds);
    }
    if (!clip.audioCodec.isEmpty()) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds);
    }
    if (clip.videoCodec == QLatin1String("libx264")) {
        // Setting both -g and -keyint_min to keyFrameInterval, with scene-cut detection off, gives
        // a key frame every keyFrameInterval frames; 30 frames at 30 fps is one per second.
        // B-frames are allowed only when bFrames is set.
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("veryfast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-g") << QString::number(clip.keyFrameInterval)
             << QStringLiteral("-keyint_min") << QString::number(clip.keyFrameInterval)
             << QStringLiteral("-sc_threshold") << QStringLiteral("0") << QStringLiteral("-bf")
             << QString::number(clip.bFrames ? 2 : 0);
    } else if (clip.videoCodec == QLatin1String("mjpeg")) {
        args << QStringLiteral("-c:v") << QStringLiteral("mjpeg") << QStringLiteral("-q:v")
             << QStringLiteral("5") << QStringLiteral("-pix_fmt") << QStringLiteral("yuvj420p");
    }
    if (!clip.audioCodec.isEmpty())
        args << QStringLiteral("-c:a") << clip.audioCodec << QStringLiteral("-ac") << QStringLiteral("1");
    args << path;

    QProcess process;
    process.start(QStringLiteral("ffmpeg"), args);
    // A timeout, a crash or a non-zero exit all return an empty path.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(process.readAllStandardError());
        return QString();
    }
    return path;
}
