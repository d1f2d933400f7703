// democard: writes a demo camera card with recordings of every kind and the list
// file naming them.   democard OUTDIR

#include "DemoCard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextStream>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char* argv[])
{
    // The pictures carry text, which needs fonts and so a GUI application; no
    // display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments();
    const char* const usage =
        "usage: democard OUTDIR\n"
        "  Writes a demo camera card (DCIM, EVENT, PARKING/100MEDIA) into OUTDIR,\n"
        "  replacing an earlier demo card there, and OUTDIR/recordings.txt.\n";
    if (arguments.size() == 2
        && (arguments.at(1) == QLatin1String("--help") || arguments.at(1) == QLatin1String("-h"))) {
        out << usage;
        return 0;
    }
    if (arguments.size() != 2 || arguments.at(1).startsWith(QLatin1Char('-'))) {
        err << usage;
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    QStringList recordings;
    QString error;
    if (!DemoCard::write(arguments.at(1), &recordings, &error)) {
        err << "democard: " << error << "\n";
        return 1;
    }
    const QString outDir = QDir(arguments.at(1)).absolutePath();
    out << "democard: " << recordings.size() << " recordings in " << outDir << " ("
        << QString::number(timer.elapsed() / 1000.0, 'f', 2) << " s)\n"
        << "democard: list " << outDir << "/recordings.txt\n";
    return 0;
}
