// Figures of region zoom and frame capture on a 1080p30 camera recording with
// the widget renderer: decoded and shown frames a second and CPU use while
// playing at 1x, unzoomed and zoomed into the centre quarter; and the time from
// a capture request on a paused player to the saved file, beyond the player's
// fixed wait before the frame is asked for (CaptureFlow::kCaptureDelayMs;
// target: under 150 ms).
//
// Yardsticks, in the same run: for the zoom, the same playback without it, the
// two taking turns in rounds of 2.5 s, and the centre quarter of a decoded frame
// cropped and scaled to the picture's size directly (one swscale call from the
// frame's planes to RGB32); for the capture, the paused frame written directly
// after each capture: swscale to an RGB32 QImage and QImage::save as a JPEG of
// the same quality into the same folder. The line starting "ratio:" holds the
// zoomed CPU time a shown frame against the unzoomed one, the CPU time the zoom
// adds to a frame against the direct crop and scale, and the median capture
// (beyond the fixed wait) against the direct write.
//
// Usage: bench_zoom [FILE]   (without FILE a 20 s camera AVI at a camera's bit
// rate, CameraRecordings, is written first or taken from an earlier run).
// Needs a display for the renderer's widget (e.g. xvfb-run) or
// QT_QPA_PLATFORM=offscreen.

#include "MachineLoad.h"
#include "library/KZVideoItem.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "media/VideoCapture.h"
#include "media/VideoFrame.h"
#include "media/VideoFilter.h"
#include "media/VideoRenderer.h"
#include "player/CaptureFlow.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"

#include "CameraRecordings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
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
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kRecordingSeconds = 20;
constexpr int kMeasureMs = 2500; // a round; each figure takes two (the file lasts 20 s)
constexpr int kPlaybackRounds = 2;
constexpr int kCaptures = 10;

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

struct Playback
{
    double seconds = 0;
    double cpu = 0;
    int decoded = 0;
    quint64 shown = 0;
    QSize frameSize;
};

void measurePlayback(Playback& sum, KZPlayer* player, const CountingFilter& decoded)
{
    media::VideoRenderer* renderer = player->player()->renderer();
    const int decodedBefore = decoded.frames();
    const quint64 shownBefore = renderer->receivedCount();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(kMeasureMs);
    sum.seconds += wall.elapsed() / 1000.0;
    sum.cpu += cpuSeconds() - cpuBefore;
    sum.decoded += decoded.frames() - decodedBefore;
    sum.shown += renderer->receivedCount() - shownBefore;
    sum.frameSize = renderer->videoFrameSize();
}

void printPlayback(const char* what, const Playback& p)
{
    std::printf("%-28s decoded %5.1f fps, shown %5.1f fps, CPU %5.1f %% of one core "
                "(%dx%d frames)\n",
                what, p.decoded / p.seconds, p.shown / p.seconds, 100.0 * p.cpu / p.seconds,
                p.frameSize.width(), p.frameSize.height());
}

