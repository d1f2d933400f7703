// Figures of seeking in the viewer's main window, which has opened a 60 s 1080p30
// H.264 camera recording with a key frame every second (the open-file action's
// way: listed, then played), on the widget renderer and then on the OpenGL
// renderer (where a context can be made), each in a process of its own:
// - clicks: the pointer moved and the left button pressed and released on the
//   position bar through the X server (XTest), paused and playing, timed to the
//   first look at the X server's own pixels of the picture area that shows the
//   clicked picture (matched with the picture a direct libav seek decodes
//   there). Beside each, the same click through the X server on the plain bar
//   of a yardstick window that seeks the direct libav way (accurate for the
//   paused clicks), converts and paints the picture in a plain window of the
//   viewer's picture size (DirectSeek, PlainPicture), read back the same way;
//   the OpenGL renderer is also set beside a plain OpenGL window
//   (GlPlainPicture: the same conversion, one texture, one quad). The viewer's
//   own split inside its process is given as detail: to the press event, the
//   picture handed to the renderer, its paint, the flush;
// - zoom while paused: the time from a zoom request (and from its removal) to
//   the paused frame refreshed on the renderer;
// - scrubbing: the position bar's handle dragged across the recording with 60
//   mouse moves per second for 3 s (events sent inside the process), each move
//   a seek; the time from the last move to the first frame of its seek on the
//   renderer and to its paint, and how many of the seeks were superseded and
//   dropped before anything of them was decoded;
// - frame step: the time from a click on the next-frame button to the next
//   frame on the renderer.
//
// Usage: bench_seek [--widget | --opengl] [--clicks] [FILE]   (without FILE the
// recording is written by the camera-file writer; --widget or --opengl measure
// that renderer only; --clicks measures the clicks and the zoom only). Needs an
// X server with XTest and a 24-bit screen of 2560x1440; without $DISPLAY it
// runs itself under xvfb-run with one.

#include "library/KZVideoItem.h"
#include "media/AVPlayer.h"
#include "media/OpenGLWidgetRenderer.h"
#include "media/VideoFilter.h"
#include "media/VideoFrame.h"
#include "media/VideoRenderer.h"
#include "player/KZPlayer.h"
#include "ui/FitGeometry.h"
#include "ui/KZControlWidget.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/KZVideoSlider.h"
#include "ui/MainWindow.h"

#include "AviWriter.h"
#include "DecodedSignature.h"
#include "DirectSeek.h"
#include "GlPlainPicture.h"
#include "MachineLoad.h"
#include "PictureSignature.h"
#include "PlainSeekWindow.h"
#include "ScreenWatch.h"
#include "SliderGeometry.h"
#include "ViewerWindow.h"
#include "XTestPointer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QMutex>
#include <QOpenGLWidget>
#include <QProcess>
#include <QRandomGenerator>
#include <QStyle>
#include <QWindow>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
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

