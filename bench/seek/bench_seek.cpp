// Figures of seeking through the playback controller and its control bar on a
// 60 s 1080p30 H.264 recording with a key frame every second:
// - scrubbing: the position bar's handle dragged across the recording with 60
//   mouse moves per second for 3 s, each move a seek; the time from the last
//   move to the first frame of its seek on the renderer, and how many of the
//   seeks were superseded and dropped before anything of them was decoded;
// - clicks: a click on the position bar at a random place, paused and playing,
//   to the picture handed to the renderer (playing: the key frame's; paused: the
//   frame at the clicked time, between key frames), each next to a direct libav
//   seek to the same place (DirectSeek, accurate for the paused clicks) timed in
//   the same moment;
// - zoom while paused: the time from a zoom request (and from its removal) to
//   the paused frame refreshed on the renderer;
// - frame step: the time from a click on the next-frame button to the next
//   frame on the renderer.
//
// Usage: bench_seek [--opengl] [--clicks] [FILE]   (without FILE the recording is
// written by the camera-file writer; --opengl uses the OpenGL renderer where a
// context can be made, else the widget renderer is measured; --clicks measures the
// clicks only). Runs offscreen without a display.

#include "library/KZVideoItem.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "media/VideoFilter.h"
#include "media/VideoFrame.h"
#include "media/VideoRenderer.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoSlider.h"

#include "AviWriter.h"
#include "DirectSeek.h"
#include "MachineLoad.h"
#include "SliderGeometry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QMutex>
#include <QRandomGenerator>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int kScrubs = 7;
constexpr int kMovesPerSecond = 60;
constexpr int kScrubMs = 3000;
constexpr int kSteps = 40;
constexpr int kClicks = 50; // of each kind, paused and playing
constexpr int kZooms = 20; // zooms into the paused picture, each removed again
// Longest wait for a frame before a run counts as lost.
constexpr int kFrameWaitMs = 3000;

QElapsedTimer benchClock;

qint64 nowUs()
{
    return benchClock.nsecsElapsed() / 1000;
}

// Notes every new frame the renderer holds, polling it from a thread of its own
// (the renderer is thread-safe), so the GUI thread's own work does not delay it.
class FrameWatch
{
public:
    struct Arrival {
        int serial;
        qint64 ms; // frame time
        qint64 atUs; // benchClock
    };

    explicit FrameWatch(media::VideoRenderer* renderer) : m_renderer(renderer)
    {
        m_thread = std::thread([this] {
            quint64 last = 0;
            while (!m_stop.load()) {
                const media::VideoFrame frame = m_renderer->currentFrame();
                if (frame.isValid() && frame.id() != last) {
                    last = frame.id();
                    QMutexLocker lock(&m_mutex);
                    m_arrivals.push_back({frame.serial(), frame.timestampMs(), nowUs()});
                }
                QThread::usleep(250);
            }
        });
    }
    ~FrameWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<Arrival> arrivals() const
    {
        QMutexLocker lock(&m_mutex);
        return m_arrivals;
    }

private:
    media::VideoRenderer* m_renderer;
    std::atomic_bool m_stop{false};
    mutable QMutex m_mutex;
    std::vector<Arrival> m_arrivals; // guarded by m_mutex
    std::thread m_thread;
};

