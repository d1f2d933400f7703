// camfile: writes recordings in the camera's formats for tests and the demo card.
//   camfile avi|dat|mp4 OUT [options]    camfile help

#include "Commands.h"

#include <QGuiApplication>
#include <QTextStream>

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Command
{
    const char* name;
    const char* summary;
    int (*run)(const QStringList& arguments);
};

// New subcommands: a function in Commands.h and one row here.
const Command commands[] = {
    {"avi", "an AVI recording (H.264, PCM, strd GPS text, idx1)", runAviCommand},
    {"dat", "the .DAT GPS sidecar of an AVI recording", runDatCommand},
    {"mp4", "an MP4 or MOV recording (H.264, camera boxes, NMEA text track)", runMp4Command},
};

int usage(int status)
{
    QTextStream err(stderr);
    err << "usage: camfile COMMAND OUT [options]   (camfile COMMAND --help for options)\n";
    for (const Command& command : commands)
        err << "  " << command.name << "\t" << command.summary << "\n";
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // Pictures carry text, which needs fonts and so a GUI application; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return usage(2);
    const QString name = arguments.at(1);
    if (name == QLatin1String("help") || name == QLatin1String("--help"))
        return usage(0);
    for (const Command& command : commands) {
        if (name == QLatin1String(command.name)) {
            // The subcommand sees "camfile NAME" as its program name.
            arguments.removeAt(1);
            arguments[0] += QLatin1Char(' ') + name;
            return command.run(arguments);
        }
    }
    QTextStream(stderr) << "camfile: unknown command " << name << "\n";
    return usage(2);
}
