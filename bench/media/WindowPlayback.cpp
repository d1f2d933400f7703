#include "WindowPlayback.h"

#include "MachineLoad.h"
#include "ViewerOpenGL.h"
#include "app/Startup.h"
#include "media/AVPlayer.h"
#include "media/OpenGLWidgetRenderer.h"
#include "media/RegisterRenderers.h"
#include "media/VideoRenderer.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZFrameLess.h"
#include "ui/KZReleasedSlider.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

const char* const kChildVariable = "KZ_BENCH_WINDOW";
constexpr int kFastPosition = 6; // the speed slider's 4x end
constexpr double kFastSpeed = 4.0;
// How often the child looks for its first picture and for the speed taking hold.
constexpr int kLookMs = 10;
// A run that has not ended by then has failed.
constexpr int kRunLimitMs = 600000;
constexpr int kSpeedClickLimitMs = 5000;
// A recording whose first picture has not come by then was not played (the
// viewer refuses a file it does not accept).
constexpr int kFirstPictureLimitMs = 30000;
// How much of a failed program's standard error is shown.
constexpr int kErrorTail = 2000;

// One process from its start to its end.
struct Run
{
    double cpu = -1; // user and system seconds of the process and what it waited for
    double wall = 0; // seconds from its start to its end
    QByteArray output; // its standard output

    bool ok() const { return cpu >= 0; }
};

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec / 1e6;
}

// Runs program to its end, one at a time: the CPU time of this program's ended
// children grows by that of this one alone.
Run timedRun(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    Run run;
    QProcess process;
    process.setProcessEnvironment(env);
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    process.start(program, args);
    if (!process.waitForFinished(kRunLimitMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::printf("\n%s %s failed: exit %d %s\n", qPrintable(program),
                    qPrintable(args.join(QLatin1Char(' '))), process.exitCode(),
                    process.readAllStandardError().right(kErrorTail).constData());
        std::fflush(stdout);
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.wall = wall.nsecsElapsed() / 1e9;
    run.cpu = childrenCpuSeconds() - cpuBefore;
    run.output = process.readAllStandardOutput();
    return run;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A click through the X server on a point of the screen, as the user's.
void clickThroughXServer(const QPoint& global, QObject* parent)
{
    auto* xdotool = new QProcess(parent);
    xdotool->start(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(global.x()),
                    QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// The child's run: "window run: picture WxH renderer NAME shown N" on standard
// output, N the pictures the renderer received.
struct ChildRun
{
    Run run;
    QSize picture;
    QString renderer;
    int shown = 0;
};

ChildRun startChild(const QString& renderer, bool fast, const QString& recording)
{
    ChildRun child;
    QTemporaryDir config;
    if (!config.isValid())
        return child;
    // The widget renderer's run is started as the viewer starts on this machine
    // (where it takes that renderer for want of a display adapter, without OpenGL).
    QProcessEnvironment env = renderer == QLatin1String("widget")
                                  ? ViewerOpenGL::environment(
                                      QProcessEnvironment::systemEnvironment())
                                  : QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildVariable),
               renderer + QLatin1Char(' ') + (fast ? QLatin1String("4x") : QLatin1String("1x")));
    // The viewer's settings (window geometry, volume) in a folder of their own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    child.run = timedRun(QCoreApplication::applicationFilePath(),
                         {QFileInfo(recording).absolutePath()}, env);
    const QRegularExpressionMatch m =
        QRegularExpression(
            QStringLiteral("window run: picture (\\d+)x(\\d+) renderer (\\w+) shown (\\d+)"))
            .match(QString::fromLocal8Bit(child.run.output));
    if (!m.hasMatch()) {
        child.run.cpu = -1;
        return child;
    }
    child.picture = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    child.renderer = m.captured(3);
    child.shown = m.captured(4).toInt();
    return child;
}

// ffplay playing the whole recording in a window of the picture's size, with the
// SDL renderer driver named (empty: its own choice).
Run runFfplay(const QString& recording, const QSize& size, const QString& renderDriver)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    // The yardstick runs with Mesa's own defaults, whatever this run was given.
    env.remove(QStringLiteral("LP_NUM_THREADS"));
    if (!renderDriver.isEmpty())
        env.insert(QStringLiteral("SDL_RENDER_DRIVER"), renderDriver);
    return timedRun(QStringLiteral("ffplay"),
                    {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-autoexit"), QStringLiteral("-x"),
                     QString::number(size.width()), QStringLiteral("-y"),
                     QString::number(size.height()), recording},
                    env);
}

// ffmpeg decoding the whole recording, pictures and sound, at four times its rate
// into the null output.
Run runFfmpegFast(const QString& recording)
{
    return timedRun(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                     QStringLiteral("-readrate"), QStringLiteral("4"), QStringLiteral("-i"),
                     recording, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
                    QProcessEnvironment::systemEnvironment());
}

// The medians of one side's runs.
struct Side
{
    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> shown; // pictures shown, on our side

    void add(const Run& run)
    {
        cpu.push_back(run.cpu);
        wall.push_back(run.wall);
    }
    void add(const ChildRun& child)
    {
        add(child.run);
        shown.push_back(child.shown);
    }
};

void printRatio(const QString& what, const QString& yardstick, const Side& ours,
                const Side& theirs, const char* leftOut, const QByteArray& load)
{
    const double ourCpu = median(ours.cpu);
    const double theirCpu = median(theirs.cpu);
    std::printf("ratio: %s/%s CPU time %.2f (%.1f s against %.1f s, from the start to the end "
                "%.1f s against %.1f s; target <= 1.00; ours showed %.0f pictures; %s; load "
                "average %s)\n",
                qPrintable(what), qPrintable(yardstick), theirCpu > 0 ? ourCpu / theirCpu : 0.0,
                ourCpu, theirCpu, median(ours.wall), median(theirs.wall), median(ours.shown),
                leftOut, load.constData());
}

} // namespace

