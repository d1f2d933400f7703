/*
 * Builds the benchmark's recordings under a fixed folder in the temporary directory in three
 * steps, each run only when its output is missing or empty, so later runs reuse earlier work. The
 * ffmpeg tool codes a raw H.264 stream first. AviWriter wraps that stream's access units, split by
 * libavformat, into the AVI. The ffmpeg tool muxes the same stream into an MP4, which is then
 * rewritten with a model box. Each output is written beside its final name and renamed into place
 * only on success, and failures come back through fail.
 */
#include "CameraRecordings.h"

#include "AviWriter.h"
#include "Mp4Box.h"
#include "Mp4Writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Names a camera gives its recordings, so that the viewer lists them.
const char* const kAviName = "20240517_143000.AVI";
const char* const kMp4Name = "05171436_0007.MP4";
constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;

// The coded pictures of a raw H.264 stream, one access unit each, as libavformat
// splits them; empty when the file cannot be read.
std::vector<EncodedFrame> accessUnits(const QString& path)
{
    std::vector<EncodedFrame> frames;
    AVFormatContext* context = nullptr;
    // The raw stream has no container to probe, so the h264 demuxer is named; on failure the
    // vector comes back empty.
    if (avformat_open_input(&context, QFile::encodeName(path).constData(),
                            av_find_input_format("h264"), nullptr)
        < 0)
        return frames;
    AVPacket* packet = av_packet_alloc();
    // Ends at the stream's end or on the first read error; a failed packet allocation leaves the
    // vector empty.
    while (packet && av_read_frame(context, packet) >= 0) {
        EncodedFrame frame;
        // The bytes are copied because av_packet_unref below releases the packet's buffer.
        frame.data = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
        // With the encoder's key frame every kFps pictures, 20 s give 600 frames, of which 20 are
        // key.
        frame.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        frames.push_back(std::move(frame));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return frames;
}

// Returns false so that callers can end with return fail(...) or ok || fail(...); error may be
// null.
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

CameraRecordings::Files CameraRecordings::make(int seconds, QString* error)
{
    const QString folder = QDir::temp().filePath(QStringLiteral("kz_bench_camera"));
    const QDir dir(folder);
    // For 20 seconds, 12000000 / 1000000 = 12 gives the tag 20s_12M, so another length or bit rate
    // gets files of its own.
    const QString tag = QStringLiteral("%1s_%2M").arg(seconds).arg(kBitRate / 1000000);
    const QString h264 = dir.filePath(QStringLiteral("pictures_%1.h264").arg(tag));
    Files files;
    const QString avi = dir.filePath(QStringLiteral("avi_%1/%2").arg(tag, QLatin1String(kAviName)));
    const QString mp4 = dir.filePath(QStringLiteral("mp4_%1/%2").arg(tag, QLatin1String(kMp4Name)));
    // mkpath also makes kz_bench_camera itself and succeeds when the folders exist already.
    if (!QDir().mkpath(QFileInfo(avi).path()) || !QDir().mkpath(QFileInfo(mp4).path())) {
        fail(error, QStringLiteral("cannot make the folders under %1").arg(folder));
        return files;
    }
    // The stream comes first because both recordings are built from it; QFileInfo::size is 0 for a
    // missing file. On a failure the paths stay empty, while the outputs already written are kept.
    if (QFileInfo(h264).size() <= 0 && !encode(h264, seconds, error))
        return files;
    if (QFileInfo(avi).size() <= 0 && !writeAvi(h264, avi, error))
        return files;
    if (QFileInfo(mp4).size() <= 0 && !writeMp4(h264, mp4, seconds, error))
        return files;
    files.avi = avi;
    files.mp4 = mp4;
    return files;
}

bool CameraRecordings::encode(const QString& path, int seconds, QString* error)
{
    std::printf("coding %d s of 1080p30 pictures at %d Mbit/s with the ffmpeg tool...\n",
                seconds, kBitRate / 1000000);
    std::fflush(stdout);
    const QString rate = QString::number(kBitRate);
    const QString part = path + QStringLiteral(".part");
    // Bit rate, maximum rate and buffer all equal kBitRate; -g and -keyint_min at kFps with
    // scene-cut detection off put a key frame every 30 pictures; -bf 0 leaves out B-frames; -f
    // h264 writes a raw stream.
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=size=1920x1080:rate=%1:duration=%2")
                        .arg(kFps)
                        .arg(seconds),
                    QStringLiteral("-vf"), QStringLiteral("noise=alls=16:allf=t+u"),
                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                    QStringLiteral("veryfast"), QStringLiteral("-profile:v"),
                    QStringLiteral("main"), QStringLiteral("-b:v"), rate,
                    QStringLiteral("-maxrate"), rate, QStringLiteral("-bufsize"), rate,
                    QStringLiteral("-g"), QString::number(kFps), QStringLiteral("-keyint_min"),
                    QString::number(kFps), QStringLiteral("-sc_threshold"), QStringLiteral("0"),
                    QStringLiteral("-bf"), QStringLiteral("0"), QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p"), QStringLiteral("-f"), QStringLiteral("h264"),
                    part},
                   error))
        return false;
    // Only a finished encode reaches its final name, so an interrupted one leaves only the .part
    // file.
    return QFile::rename(part, path) || fail(error, QStringLiteral("cannot rename %1").arg(part));
}