// When the renderer's widget paints, on the GUI thread.
class PaintWatch : public QObject
{
public:
    // The first paint at or after atUs, -1 when none came.
    qint64 firstPaintFrom(qint64 atUs) const
    {
        for (qint64 t : m_paints) {
            if (t >= atUs)
                return t;
        }
        return -1;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_paints.push_back(nowUs());
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<qint64> m_paints;
};

// The seek serials of the frames that were decoded (they pass the filters), and
// when the first frame of each came: the filters run on the video thread right
// before the frame goes to the renderer, so no polling delays the time.
class SerialFilter : public media::VideoFilter
{
public:
    ~SerialFilter() override { uninstall(); }
    void process(media::VideoFrame* frame) override
    {
        const qint64 atUs = nowUs();
        QMutexLocker lock(&m_mutex);
        m_firstUs.insert({frame->serial(), atUs});
    }
    int countAbove(int serial) const
    {
        QMutexLocker lock(&m_mutex);
        return int(std::distance(m_firstUs.upper_bound(serial), m_firstUs.end()));
    }
    int highest() const
    {
        QMutexLocker lock(&m_mutex);
        return m_firstUs.empty() ? 0 : m_firstUs.rbegin()->first;
    }
    // When the first frame of a serial above serial came; -1 when none did.
    qint64 firstAbove(int serial) const
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_firstUs.upper_bound(serial);
        return it == m_firstUs.end() ? -1 : it->second;
    }

private:
    mutable QMutex m_mutex;
    std::map<int, qint64> m_firstUs; // guarded by m_mutex
};

// A camera recording written by the camera-file writer (kept for later runs).
QString makeFile()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("kz_bench_seek"));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QStringLiteral("20240517_143000.AVI"));
    if (QFileInfo(path).size() > 0)
        return path;
    std::printf("writing %s (60 s, 1920x1080, 30 fps, a key frame every second)...\n",
                qPrintable(path));
    std::fflush(stdout);
    AviOptions options;
    options.width = 1920;
    options.height = 1080;
    options.fps = 30;
    options.frameCount = 60 * 30;
    options.keyInterval = 30;
    options.label = QStringLiteral("SCRUB");
    QString error;
    if (!AviWriter::write(path + QStringLiteral(".part"), options, nullptr, &error)) {
        std::fprintf(stderr, "cannot write the recording: %s\n", qPrintable(error));
        return QString();
    }
    QFile::rename(path + QStringLiteral(".part"), path);
    return path;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void waitMs(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Between its looks the waiting GUI thread sleeps, as an idle one does: one that
// spins takes a processor from the threads measured, which a loaded machine
// feels. The figures come from the threads' own time stamps, not from the look.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(200);
    }
    return true;
}

void sendMouse(QSlider* slider, QEvent::Type type, const QPoint& at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, slider->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(slider, &event);
}

// A click on the bar at value, as a user's press and release away from the handle.
void clickAt(QSlider* slider, int value)
{
    const QPoint at(SliderGeometry::pointForValue(*slider, value).x(), slider->height() / 2);
    sendMouse(slider, QEvent::MouseButtonPress, at);
    sendMouse(slider, QEvent::MouseButtonRelease, at);
}

struct ClickFigures
{
    std::vector<double> ours;
    std::vector<double> direct;
    int lost = 0;
};

// Clicks at random places of the bar, each answered by the first frame of its seek;
// the direct seek to the same place runs right before, so both meet the same load.
// Paused clicks seek accurately, to a place between two key frames (one a second).
ClickFigures measureClicks(QSlider* slider, SerialFilter& decoded, DirectSeek& direct,
                           qint64 duration, QRandomGenerator& random, bool accurate)
{
    ClickFigures figures;
    int last = slider->value();
    for (int i = 0; i < kClicks; ++i) {
        int target;
        do {
            target = 2000 + int(random.bounded(quint32(duration - 8000)));
        } while (qAbs(target - last) < 4000
                 || (accurate && (target % 1000 < 100 || target % 1000 > 900)));
        last = target;
        const double directMs = direct.seek(target, accurate);
        const int serialBefore = decoded.highest();
        const qint64 startUs = nowUs();
        clickAt(slider, target);
        waitFor([&] { return decoded.firstAbove(serialBefore) >= 0; }, kFrameWaitMs);
        const qint64 answerUs = decoded.firstAbove(serialBefore);
        if (answerUs < 0 || directMs < 0) {
            ++figures.lost;
        } else {
            figures.ours.push_back(double(answerUs - startUs) / 1000.0);
            figures.direct.push_back(directMs);
        }
        waitMs(300);
    }
    return figures;
}