bool WindowPlayback::isChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

int WindowPlayback::runChild()
{
    const QStringList spec = qEnvironmentVariable(kChildVariable).split(QLatin1Char(' '));
    const bool fast = spec.value(1) == QLatin1String("4x");
    currentLanguage = kLanguageEnglish;
    auto* translator = new QTranslator(qApp);
    translator->load(QStringLiteral("lang_en.qm"), QStringLiteral(":/language"));
    QCoreApplication::installTranslator(translator);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    qApp->setStyleSheet(loadStyleSheet());
    media::registerRenderers();
    compatibleGraphicsMode = spec.value(0) == QLatin1String("widget");
    // Never deleted, as in the viewer; its start opens the folder given as the
    // program's one argument and plays the first recording.
    mainWindow = new MainWindow(nullptr);
    qApp->installEventFilter(mainWindow);
    KZFrameLess frameLess(mainWindow);
    mainWindow->show();
    KZPlayer* player = KZPlayer::instance();
    media::AVPlayer* av = player->player();
    KZControlWidget* controls = mainWindow->findChild<KZControlWidget*>();
    if (!controls || !av->renderer())
        return 2;

    int result = 0;
    QObject::connect(player, &KZPlayer::onNatualEnd, qApp, &QCoreApplication::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        std::fprintf(stderr, "the recording did not end in time\n");
        result = 3;
        qApp->quit();
    });
    limit.start(kRunLimitMs / 2); // before the parent gives up on it
    // The first picture; at 4x then the click on the speed slider.
    QElapsedTimer sinceStart;
    sinceStart.start();
    QElapsedTimer sinceClick;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!sinceClick.isValid()) {
            if (av->renderer()->receivedCount() == 0 || !av->isPlaying()) {
                if (sinceStart.elapsed() > kFirstPictureLimitMs) {
                    std::fprintf(stderr, "the recording was not played\n");
                    result = 6;
                    qApp->quit();
                }
                return;
            }
            if (!fast) {
                look.stop();
                return;
            }
            KZReleasedSlider* slider = controls->speedSlider;
            const QPoint end = slider->mapToGlobal(
                QPoint(slider->width() - 2, slider->height() / 2));
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (!slider->isVisible() || !screen || !screen->geometry().contains(end)) {
                std::fprintf(stderr, "the speed slider is not on the screen\n");
                result = 4;
                qApp->quit();
                return;
            }
            clickThroughXServer(end, qApp);
            sinceClick.start();
        } else if (player->currentSpeed() == kFastSpeed) {
            look.stop();
        } else if (sinceClick.elapsed() > kSpeedClickLimitMs) {
            std::fprintf(stderr, "the click on the speed slider did not take\n");
            result = 5;
            qApp->quit();
        }
    });
    look.start(kLookMs);
    QApplication::exec();
    if (result != 0)
        return result;
    const QSize picture = av->renderer()->videoRect().size();
    std::printf("window run: picture %dx%d renderer %s shown %llu\n", picture.width(),
                picture.height(),
                av->renderer()->id() == media::VideoRendererId_OpenGLWidget ? "OpenGL" : "widget",
                static_cast<unsigned long long>(av->renderer()->receivedCount()));
    std::fflush(stdout);
    return 0;
}

