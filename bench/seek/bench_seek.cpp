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

#include "media/AVPlayer.h"
#include "media/OpenGLWidgetRenderer.h"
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
#include "ClickTiming.h"
#include "DirectSeek.h"
#include "EventWait.h"
#include "FrameWatch.h"
#include "GlPlainPicture.h"
#include "PaintWatch.h"
#include "PlainSeekWindow.h"
#include "PressWatch.h"
#include "ScreenWatch.h"
#include "SeekTiming.h"
#include "SerialFilter.h"
#include "SliderGeometry.h"
#include "ViewerWindow.h"
#include "XTestPointer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kScrubs = 7;
constexpr int kMovesPerSecond = 60;
constexpr int kScrubMs = 3000;
constexpr int kSteps = 40;
constexpr int kZooms = 20; // zooms into the paused picture, each removed again
constexpr int kFrameWaitMs = SeekTiming::kFrameWaitMs;
// A screen with room for the main window and the yardsticks' windows beside it.
constexpr char kScreen[] = "-screen 0 2560x1440x24";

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
        EventWait::forMs(200);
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
        ScreenWatch screen(SeekTiming::clock());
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
            // Its pixels are read from the screen: all of it must be on the screen.
            if (!window->screen()->geometry().contains(plain->geometry())) {
                std::fprintf(stderr, "the screen is too small for the yardsticks beside the "
                                     "main window (%s)\n", kScreen);
                finish();
                return false;
            }
        }
        for (const auto& plain : plains) {
            const auto exposed = [&] {
                return plain->windowHandle() && plain->windowHandle()->isExposed();
            };
            if (!EventWait::until(exposed, kFrameWaitMs)) {
                std::fprintf(stderr, "a yardstick's window is not shown\n");
                finish();
                return false;
            }
        }
        const int edge = 4; // the picture's edges may be scaled with its border
        ClickTiming::Side viewerSide;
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
        std::vector<ClickTiming::Side> yardSides(plains.size());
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
        ClickTiming clicks({pointer, screen, oracle, decoded, painted, pressed, slider,
                            plainWindows, duration});
        for (const bool paused : {true, false}) {
            player->onPlayOrPause(); // pause, then play on
            EventWait::forMs(500);
            ClickTiming::Side viewerRun = viewerSide;
            std::vector<ClickTiming::Side> yardRuns = yardSides;
            std::vector<ClickTiming::Side*> sides{&viewerRun};
            for (ClickTiming::Side& side : yardRuns)
                sides.push_back(&side);
            ClickTiming::ViewerSplit split;
            clicks.measure(sides, split, random, paused);
            ClickTiming::print(name, paused ? "paused" : "playing", sides, split, screen);
        }
        slider->removeEventFilter(&pressed);
    }

    // ---- Zoom while paused ----
    {
        player->onPlayOrPause(); // pause
        EventWait::forMs(500);
        clickAt(slider, int(duration / 2) + 433); // a frame between key frames
        EventWait::forMs(800);
        const qint64 pausedMs = av->lastPresentedSourceFrame().timestampMs();
        std::vector<double> zoomMs;
        std::vector<double> unzoomMs;
        int lostZooms = 0;
        int otherFrames = 0;
        for (int i = 0; i < kZooms; ++i) {
            for (const bool zoomIn : {true, false}) {
                const std::vector<FrameWatch::Arrival> before = watch.arrivals();
                const int serialBefore = before.empty() ? 0 : before.back().serial;
                const qint64 startUs = SeekTiming::nowUs();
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
                if (!EventWait::until([&] { return refreshed(&answer); }, kFrameWaitMs)) {
                    ++lostZooms;
                    continue;
                }
                (zoomIn ? zoomMs : unzoomMs).push_back(double(answer.atUs - startUs) / 1000.0);
                if (answer.ms != pausedMs)
                    ++otherFrames;
                EventWait::forMs(100);
            }
        }
        std::printf("zoom while paused, %s renderer: request to the refreshed frame on the "
                    "renderer: median %.1f ms, p90 %.1f ms, worst %.1f ms; unzoom: median "
                    "%.1f ms, p90 %.1f ms, worst %.1f ms; %d of %d refreshes showed another "
                    "frame than the paused one, %d lost\n",
                    name, SeekTiming::percentile(zoomMs, 0.5), SeekTiming::percentile(zoomMs, 0.9),
                    SeekTiming::percentile(zoomMs, 1.0), SeekTiming::percentile(unzoomMs, 0.5), SeekTiming::percentile(unzoomMs, 0.9),
                    SeekTiming::percentile(unzoomMs, 1.0), otherFrames, 2 * kZooms, lostZooms);
        std::fflush(stdout);
        player->onPlayOrPause(); // play on
        EventWait::forMs(500);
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
        EventWait::forMs(700); // playing again, reports back on
        const std::vector<FrameWatch::Arrival> before = watch.arrivals();
        const int serialBefore = before.empty() ? 0 : before.back().serial;
        const bool forward = run % 2 == 0;
        const int fromMs = forward ? 2000 : int(duration) - 6000;
        const int toMs = forward ? int(duration) - 6000 : 2000;
        seeks = 0;
        const int y = slider->height() / 2;
        sendMouse(slider, QEvent::MouseButtonPress, SliderGeometry::handle(*slider).center());
        const int moves = kScrubMs * kMovesPerSecond / 1000;
        const qint64 startUs = SeekTiming::nowUs();
        qint64 lastMoveUs = startUs;
        for (int i = 1; i <= moves; ++i) {
            const qint64 dueUs = startUs + qint64(i) * 1000000 / kMovesPerSecond;
            while (SeekTiming::nowUs() < dueUs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const int value = fromMs + int(qint64(toMs - fromMs) * i / moves);
            sendMouse(slider, QEvent::MouseMove, QPoint(SliderGeometry::pointForValue(*slider, value).x(), y));
            lastMoveUs = SeekTiming::nowUs();
        }
        const int target = slider->value();
        sendMouse(slider, QEvent::MouseButtonRelease, SliderGeometry::handle(*slider).center());
        EventWait::forMs(kFrameWaitMs);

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
        EventWait::until([&] { return painted.firstShownAbove(lastSerial - 1) >= 0; }, kFrameWaitMs);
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
                name, kMovesPerSecond, kScrubMs / 1000, SeekTiming::percentile(latencies, 0.5),
                SeekTiming::percentile(latencies, 0.9), SeekTiming::percentile(latencies, 1.0),
                SeekTiming::percentile(shownLatencies, 0.5), SeekTiming::percentile(shownLatencies, 1.0), droppedTotal,
                requestedTotal, lost);

    // ---- Frame step ----
    sendMouse(slider, QEvent::MouseButtonPress,
              QPoint(SliderGeometry::pointForValue(*slider, int(duration / 3)).x(), slider->height() / 2));
    sendMouse(slider, QEvent::MouseButtonRelease, SliderGeometry::handle(*slider).center());
    EventWait::forMs(1000);
    player->onPlayOrPause(); // pause
    EventWait::forMs(800);
    std::vector<double> steps;
    std::vector<double> stepsShown;
    int missed = 0;
    for (int i = 0; i < kSteps; ++i) {
        const size_t seen = watch.arrivals().size();
        const qint64 startUs = SeekTiming::nowUs();
        controls->nextFrameButton->click();
        if (!EventWait::until([&] { return watch.arrivals().size() > seen; }, kFrameWaitMs)) {
            ++missed;
            continue;
        }
        const FrameWatch::Arrival arrival = watch.arrivals()[seen];
        steps.push_back(double(arrival.atUs - startUs) / 1000.0);
        EventWait::until([&] { return painted.shownOfFrame(arrival.id) >= 0; }, kFrameWaitMs);
        const qint64 paintUs = painted.shownOfFrame(arrival.id);
        if (paintUs >= 0)
            stepsShown.push_back(double(paintUs - startUs) / 1000.0);
        EventWait::forMs(50);
    }
    std::printf("frame step, %s renderer: click to the next frame on the renderer: median %.1f "
                "ms, p90 %.1f ms, max %.1f ms (target < 40 ms median); on the screen: median %.1f "
                "ms, max %.1f ms; "
                "%d of %d steps showed nothing\n",
                name, SeekTiming::percentile(steps, 0.5), SeekTiming::percentile(steps, 0.9), SeekTiming::percentile(steps, 1.0),
                SeekTiming::percentile(stepsShown, 0.5), SeekTiming::percentile(stepsShown, 1.0), missed, kSteps);

    finish();
    return true;
}

// The variable that makes this program measure one renderer in its own process
// (the main window builds the player and its renderer once): "widget" or
// "opengl", "clicks" or "all", and the recording's path.
constexpr char kRunVariable[] = "KZ_BENCH_SEEK_RUN";

int measureInMainWindow(char* program, const QString& run)
{
    const bool openGL = run.section(QLatin1Char(' '), 0, 0) == QLatin1String("opengl");
    const bool clicksOnly = run.section(QLatin1Char(' '), 1, 1) == QLatin1String("clicks");
    const QString path = run.section(QLatin1Char(' '), 2);
    ViewerWindow viewer(program);
    QApplication app(viewer.argc(), viewer.argv());
    av_log_set_level(AV_LOG_QUIET);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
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
    if (!EventWait::until([&] { return av->isPlaying() && av->renderer()->receivedCount() > 0; },
                 30000)) {
        std::fprintf(stderr, "%s does not play in the main window\n", qPrintable(path));
        return 1;
    }
    EventWait::forMs(1000);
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
