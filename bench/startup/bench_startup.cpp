// Start-up to the first paint of the main window: the viewer (on the demo card's
// list, as scripts/run starts it) against a bare Qt window of the same size
// (bench_bare_window), started in turns on the same display. Both print "first
// paint" on standard error once their window's first paint is flushed and on
// the screen (app/FirstPaintTrace; the viewer with KZ_TRACE_FIRST_PAINT set);
// the time runs from the process start to that line. The ratio line gives the
// machine's load beside the medians. A second after the first paint, at rest,
// the resident memory of each is read from /proc/PID/smaps: in all, what the
// OpenGL driver's libraries hold (Mesa's DRI driver, LLVM, libGL), and the
// heap and other anonymous memory; and the same for the empty viewer where Qt
// has no OpenGL, which shows what the OpenGL driver and renderer cost at rest.
// The bare window is started with the OpenGL integration that the viewer's
// start chooses on this machine (app/main): none where the system describes no
// display adapter, so that neither loads an OpenGL driver the other does not.
//
// Usage: bench_startup [ROUNDS]   (needs a display; the viewer's settings live in
// a temporary folder, so the user's are neither read nor changed).

#include "MachineLoad.h"
#include "ViewerOpenGL.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFirstPaintWaitMs = 60000;
// How long after the first paint the resident memory is read.
constexpr int kRestMs = 1000;

// Resident kilobytes of a process, by kind of mapping.
struct Resident
{
    qint64 total = 0;
    qint64 openGL = 0; // the OpenGL driver's libraries
    qint64 anonymous = 0; // heap, thread stacks and other anonymous memory

    bool valid() const { return total > 0; }
};

bool isOpenGLDriverLibrary(const QByteArray& path)
{
    return path.contains("/dri/") || path.contains("libLLVM") || path.contains("libGLX")
           || path.contains("libGL.so") || path.contains("libglapi") || path.contains("libgbm")
           || path.contains("libz3") || path.contains("libdrm") || path.contains("libEGL");
}

Resident residentOf(qint64 pid)
{
    Resident resident;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return resident;
    QByteArray mapping;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            mapping = fields.size() >= 6 ? fields[5] : QByteArray();
        } else if (fields.size() >= 2 && fields[0] == "Rss:") {
            const qint64 kb = fields[1].toLongLong();
            resident.total += kb;
            if (mapping.isEmpty() || mapping == "[heap]" || mapping.startsWith("[stack"))
                resident.anonymous += kb;
            else if (isOpenGLDriverLibrary(mapping))
                resident.openGL += kb;
        }
    }
    return resident;
}

