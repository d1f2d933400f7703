// Figures of seeking through the playback controller and its control bar on a
// 60 s 1080p30 H.264 recording with a key frame every second, on the widget
// renderer and then on the OpenGL renderer (where a context can be made):
// - clicks: a click on the position bar at a random place, paused and playing,
//   to the picture handed to the renderer (playing: the key frame's; paused: the
//   frame at the clicked time, between key frames) and to its picture on the
//   screen (the repaint that shows it flushed), each next to a direct libav seek
//   to the same place (accurate for the paused clicks) whose picture is
//   converted and painted in a plain window of the same size (DirectSeek,
//   PlainPicture), timed in the same moment; the OpenGL renderer is set beside
//   the same seek's picture in a plain OpenGL window too (GlPlainPicture: the
//   same conversion, one texture, one quad), its own kind of yardstick;
// - zoom while paused: the time from a zoom request (and from its removal) to
//   the paused frame refreshed on the renderer;
// - scrubbing: the position bar's handle dragged across the recording with 60
//   mouse moves per second for 3 s, each move a seek; the time from the last
//   move to the first frame of its seek on the renderer and to its paint, and
//   how many of the seeks were superseded and dropped before anything of them
//   was decoded;
// - frame step: the time from a click on the next-frame button to the next
//   frame on the renderer.
//
// Usage: bench_seek [--widget | --opengl] [--clicks] [FILE]   (without FILE the
// recording is written by the camera-file writer; --widget or --opengl measure
// that renderer only; --clicks measures the clicks only). Runs offscreen without
// a display.

#include "library/KZVideoItem.h"
#include "media/AVPlayer.h"
#include "media/OpenGLWidgetRenderer.h"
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
#include "GlPlainPicture.h"
#include "MachineLoad.h"
#include "SliderGeometry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QMutex>
#include <QOpenGLWidget>
#include <QRandomGenerator>
#include <QStyle>
#include <QThread>
#include <QTimer>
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
        quint64 id;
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
                    m_arrivals.push_back(
                        {frame.id(), frame.serial(), frame.timestampMs(), nowUs()});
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

// When the renderer's widget paints, on the GUI thread, and which seek the frame
// it paints belongs to. A paint is on the screen once the repaint that holds it
// has flushed the window: a zero timer started in the paint fires after that.
// An OpenGL widget says itself when its window's composition is swapped to the
// screen (as the plain OpenGL window's repaint returns), which comes before the
// timer.
class PaintWatch : public QObject
{
public:
    struct Paint {
        quint64 id;
        int serial;
        qint64 atUs; // the paint event
        qint64 shownUs; // the repaint flushed; -1 until then
    };

    explicit PaintWatch(media::VideoRenderer* renderer) : m_renderer(renderer)
    {
        if (auto* gl = qobject_cast<QOpenGLWidget*>(renderer->widget())) {
            connect(gl, &QOpenGLWidget::frameSwapped, this, [this] {
                const qint64 now = nowUs();
                for (auto it = m_paints.rbegin(); it != m_paints.rend() && it->shownUs < 0; ++it)
                    it->shownUs = now;
            });
        }
    }

    // When the first paint of the frame id was flushed; -1 before. (A paint may
    // come before a watcher that polls the renderer has seen its frame, so
    // paints are matched by frame, not by time.)
    qint64 shownOfFrame(quint64 id) const
    {
        for (const Paint& p : m_paints) {
            if (p.id == id)
                return p.shownUs;
        }
        return -1;
    }
    // When the first paint of a frame of a seek after serial was flushed; -1 before.
    qint64 firstShownAbove(int serial) const
    {
        for (const Paint& p : m_paints) {
            if (p.serial > serial)
                return p.shownUs;
        }
        return -1;
    }
    // When that paint began; -1 before.
    qint64 firstPaintAbove(int serial) const
    {
        for (const Paint& p : m_paints) {
            if (p.serial > serial)
                return p.atUs;
        }
        return -1;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const media::VideoFrame frame = m_renderer->currentFrame();
            m_paints.push_back({frame.id(), frame.isValid() ? frame.serial() : -1, nowUs(), -1});
            const size_t index = m_paints.size() - 1;
            QTimer::singleShot(0, this, [this, index] {
                if (m_paints[index].shownUs < 0)
                    m_paints[index].shownUs = nowUs();
                if (m_onShown)
                    m_onShown();
            });
        }
        return QObject::eventFilter(watched, event);
    }

