/*
 * Writes the GPS sidecar for the dat subcommand. The optional head line goes into
 * DatSidecarWriter::Options, together with an RMC track built by NmeaTrack from the talker, fix
 * status and sentence count. The result is written to the one output path. Returns 2 for usage
 * errors, 1 when writing fails and 0 on success.
 */
#include "Commands.h"

#include "DatSidecarWriter.h"
#include "NmeaTrack.h"

#include <QCommandLineParser>
#include <QTextStream>

int runDatCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the .DAT GPS sidecar of an AVI."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("OUT"), QStringLiteral("File to write."));
    parser.addOptions({
        {QStringLiteral("head"), QStringLiteral("First line of the head (\"VELM 1.0\")."),
         QStringLiteral("text")},
        {QStringLiteral("gps"), QStringLiteral("Number of RMC sentences (60)."),
         QStringLiteral("n")},
        {QStringLiteral("talker"), QStringLiteral("GP or GN."), QStringLiteral("id")},
        {QStringLiteral("invalid"), QStringLiteral("Status V (no fix) in every sentence.")},
    });
    // process() handles --help and unknown options itself before any value is read.
    parser.process(arguments);
    QTextStream err(stderr);
    if (parser.positionalArguments().size() != 1) {
        err << "camfile dat: give one output file\n";
        return 2;
    }
    DatSidecarWriter::Options o;
    if (parser.isSet(QStringLiteral("head")))
        o.headLine = parser.value(QStringLiteral("head"));
    NmeaTrack::Fix fix;
    if (parser.isSet(QStringLiteral("talker")))
        fix.talker = parser.value(QStringLiteral("talker"));
    // The fix is valid unless --invalid is given, which applies to the whole track.
    fix.valid = !parser.isSet(QStringLiteral("invalid"));
    const QString gps = QStringLiteral("gps");
    // The default is 60 sentences; a non-numeric --gps gives 0, because toInt returns 0 on
    // failure.
    const int count = parser.isSet(gps) ? parser.value(gps).toInt() : 60;
    o.sentences = NmeaTrack::track(fix, count);
    QString error;
    if (!DatSidecarWriter::write(parser.positionalArguments().first(), o, &error)) {
        err << "camfile dat: " << error << "\n";
        return 1;
    }
    return 0;
}