double mb(qint64 kb)
{
    return kb / 1024.0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from the start of program to its "first paint" line; -1 when none
// came. When resident is given, the program's resident memory kRestMs after it.
// The program is ended afterwards.
double timeToFirstPaint(const QString& program, const QStringList& args,
                        const QProcessEnvironment& env, Resident* resident = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError); // what waitForReadyRead() waits for
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    QByteArray err;
    double ms = -1;
    while (timer.elapsed() < kFirstPaintWaitMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
        if (err.contains("first paint\n")) {
            ms = timer.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (ms < 0)
        std::fprintf(stderr, "%s showed nothing: %s\n", qPrintable(program), err.constData());
    if (ms >= 0 && resident) {
        process.waitForFinished(kRestMs); // at rest: it goes on running
        *resident = residentOf(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // The viewer's single-instance memory is machine-wide: a private IPC namespace,
    // where the system allows it, keeps other viewers on the machine out of the way.
    ::unshare(CLONE_NEWIPC);
    QCoreApplication app(argc, argv);
    const int rounds = argc >= 2 ? qMax(1, QByteArray(argv[1]).toInt()) : 15;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_startup needs a display (DISPLAY)\n");
        return 1;
    }
    const QDir here(QCoreApplication::applicationDirPath());
    const QString viewer = here.filePath(QStringLiteral("../kzviewer"));
    const QString bare = here.filePath(QStringLiteral("bench_bare_window"));
    const QString democard = here.filePath(QStringLiteral("../tools/democard/democard"));
    QTemporaryDir dir;
    if (!QFileInfo::exists(viewer) || !QFileInfo::exists(bare) || !dir.isValid()) {
        std::fprintf(stderr, "build kzviewer and bench_bare_window first\n");
        return 1;
    }
    // The demo card, as scripts/run opens it.
    const QString card = dir.filePath(QStringLiteral("card"));
    QString list = QDir(card).filePath(QStringLiteral("recordings.txt"));
    if (QProcess::execute(democard, {card}) != 0 || !QFileInfo::exists(list)) {
        list = dir.filePath(QStringLiteral("empty.txt"));
        QFile empty(list);
        empty.open(QIODevice::WriteOnly);
        std::printf("no demo card (%s): an empty list\n", qPrintable(democard));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("KZ_TRACE_FIRST_PAINT"), QStringLiteral("1"));
    const QProcessEnvironment bareEnv = ViewerOpenGL::environment(env);

    // A first start of each fills the caches and writes the viewer's settings.
    timeToFirstPaint(viewer, {list}, env);
    timeToFirstPaint(bare, {}, bareEnv);
    std::vector<double> ours;
    std::vector<double> theirs;
    Resident viewerResident;
    Resident emptyResident;
    Resident noOpenGLResident;
    Resident bareResident;
    // The viewer where Qt has no OpenGL (its xcb plugin without GLX): the widget
    // renderer, and no OpenGL driver loaded by Qt or by the renderer.
    QProcessEnvironment noOpenGL = env;
    noOpenGL.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    const QString emptyList = dir.filePath(QStringLiteral("nothing.txt"));
    QFile(emptyList).open(QIODevice::WriteOnly);
    for (int round = 0; round < rounds; ++round) {
        // The resident memory of the first round's starts.
        const bool first = round == 0;
        const double bareMs =
            timeToFirstPaint(bare, {}, bareEnv, first ? &bareResident : nullptr);
        const double viewerMs =
            timeToFirstPaint(viewer, {list}, env, first ? &viewerResident : nullptr);
        if (first) {
            timeToFirstPaint(viewer, {emptyList}, env, &emptyResident);
            timeToFirstPaint(viewer, {emptyList}, noOpenGL, &noOpenGLResident);
        }
        if (bareMs > 0 && viewerMs > 0) {
            theirs.push_back(bareMs);
            ours.push_back(viewerMs);
        }
    }
    if (ours.empty()) {
        std::printf("ratio: start-up/bare window not measured\n");
        return 1;
    }
    std::printf("start-up to the first paint of the main window: viewer median %.0f ms "
                "(%.0f-%.0f), bare Qt window median %.0f ms (%.0f-%.0f), %zu rounds\n",
                median(ours), *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()), median(theirs),
                *std::min_element(theirs.begin(), theirs.end()),
                *std::max_element(theirs.begin(), theirs.end()), ours.size());
    std::printf("ratio: start-up/bare window %.2f (target <= 3.00), load average %s, %zu rounds; "
                "left out: the demo card's loading, which the viewer starts after its first "
                "paint\n",
                median(ours) / median(theirs), MachineLoad::describe().constData(), ours.size());
    const auto describe = [](const char* what, const Resident& r) {
        std::printf("resident %.1f s after the first paint, %s: %.1f MB in all, %.1f MB of it the "
                    "OpenGL driver's libraries, %.1f MB heap and other anonymous memory\n",
                    kRestMs / 1000.0, what, mb(r.total), mb(r.openGL), mb(r.anonymous));
    };
    if (emptyResident.valid() && bareResident.valid()) {
        describe("viewer with an empty list", emptyResident);
        if (viewerResident.valid())
            describe("viewer on the demo card", viewerResident);
        if (noOpenGLResident.valid())
            describe("viewer with an empty list, Qt without OpenGL", noOpenGLResident);
        describe("bare Qt window", bareResident);
        std::printf("ratio: resident memory at rest, empty viewer/bare Qt window %.2f (%.1f MB "
                    "against %.1f MB, of it OpenGL drivers %.1f and %.1f MB; the bare window "
                    "with the viewer's OpenGL integration on this machine, %s; load average "
                    "%s)\n",
                    double(emptyResident.total) / bareResident.total, mb(emptyResident.total),
                    mb(bareResident.total), mb(emptyResident.openGL), mb(bareResident.openGL),
                    qPrintable(ViewerOpenGL::integration(bareEnv)),
                    MachineLoad::describe().constData());
    } else {
        std::printf("ratio: resident memory at rest not measured (/proc unreadable)\n");
    }
    return 0;
}
