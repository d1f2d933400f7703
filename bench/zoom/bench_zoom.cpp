// Figures of region zoom and frame capture on a 1080p30 camera recording with
// the widget renderer: decoded and shown frames a second and CPU use while
// playing at 1x, unzoomed and zoomed into the centre quarter; and the time from
// a capture request on a paused player to the saved file, beyond the fixed
// 100 ms wait before the frame is asked for (target: under 150 ms).
//
// Usage: bench_zoom [FILE]   (without FILE a 15 s camera AVI is written first).
// Needs a display for the renderer's widget (e.g. xvfb-run) or
// QT_QPA_PLATFORM=offscreen.

#include "library/KZVideoItem.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "media/VideoFilter.h"
#include "media/VideoRenderer.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"

#include "AviWriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kMeasureMs = 6000;
constexpr int kCaptures = 10;
constexpr int kCaptureDelayMs = 100; // the player's fixed wait before asking for the frame

// Counts every decoded frame (filters see also the frames that are not shown).
class CountingFilter : public media::VideoFilter
{
public:
    ~CountingFilter() override { uninstall(); }
    void process(media::VideoFrame*) override { m_frames.fetch_add(1); }
    int frames() const { return m_frames.load(); }

private:
    std::atomic<int> m_frames{0};
};

// Runs the event loop until the condition holds or the time is up; sleeps
// between the checks, so that the waiting adds no CPU use of its own.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (condition() || elapsed.elapsed() >= timeoutMs)
            loop.quit();
    });
    check.start(2);
    if (!condition())
        loop.exec();
    return condition();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec / 1e6;
}

void measurePlayback(const char* what, KZPlayer* player, const CountingFilter& decoded)
{
    media::VideoRenderer* renderer = player->player()->renderer();
    const int decodedBefore = decoded.frames();
    const quint64 shownBefore = renderer->receivedCount();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(kMeasureMs);
    const double seconds = wall.elapsed() / 1000.0;
    std::printf("%-28s decoded %5.1f fps, shown %5.1f fps, CPU %5.1f %% of one core (%s)\n",
                what, (decoded.frames() - decodedBefore) / seconds,
                (renderer->receivedCount() - shownBefore) / seconds,
                100.0 * (cpuSeconds() - cpuBefore) / seconds,
                qPrintable(QStringLiteral("%1x%2 frames")
                               .arg(renderer->videoFrameSize().width())
                               .arg(renderer->videoFrameSize().height())));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    media::registerRenderers();
    QTemporaryDir dir;
    // Captures go to the temporary directory: this run's own.
    const QString captures = dir.filePath(QStringLiteral("captures"));
    QDir().mkpath(captures);
    qputenv("TMPDIR", QFile::encodeName(captures));

    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (path.isEmpty()) {
        AviOptions avi;
        avi.width = 1920;
        avi.height = 1080;
        avi.fps = 30;
        avi.frameCount = 15 * 30;
        avi.keyInterval = 30;
        avi.grid = true;
        avi.label = QStringLiteral("BENCH ZOOM");
        path = dir.filePath(QStringLiteral("20240102_030405.AVI"));
        QString error;
        std::printf("writing a 15 s 1080p30 camera recording...\n");
        std::fflush(stdout);
        if (!AviWriter::write(path, avi, nullptr, &error)) {
            std::fprintf(stderr, "cannot write the recording: %s\n", qPrintable(error));
            return 1;
        }
    }

    compatibleGraphicsMode = true; // the widget renderer
    KZPlayer* player = KZPlayer::instance();
    QWidget* picture = player->rendererWidget();
    picture->resize(1280, 720);
    picture->show();
    CountingFilter decoded;
    decoded.installTo(player->player());

    KZVideoItem item(path, nullptr);
    bool loaded = false;
    QObject::connect(player, &KZPlayer::mediaLoadEnd, [&] { loaded = true; });
    player->load(&item);
    if (!waitFor([&] { return loaded; }, 20000)) {
        std::fprintf(stderr, "the recording did not load\n");
        return 1;
    }
    runFor(1000); // past the start-up

    std::printf("1080p30 at 1x, widget renderer %dx%d:\n", picture->width(), picture->height());
    measurePlayback("  unzoomed", player, decoded);
    player->onROISelected(0.25, 0.25, 0.5, 0.5);
    runFor(300);
    measurePlayback("  zoomed (centre quarter)", player, decoded);

    // Captures of a paused picture; the zoom is removed by the first one.
    std::vector<double> beyond;
    for (int i = 0; i < kCaptures; ++i) {
        bool done = false;
        const auto connection = QObject::connect(player, &KZPlayer::videoCaptureDone,
                                                 [&](QList<QString>*) { done = true; });
        QElapsedTimer timer;
        timer.start();
        if (!player->startCapture()) {
            std::fprintf(stderr, "capture %d was refused\n", i);
            return 1;
        }
        if (!waitFor([&] { return done; }, 5000)) {
            std::fprintf(stderr, "capture %d brought no file\n", i);
            return 1;
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        QObject::disconnect(connection);
        // The first request pauses a playing player and waits for the 500 ms poll.
        if (i > 0)
            beyond.push_back(ms - kCaptureDelayMs);
        else
            std::printf("capture while playing (pause, poll, wait, save): %.1f ms\n", ms);
        for (const QString& name : QDir(captures).entryList(QDir::Files))
            QFile::remove(QDir(captures).filePath(name));
    }
    std::sort(beyond.begin(), beyond.end());
    std::printf("capture of a paused 1080p picture, beyond the fixed %d ms: median %.1f ms, "
                "max %.1f ms over %zu captures (target < 150 ms)\n",
                kCaptureDelayMs, beyond[beyond.size() / 2], beyond.back(), beyond.size());

    player->stop();
    decoded.uninstall();
    return 0;
}
