/*
 * Maps the mp4 subcommand's arguments onto Mp4WriterOptions and calls Mp4Writer::write. It uses
 * parse() rather than process(), so it reports parse errors and shows help itself. Every value
 * check is folded into one ok flag. As a result, all options are read and any invalid value
 * produces a single message followed by the help text. parsePlace turns place names into Mp4Place
 * values for the model box, the extra mvhd boxes and the udat boxes.
 */
#include "Commands.h"

#include "Mp4Writer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QCommandLineParser>
#include <QTextStream>

namespace {

// Looks names up linearly and case-sensitively: "top" means TopAfterMoov, "moov" means MoovEnd and
// "udta" means UdtaEnd. When nothing matches, *place is left untouched and the function returns
// false.
bool parsePlace(const QString& text, Mp4Place* place)
{
    static const QList<QPair<QString, Mp4Place>> names = {
        {"top-before-moov", Mp4Place::TopBeforeMoov}, {"top", Mp4Place::TopAfterMoov},
        {"moov-start", Mp4Place::MoovStart},          {"moov", Mp4Place::MoovEnd},
        {"udta-start", Mp4Place::UdtaStart},          {"udta", Mp4Place::UdtaEnd}};
    for (const auto& name : names) {
        if (name.first == text) {
            *place = name.second;
            return true;
        }
    }
    return false;
}

// *value is written even on failure, in which case it is 0.
bool parseUInt(const QString& text, quint32* value)
{
    bool ok = false;
    *value = text.toUInt(&ok);
    return ok;
}

} // namespace

int runMp4Command(const QStringList& args)
{
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Writes a camera MP4 (or MOV) file with H.264 video and the camera's boxes.\n"
        "PLACE is one of top-before-moov, top, moov-start, moov, udta-start, udta.");
    const QCommandLineOption help = parser.addHelpOption();
    parser.addPositionalArgument("output", "The file to write.");
    parser.addOptions({
        {"mov", "Write a QuickTime MOV file."},
        {"frames", "Video frames (25).", "n", "25"},
        {"size", "Picture size (320x180).", "WxH", "320x180"},
        {"timescale", "mvhd time scale.", "n"},
        {"duration", "mvhd duration.", "n"},
        {"extra-mvhd", "Another mvhd box.", "timescale:duration:PLACE"},
        {"model", "Model box text.", "text", "DORVEL DR-900"},
        {"model-no-nul", "No NUL after the model text."},
        {"no-model", "No model box."},
        {"model-place", "Where the model box goes (udta).", "PLACE", "udta"},
        {"udta-first", "Put moov/udta before mvhd."},
        {"udat", "A udat box with the sentences.", "PLACE"},
        {"udat-text", "The udat's 8-byte camera text.", "text", "DORVEL"},
        {"sentence", "An RMC sentence for the text track and udat boxes.", "text"},
        {"no-text-track", "No text track."},
        {"text-format", "stsd format of the text track.", "fourcc", "text"},
        {"sample-size", "Common text sample size (0: size table).", "n", "0"},
        {"stsd-not-first", "Put stts before stsd in the text track."},
    });
    // parse() does not exit on errors, so the error text is printed here and the command returns
    // 2.
    if (!parser.parse(args)) {
        err << parser.errorText() << "\n";
        return 2;
    }
    // Help has to be checked by hand because parse() does not act on --help.
    if (parser.isSet(help)) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (parser.positionalArguments().size() != 1) {
        err << parser.helpText();
        return 2;
    }

    Mp4WriterOptions options;
    bool ok = true;
    options.mov = parser.isSet("mov");
    // --frames, --size, --model, --model-place, --udat-text, --text-format and --sample-size have
    // defaults, so value() always returns text for them.
    options.frameCount = parser.value("frames").toInt(&ok);
    const QStringList size = parser.value("size").split('x');
    // ok short-circuits: once a check fails, the later parse calls that are chained with && are
    // skipped.
    ok = ok && size.size() == 2;
    if (ok) {
        bool w = false;
        bool h = false;
        options.width = size.at(0).toInt(&w);
        options.height = size.at(1).toInt(&h);
        ok = w && h;
    }
    if (ok && parser.isSet("timescale"))
        ok = parseUInt(parser.value("timescale"), &options.mvhdTimeScale);
    if (ok && parser.isSet("duration"))
        ok = parseUInt(parser.value("duration"), &options.mvhdDuration);
    // --extra-mvhd may be repeated. "1000:5000:top", for example, gives time scale 1000, duration
    // 5000 and TopAfterMoov. An invalid entry is still appended, but the false ok stops the
    // command before writing.
    for (const QString& extra : parser.values("extra-mvhd")) {
        const QStringList parts = extra.split(':');
        Mp4WriterOptions::ExtraMvhd mvhd{};
        ok = ok && parts.size() == 3 && parseUInt(parts.at(0), &mvhd.timeScale)
             && parseUInt(parts.at(1), &mvhd.duration) && parsePlace(parts.at(2), &mvhd.place);
        options.extraMvhd.append(mvhd);
    }
    options.modelBox = !parser.isSet("no-model");
    options.modelText = parser.value("model").toUtf8();
    options.modelNulTerminated = !parser.isSet("model-no-nul");
    // The model place is checked even with --no-model, so a bad place still fails the command.
    ok = ok && parsePlace(parser.value("model-place"), &options.modelPlace);
    options.udtaFirstInMoov = parser.isSet("udta-first");
    const QStringList sentences = parser.values("sentence");
    // One udat box is added per --udat. All of them share a payload built from --udat-text and
    // every --sentence, and each starts at TopAfterMoov until its own place is parsed.
    for (const QString& where : parser.values("udat")) {
        Mp4WriterOptions::Udat udat{Mp4Writer::udatPayload(parser.value("udat-text").toUtf8(),
                                                           sentences),
                                    Mp4Place::TopAfterMoov};
        ok = ok && parsePlace(where, &udat.place);
        options.udat.append(udat);
    }
    options.textTrack = !parser.isSet("no-text-track");
    options.textSentences = sentences;
    options.textFormat = parser.value("text-format").toLatin1();
    // The default of 0 selects a size table rather than one common sample size.
    ok = ok && parseUInt(parser.value("sample-size"), &options.textSampleSize);
    options.textStsdNotFirst = parser.isSet("stsd-not-first");
    if (!ok) {
        err << "camfile mp4: a value is not valid\n" << parser.helpText();
        return 2;
    }

    // The encoder's statistics are no concern of a test fixture.
    av_log_set_level(AV_LOG_ERROR);
    // Writing happens only after every option has been validated.
    QString error;
    if (!Mp4Writer::write(parser.positionalArguments().constFirst(), options, &error)) {
        err << "camfile mp4: " << error << "\n";
        return 1;
    }
    return 0;
}
