// kzprobe: what the viewer's library reads of recording files, one JSON object a
// line per file: name type and start time, acceptance and duration, GPS track.
//   kzprobe FILE...
// It calls the same code the viewer calls, so a file from a real card can be
// checked without starting the viewer and two files compared line by line.

#include "library/GpsTrack.h"
#include "library/KZVideoItem.h"
#include "library/RecordingNames.h"
#include "library/RecordingType.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>

#include <cstdio>

namespace {

QString jsonString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// Shortest text that reads back as the same double (the track never holds
// anything but finite numbers).
QString jsonNumber(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString jsonBool(bool value)
{
    return QLatin1String(value ? "true" : "false");
}

QString typeName(RecordingType type)
{
    switch (type) {
    case TYPE_NORMAL:
        return QStringLiteral("normal");
    case TYPE_EVENT:
        return QStringLiteral("event");
    case TYPE_MANUAL:
        return QStringLiteral("manual");
    case TYPE_PARKING:
        return QStringLiteral("parking");
    case TYPE_PARKING_EVENT:
        return QStringLiteral("parking-event");
    default:
        return QStringLiteral("none");
    }
}

QString sourceName(int sourceType)
{
    switch (sourceType) {
    case GpsTrack::SOURCE_AVI:
        return QStringLiteral("strd");
    case GpsTrack::SOURCE_MP4:
        return QStringLiteral("mp4");
    case GpsTrack::SOURCE_DAT:
        return QStringLiteral("dat");
    default:
        return QString::number(sourceType);
    }
}

QString pointJson(const GpsPoint& p)
{
    const QString time = QString::asprintf("%04u-%02u-%02uT%02u:%02u:%02uZ", p.year, p.month,
                                           p.day, p.hour, p.minute, p.second);
    return QStringLiteral("{\"time\":%1,\"latitude\":%2,\"longitude\":%3,\"speedKmh\":%4,"
                          "\"heading\":%5,\"fix\":%6}")
        .arg(jsonString(time), jsonNumber(p.latitude), jsonNumber(p.longitude),
             jsonNumber(p.speedKmh), QString::number(p.heading), QString::number(p.fixValid));
}

QString probe(const QString& path, bool repair)
{
    QDateTime start;
    const RecordingType type = recordingTypeAndTime(path, &start);

    // The viewer repairs and renames an unfinished recording ("_EXIT") when it
    // is added; a probe must not change a card unless asked to, so by default
    // such a file is read as it is.
    const bool unfinished = QFileInfo(path).fileName().contains(QLatin1String("_EXIT"),
                                                                 Qt::CaseInsensitive);
    const bool asItIs = unfinished && !repair;
    KZVideoItem item(asItIs ? QString() : path, type == TYPE_NONE ? nullptr : &start);
    if (asItIs) {
        item.filePath = QDir::cleanPath(path);
        item.path = item.filePath.toUpper();
        if (type != TYPE_NONE)
            item.start = start;
        const QString suffix = QFileInfo(item.path).suffix();
        if (suffix == QLatin1String("AVI"))
            item.validateAvi();
    }
    item.loadGps();
    const GpsTrack* track = item.track();

    QString points;
    for (int i = 0; i < track->count; ++i) {
        if (i > 0)
            points += QLatin1Char(',');
        points += pointJson(track->points[i]);
    }
    const QString startText = item.startTime().isValid()
                                  ? jsonString(item.startTime().toString(Qt::ISODate))
                                  : QStringLiteral("null");
    // Asked to repair: why a refused repair left the file as it was.
    const bool avi =
        QFileInfo(path).suffix().compare(QLatin1String("AVI"), Qt::CaseInsensitive) == 0;
    const QString refusal = unfinished && repair && avi
                                ? QStringLiteral(",\"repairRefused\":")
                                      + (item.repairRefusal.isEmpty()
                                             ? QStringLiteral("null")
                                             : jsonString(item.repairRefusal))
                                : QString();
    return QStringLiteral("{\"path\":%1,\"type\":%2,\"start\":%3,\"accepted\":%4,"
                          "\"durationMs\":%5,\"gps\":{\"source\":%6,\"valid\":%7,"
                          "\"count\":%8,\"points\":[%9]}")
        .arg(jsonString(item.filePath.isEmpty() ? path : item.filePath),
             jsonString(typeName(type)), startText,
             jsonBool(item.isValid()), QString::number(item.durationMs),
             jsonString(sourceName(track->sourceType)), jsonBool(track->valid),
             QString::number(track->count), points)
           + refusal + QLatin1Char('}');
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    QStringList files = app.arguments().mid(1);
    const bool repair = files.removeAll(QStringLiteral("--repair")) > 0;
    if (files.isEmpty() || files.first() == QLatin1String("--help")) {
        QTextStream(stderr) << "usage: kzprobe [--repair] FILE...\n"
                               "Prints one JSON object a line for each recording file.\n"
                               "--repair: repair and rename unfinished AVI recordings as the\n"
                               "viewer does when they are added (the path printed is the new one).\n";
        return files.isEmpty() ? 2 : 0;
    }
    for (const QString& file : files)
        out << probe(file, repair) << '\n';
    return 0;
}