bool CameraRecordings::writeAvi(const QString& h264, const QString& path, QString* error)
{
    AviOptions options;
    options.frames = accessUnits(h264);
    if (options.frames.empty())
        return fail(error, QStringLiteral("no pictures in %1").arg(h264));
    options.width = 1920;
    options.height = 1080;
    options.fps = kFps;
    options.keyInterval = kFps;
    // The stream's own count, e.g. 600 for 20 s.
    options.frameCount = int(options.frames.size());
    options.sampleRate = kSampleRate;
    options.channels = kChannels;
    const QString part = path + QStringLiteral(".part");
    if (!AviWriter::write(part, options, nullptr, error))
        return false;
    return QFile::rename(part, path) || fail(error, QStringLiteral("cannot rename %1").arg(part));
}

// ffmpeg muxes the pictures with AAC sound (moov after mdat); the camera's model
// box then goes into moov/udta, which leaves every offset into mdat as it was.
bool CameraRecordings::writeMp4(const QString& h264, const QString& path, int seconds,
                                QString* error)
{
    const QString muxed = path + QStringLiteral(".muxed");
    // A raw stream carries no timestamps, so -framerate and +genpts make them; the pictures are
    // copied unchanged and a 440 Hz tone of the same length is coded as AAC.
    if (!runFfmpeg({QStringLiteral("-fflags"), QStringLiteral("+genpts"),
                    QStringLiteral("-framerate"), QString::number(kFps), QStringLiteral("-i"),
                    h264, QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2")
                        .arg(kSampleRate)
                        .arg(seconds),
                    QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                    QStringLiteral("1:a"), QStringLiteral("-c:v"), QStringLiteral("copy"),
                    QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ac"),
                    QString::number(kChannels), QStringLiteral("-f"), QStringLiteral("mp4"),
                    muxed},
                   error))
        return false;
    QFile in(muxed);
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read %1").arg(muxed));
    const QByteArray bytes = in.readAll();
    in.close();
    QFile::remove(muxed);
    QList<Mp4Box> top;
    if (!Mp4Box::parseList(bytes, {}, &top))
        return fail(error, QStringLiteral("ffmpeg's MP4 is no box list"));
    // offset sums the sizes of the boxes before moov, so it ends at moov's first byte: an ftyp of
    // 32 bytes and an mdat of 1000 give 1032.
    int offset = 0;
    int moovIndex = -1;
    bool mdatBefore = false;
    for (int i = 0; i < top.size() && moovIndex < 0; ++i) {
        if (top.at(i).type == "moov")
            moovIndex = i;
        else
            offset += top.at(i).serializedSize();
        mdatBefore = mdatBefore || top.at(i).type == "mdat";
    }
    // With moov first, a larger moov would move mdat, and the chunk offsets kept in moov would
    // point at the wrong bytes.
    if (moovIndex < 0 || !mdatBefore)
        return fail(error, QStringLiteral("ffmpeg's MP4 has no moov after its mdat"));
    QList<Mp4Box> moovList;
    const QByteArray oldMoov = top.at(moovIndex).serialized();
    if (!Mp4Box::parseList(oldMoov, {"moov", "udta"}, &moovList) || moovList.isEmpty())
        return fail(error, QStringLiteral("ffmpeg's moov cannot be read"));
    Mp4Box moov = moovList.first();
    int udta = moov.indexOf("udta");
    // A moov without udta gets one, appended as its last child.
    if (udta < 0) {
        moov.children.append(Mp4Box::container("udta"));
        udta = moov.children.size() - 1;
    }
    const Mp4WriterOptions camera;
    moov.children[udta].children.append(
        Mp4Box::leaf("EMTO", camera.modelText + QByteArray(1, '\0')));
    // The new moov replaces the old one's span: with offset 1032 and an old moov of 800 bytes, the
    // kept tail starts at 1832.
    const QByteArray out =
        bytes.left(offset) + moov.serialized() + bytes.mid(offset + oldMoov.size());
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.flush())
        return fail(error, QStringLiteral("cannot write %1").arg(part));
    file.close();
    return QFile::rename(part, path) || fail(error, QStringLiteral("cannot rename %1").arg(part));
}

bool CameraRecordings::runFfmpeg(const QStringList& args, QString* error)
{
    QProcess ffmpeg;
    // -v error leaves only errors on standard error, which become the failure text; -y lets ffmpeg
    // overwrite a .part or .muxed file that an interrupted run left.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
                     + args);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit
        || ffmpeg.exitCode() != 0)
        return fail(error, QStringLiteral("ffmpeg failed: %1")
                               .arg(QString::fromLocal8Bit(ffmpeg.readAllStandardError())));
    return true;
}
