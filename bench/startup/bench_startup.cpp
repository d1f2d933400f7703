// Start-up to the first paint of the main window: the viewer (on the demo card's
// list, as scripts/run starts it) against a bare Qt window of the same size
// (bench_bare_window), started in turns on the same display. Both print "first
// paint" on standard error once their window's first paint is flushed and on
// the screen (app/FirstPaintTrace; the viewer with KZ_TRACE_FIRST_PAINT set);
// the time runs from the process start to that line. The ratio line gives the
// machine's load beside the medians.
//
// Usage: bench_startup [ROUNDS]   (needs a display; the viewer's settings live in
// a temporary folder, so the user's are neither read nor changed).

#include "MachineLoad.h"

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

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from the start of program to its "first paint" line; -1 when none
// came. The program is ended afterwards.
double timeToFirstPaint(const QString& program, const QStringList& args,
                        const QProcessEnvironment& env)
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

    // A first start of each fills the caches and writes the viewer's settings.
    timeToFirstPaint(viewer, {list}, env);
    timeToFirstPaint(bare, {}, env);
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = 0; round < rounds; ++round) {
        const double bareMs = timeToFirstPaint(bare, {}, env);
        const double viewerMs = timeToFirstPaint(viewer, {list}, env);
        if (bareMs > 0 && viewerMs > 0) {
            theirs.push_back(bareMs);
            ours.push_back(viewerMs);
        }
    }
    if (ours.empty()) {
        std::printf("ratio: start-up/bare window not measured\n");
        return 1;
    }
    std::printf("start-up to the first paint of the main window: viewer median %.0f ms (%.0f-%.0f), "
                "bare Qt window median %.0f ms (%.0f-%.0f), %zu rounds\n",
                median(ours), *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()), median(theirs),
                *std::min_element(theirs.begin(), theirs.end()),
                *std::max_element(theirs.begin(), theirs.end()), ours.size());
    std::printf("ratio: start-up/bare window %.2f (target <= 3.00), load average %s, %zu rounds\n",
                median(ours) / median(theirs), MachineLoad::describe().constData(), ours.size());
    return 0;
}
