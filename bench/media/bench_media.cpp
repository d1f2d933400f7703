// Figures of the media framework on a 60 s 1080p30 H.264 file (key frame every
// second), next to FFmpeg's own decoder: throughput, key-frame seek latency,
// time to the first frame, peak memory while playing and fast playback (4x,
// one frame in 12 shown) on the widget renderer; and the share of frames shown
// at normal speed across a pause, on a small recording of the camera's layout.
// The lines starting "ratio:" set our figures against ffmpeg's own decoding
// loop (timed by its -benchmark option, without its start) on the same file.
//
// Usage: bench_media [--fast | --shown | --small] [FILE]   (without FILE the file
// is made with the ffmpeg tool; --fast measures fast playback only, --shown the
// frames shown at normal speed only, --small the small clip against ffplay only).
// Fast playback and the small clip need a display (e.g. xvfb-run); without one
// they are left out.

#include "MachineLoad.h"
#include "media/AVClock.h"
#include "media/AVPlayer.h"
#include "media/AudioOutput.h"
#include "media/OpenGLWidgetRenderer.h"
#include "media/VideoFilter.h"
#include "media/VideoRenderer.h"
#include "media/WidgetRenderer.h"

#include "AviWriter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace media;

namespace {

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

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec / 1e6;
}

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

QString makeFile()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("kz_bench_media"));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QStringLiteral("h264_1080p30_60s.mp4"));
    if (QFileInfo(path).size() > 0)
        return path;
    std::printf("writing %s with the ffmpeg tool...\n", qPrintable(path));
    std::fflush(stdout);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=60"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:sample_rate=48000:duration=60"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                  QStringLiteral("veryfast"), QStringLiteral("-b:v"), QStringLiteral("12M"),
                  QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-keyint_min"),
                  QStringLiteral("30"), QStringLiteral("-sc_threshold"), QStringLiteral("0"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                  QStringLiteral("aac"), path + QStringLiteral(".part.mp4")});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return QString();
    }
    QFile::rename(path + QStringLiteral(".part.mp4"), path);
    return path;
}

// What ffmpeg's -benchmark option reports for its decoding loop: the
// program's start and the opening and probing of the file are not in it.
struct FfmpegLoop
{
    double seconds = 0; // wall ("rtime")
    double cpu = 0; // user and system ("utime", "stime")
};

// Decodes the video stream of path with ffmpeg into the null output, the sound
// too when withAudio; inputOptions go before the input (e.g. a read rate).
FfmpegLoop ffmpegDecode(const QString& path, const QStringList& inputOptions = {},
                        bool withAudio = false)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                             QStringLiteral("-benchmark"), QStringLiteral("-threads"),
                             QStringLiteral("0")}
                     + inputOptions
                     + QStringList{QStringLiteral("-i"), path}
                     + (withAudio ? QStringList() : QStringList{QStringLiteral("-an")})
                     + QStringList{QStringLiteral("-f"), QStringLiteral("null"),
                                   QStringLiteral("-")});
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

