// Figures of the media framework on a 60 s 1080p30 H.264 file (key frame every
// second), next to FFmpeg's own decoder: throughput, key-frame seek latency,
// time to the first frame and peak memory while playing; the share of frames
// shown at normal speed across a pause, on a small recording of the camera's
// layout; and what the user runs: 1x and 4x playback of the 1080p file in the
// viewer's main window on both renderers, against ffplay (1x) and ffmpeg at
// four times the read rate (4x) in the same rounds. The lines starting
// "ratio:" set our figures against their yardstick.
//
// Usage: bench_media [--window-only | --shown] [FILE]   (without FILE the file
// is made with the ffmpeg tool; --window-only measures the main window's 1x
// and 4x only, --shown the frames shown at normal speed only). The main
// window needs a display (e.g. xvfb-run); without one it is left out.

#include "MachineLoad.h"
#include "app/Startup.h"
#include "library/KZVideoItem.h"
#include "media/RegisterRenderers.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZReleasedSlider.h"
#include "ui/MainWindow.h"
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
#include <QTranslator>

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

// ---- Playback in the viewer's own main window ----
//
// A child of this program (started with "RENDERER SPEED SECONDS FILE" in
// KZ_BENCH_WINDOW and an empty list file as its one argument, as the viewer is
// started on a list, so that the window's start-up opens that list) builds the
// viewer's main window as the viewer does (stylesheet, translator, renderers,
// the window shown at its start-up size), plays FILE through the playback
// controller in it, sets the speed through the control bar's speed slider and
// prints the process's CPU time over SECONDS of playback after a second of
// settling (SECONDS 0: until the natural end), and the picture's size. The
// renderer is the viewer's choice with "opengl" and the one chosen on old
// graphics chips with "widget". The parent starts the children and the
// yardsticks in turns, so that they meet the same load.

struct WindowRun
{
    double cpu = -1; // CPU seconds of the playing process
    double seconds = 0; // wall seconds they were measured over
    QSize picture;
    QString renderer;

    double perSecond() const { return seconds > 0 ? cpu / seconds : 0; }
};

int windowChild(const QStringList& args)
{
    // The list is empty: nothing is added or played but what is loaded below.
    const QString rendererName = args.value(0);
    const int speedPosition = args.value(1).toInt(); // 3 is 1x, 6 is 4x
    const int seconds = args.value(2).toInt();
    const QString path = args.value(3);
    currentLanguage = kLanguageEnglish;
    auto translator = new QTranslator(qApp);
    translator->load(QStringLiteral("lang_en.qm"), QStringLiteral(":/language"));
    QCoreApplication::installTranslator(translator);
    qApp->setStyleSheet(loadStyleSheet());
    media::registerRenderers();
    compatibleGraphicsMode = rendererName == QLatin1String("widget");
    auto* window = new MainWindow(nullptr); // never deleted, as in the viewer
    window->show();
    KZPlayer* player = KZPlayer::instance();
    media::AVPlayer* av = player->player();
    KZControlWidget* controls = window->findChild<KZControlWidget*>();
    if (!controls || !av->renderer())
        return 2;
    // The start-up's opening of the (empty) list runs 100 ms after the show; it
    // and its loading end before the recording is loaded.
    QElapsedTimer opening;
    opening.start();
    waitFor([&] { return opening.elapsed() >= 1500; }, 3000);
    KZVideoItem item(path, nullptr);
    player->load(&item);
    if (!waitFor([&] { return av->isPlaying() && av->renderer()->receivedCount() > 0; },
                 30000)) {
        std::fprintf(stderr, "%s does not play in the main window (media status %d)\n",
                     qPrintable(path), int(av->mediaStatus()));
        return 3;
    }
    if (speedPosition != 3) {
        controls->speedSlider->setValue(speedPosition);
        emit controls->speedSlider->mouseReleased(); // as the user's release
    }
    QElapsedTimer settle;
    settle.start();
    waitFor([&] { return settle.elapsed() >= 1000; }, 2000);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    if (seconds > 0) {
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        QEventLoop loop;
        QObject::connect(player, &KZPlayer::onNatualEnd, &loop, &QEventLoop::quit);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const QSize picture = av->renderer()->videoRect().size();
    std::printf("window run: cpu %.3f wall %.3f picture %dx%d renderer %s\n", cpu, elapsed,
                picture.width(), picture.height(),
                av->renderer()->id() == VideoRendererId_OpenGLWidget ? "OpenGL" : "widget");
    std::fflush(stdout);
    player->stop();
    waitFor([&] { return !av->isPlaying(); }, 5000);
    return 0;
}

WindowRun runWindowChild(const QString& renderer, int speedPosition, int seconds,
                         const QString& path)
{
    WindowRun run;
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("empty.txt"));
    QFile empty(list);
    if (!dir.isValid() || !empty.open(QIODevice::WriteOnly))
        return run;
    empty.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KZ_BENCH_WINDOW"),
               QStringList{renderer, QString::number(speedPosition), QString::number(seconds),
                           path}
                   .join(QLatin1Char(' ')));
    // The viewer's settings (window geometry, volume) in a folder of their own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {list});
    if (!child.waitForFinished(700000) || child.exitCode() != 0) {
        std::printf("window run (%s renderer) failed: exit %d\n", qPrintable(renderer),
                    child.exitCode());
        return run;
    }
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(
                               "window run: cpu ([0-9.]+) wall ([0-9.]+) picture (\\d+)x(\\d+) "
                               "renderer (\\w+)"))
            .match(QString::fromLocal8Bit(child.readAllStandardOutput()));
    if (m.hasMatch()) {
        run.cpu = m.captured(1).toDouble();
        run.seconds = m.captured(2).toDouble();
        run.picture = QSize(m.captured(3).toInt(), m.captured(4).toInt());
        run.renderer = m.captured(5);
    }
    return run;
}

