/*
 * Turns the avi subcommand's arguments into an AviOptions with a list of stream specs, then hands
 * them to AviWriter::write. Options are registered from one table and read back after process(),
 * which handles --help and unknown options itself. Each option falls back to a default when it is
 * not given. The GPS track from NmeaTrack feeds both o.sentences and the first video stream's strd
 * payload, so the track must be built before the streams are assembled. Returns 2 for usage
 * errors, 1 when writing fails and 0 on success.
 */
#include "Commands.h"

#include "AviWriter.h"
#include "NmeaTrack.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSize>
#include <QTextStream>

namespace {

// Accepts only exactly two 'x'-separated parts that both convert to unsigned integers: "320x180"
// gives 320 and 180, while "320", "1x2x3" and "320X180" fail. When there are two parts, both
// outputs are overwritten even if one of them fails to convert.
bool parseSize(const QString& text, quint32* width, quint32* height)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    bool okWidth = false;
    bool okHeight = false;
    if (parts.size() == 2) {
        *width = parts.at(0).toUInt(&okWidth);
        *height = parts.at(1).toUInt(&okHeight);
    }
    return okWidth && okHeight;
}

} // namespace

int runAviCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes an AVI recording in the camera's layout."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("OUT"), QStringLiteral("File to write."));
    // name, value name (none for a switch), help
    static const char* const table[][3] = {
        {"label", "text", "Text on the picture (default: file name)."},
        {"size", "WxH", "Coded picture size (320x180)."},
        {"header-size", "WxH", "Size stated in avih and strf."},
        {"fps", "n", "Frames per second (30)."},
        {"frames", "n", "Number of frames (30)."},
        {"seconds", "n", "Duration; frames = seconds * fps."},
        {"key-interval", "n", "Frames between key frames (fps)."},
        {"model", "text", "Model line of the strd text."},
        {"no-strd", nullptr, "No strd chunk."},
        {"strd-size", "n", "strd payload size (text cut or NUL-padded)."},
        {"gps", "n", "Number of RMC sentences (one per second)."},
        {"talker", "id", "GP or GN."},
        {"no-audio", nullptr, "No audio stream."},
        {"no-text", nullptr, "No text stream."},
        {"sample-rate", "n", "Audio samples per second (22050)."},
        {"video-streams", "n", "Number of video streams (1)."},
        {"scale", "n", "First video stream dwScale."},
        {"rate", "n", "First video stream dwRate."},
        {"length", "n", "First video stream dwLength."},
        {"capture", nullptr, "Capture layout (flags 0x10010, relative index)."},
        {"unfinished", nullptr, "Zeroed sizes and counts, no index (an _EXIT file)."},
        {"no-index", nullptr, "No idx1 chunk."},
        {"odd", "mode", "Odd chunk sizes: pad-payload, pad-byte or no-pad."},
        {"start-code", "n", "Leading start code length, 3 or 4."},
        {"riff-id", "fourcc", "File id (RIFF)."},
        {"form", "fourcc", "Form type (\"AVI \")."},
        {"junk", "n", "JUNK bytes before the movi list."},
        {"info", nullptr, "A LIST INFO before the movi list."},
        {"truncate", "n", "Cut the file after n bytes."},
        {"zero-tail", "n", "n zero bytes after the last chunk or the index."},
        {"distinct-frames", "n", "Encode n pictures and repeat them (long recordings)."},
    };
    // A row whose value name is null becomes a switch; any other row becomes an option that takes
    // a value.
    for (const auto& row : table) {
        QCommandLineOption option{QString::fromLatin1(row[0]), QString::fromLatin1(row[2])};
        if (row[1])
            option.setValueName(QString::fromLatin1(row[1]));
        parser.addOption(option);
    }
    parser.process(arguments);
    QTextStream err(stderr);
    // Anything other than exactly one positional argument is a usage error.
    if (parser.positionalArguments().size() != 1) {
        err << "camfile avi: give one output file\n";
        return 2;
    }
    const QString out = parser.positionalArguments().first();

    AviOptions o;
    // With no --label, the picture text is the output's file name without its directory.
    o.label = parser.isSet(QStringLiteral("label")) ? parser.value(QStringLiteral("label"))
                                                    : QFileInfo(out).fileName();
    // The same w and h receive both --size and --header-size; each is copied into the options
    // right after its own parse.
    quint32 w = 0;
    quint32 h = 0;
    if (parser.isSet(QStringLiteral("size"))) {
        if (!parseSize(parser.value(QStringLiteral("size")), &w, &h)) {
            err << "camfile avi: bad --size\n";
            return 2;
        }
        // AviOptions keeps its own picture size unless --size is given.
        o.width = int(w);
        o.height = int(h);
    }
    if (parser.isSet(QStringLiteral("header-size"))) {
        if (!parseSize(parser.value(QStringLiteral("header-size")), &w, &h)) {
            err << "camfile avi: bad --header-size\n";
            return 2;
        }
        o.headerWidth = w;
        o.headerHeight = h;
    }
    // Returns the fallback only when the option is absent; a value that is present but not numeric
    // gives 0, because toInt returns 0 on failure.
    auto number = [&](const char* name, int fallback) {
        const QString key = QLatin1String(name);
        return parser.isSet(key) ? parser.value(key).toInt() : fallback;
    };
    // fps is clamped to at least 1 because the seconds calculation below divides by it.
    o.fps = qMax(1, number("fps", 30));
    o.frameCount = number("frames", 30);
    if (parser.isSet(QStringLiteral("seconds")))
        o.frameCount = number("seconds", 1) * o.fps;
    // By default there is one key frame per second, because the interval defaults to fps.
    o.keyInterval = number("key-interval", o.fps);
    o.sampleRate = number("sample-rate", 22050);
    if (parser.isSet(QStringLiteral("model")))
        o.modelLine = parser.value(QStringLiteral("model"));
    o.writeStrd = !parser.isSet(QStringLiteral("no-strd"));
    o.withAudio = !parser.isSet(QStringLiteral("no-audio"));
    o.withText = !parser.isSet(QStringLiteral("no-text"));
    o.captureLayout = parser.isSet(QStringLiteral("capture"));
    o.unfinished = parser.isSet(QStringLiteral("unfinished"));
    o.writeIndex = !parser.isSet(QStringLiteral("no-index"));
    o.infoList = parser.isSet(QStringLiteral("info"));
    o.junkBeforeMovi = number("junk", 0);
    o.truncateAt = number("truncate", -1);
    // A negative --zero-tail is treated as 0 bytes.
    o.trailingBytes = QByteArray(qMax(0, number("zero-tail", 0)), '\0');
    o.distinctFrames = qMax(0, number("distinct-frames", 0));
    o.leadingStartCode = number("start-code", 0);
    if (parser.isSet(QStringLiteral("riff-id")))
        o.riffId = parser.value(QStringLiteral("riff-id")).toLatin1();
    if (parser.isSet(QStringLiteral("form")))
        o.formType = parser.value(QStringLiteral("form")).toLatin1();
    // Any other value, including an unset option or "pad-payload", leaves oddSizes at the
    // AviOptions default.
    const QString odd = parser.value(QStringLiteral("odd"));
    if (odd == QLatin1String("pad-byte"))
        o.oddSizes = AviOptions::OddSizes::PadByte;
    else if (odd == QLatin1String("no-pad"))
        o.oddSizes = AviOptions::OddSizes::NoPad;

    // The duration is frames divided by fps and rounded up, with a minimum of 1: 45 frames at 30
    // fps gives 2, and 0 frames gives 1.
    const int seconds = qMax(1, (o.frameCount + o.fps - 1) / o.fps);
    NmeaTrack::Fix fix;
    if (parser.isSet(QStringLiteral("talker")))
        fix.talker = parser.value(QStringLiteral("talker"));
    // By default there is one sentence per second of recording, matching the duration computed
    // above.
    const QStringList sentences = NmeaTrack::track(fix, number("gps", seconds));
    o.sentences = sentences;

    // Streams are spelled out when any of them differs from the default set.
    const int videoStreams = qMax(1, number("video-streams", 1));
    // Only the first video stream carries the strd payload and the scale, rate and length
    // overrides; any further video streams are default specs.
    AviStreamSpec video;
    if (o.writeStrd) {
        const QString text = AviWriter::cameraText(o.modelLine, sentences);
        // When --strd-size is absent, -1 is passed as the size.
        video.strd = AviWriter::cameraStrd(text, number("strd-size", -1));
    }
    if (parser.isSet(QStringLiteral("scale")))
        video.scale = quint32(number("scale", 1));
    if (parser.isSet(QStringLiteral("rate")))
        video.rate = quint32(number("rate", o.fps));
    if (parser.isSet(QStringLiteral("length")))
        video.length = quint32(number("length", 0));
    o.streams << video;
    // Streams are added in a fixed order: all video streams, then audio, then text.
    for (int i = 1; i < videoStreams; ++i)
        o.streams << AviStreamSpec();
    if (o.withAudio) {
        AviStreamSpec audio;
        audio.kind = AviStreamSpec::Audio;
        o.streams << audio;
    }
    // The text stream is also left out when the track yields no sentences, even without --no-text.
    if (o.withText && !sentences.isEmpty()) {
        AviStreamSpec text;
        text.kind = AviStreamSpec::Text;
        o.streams << text;
    }

    QString error;
    if (!AviWriter::write(out, o, nullptr, &error)) {
        err << "camfile avi: " << error << "\n";
        return 1;
    }
    return 0;
}