void printClicks(const char* kind, const ClickFigures& f, bool accurate)
{
    const char* picture = accurate ? "the frame at the target" : "the key frame";
    const char* yardstick = accurate ? "accurate" : "key-frame";
    const double ourMedian = percentile(f.ours, 0.5);
    const double directMedian = percentile(f.direct, 0.5);
    const double ourWorst = percentile(f.ours, 1.0);
    const double directWorst = percentile(f.direct, 1.0);
    std::printf("click %s: to %s handed to the renderer: median %.1f ms, p90 %.1f ms, worst "
                "%.1f ms; direct %s libav seek: median %.1f ms, p90 %.1f ms, worst %.1f ms; %zu "
                "clicks, %d lost\n",
                kind, picture, ourMedian, percentile(f.ours, 0.9), ourWorst, yardstick,
                directMedian,
                percentile(f.direct, 0.9), directWorst, f.ours.size(), f.lost);
    if (directMedian > 0 && directWorst > 0)
        std::printf("ratio: click seek %s/direct libav seek median %.2f, worst %.2f (target "
                    "median <= 1.10, worst <= 1.50; load average %s)\n",
                    kind, ourMedian / directMedian, ourWorst / directWorst,
                    MachineLoad::describe().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool openGL = args.removeAll(QStringLiteral("--opengl")) > 0;
    const bool clicksOnly = args.removeAll(QStringLiteral("--clicks")) > 0;
    const QString path = !args.isEmpty() ? args.first() : makeFile();
    if (path.isEmpty())
        return 1;
    benchClock.start();
    media::registerRenderers();

    QWidget window;
    auto layout = new QVBoxLayout(&window);
    auto bar = new KZVideoSlider(&window);
    auto controls = new KZControlWidget(&window);
    layout->addWidget(bar);
    layout->addWidget(controls);
    window.resize(1280, 140);
    window.show();
    compatibleGraphicsMode = !openGL;
    auto* player = new KZPlayer(nullptr);
    compatibleGraphicsMode = false;
    player->setPositionSlider(bar->videoSlider);
    player->setControls(controls);
    QWidget* picture = player->rendererWidget();
    picture->resize(960, 540);
    picture->show();
    media::AVPlayer* av = player->player();
    media::VideoRenderer* renderer = av->renderer();
    SerialFilter decoded;
    decoded.installTo(av);
    auto watchOwner = std::make_unique<FrameWatch>(renderer);
    FrameWatch& watch = *watchOwner;
    PaintWatch painted;
    picture->installEventFilter(&painted);
    std::printf("renderer: %s\n",
                renderer->id() == media::VideoRendererId_OpenGLWidget ? "OpenGL widget" : "widget");

    KZVideoItem item(path, nullptr);
    player->load(&item);
    if (!waitFor([&] { return av->isPlaying() && renderer->receivedCount() > 0; }, 20000)) {
        std::fprintf(stderr, "%s does not play\n", qPrintable(path));
        return 1;
    }
    const qint64 duration = av->duration();
    std::printf("recording: %s, %.1f s\n", qPrintable(QFileInfo(path).fileName()), duration / 1000.0);

    QSlider* slider = bar->videoSlider;

    // ---- Clicks ----
    {
        DirectSeek direct;
        if (!direct.open(path)) {
            std::fprintf(stderr, "libav cannot open %s\n", qPrintable(path));
            return 1;
        }
        QRandomGenerator random(27);
        waitMs(500);
        player->onPlayOrPause(); // pause
        waitMs(500);
        printClicks("paused", measureClicks(slider, decoded, direct, duration, random, true), true);
        player->onPlayOrPause(); // play on
        waitMs(500);
        printClicks("playing", measureClicks(slider, decoded, direct, duration, random, false),
                    false);
    }

    // ---- Zoom while paused ----
    {
        player->onPlayOrPause(); // pause
        waitMs(500);
        clickAt(slider, int(duration / 2) + 433); // a frame between key frames
        waitMs(800);
        const qint64 pausedMs = av->lastPresentedSourceFrame().timestampMs();
        std::vector<double> zoomMs;
        std::vector<double> unzoomMs;
        int lostZooms = 0;
        int otherFrames = 0;
        for (int i = 0; i < kZooms; ++i) {
            for (const bool zoomIn : {true, false}) {
                const std::vector<FrameWatch::Arrival> before = watch.arrivals();
                const int serialBefore = before.empty() ? 0 : before.back().serial;
                const qint64 startUs = nowUs();
                if (zoomIn)
                    player->onROISelected(0.25, 0.25, 0.5, 0.5);
                else
                    player->onClearROI();
                const auto refreshed = [&](FrameWatch::Arrival* found) {
                    for (const FrameWatch::Arrival& a : watch.arrivals()) {
                        if (a.serial > serialBefore && a.atUs >= startUs) {
                            *found = a;
                            return true;
                        }
                    }
                    return false;
                };
                FrameWatch::Arrival answer{};
                if (!waitFor([&] { return refreshed(&answer); }, kFrameWaitMs)) {
                    ++lostZooms;
                    continue;
                }
                (zoomIn ? zoomMs : unzoomMs).push_back(double(answer.atUs - startUs) / 1000.0);
                if (answer.ms != pausedMs)
                    ++otherFrames;
                waitMs(100);
            }
        }
        std::printf("zoom while paused: request to the refreshed frame on the renderer: median "
                    "%.1f ms, p90 %.1f ms, worst %.1f ms; unzoom: median %.1f ms, p90 %.1f ms, "
                    "worst %.1f ms; %d of %d refreshes showed another frame than the paused one, "
                    "%d lost\n",
                    percentile(zoomMs, 0.5), percentile(zoomMs, 0.9), percentile(zoomMs, 1.0),
                    percentile(unzoomMs, 0.5), percentile(unzoomMs, 0.9),
                    percentile(unzoomMs, 1.0), otherFrames, 2 * kZooms, lostZooms);
        std::fflush(stdout);
        player->onPlayOrPause(); // play on
    }
    if (clicksOnly) {
        player->stop();
        waitMs(200);
        watchOwner.reset();
        decoded.uninstall();
        delete player;
        return 0;
    }

    // ---- Scrubbing ----
    int seeks = 0;
    QObject::connect(slider, &QSlider::sliderMoved, [&] { ++seeks; });
    QObject::connect(slider, &QSlider::sliderPressed, [&] { ++seeks; });
    std::vector<double> latencies;
    std::vector<double> shownLatencies;
    int requestedTotal = 0;
    int droppedTotal = 0;
    int lost = 0;
    for (int run = 0; run < kScrubs; ++run) {
        waitMs(700); // playing again, reports back on
        const std::vector<FrameWatch::Arrival> before = watch.arrivals();
        const int serialBefore = before.empty() ? 0 : before.back().serial;
        const bool forward = run % 2 == 0;
        const int fromMs = forward ? 2000 : int(duration) - 6000;
        const int toMs = forward ? int(duration) - 6000 : 2000;
        seeks = 0;
        const int y = slider->height() / 2;
        sendMouse(slider, QEvent::MouseButtonPress, SliderGeometry::handle(*slider).center());
        const int moves = kScrubMs * kMovesPerSecond / 1000;
        const qint64 startUs = nowUs();
        qint64 lastMoveUs = startUs;
        for (int i = 1; i <= moves; ++i) {
            const qint64 dueUs = startUs + qint64(i) * 1000000 / kMovesPerSecond;
            while (nowUs() < dueUs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const int value = fromMs + int(qint64(toMs - fromMs) * i / moves);
            sendMouse(slider, QEvent::MouseMove, QPoint(SliderGeometry::pointForValue(*slider, value).x(), y));
            lastMoveUs = nowUs();
        }
        const int target = slider->value();
        sendMouse(slider, QEvent::MouseButtonRelease, SliderGeometry::handle(*slider).center());
        waitMs(kFrameWaitMs);

        // The last seek is the one with the highest serial; its first frame answers it.
        const std::vector<FrameWatch::Arrival> after = watch.arrivals();
        int lastSerial = serialBefore;
        for (const FrameWatch::Arrival& a : after)
            lastSerial = std::max(lastSerial, a.serial);
        const FrameWatch::Arrival* answer = nullptr;
        for (const FrameWatch::Arrival& a : after) {
            if (a.serial == lastSerial && a.atUs >= lastMoveUs) {
                answer = &a;
                break;
            }
        }
        const int decodedSeeks = decoded.countAbove(serialBefore);
        requestedTotal += seeks;
        droppedTotal += std::max(0, seeks - decodedSeeks);
        if (!answer || lastSerial == serialBefore) {
            ++lost;
            std::printf("scrub %d: no frame of the last seek\n", run + 1);
            continue;
        }
        const double ms = double(answer->atUs - lastMoveUs) / 1000.0;
        const qint64 paintUs = painted.firstPaintFrom(answer->atUs);
        const double shownMs = paintUs < 0 ? ms : double(paintUs - lastMoveUs) / 1000.0;
        latencies.push_back(ms);
        shownLatencies.push_back(shownMs);
        // The demuxer takes the frame nearest the target, then the key frame before it.
        const qint64 expectedKey = (qint64(target) * 30 + 500) / 1000 / 30 * 1000;
        std::printf("scrub %d: %d seeks, %d decoded, last move to %d ms -> frame %lld ms on the "
                    "renderer after %.1f ms, painted after %.1f ms%s\n",
                    run + 1, seeks, decodedSeeks, target, (long long)answer->ms, ms, shownMs,
                    qAbs(answer->ms - expectedKey) > 1 ? "  (not the key frame before the target)" : "");
    }
    std::printf("scrubbing (%d moves/s for %d s): last move to its frame on the renderer: "
                "median %.1f ms, p90 %.1f ms, max %.1f ms (target < 100 ms median); painted: "
                "median %.1f ms, max %.1f ms; %d of %d seeks dropped before decoding; %d runs "
                "lost\n",
                kMovesPerSecond, kScrubMs / 1000, percentile(latencies, 0.5),
                percentile(latencies, 0.9), percentile(latencies, 1.0),
                percentile(shownLatencies, 0.5), percentile(shownLatencies, 1.0), droppedTotal,
                requestedTotal, lost);

    // ---- Frame step ----
    sendMouse(slider, QEvent::MouseButtonPress,
              QPoint(SliderGeometry::pointForValue(*slider, int(duration / 3)).x(), slider->height() / 2));
    sendMouse(slider, QEvent::MouseButtonRelease, SliderGeometry::handle(*slider).center());
    waitMs(1000);
    player->onPlayOrPause(); // pause
    waitMs(800);
    std::vector<double> steps;
    std::vector<double> stepsShown;
    int missed = 0;
    for (int i = 0; i < kSteps; ++i) {
        const size_t seen = watch.arrivals().size();
        const qint64 startUs = nowUs();
        controls->nextFrameButton->click();
        if (!waitFor([&] { return watch.arrivals().size() > seen; }, kFrameWaitMs)) {
            ++missed;
            continue;
        }
        const qint64 arrivalUs = watch.arrivals()[seen].atUs;
        steps.push_back(double(arrivalUs - startUs) / 1000.0);
        waitFor([&] { return painted.firstPaintFrom(arrivalUs) >= 0; }, kFrameWaitMs);
        const qint64 paintUs = painted.firstPaintFrom(arrivalUs);
        if (paintUs >= 0)
            stepsShown.push_back(double(paintUs - startUs) / 1000.0);
        waitMs(50);
    }
    std::printf("frame step: click to the next frame on the renderer: median %.1f ms, p90 %.1f "
                "ms, max %.1f ms (target < 40 ms median); painted: median %.1f ms, max %.1f ms; "
                "%d of %d steps showed nothing\n",
                percentile(steps, 0.5), percentile(steps, 0.9), percentile(steps, 1.0),
                percentile(stepsShown, 0.5), percentile(stepsShown, 1.0), missed, kSteps);

    player->stop();
    waitMs(200);
    watchOwner.reset(); // polls the renderer, which goes with the player
    decoded.uninstall();
    delete player;
    return 0;
}