// Runs the event loop until the player stops: the GUI thread idles as it does
// in the viewer, so that the process's CPU time is the player's.
void waitUntilStopped(AVPlayer& player, int timeoutMs)
{
    if (!player.isPlaying())
        return;
    QEventLoop loop;
    QObject::connect(&player, &AVPlayer::stateChanged, &loop, [&](AVPlayer::State state) {
        if (state == AVPlayer::StoppedState)
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

struct FastRun
{
    double seconds = 0;
    double cpu = 0;
};

// (5) Fast playback as the viewer does it at 4x: the clock runs at four times
// the speed and one decoded frame in 12 is shown in a widget. Real time means
// 120 decoded frames per second and the 60 s file over in 15 s.
FastRun playFast(const QString& path, bool report)
{
    constexpr double kSpeed = 4.0;
    constexpr int kInterval = 12;
    WidgetRenderer renderer;
    renderer.resize(1280, 720);
    renderer.setOutAspectRatioMode(CustomAspectRation);
    renderer.setOutAspectRatio(16.0 / 9.0);
    renderer.show();
    AVPlayer player;
    CountingFilter decoded;
    player.setRenderer(&renderer);
    decoded.installTo(&player);
    player.masterClock()->setClockAuto(false);
    player.masterClock()->setClockType(AVClock::ExternalClock);
    player.masterClock()->setSpeed(kSpeed);
    player.setFrameSkipInterval(kInterval);
    player.audio()->setMute(true); // as the viewer does at any speed but 1x
    player.setFile(path);
    player.load();
    FastRun run;
    if (!waitFor([&] { return player.mediaStatus() == LoadedMedia; }, 30000)) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
        return run;
    }
    const quint64 shownBefore = renderer.receivedCount();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    player.play();
    waitUntilStopped(player, 600000);
    run.seconds = wall.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds() - cpuBefore;
    const int frames = decoded.frames();
    const quint64 shown = renderer.receivedCount() - shownBefore;
    const double mediaSeconds = player.duration() / 1000.0;
    player.setFrameSkipInterval(0);
    if (report)
        std::printf("fast playback %.0fx, one frame in %d, widget renderer: %.2fx achieved (%.1f s "
                    "of media in %.2f s), %.1f decoded frames/s (target 120), %llu shown (%d "
                    "expected), CPU %.0f%% of one core (%.0f%% of %d cores)\n",
                    kSpeed, kInterval, mediaSeconds / run.seconds, mediaSeconds, run.seconds,
                    frames / run.seconds, static_cast<unsigned long long>(shown),
                    (frames + kInterval - 1) / kInterval, 100.0 * run.cpu / run.seconds,
                    100.0 * run.cpu / run.seconds / QThread::idealThreadCount(),
                    QThread::idealThreadCount());
    std::fflush(stdout);
    return run;
}

// Fast playback and ffmpeg at the same read rate in turns, so that all meet the
// same load; the ratios are those of the medians. The player decodes the sound
// at 4x too (muted, as the viewer plays it), so the yardstick is ffmpeg with its
// sound, as "ffmpeg -readrate 4 -i FILE -f null -" runs; the figure against
// ffmpeg on the picture alone (-an) is printed beside it.
void measureFastPlayback(const QString& path)
{
    constexpr int kRounds = 3;
    const QStringList rate{QStringLiteral("-readrate"), QStringLiteral("4")};
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> theirsVideo;
    for (int round = 0; round < kRounds; ++round) {
        const FastRun run = playFast(path, round == 0);
        const FfmpegLoop loop = ffmpegDecode(path, rate, true);
        const FfmpegLoop video = ffmpegDecode(path, rate, false);
        if (run.cpu <= 0 || loop.cpu <= 0 || video.cpu <= 0)
            continue;
        ours.push_back(run.cpu);
        theirs.push_back(loop.cpu);
        theirsVideo.push_back(video.cpu);
    }
    if (ours.empty()) {
        std::printf("ratio: fast playback/ffmpeg CPU time not measured (ffmpeg failed)\n");
        return;
    }
    std::printf("fast playback 4x CPU, medians of %zu rounds: ours %.2f s, ffmpeg -readrate 4 "
                "%.2f s, the same without sound (-an) %.2f s (ratio %.2f)\n",
                ours.size(), median(ours), median(theirs), median(theirsVideo),
                median(ours) / median(theirsVideo));
    std::printf("ratio: fast playback/ffmpeg -readrate 4 CPU time %.2f (target <= 1.10)\n",
                median(ours) / median(theirs));
    std::fflush(stdout);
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

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec / 1e6;
}

// Plays path to its end at normal speed in a window of size and returns the
// process's CPU time from the opening of the file to the end.
double playSmallClip(const QString& path, VideoRenderer* renderer, const QSize& size)
{
    const double cpuBefore = cpuSeconds();
    QWidget* widget = renderer->widget();
    widget->resize(size);
    widget->show();
    AVPlayer player;
    player.setRenderer(renderer);
    player.setFile(path);
    player.play();
    waitFor([&] { return player.isPlaying(); }, 30000);
    waitUntilStopped(player, 120000);
    widget->hide();
    return cpuSeconds() - cpuBefore;
}

// ffplay's CPU time for the whole file in a window of size, with the SDL
// renderer driver named (empty: its own choice).
double runFfplay(const QString& path, const QSize& size, const QString& renderDriver)
{
    QProcess ffplay;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    // The yardstick runs with Mesa's own defaults, whatever this run was given.
    env.remove(QStringLiteral("LP_NUM_THREADS"));
    if (!renderDriver.isEmpty())
        env.insert(QStringLiteral("SDL_RENDER_DRIVER"), renderDriver);
    ffplay.setProcessEnvironment(env);
    const double childBefore = childCpuSeconds();
    ffplay.start(QStringLiteral("ffplay"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-autoexit"), QStringLiteral("-x"),
                  QString::number(size.width()), QStringLiteral("-y"),
                  QString::number(size.height()), path});
    if (!ffplay.waitForFinished(120000) || ffplay.exitCode() != 0) {
        std::printf("small clip at 1x: ffplay failed: %s\n",
                    ffplay.readAllStandardError().constData());
        return -1;
    }
    return childCpuSeconds() - childBefore;
}

// (7) Normal-speed playback of a small clip, as a window shows it, against ffplay
// on the same file and display: a 15 s 640x360 recording of the camera's layout
// (H.264 and PCM). Like with like: the widget renderer against ffplay's software
// renderer (both convert to RGB on the CPU and put the image on the display), the
// OpenGL renderer (the viewer's where OpenGL works) against ffplay's own choice,
// OpenGL on this display. There is no sound card here: both send the sound to a
// device that takes it in real time and plays nothing (ours the null output,
// ffplay SDL's dummy driver). Both CPU times run from the opening of the file to
// the end, ffplay's with its process start.
void measureSmallClip(const QString& dirPath)
{
    constexpr int kRounds = 3;
    AviOptions options;
    options.width = 640;
    options.height = 360;
    options.frameCount = 15 * 30;
    options.distinctFrames = 60;
    options.label = QStringLiteral("SMALL");
    const QSize size(options.width, options.height);
    const QString path = QDir(dirPath).filePath(QStringLiteral("20240102_030405.AVI"));
    QString error;
    if (!QFileInfo::exists(path) && !AviWriter::write(path, options, nullptr, &error)) {
        std::printf("small clip at 1x: left out (%s)\n", qPrintable(error));
        return;
    }
    const bool openGL = OpenGLWidgetRenderer::canCreateContext();
    std::vector<double> widget, gl, ffSoftware, ffDefault;
    bool glOnCpu = false;
    const QByteArray loadBefore = MachineLoad::describe();
    for (int round = 0; round < kRounds; ++round) {
        {
            WidgetRenderer renderer;
            widget.push_back(playSmallClip(path, &renderer, size));
        }
        const double software = runFfplay(path, size, QStringLiteral("software"));
        if (software < 0)
            return;
        ffSoftware.push_back(software);
        if (!openGL)
            continue;
        {
            OpenGLWidgetRenderer renderer;
            gl.push_back(playSmallClip(path, &renderer, size));
            glOnCpu = renderer.convertsOnCpu();
        }
        const double own = runFfplay(path, size, QString());
        if (own < 0)
            return;
        ffDefault.push_back(own);
        if (openGL)
            std::printf("small clip round %d: OpenGL renderer %.2f s, ffplay %.2f s (ratio %.2f)\n",
                        round + 1, gl.back(), own, gl.back() / own);
        std::fflush(stdout);
    }
    std::printf("small clip (640x360, 15 s) at 1x, CPU medians of %d rounds, load average %s "
                "before and %s after: widget renderer %.2f s, ffplay software renderer %.2f s",
                kRounds, loadBefore.constData(), MachineLoad::describe().constData(), median(widget),
                median(ffSoftware));
    if (openGL)
        std::printf("; OpenGL renderer (colours converted %s) %.2f s, ffplay's own renderer "
                    "%.2f s",
                    glOnCpu ? "on the CPU" : "in the shader", median(gl), median(ffDefault));
    std::printf("\nratio: small clip 1x widget renderer/ffplay software renderer CPU time %.2f "
                "(target <= 1.00)\n",
                median(widget) / median(ffSoftware));
    if (openGL)
        std::printf("ratio: small clip 1x OpenGL renderer/ffplay own renderer CPU time %.2f "
                    "(target <= 1.00)\n",
                    median(gl) / median(ffDefault));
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
    QStringList args = app->arguments().mid(1);
    const bool fastOnly = args.removeAll(QStringLiteral("--fast")) > 0;
    if (args.removeAll(QStringLiteral("--small")) > 0) {
        QTemporaryDir dir;
        if (display && dir.isValid())
            measureSmallClip(dir.path());
        else
            std::fprintf(stderr, "the small clip needs a display (run under xvfb-run)\n");
        return display ? 0 : 1;
    }
    if (args.removeAll(QStringLiteral("--shown")) > 0) {
        measureShownAtNormalSpeed();
        return 0;
    }
    const QString path = !args.isEmpty() ? args.first() : makeFile();
    if (path.isEmpty())
        return 1;
    if (fastOnly) {
        if (!display) {
            std::fprintf(stderr, "fast playback needs a display (run under xvfb-run)\n");
            return 1;
        }
        measureFastPlayback(path);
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
        std::printf("ratio: player/ffmpeg decoding time %.2f (target <= 1.11)\n", theirFps / ourFps);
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
        std::printf("key-frame seek latency: median %.1f ms, worst %.1f ms of %zu seeks (target < 30 ms)\n",
                    median(latencies),
                    latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()),
                    latencies.size());
        std::fflush(stdout);
        player.stop();
    }

    measureShownAtNormalSpeed();

    // (5) Fast playback, (7) a small clip at normal speed.
    if (display) {
        measureFastPlayback(path);
        QTemporaryDir dir;
        if (dir.isValid())
            measureSmallClip(dir.path());
    } else {
        std::printf("fast playback, small clip: left out, no display (run under xvfb-run)\n");
    }
    return 0;
}