// ffplay's CPU time per second playing seconds of path in a window of size, with
// the SDL renderer driver named (empty: its own choice), or -1. Its start is in
// its CPU time and in the seconds (a tenth of a second or so, in its favour).
double runFfplay(const QString& path, const QSize& size, int seconds,
                 const QString& renderDriver)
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
    QElapsedTimer wall;
    wall.start();
    ffplay.start(QStringLiteral("ffplay"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-autoexit"), QStringLiteral("-t"),
                  QString::number(seconds), QStringLiteral("-x"), QString::number(size.width()),
                  QStringLiteral("-y"), QString::number(size.height()), path});
    if (!ffplay.waitForFinished(seconds * 1000 + 60000) || ffplay.exitCode() != 0) {
        std::printf("ffplay failed: %s\n", ffplay.readAllStandardError().constData());
        return -1;
    }
    return (childCpuSeconds() - childBefore) / (wall.nsecsElapsed() / 1e9);
}

// (7) 1x and 4x playback of the 1080p file in the viewer's main window, both
// renderers, in turns with the yardsticks: at 1x ffplay in a window of the
// picture's size (the widget renderer against ffplay's software renderer, both
// converting to RGB on the CPU; the OpenGL renderer against ffplay's own choice,
// OpenGL on this display), at 4x "ffmpeg -readrate 4" with its sound (ffplay has
// no speed). There is no sound card here: ours plays to the null output, ffplay
// to SDL's dummy driver. CPU seconds per second of playback; the ratio lines
// set the medians against each other.
void measureWindowPlayback(const QString& path)
{
    constexpr int kRounds = 3;
    constexpr int kSeconds = 20;
    const bool openGL = OpenGLWidgetRenderer::canCreateContext();
    QStringList renderers{QStringLiteral("widget")};
    if (openGL)
        renderers << QStringLiteral("opengl");
    const QByteArray loadBefore = MachineLoad::describe();
    std::map<QString, std::vector<double>> ours1x, ours4x;
    std::map<QString, QString> names;
    std::vector<double> ffSoftware, ffOwn, ffmpeg4x;
    QSize picture;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString& renderer : renderers) {
            const WindowRun run = runWindowChild(renderer, 3, kSeconds, path);
            if (run.cpu < 0)
                return;
            ours1x[renderer].push_back(run.perSecond());
            names[renderer] = run.renderer;
            picture = run.picture;
        }
        const double software = runFfplay(path, picture, kSeconds, QStringLiteral("software"));
        const double own = openGL ? runFfplay(path, picture, kSeconds, QString()) : 0;
        if (software < 0 || own < 0)
            return;
        ffSoftware.push_back(software);
        ffOwn.push_back(own);
        for (const QString& renderer : renderers) {
            const WindowRun run = runWindowChild(renderer, 6, 0, path);
            if (run.cpu < 0)
                return;
            ours4x[renderer].push_back(run.perSecond());
        }
        const FfmpegLoop loop = ffmpegDecode(path, {QStringLiteral("-readrate"),
                                                    QStringLiteral("4")}, true);
        if (loop.cpu <= 0 || loop.seconds <= 0)
            return;
        ffmpeg4x.push_back(loop.cpu / loop.seconds);
        std::printf("window playback round %d: 1x", round + 1);
        for (const QString& renderer : renderers)
            std::printf(" %s %.2f", qPrintable(names[renderer]), ours1x[renderer].back());
        std::printf(", ffplay software %.2f", software);
        if (openGL)
            std::printf(", ffplay own %.2f", own);
        std::printf("; 4x");
        for (const QString& renderer : renderers)
            std::printf(" %s %.2f", qPrintable(names[renderer]), ours4x[renderer].back());
        std::printf(", ffmpeg -readrate 4 %.2f (CPU s/s)\n", ffmpeg4x.back());
        std::fflush(stdout);
    }
    const QByteArray loadAfter = MachineLoad::describe();
    std::printf("main window playback of the 1080p30 file, picture %dx%d, CPU seconds per "
                "second, medians of %d rounds (1x over %d s, 4x the whole file), load average "
                "%s before and %s after:\n",
                picture.width(), picture.height(), kRounds, kSeconds, loadBefore.constData(),
                loadAfter.constData());
    for (const QString& renderer : renderers) {
        const bool gl = renderer == QLatin1String("opengl");
        const double yard1x = gl ? median(ffOwn) : median(ffSoftware);
        std::printf("ratio: 1x main window, %s renderer/ffplay %s renderer CPU time %.2f (%.2f "
                    "against %.2f; target <= 1.00; load average %s)\n",
                    qPrintable(names[renderer]), gl ? "own" : "software",
                    median(ours1x[renderer]) / yard1x, median(ours1x[renderer]), yard1x,
                    loadAfter.constData());
    }
    for (const QString& renderer : renderers)
        std::printf("ratio: 4x main window, %s renderer/ffmpeg -readrate 4 CPU time %.2f (%.2f "
                    "against %.2f; target <= 1.00; load average %s)\n",
                    qPrintable(names[renderer]), median(ours4x[renderer]) / median(ffmpeg4x),
                    median(ours4x[renderer]), median(ffmpeg4x), loadAfter.constData());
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
    if (display && qEnvironmentVariableIsSet("KZ_BENCH_WINDOW")) {
        const QString spec = qEnvironmentVariable("KZ_BENCH_WINDOW");
        QStringList fields = spec.split(QLatin1Char(' ')).mid(0, 3);
        fields << spec.section(QLatin1Char(' '), 3);
        return windowChild(fields);
    }
    const bool windowOnly = args.removeAll(QStringLiteral("--window-only")) > 0;
    if (args.removeAll(QStringLiteral("--shown")) > 0) {
        measureShownAtNormalSpeed();
        return 0;
    }
    const QString path = !args.isEmpty() ? args.first() : makeFile();
    if (path.isEmpty())
        return 1;
    if (windowOnly) {
        if (!display) {
            std::fprintf(stderr, "the main window needs a display (run under xvfb-run)\n");
            return 1;
        }
        measureWindowPlayback(path);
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

    // (7) 1x and 4x in the viewer's main window.
    if (display)
        measureWindowPlayback(path);
    else
        std::printf("1x and 4x in the main window: left out, no display (run under xvfb-run)\n");
    return 0;
}