// The centre quarter of frame cropped and scaled to size directly, timed
// kRuns times with one swscale context; the median in milliseconds, or a
// negative number for a frame of another kind.
double cropAndScaleDirectly(const media::VideoFrame& frame, const QSize& size)
{
    constexpr int kRuns = 30;
    const AVFrame* f = frame.avFrame();
    const AVPixFmtDescriptor* desc = f ? av_pix_fmt_desc_get(AVPixelFormat(f->format)) : nullptr;
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components < 3)
        return -1;
    const int x0 = f->width / 4;
    const int y0 = f->height / 4;
    const int width = f->width / 2;
    const int height = f->height / 2;
    const uint8_t* planes[4] = {};
    for (int i = 0; i < 4 && f->data[i]; ++i) {
        const int shiftX = i == 1 || i == 2 ? desc->log2_chroma_w : 0;
        const int shiftY = i == 1 || i == 2 ? desc->log2_chroma_h : 0;
        planes[i] = f->data[i] + (y0 >> shiftY) * f->linesize[i] + (x0 >> shiftX);
    }
    SwsContext* sws = sws_getContext(width, height, AVPixelFormat(f->format), size.width(),
                                     size.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    if (!sws)
        return -1;
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        QImage image(size, QImage::Format_RGB32);
        uint8_t* out[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, planes, f->linesize, 0, height, out, strides);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    sws_freeContext(sws);
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The frame written directly: swscale to RGB32, then QImage::save. Returns the
// milliseconds taken, or a negative number when nothing was written.
double writeDirectly(const media::VideoFrame& frame, const QString& path, int quality)
{
    QElapsedTimer timer;
    timer.start();
    const AVFrame* f = frame.avFrame();
    if (!f)
        return -1;
    SwsContext* sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width,
                                     f->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    if (!sws)
        return -1;
    QImage image(f->width, f->height, QImage::Format_RGB32);
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides);
    sws_freeContext(sws);
    if (!image.save(path, "jpg", quality))
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    media::registerRenderers();
    // Before the temporary folder changes below: the recording is kept there.
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (path.isEmpty()) {
        QString error;
        path = CameraRecordings::make(kRecordingSeconds, &error).avi;
        if (path.isEmpty()) {
            std::fprintf(stderr, "cannot write the recording: %s\n", qPrintable(error));
            return 1;
        }
    }
    QTemporaryDir dir;
    // Captures go to the temporary directory: this run's own.
    const QString captures = dir.filePath(QStringLiteral("captures"));
    QDir().mkpath(captures);
    qputenv("TMPDIR", QFile::encodeName(captures));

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

    // Unzoomed and zoomed take turns in going first.
    Playback unzoomed;
    Playback zoomed;
    for (int round = 0; round < kPlaybackRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool zoom = (round + turn) % 2 == 1;
            if (zoom)
                player->onROISelected(0.25, 0.25, 0.5, 0.5);
            else
                player->onClearROI();
            runFor(300);
            if (zoom != player->isZoomed()) {
                std::fprintf(stderr, "the zoom did not %s\n", zoom ? "come" : "go");
                return 1;
            }
            measurePlayback(zoom ? zoomed : unzoomed, player, decoded);
        }
    }
    std::printf("1080p30 at 1x, widget renderer %dx%d, %d rounds of %d ms each:\n",
                picture->width(), picture->height(), kPlaybackRounds, kMeasureMs);
    printPlayback("  unzoomed", unzoomed);
    printPlayback("  zoomed (centre quarter)", zoomed);
    player->onROISelected(0.25, 0.25, 0.5, 0.5);
    runFor(300);

    // Captures of a paused picture; the zoom is removed by the first one. After
    // each, the same frame is written directly.
    std::vector<double> beyond;
    std::vector<double> direct;
    const int quality = player->player()->videoCapture()->quality();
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
        if (i > 0) {
            beyond.push_back(ms - CaptureFlow::kCaptureDelayMs);
            const double directMs =
                writeDirectly(player->player()->lastPresentedSourceFrame(),
                              QDir(captures).filePath(QStringLiteral("direct.jpg")), quality);
            if (directMs < 0) {
                std::fprintf(stderr, "the direct write of capture %d failed\n", i);
                return 1;
            }
            direct.push_back(directMs);
        } else {
            std::printf("capture while playing (pause, poll, wait, save): %.1f ms\n", ms);
        }
        for (const QString& name : QDir(captures).entryList(QDir::Files))
            QFile::remove(QDir(captures).filePath(name));
    }
    std::sort(beyond.begin(), beyond.end());
    std::printf("capture of a paused 1080p picture, beyond the fixed %d ms: median %.1f ms, "
                "max %.1f ms over %zu captures (target < 150 ms)\n",
                CaptureFlow::kCaptureDelayMs, beyond[beyond.size() / 2], beyond.back(),
                beyond.size());
    std::sort(direct.begin(), direct.end());
    std::printf("the same frame written directly (swscale, QImage::save): median %.1f ms, max "
                "%.1f ms\n",
                direct[direct.size() / 2], direct.back());
    // The zoom's crop and scale done directly on the paused frame.
    const double directZoomMs =
        cropAndScaleDirectly(player->player()->lastPresentedSourceFrame(), picture->size());
    if (directZoomMs <= 0) {
        std::fprintf(stderr, "the paused frame could not be cropped directly\n");
        return 1;
    }
    const double zoomedFrameMs = 1000.0 * zoomed.cpu / double(std::max<quint64>(1, zoomed.shown));
    const double unzoomedFrameMs =
        1000.0 * unzoomed.cpu / double(std::max<quint64>(1, unzoomed.shown));
    std::printf("CPU a shown frame: unzoomed %.2f ms, zoomed %.2f ms; the centre quarter cropped "
                "and scaled to %dx%d directly (swscale): median %.2f ms\n",
                unzoomedFrameMs, zoomedFrameMs, picture->width(), picture->height(),
                directZoomMs);
    std::printf("ratio: zoomed/unzoomed playback CPU a shown frame %.2f, the zoom's added CPU a "
                "frame/direct crop and scale %.2f, capture beyond the fixed wait/direct write "
                "%.2f (load average %s; left out: the main window around the picture, the "
                "region dragged and the capture clicked through the X server, the capture's "
                "fixed %d ms wait)\n",
                zoomedFrameMs / unzoomedFrameMs, (zoomedFrameMs - unzoomedFrameMs) / directZoomMs,
                beyond[beyond.size() / 2] / direct[direct.size() / 2],
                MachineLoad::describe().constData(), CaptureFlow::kCaptureDelayMs);

    player->stop();
    decoded.uninstall();
    return 0;
}