void WindowPlayback::measure(const QList<QPair<QString, QString>>& recordings, int rounds)
{
    const bool openGL = media::OpenGLWidgetRenderer::canCreateContext();
    QStringList renderers{QStringLiteral("widget")};
    if (openGL)
        renderers << QStringLiteral("opengl");
    const QByteArray loadBefore = MachineLoad::describe();
    // Keyed by recording label, then renderer.
    std::map<QString, std::map<QString, Side>> ours1x, ours4x;
    std::map<QString, Side> ffSoftware, ffOwn, ffmpeg4x;
    std::map<QString, QString> names;
    QSize picture;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& [label, path] : recordings) {
            std::printf("window playback round %d, %s: 1x", round + 1, qPrintable(label));
            for (const QString& renderer : renderers) {
                const ChildRun child = startChild(renderer, false, path);
                if (!child.run.ok())
                    return;
                ours1x[label][renderer].add(child);
                names[renderer] = child.renderer;
                picture = child.picture;
                std::printf(" %s %.1f s CPU in %.1f s (%d shown),", qPrintable(child.renderer),
                            child.run.cpu, child.run.wall, child.shown);
            }
            const Run software = runFfplay(path, picture, QStringLiteral("software"));
            const Run own = openGL ? runFfplay(path, picture, QString()) : Run();
            if (!software.ok() || (openGL && !own.ok()))
                return;
            ffSoftware[label].add(software);
            std::printf(" ffplay software %.1f in %.1f,", software.cpu, software.wall);
            if (openGL) {
                ffOwn[label].add(own);
                std::printf(" ffplay own %.1f in %.1f,", own.cpu, own.wall);
            }
            std::printf(" 4x");
            for (const QString& renderer : renderers) {
                const ChildRun child = startChild(renderer, true, path);
                if (!child.run.ok())
                    return;
                ours4x[label][renderer].add(child);
                std::printf(" %s %.1f in %.1f (%d shown),", qPrintable(child.renderer),
                            child.run.cpu, child.run.wall, child.shown);
            }
            const Run fast = runFfmpegFast(path);
            if (!fast.ok())
                return;
            ffmpeg4x[label].add(fast);
            std::printf(" ffmpeg -readrate 4 %.1f in %.1f\n", fast.cpu, fast.wall);
            std::fflush(stdout);
        }
    }
    const QByteArray load = MachineLoad::describe();
    std::printf("main window playback of each whole recording from the program's start to its "
                "end, picture %dx%d, CPU seconds and seconds, medians of %d rounds, load "
                "average %s before and %s after:\n",
                picture.width(), picture.height(), rounds, loadBefore.constData(),
                load.constData());
    for (const auto& [label, path] : recordings) {
        for (const QString& renderer : renderers) {
            const bool gl = renderer == QLatin1String("opengl");
            printRatio(QStringLiteral("1x %1 main window, %2 renderer").arg(label, names[renderer]),
                       gl ? QStringLiteral("ffplay own renderer")
                          : QStringLiteral("ffplay software renderer"),
                       ours1x[label][renderer], gl ? ffOwn[label] : ffSoftware[label],
                       "nothing left out: both show the pictures in a window of that size and "
                       "play the sound to a null device",
                       load);
        }
        for (const QString& renderer : renderers)
            printRatio(QStringLiteral("4x %1 main window, %2 renderer").arg(label, names[renderer]),
                       QStringLiteral("ffmpeg -readrate 4"), ours4x[label][renderer],
                       ffmpeg4x[label],
                       "left out of the yardstick: it decodes pictures and sound at four "
                       "times the rate but converts, shows and plays nothing (ffplay has no "
                       "speed); ours plays at 1x up to the click",
                       load);
    }
    std::fflush(stdout);
}