public:
    // Called after each paint is on the screen.
    void setOnShown(const std::function<void()>& onShown) { m_onShown = onShown; }

private:
    media::VideoRenderer* m_renderer;
    std::vector<Paint> m_paints;
    std::function<void()> m_onShown;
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
    std::vector<double> ours; // to the picture handed to the renderer
    std::vector<double> shown; // to its picture flushed to the screen
    std::vector<double> toPaint; // from the picture handed to the renderer to its paint
    std::vector<double> paintToShown; // from that paint's start to its flush
    std::vector<double> direct; // the direct seek's picture decoded
    std::vector<double> directShown; // and on the screen of the plain window
    std::vector<double> directShownGl; // or of the plain OpenGL window, when there is one
    int lost = 0;
};

// Clicks at random places of the bar, each answered by the first frame of its seek
// and by the repaint that puts it on the screen; the direct seek to the same place
// runs right before, so both meet the same load.
// Paused clicks seek accurately, to a place between two key frames (one a second),
// beside an accurate direct seek.
ClickFigures measureClicks(QSlider* slider, SerialFilter& decoded, PaintWatch& painted,
                           DirectSeek& direct, PlainPicture& plain, GlPlainPicture* plainGl,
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
        // The plain OpenGL window shows the seek's picture first on even clicks,
        // second on odd ones: neither gets the warmer caches every time.
        const bool glFirst = plainGl && i % 2 == 0;
        std::vector<DirectPicture*> pictures{&plain};
        if (plainGl)
            pictures.insert(glFirst ? pictures.begin() : pictures.end(), plainGl);
        const DirectSeek::Times directTimes = direct.seek(target, pictures, accurate);
        const std::vector<double>& shownMs = directTimes.shownMs;
        const double directShown = shownMs.empty() ? -1 : shownMs[glFirst ? 1 : 0];
        const double directShownGl = !plainGl || shownMs.empty() ? 0 : shownMs[glFirst ? 0 : 1];
        const int serialBefore = decoded.highest();
        const qint64 startUs = nowUs();
        // The GUI thread waits in its event loop, as the viewer's idles, so that
        // it wakes when the frame is handed over rather than at its next look.
        QEventLoop loop;
        painted.setOnShown([&] {
            if (painted.firstShownAbove(serialBefore) >= 0)
                loop.quit();
        });
        QTimer::singleShot(kFrameWaitMs, &loop, &QEventLoop::quit);
        clickAt(slider, target);
        if (painted.firstShownAbove(serialBefore) < 0)
            loop.exec();
        painted.setOnShown({});
        const qint64 answerUs = decoded.firstAbove(serialBefore);
        const qint64 shownUs = painted.firstShownAbove(serialBefore);
        const qint64 paintUs = painted.firstPaintAbove(serialBefore);
        if (answerUs < 0 || shownUs < 0 || directShown < 0 || directShownGl < 0) {
            ++figures.lost;
        } else {
            figures.ours.push_back(double(answerUs - startUs) / 1000.0);
            figures.shown.push_back(double(shownUs - startUs) / 1000.0);
            figures.toPaint.push_back(double(paintUs - answerUs) / 1000.0);
            figures.paintToShown.push_back(double(shownUs - paintUs) / 1000.0);
            figures.direct.push_back(directTimes.decodedMs);
            figures.directShown.push_back(directShown);
            if (plainGl)
                figures.directShownGl.push_back(directShownGl);
        }
        waitMs(300);
    }
    return figures;
}