// Where the slider's press event arrived, on the GUI thread: the X server's part
// of the click ends there.
class PressWatch : public QObject
{
public:
    qint64 firstPressAfter(qint64 us) const
    {
        for (qint64 at : m_pressesUs) {
            if (at >= us)
                return at;
        }
        return -1;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            m_pressesUs.push_back(nowUs());
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<qint64> m_pressesUs;
};

// A picture counts as the clicked one on the screen once the X server's pixels
// of the picture area lie this close to its decoded picture (mean difference of
// the signatures' cells per channel, 0 to 255), and at most half as far as the
// picture before the click: scaling and colour conversion leave a few units.
constexpr double kMatchTolerance = 8;
// The clicked picture differs at least this much from the one clicked before
// (the recording's colour comes round every 51 frames, its bar every 216), so
// that the click's picture can be told from the last.
constexpr double kDistinctPictures = 25;
// After a key-frame seek while playing, the pictures that may be the first on
// the screen: the key frame and the next few, played on while the screen is read.
constexpr int kPlayedOnFrames = 5;

// One way from a click through the X server to a picture on the screen: the
// viewer's position bar, or a yardstick's plain bar.
struct ClickSide
{
    QString name;
    // Where to click for a target time (screen coordinates), and the time that
    // point gives.
    std::function<QPoint(int targetMs, qint64* clickedMs)> pointFor;
    QRect area; // the picture's area on the screen, its edges left out
    std::vector<double> shownMs; // click to the picture in the X server's pixels
    std::vector<double> distances; // of the matched looks
    std::vector<double> before; // of the last look before the click
    int lost = 0;
};

// The viewer's own times inside the process for its clicks.
struct ViewerSplit
{
    std::vector<double> toPress; // click to the bar's press event
    std::vector<double> toHandOver; // press event to the picture handed to the renderer
    std::vector<double> toPaint; // hand-over to the start of its paint
    std::vector<double> paintToFlush; // paint to the repaint flushed
    std::vector<double> flushToSeen; // flush to the picture seen in the X server's pixels
};

// The pictures a click at clickedMs may show first: the one at that time
// (accurate), or the key frame at or before it and the few played on after it.
std::vector<QImage> expectedPictures(DirectSeek& oracle, qint64 clickedMs, bool accurate)
{
    DecodedSignature signature;
    std::vector<QImage> expected;
    oracle.seek(clickedMs, {&signature}, accurate);
    expected.push_back(signature.signature());
    if (accurate)
        return expected;
    const qint64 keyMs = oracle.lastPictureMs();
    for (int k = 1; k <= kPlayedOnFrames; ++k) {
        oracle.seek(keyMs + (2 * k + 1) * 1000 / 60, {&signature}, true);
        expected.push_back(signature.signature());
    }
    return expected;
}

// Clicks at random places, each through the X server on the viewer's position
// bar and on each yardstick's bar in turn (the order turning with each click,
// so that none gets the warmer caches every time), each timed from the click
// to the first look at the X server's pixels that shows the clicked picture.
// Paused clicks seek accurately, to a place between two key frames (one a
// second), beside an accurate direct seek.
void measureClicks(std::vector<ClickSide*> sides, ViewerSplit& split, XTestPointer& pointer,
                   ScreenWatch& screen, DirectSeek& oracle, SerialFilter& decoded,
                   PaintWatch& painted, PressWatch& pressed, QSlider* slider,
                   const std::vector<PlainSeekWindow*>& plains, qint64 duration,
                   QRandomGenerator& random, bool accurate)
{
    for (PlainSeekWindow* plain : plains)
        plain->setAccurate(accurate);
    int last = slider->value();
    std::vector<QImage> lastPictures = expectedPictures(oracle, last, accurate);
    const auto nearest = [](const std::vector<QImage>& some, const QImage& picture) {
        double least = 255;
        for (const QImage& one : some)
            least = std::min(least, PictureSignature::distance(one, picture));
        return least;
    };
    for (int i = 0; i < kClicks; ++i) {
        int target;
        std::vector<QImage> pictures;
        do {
            target = 2000 + int(random.bounded(quint32(duration - 8000)));
            if (qAbs(target - last) < 4000 || target % 1000 < 100 || target % 1000 > 900)
                continue;
            pictures = expectedPictures(oracle, target, accurate);
        } while (pictures.empty() || nearest(lastPictures, pictures.front()) < kDistinctPictures);
        last = target;
        lastPictures = pictures;
        for (size_t n = 0; n < sides.size(); ++n) {
            ClickSide* side = sides[(n + size_t(i)) % sides.size()];
            const bool viewer = side == sides.front();
            qint64 clickedMs = 0;
            const QPoint at = side->pointFor(target, &clickedMs);
            const std::vector<QImage> expected = expectedPictures(oracle, clickedMs, accurate);
            pointer.moveTo(at);
            screen.setArea(side->area);
            waitMs(100); // the pointer's arrival repainted, a look of the area taken
            screen.clear();
            waitFor([&] { return screen.latest().seenUs >= 0; }, kFrameWaitMs);
            const double before = nearest(expected, screen.latest().signature);
            side->before.push_back(before);
            const double tolerance = std::min(kMatchTolerance, before / 2);
            const int serialBefore = decoded.highest();
            const qint64 startUs = nowUs();
            pointer.click();
            ScreenWatch::Look look{};
            double distance = 0;
            const bool seen = waitFor(
                [&] {
                    return screen.firstMatch(expected, startUs, tolerance, &look,
                                             &distance);
                },
                kFrameWaitMs);
            if (!seen || (viewer && slider->value() != clickedMs)) {
                ++side->lost;
            } else {
                side->shownMs.push_back(double(look.seenUs - startUs) / 1000.0);
                side->distances.push_back(distance);
            }
            if (viewer && seen) {
                waitFor([&] { return painted.firstShownAbove(serialBefore) >= 0; },
                        kFrameWaitMs);
                const qint64 pressUs = pressed.firstPressAfter(startUs);
                const qint64 answerUs = decoded.firstAbove(serialBefore);
                const qint64 paintUs = painted.firstPaintAbove(serialBefore);
                const qint64 flushUs = painted.firstShownAbove(serialBefore);
                if (pressUs >= 0 && answerUs >= 0 && paintUs >= 0 && flushUs >= 0) {
                    split.toPress.push_back(double(pressUs - startUs) / 1000.0);
                    split.toHandOver.push_back(double(answerUs - pressUs) / 1000.0);
                    split.toPaint.push_back(double(paintUs - answerUs) / 1000.0);
                    split.paintToFlush.push_back(double(flushUs - paintUs) / 1000.0);
                    split.flushToSeen.push_back(double(look.seenUs - flushUs) / 1000.0);
                }
            }
            waitMs(300);
        }
    }
    screen.setArea(QRect());
}

void printClicks(const char* renderer, const char* kind, const std::vector<ClickSide*>& sides,
                 const ViewerSplit& split, const ScreenWatch& screen)
{
    const ClickSide& viewer = *sides.front();
    const double median = percentile(viewer.shownMs, 0.5);
    const double worst = percentile(viewer.shownMs, 1.0);
    for (const ClickSide* side : sides) {
        std::printf("click %s, %s renderer: %s: click through the X server to the clicked "
                    "picture in its pixels: median %.1f ms, p90 %.1f ms, worst %.1f ms; %zu "
                    "clicks, %d lost or another picture; distance to the clicked picture: "
                    "matched median %.1f, worst %.1f (at most %.0f allowed), before the click "
                    "median %.1f, least %.1f\n",
                    kind, renderer, qPrintable(side->name), percentile(side->shownMs, 0.5),
                    percentile(side->shownMs, 0.9), percentile(side->shownMs, 1.0),
                    side->shownMs.size(), side->lost, percentile(side->distances, 0.5),
                    percentile(side->distances, 1.0), kMatchTolerance,
                    percentile(side->before, 0.5), percentile(side->before, 0.0));
    }
    std::printf("click %s, %s renderer, the viewer inside its process: click to the bar's press "
                "event median %.1f ms; press to the picture handed to the renderer median %.1f "
                "ms, p90 %.1f ms; to the start of its paint median %.1f ms, p90 %.1f ms; paint "
                "to flush median %.1f ms, p90 %.1f ms; flush to the X server's pixels seen "
                "median %.1f ms (the screen looked at every %.1f ms)\n",
                kind, renderer, percentile(split.toPress, 0.5), percentile(split.toHandOver, 0.5),
                percentile(split.toHandOver, 0.9), percentile(split.toPaint, 0.5),
                percentile(split.toPaint, 0.9), percentile(split.paintToFlush, 0.5),
                percentile(split.paintToFlush, 0.9), percentile(split.flushToSeen, 0.5),
                screen.medianPeriodMs());
    const bool playing = std::strcmp(kind, "playing") == 0;
    for (size_t n = 1; n < sides.size(); ++n) {
        const double yardMedian = percentile(sides[n]->shownMs, 0.5);
        const double yardWorst = percentile(sides[n]->shownMs, 1.0);
        if (yardMedian <= 0 || yardWorst <= 0 || median <= 0)
            continue;
        std::printf("ratio: click through the X server to the picture in its pixels %s, main "
                    "window on the %s renderer/%s median %.2f, worst %.2f (target median <= "
                    "1.10, worst <= 1.50; %sload average %s)\n",
                    kind, renderer, qPrintable(sides[n]->name), median / yardMedian,
                    worst / yardWorst,
                    playing ? "the yardstick does not play before or after its click, the "
                              "viewer plays on with sound; "
                            : "",
                    MachineLoad::describe().constData());
    }
    std::fflush(stdout);
}

// Everything measured on one renderer in the viewer's main window, which has
// opened the recording and plays it. Returns false when the figures cannot be
// taken.
bool measureRenderer(MainWindow* window, bool clicksOnly, const QString& path)
{
    KZPlayer* player = KZPlayer::instance();
    auto* bar = window->findChild<KZVideoSlider*>();
    auto* controls = window->findChild<KZControlWidget*>();
    QWidget* picture = player->rendererWidget();
    media::AVPlayer* av = player->player();
    media::VideoRenderer* renderer = av->renderer();
    if (!bar || !controls || !renderer)
        return false;
    const char* name =
        renderer->id() == media::VideoRendererId_OpenGLWidget ? "OpenGL" : "widget";
    SerialFilter decoded;
    decoded.installTo(av);
    auto watchOwner = std::make_unique<FrameWatch>(renderer);
    FrameWatch& watch = *watchOwner;
    PaintWatch painted(renderer);
    picture->installEventFilter(&painted);
    const auto finish = [&] {
        player->stop();
        waitMs(200);
        watchOwner.reset();
        decoded.uninstall();
        picture->removeEventFilter(&painted);
    };
    const qint64 duration = av->duration();
    // The picture's 16:9 area in the renderer's widget, as the viewer shows it.
    const QRect shown = toCoveringRect(fitRect(QSize(160000, 90000), picture->rect()));
    std::printf("renderer: %s; recording: %s, %.1f s; main window %dx%d, picture %dx%d\n", name,
                qPrintable(QFileInfo(path).fileName()), duration / 1000.0, window->width(),
                window->height(), shown.width(), shown.height());

    KZSlider* slider = bar->videoSlider;

    // ---- Clicks ----
    {
        DirectSeek direct;
        DirectSeek oracle;
        XTestPointer pointer;
        ScreenWatch screen(benchClock);
        if (!direct.open(path) || !oracle.open(path)) {
            std::fprintf(stderr, "libav cannot open %s\n", qPrintable(path));
            finish();
            return false;
        }
        if (!pointer.isValid() || !screen.start()) {
            std::fprintf(stderr, "no XTest or no 24-bit screen on this X server\n");
            finish();
            return false;
        }
        // The yardsticks' pictures have the viewer's picture size, beside the
        // main window on the screen: a plain window, and on the OpenGL renderer
        // also a plain OpenGL window, its own kind of yardstick.
        std::vector<std::unique_ptr<PlainSeekWindow>> plains;
        auto* plainPicture = new PlainPicture;
        plains.push_back(std::make_unique<PlainSeekWindow>(plainPicture, plainPicture, &direct,
                                                           duration, shown.size()));
        if (renderer->id() == media::VideoRendererId_OpenGLWidget) {
            auto* glPicture = new GlPlainPicture;
            plains.push_back(std::make_unique<PlainSeekWindow>(glPicture, glPicture, &direct,
                                                               duration, shown.size()));
        }
        int y = 0;
        for (const auto& plain : plains) {
            plain->move(window->geometry().right() + 20, y);
            plain->show();
            y += plain->height() + 20;
        }
        for (const auto& plain : plains) {
            if (!waitFor([&] { return plain->windowHandle() && plain->windowHandle()->isExposed(); },
                         kFrameWaitMs)) {
                std::fprintf(stderr, "a yardstick's window is not shown\n");
                finish();
                return false;
            }
        }
        const int edge = 4; // the picture's edges may be scaled with its border
        ClickSide viewerSide;
        viewerSide.name = QStringLiteral("the viewer's position bar");
        viewerSide.area = QRect(picture->mapToGlobal(shown.topLeft()), shown.size())
                              .adjusted(edge, edge, -edge, -edge);
        viewerSide.pointFor = [slider](int targetMs, qint64* clickedMs) {
            const QRect handle = SliderGeometry::handle(*slider);
            const QPoint at(SliderGeometry::pointForValue(*slider, targetMs).x(),
                            slider->height() / 2);
            *clickedMs = slider->pixelPosToValue(at.x() - (handle.center().x() - handle.left()));
            return slider->mapToGlobal(at);
        };
        std::vector<ClickSide> yardSides(plains.size());
        std::vector<PlainSeekWindow*> plainWindows;
        for (size_t n = 0; n < plains.size(); ++n) {
            PlainSeekWindow* plain = plains[n].get();
            plainWindows.push_back(plain);
            yardSides[n].name = n == 0 ? QStringLiteral("direct libav seek in a plain window")
                                       : QStringLiteral("direct libav seek in a plain OpenGL "
                                                        "window");
            yardSides[n].area = plain->pictureOnScreen().adjusted(edge, edge, -edge, -edge);
            yardSides[n].pointFor = [plain](int targetMs, qint64* clickedMs) {
                return plain->barPointFor(targetMs, clickedMs);
            };
        }
        QRandomGenerator random(27);
        PressWatch pressed;
        slider->installEventFilter(&pressed);
        for (const bool paused : {true, false}) {
            player->onPlayOrPause(); // pause, then play on
            waitMs(500);
            ClickSide viewerRun = viewerSide;
            std::vector<ClickSide> yardRuns = yardSides;
            std::vector<ClickSide*> sides{&viewerRun};
            for (ClickSide& side : yardRuns)
                sides.push_back(&side);
            ViewerSplit split;
            measureClicks(sides, split, pointer, screen, oracle, decoded, painted, pressed,
                          slider, plainWindows, duration, random, paused);
            printClicks(name, paused ? "paused" : "playing", sides, split, screen);
        }
        slider->removeEventFilter(&pressed);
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

// The variable that makes this program measure one renderer in its own process
// (the main window builds the player and its renderer once): "widget" or
// "opengl", "clicks" or "all", and the recording's path.
constexpr char kRunVariable[] = "KZ_BENCH_SEEK_RUN";
// A screen with room for the main window and the yardsticks' windows beside it.
constexpr char kScreen[] = "-screen 0 2560x1440x24";

int measureInMainWindow(char* program, const QString& run)
{
    const bool openGL = run.section(QLatin1Char(' '), 0, 0) == QLatin1String("opengl");
    const bool clicksOnly = run.section(QLatin1Char(' '), 1, 1) == QLatin1String("clicks");
    const QString path = run.section(QLatin1Char(' '), 2);
    ViewerWindow viewer(program);
    QApplication app(viewer.argc(), viewer.argv());
    av_log_set_level(AV_LOG_QUIET);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    benchClock.start();
    if (openGL && !media::OpenGLWidgetRenderer::canCreateContext()) {
        std::printf("no OpenGL context here: the widget renderer only\n");
        return 0;
    }
    MainWindow* window = viewer.open(openGL);
    if (!window) {
        std::fprintf(stderr, "the main window's start-up did not end\n");
        return 1;
    }
    window->move(0, 0);
    // The recording opened as the open-file action opens it: loaded into the
    // list and played.
    KZVideoFileListLoader::start({QUrl::fromLocalFile(path)}, true);
    media::AVPlayer* av = KZPlayer::instance()->player();
    if (!waitFor([&] { return av->isPlaying() && av->renderer()->receivedCount() > 0; },
                 30000)) {
        std::fprintf(stderr, "%s does not play in the main window\n", qPrintable(path));
        return 1;
    }
    waitMs(1000);
    return measureRenderer(window, clicksOnly, path) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const QString run = qEnvironmentVariable(kRunVariable);
    if (!run.isEmpty())
        return measureInMainWindow(argv[0], run);
    // Clicks and pixels go through an X server: without one, a virtual one.
    ViewerWindow::runUnderX(argc, argv, kScreen);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return 1;
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool openGLOnly = args.removeAll(QStringLiteral("--opengl")) > 0;
    const bool widgetOnly = args.removeAll(QStringLiteral("--widget")) > 0;
    const bool clicksOnly = args.removeAll(QStringLiteral("--clicks")) > 0;
    const QString path = !args.isEmpty() ? QFileInfo(args.first()).absoluteFilePath() : makeFile();
    if (path.isEmpty())
        return 1;
    bool ok = true;
    for (const char* renderer : {"widget", "opengl"}) {
        if ((openGLOnly && renderer[0] == 'w') || (widgetOnly && renderer[0] == 'o'))
            continue;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kRunVariable),
                           QStringLiteral("%1 %2 %3")
                               .arg(QLatin1String(renderer),
                                    clicksOnly ? QStringLiteral("clicks") : QStringLiteral("all"),
                                    path));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        ok = child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit
             && child.exitCode() == 0 && ok;
    }
    return ok ? 0 : 1;
}
