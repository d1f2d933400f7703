// Figures of the media framework on a camera recording (CameraRecordings: 20 s
// of 1080p30 H.264 at a camera's bit rate, a key frame every second, in the
// camera's AVI layout), next to FFmpeg's own decoder: throughput, key-frame seek
// latency, time to the first frame and peak memory while playing; the share of
// frames shown at normal speed across a pause, on a small recording of the
// camera's layout; and what the user runs (WindowPlayback): the AVI and the MP4
// recording played whole at 1x and 4x in the viewer's main window on both
// renderers, from the program's start to its end, against ffplay (1x) and
// ffmpeg at four times the read rate (4x) in the same rounds. The lines starting
// "ratio:" set our figures against their yardstick and carry the machine's load.
//
// Usage: bench_media [--window-only | --shown] [--rounds N] [FILE]   (without
// FILE the camera recordings are written first, or taken from an earlier run;
// --window-only measures the main window's 1x and 4x only, in N rounds, 3
// unless given; --shown the frames shown at normal speed only). The main window
// needs a display with room for it, e.g. xvfb-run -s "-screen 0 1920x1080x24";
// without one it is left out. A FILE given is played by the window runs from a
// folder of its own.

#include "CameraRecordings.h"
#include "MachineLoad.h"
#include "WindowPlayback.h"
#include "media/AVPlayer.h"
#include "media/VideoFilter.h"
#include "media/VideoRenderer.h"

#include "AviWriter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace media;

namespace {

// The length of the camera recordings written for the figures.
constexpr int kRecordingSeconds = 20;

// Counts frames and notes when each arrives, on the video thread.
class TimingRenderer : public VideoRenderer
{
public:
    TimingRenderer() { m_clock.start(); }
    ~TimingRenderer() override { detachFromPlayer(); }
    VideoRendererId id() const override { return VideoRendererId_Null; }

    qint64 nowNs() const { return m_clock.nsecsElapsed(); }
    int frames() const { return m_frames.load(); }
    int lastSerial() const { return m_lastSerial.load(); }
    qint64 lastArrivalNs() const { return m_lastArrival.load(); }

protected:
    bool receiveFrame(const VideoFrame& frame) override
    {
        m_lastArrival.store(m_clock.nsecsElapsed());
        m_lastSerial.store(frame.serial());
        m_frames.fetch_add(1);
        return true;
    }

private:
    QElapsedTimer m_clock;
    std::atomic<int> m_frames{0};
    std::atomic<int> m_lastSerial{-1};
    std::atomic<qint64> m_lastArrival{0};
};

// Counts every decoded frame: the filters see the frames that frame skipping drops.
class CountingFilter : public VideoFilter
{
public:
    ~CountingFilter() override { uninstall(); }
    void process(VideoFrame*) override { m_frames.fetch_add(1); }
    int frames() const { return m_frames.load(); }

private:
    std::atomic<int> m_frames{0};
};

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

qint64 statusKb(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// What ffmpeg's -benchmark option reports for its decoding loop: the
// program's start and the opening and probing of the file are not in it.
struct FfmpegLoop
{
    double seconds = 0; // wall ("rtime")
    double cpu = 0; // user and system ("utime", "stime")
};

// Decodes the video stream of path with ffmpeg into the null output.
FfmpegLoop ffmpegDecode(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                  QStringLiteral("-benchmark"), QStringLiteral("-threads"), QStringLiteral("0"),
                  QStringLiteral("-i"), path, QStringLiteral("-an"), QStringLiteral("-f"),
                  QStringLiteral("null"), QStringLiteral("-")});
    FfmpegLoop loop;
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        return loop;
    const QString output = QString::fromLocal8Bit(ffmpeg.readAllStandardOutput()
                                                  + ffmpeg.readAllStandardError());
    const QRegularExpressionMatch bench =
        QRegularExpression(
            QStringLiteral("bench: utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s"))
            .match(output);
    if (bench.hasMatch()) {
        loop.cpu = bench.captured(1).toDouble() + bench.captured(2).toDouble();
        loop.seconds = bench.captured(3).toDouble();
    }
    return loop;
}