void printClicks(const char* renderer, const char* kind, const ClickFigures& f)
{
    const double shownMedian = percentile(f.shown, 0.5);
    const double shownWorst = percentile(f.shown, 1.0);
    const double directMedian = percentile(f.directShown, 0.5);
    const double directWorst = percentile(f.directShown, 1.0);
    std::printf("click %s, %s renderer: picture handed to the renderer: median %.1f ms, worst "
                "%.1f ms; its picture on the screen: median %.1f ms, p90 %.1f ms, worst %.1f ms; "
                "direct libav seek, picture decoded: median %.1f ms, worst %.1f ms; on the "
                "screen of a plain window: median %.1f ms, p90 %.1f ms, worst %.1f ms; %zu "
                "clicks, %d lost\n",
                kind, renderer, percentile(f.ours, 0.5), percentile(f.ours, 1.0), shownMedian,
                percentile(f.shown, 0.9), shownWorst, percentile(f.direct, 0.5),
                percentile(f.direct, 1.0), directMedian, percentile(f.directShown, 0.9),
                directWorst, f.shown.size(), f.lost);
    std::printf("click %s, %s renderer, from the picture handed to the renderer: to the start of "
                "its paint median %.1f ms, p90 %.1f ms; from there to its flush median %.1f ms, "
                "p90 %.1f ms\n",
                kind, renderer, percentile(f.toPaint, 0.5), percentile(f.toPaint, 0.9),
                percentile(f.paintToShown, 0.5), percentile(f.paintToShown, 0.9));
    if (directMedian > 0 && directWorst > 0)
        std::printf("ratio: click to picture on the screen %s, %s renderer/direct libav seek "
                    "to picture median %.2f, worst %.2f (target median <= 1.10, worst <= 1.50; "
                    "load average %s)\n",
                    kind, renderer, shownMedian / directMedian, shownWorst / directWorst,
                    MachineLoad::describe().constData());
    const double glMedian = percentile(f.directShownGl, 0.5);
    const double glWorst = percentile(f.directShownGl, 1.0);
    if (glMedian > 0 && glWorst > 0) {
        std::printf("click %s, %s renderer: direct libav seek on the screen of a plain OpenGL "
                    "window: median %.1f ms, p90 %.1f ms, worst %.1f ms\n",
                    kind, renderer, glMedian, percentile(f.directShownGl, 0.9), glWorst);
        std::printf("ratio: click to picture on the screen %s, %s renderer/direct libav seek "
                    "to picture in a plain OpenGL window median %.2f, worst %.2f (target median "
                    "<= 1.10, worst <= 1.50; load average %s)\n",
                    kind, renderer, shownMedian / glMedian, shownWorst / glWorst,
                    MachineLoad::describe().constData());
    }
    std::fflush(stdout);
}

} // namespace

// Everything measured on one renderer: the controller with its own renderer
// widget, beside the position bar and control bar of window. Returns false when
// the recording does not play.
static bool measureRenderer(bool openGL, bool clicksOnly, const QString& path, KZVideoSlider* bar,
                     KZControlWidget* controls)
{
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
    const char* name =
        renderer->id() == media::VideoRendererId_OpenGLWidget ? "OpenGL" : "widget";
    SerialFilter decoded;
    decoded.installTo(av);
    auto watchOwner = std::make_unique<FrameWatch>(renderer);
    FrameWatch& watch = *watchOwner;
    PaintWatch painted(renderer);
    picture->installEventFilter(&painted);
    std::printf("renderer: %s\n", name);
    const auto finish = [&] {
        player->stop();
        waitMs(200);
        watchOwner.reset(); // polls the renderer, which goes with the player
        decoded.uninstall();
        picture->removeEventFilter(&painted);
        delete player;
    };

    KZVideoItem item(path, nullptr);
    player->load(&item);
    if (!waitFor([&] { return av->isPlaying() && renderer->receivedCount() > 0; }, 20000)) {
        std::fprintf(stderr, "%s does not play\n", qPrintable(path));
        finish();
        return false;
    }
    const qint64 duration = av->duration();
    std::printf("recording: %s, %.1f s\n", qPrintable(QFileInfo(path).fileName()),
                duration / 1000.0);

    QSlider* slider = bar->videoSlider;

    // ---- Clicks ----
    {
        DirectSeek direct;
        if (!direct.open(path)) {
            std::fprintf(stderr, "libav cannot open %s\n", qPrintable(path));
            finish();
            return false;
        }
        // The plain window has the renderer's size, beside it on the screen.
        PlainPicture plain;
        plain.resize(picture->size());
        plain.show();
        // The OpenGL renderer's own kind of yardstick, of the same size.
        std::unique_ptr<GlPlainPicture> plainGl;
        if (renderer->id() == media::VideoRendererId_OpenGLWidget) {
            plainGl = std::make_unique<GlPlainPicture>();
            plainGl->resize(picture->size());
            plainGl->show();
        }
        QRandomGenerator random(27);
        waitMs(500);
        player->onPlayOrPause(); // pause
        waitMs(500);
        printClicks(name, "paused",
                    measureClicks(slider, decoded, painted, direct, plain, plainGl.get(),
                                  duration, random, true));
        player->onPlayOrPause(); // play on
        waitMs(500);
        printClicks(name, "playing",
                    measureClicks(slider, decoded, painted, direct, plain, plainGl.get(),
                                  duration, random, false));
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
        std::printf("zoom while paused, %s renderer: request to the refreshed frame on the "
                    "renderer: median %.1f ms, p90 %.1f ms, worst %.1f ms; unzoom: median "
                    "%.1f ms, p90 %.1f ms, worst %.1f ms; %d of %d refreshes showed another "
                    "frame than the paused one, %d lost\n",
                    name, percentile(zoomMs, 0.5), percentile(zoomMs, 0.9),
                    percentile(zoomMs, 1.0), percentile(unzoomMs, 0.5), percentile(unzoomMs, 0.9),
                    percentile(unzoomMs, 1.0), otherFrames, 2 * kZooms, lostZooms);
        std::fflush(stdout);
        player->onPlayOrPause(); // play on
        waitMs(500);
    }
    if (clicksOnly) {
        finish();
        return true;
    }

    // ---- Scrubbing ----
    int seeks = 0;
    QObject counting; // the counters go with this run
    QObject::connect(slider, &QSlider::sliderMoved, &counting, [&] { ++seeks; });
    QObject::connect(slider, &QSlider::sliderPressed, &counting, [&] { ++seeks; });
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
        waitFor([&] { return painted.firstShownAbove(lastSerial - 1) >= 0; }, kFrameWaitMs);
        const qint64 paintUs = painted.firstShownAbove(lastSerial - 1);
        const double shownMs = paintUs < 0 ? ms : double(paintUs - lastMoveUs) / 1000.0;
        latencies.push_back(ms);
        shownLatencies.push_back(shownMs);
        // The demuxer takes the frame nearest the target, then the key frame before it.
        const qint64 expectedKey = (qint64(target) * 30 + 500) / 1000 / 30 * 1000;
        std::printf("scrub %d: %d seeks, %d decoded, last move to %d ms -> frame %lld ms on the "
                    "renderer after %.1f ms, on the screen after %.1f ms%s\n",
                    run + 1, seeks, decodedSeeks, target, (long long)answer->ms, ms, shownMs,
                    qAbs(answer->ms - expectedKey) > 1 ? "  (not the key frame before the target)" : "");
    }
    std::printf("scrubbing, %s renderer (%d moves/s for %d s): last move to its frame on the "
                "renderer: "
                "median %.1f ms, p90 %.1f ms, max %.1f ms (target < 100 ms median); on the screen: "
                "median %.1f ms, max %.1f ms; %d of %d seeks dropped before decoding; %d runs "
                "lost\n",
                name, kMovesPerSecond, kScrubMs / 1000, percentile(latencies, 0.5),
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
        const FrameWatch::Arrival arrival = watch.arrivals()[seen];
        steps.push_back(double(arrival.atUs - startUs) / 1000.0);
        waitFor([&] { return painted.shownOfFrame(arrival.id) >= 0; }, kFrameWaitMs);
        const qint64 paintUs = painted.shownOfFrame(arrival.id);
        if (paintUs >= 0)
            stepsShown.push_back(double(paintUs - startUs) / 1000.0);
        waitMs(50);
    }
    std::printf("frame step, %s renderer: click to the next frame on the renderer: median %.1f "
                "ms, p90 %.1f ms, max %.1f ms (target < 40 ms median); on the screen: median %.1f "
                "ms, max %.1f ms; "
                "%d of %d steps showed nothing\n",
                name, percentile(steps, 0.5), percentile(steps, 0.9), percentile(steps, 1.0),
                percentile(stepsShown, 0.5), percentile(stepsShown, 1.0), missed, kSteps);

    finish();
    return true;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool openGLOnly = args.removeAll(QStringLiteral("--opengl")) > 0;
    const bool widgetOnly = args.removeAll(QStringLiteral("--widget")) > 0;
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
    const bool canOpenGL = media::OpenGLWidgetRenderer::canCreateContext();
    if (!canOpenGL)
        std::printf("no OpenGL context here: the widget renderer only\n");
    bool ok = true;
    if (!openGLOnly)
        ok = measureRenderer(false, clicksOnly, path, bar, controls) && ok;
    if (!widgetOnly && canOpenGL)
        ok = measureRenderer(true, clicksOnly, path, bar, controls) && ok;
    return ok ? 0 : 1;
}