// (6) Frames shown at normal speed: a 2 s 320x180 recording of the camera's
// layout (H.264 and PCM, 60 frames) played with a 400 ms pause after 0.5 s.
// Frames come late and are dropped only when the machine cannot keep up; on an
// idle machine at least 50 of the 60 are shown.
void measureShownAtNormalSpeed()
{
    QTemporaryDir dir;
    AviOptions options;
    options.frameCount = 60;
    const QString path = dir.filePath(QStringLiteral("20240102_030405.AVI"));
    QString error;
    if (!dir.isValid() || !AviWriter::write(path, options, nullptr, &error)) {
        std::printf("frames shown at normal speed: left out (%s)\n", qPrintable(error));
        return;
    }
    std::vector<double> shares;
    int worst = options.frameCount;
    for (int run = 0; run < 5; ++run) {
        AVPlayer player;
        TimingRenderer renderer;
        CountingFilter decoded;
        player.setRenderer(&renderer);
        decoded.installTo(&player);
        player.setFile(path);
        player.play();
        if (!waitFor([&] { return player.position() >= 500 || !player.isPlaying(); }, 10000))
            continue;
        player.pause(true);
        QElapsedTimer paused;
        paused.start();
        waitFor([&] { return paused.elapsed() >= 400; }, 1000);
        player.pause(false);
        waitFor([&] { return !player.isPlaying(); }, 20000);
        worst = std::min(worst, renderer.frames());
        shares.push_back(double(renderer.frames()) / std::max(1, decoded.frames()));
    }
    std::printf("frames shown at normal speed across a pause: median %.0f%% of those decoded, "
                "worst run %d of %d (floor 50 of 60), %zu runs\n",
                100.0 * median(shares), worst, options.frameCount, shares.size());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Widgets need a display; the other figures do without one.
    const bool display = qEnvironmentVariableIsSet("DISPLAY")
                         || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
                         || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    std::unique_ptr<QCoreApplication> app(display ? new QApplication(argc, argv)
                                                  : new QCoreApplication(argc, argv));
    if (display && WindowPlayback::isChild())
        return WindowPlayback::runChild();
    QStringList args = app->arguments().mid(1);
    const bool windowOnly = args.removeAll(QStringLiteral("--window-only")) > 0;
    if (args.removeAll(QStringLiteral("--shown")) > 0) {
        measureShownAtNormalSpeed();
        return 0;
    }
    int rounds = 3;
    const int roundsAt = args.indexOf(QStringLiteral("--rounds"));
    if (roundsAt >= 0) {
        rounds = qMax(1, args.value(roundsAt + 1).toInt());
        args.erase(args.begin() + roundsAt, args.begin() + qMin(args.size(), roundsAt + 2));
    }
    if (windowOnly && !display) {
        std::fprintf(stderr, "the main window needs a display (run under xvfb-run)\n");
        return 1;
    }
    // The recordings the window runs play, each alone in a folder; the figures
    // of the media framework take the first.
    QList<QPair<QString, QString>> recordings;
    QTemporaryDir given;
    if (!args.isEmpty()) {
        const QFileInfo file(args.first());
        const QString link = given.filePath(file.fileName());
        if (!given.isValid() || !QFile::link(file.absoluteFilePath(), link)) {
            std::fprintf(stderr, "cannot link %s into a folder of its own\n",
                         qPrintable(args.first()));
            return 1;
        }
        recordings << qMakePair(file.suffix().toUpper(), link);
    } else {
        QString error;
        const CameraRecordings::Files files = CameraRecordings::make(kRecordingSeconds, &error);
        if (files.avi.isEmpty()) {
            std::fprintf(stderr, "cannot write the camera recordings: %s\n", qPrintable(error));
            return 1;
        }
        const QString rate =
            QStringLiteral(" 1080p30 %1 Mbit/s").arg(CameraRecordings::kBitRate / 1000000);
        recordings << qMakePair(QStringLiteral("AVI") + rate, files.avi)
                   << qMakePair(QStringLiteral("MP4") + rate, files.mp4);
    }
    const QString path = recordings.first().second;
    if (windowOnly) {
        WindowPlayback::measure(recordings, rounds);
        return 0;
    }

    // (4) Peak memory while playing at normal speed with sound for 10 s; first,
    // so that no earlier phase has grown the heap.
    {
        const qint64 before = statusKb("VmRSS:");
        AVPlayer player;
        TimingRenderer renderer;
        player.setRenderer(&renderer);
        player.setFile(path);
        player.play();
        QElapsedTimer timer;
        timer.start();
        waitFor([&] { return timer.elapsed() > 10000; }, 20000);
        const int shown = renderer.frames();
        player.stop();
        std::printf("memory while playing 1080p: peak %.1f MB (process, VmHWM), %.1f MB before "
                    "playing; %d frames shown in 10 s (target < 200 MB)\n",
                    statusKb("VmHWM:") / 1024.0, before / 1024.0, shown);
        std::fflush(stdout);
    }

    // (1) Decode-and-deliver throughput, every frame delivered as decoded.
    int frames = 0;
    double ourFps = 0;
    {
        AVPlayer player;
        TimingRenderer renderer;
        player.setRenderer(&renderer);
        player.setUnpaced(true);
        player.setFile(path);
        player.load();
        if (!waitFor([&] { return player.mediaStatus() == LoadedMedia; }, 30000)) {
            std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        player.play();
        waitFor([&] { return !player.isPlaying(); }, 600000);
        ourFps = renderer.frames() / (timer.nsecsElapsed() / 1e9);
        frames = renderer.frames();
    }
    const FfmpegLoop theirs = ffmpegDecode(path);
    const double theirFps = theirs.seconds > 0 ? frames / theirs.seconds : 0;
    std::printf("throughput: player %.1f fps (%d frames), ffmpeg -threads 0 %.1f fps (its decoding "
                "loop alone), ratio %.2f (target >= 0.90)\n",
                ourFps, frames, theirFps, theirFps > 0 ? ourFps / theirFps : 0.0);
    if (theirFps > 0 && ourFps > 0)
        std::printf("ratio: player/ffmpeg decoding time %.2f (target <= 1.11; left out on both "
                    "sides: the opening of the file, the pictures' conversion and showing; "
                    "ffmpeg decodes no sound; load average %s)\n",
                    theirFps / ourFps, MachineLoad::describe().constData());
    else
        std::printf("ratio: player/ffmpeg decoding time not measured (ffmpeg failed)\n");
    std::fflush(stdout);

    // (3) Time from load() to the first frame delivered, median of 10.
    {
        std::vector<double> times;
        for (int i = 0; i < 10; ++i) {
            AVPlayer player;
            TimingRenderer renderer;
            player.setRenderer(&renderer);
            player.setFile(path);
            const qint64 start = renderer.nowNs();
            player.play(); // loads, then starts
            if (!waitFor([&] { return renderer.frames() > 0; }, 10000))
                continue;
            times.push_back((renderer.lastArrivalNs() - start) / 1e6);
            player.stop();
        }
        std::printf("load to first frame: median %.1f ms of %zu (target < 100 ms)\n", median(times),
                    times.size());
        std::fflush(stdout);
    }

    // (2) Key-frame seek latency while paused: request to the first frame of the seek.
    {
        AVPlayer player;
        TimingRenderer renderer;
        player.setRenderer(&renderer);
        player.setSeekType(KeyFrameSeek);
        player.setFile(path);
        player.play();
        waitFor([&] { return renderer.frames() > 0; }, 10000);
        player.pause(true);
        QRandomGenerator random(42);
        std::vector<double> latencies;
        const qint64 length = player.duration();
        for (int i = 0; i < 50; ++i) {
            const int before = renderer.lastSerial();
            const qint64 start = renderer.nowNs();
            player.seek(qint64(random.bounded(quint32(length))));
            if (!waitFor([&] { return renderer.lastSerial() != before; }, 5000))
                continue;
            latencies.push_back((renderer.lastArrivalNs() - start) / 1e6);
        }
        std::printf("key-frame seek latency: median %.1f ms, worst %.1f ms of %zu seeks "
                    "(target < 30 ms)\n",
                    median(latencies),
                    latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()),
                    latencies.size());
        std::fflush(stdout);
        player.stop();
    }

    measureShownAtNormalSpeed();

    // What the user runs: the recordings in the main window.
    if (display)
        WindowPlayback::measure(recordings, rounds);
    else
        std::printf("1x and 4x in the main window: left out, no display (run under xvfb-run)\n");
    return 0;
}
