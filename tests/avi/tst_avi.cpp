/*
 * Checks the AVI reader against recordings that AviWriter builds from AviOptions, each case
 * changing base() through a Tweak. initTestCase encodes a TinyH264 clip once, and every build
 * takes its frames from it. Bytes reach the reader as rewound tmpfile streams from openBytes.
 * Tests that need real names, sidecars, holes or FIFOs write files into a QTemporaryDir instead.
 * The cases cover probe results, text extraction, cut and hostile files, bounded cost on sparse
 * files, the writer's byte layout and a full decode through FFmpeg.
 */
#include "library/AviReader.h"
#include "library/GpsTrack.h"
#include "library/KZVideoItem.h"

#include "AviWriter.h"
#include "DatSidecarWriter.h"
#include "FifoGuard.h"
#include "TestFiles.h"
#include "TinyH264.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

// QTest::addColumn and QFETCH need a metatype for each column type: Tweak columns hold a
// std::function, FilePatches columns a list of offset and bytes pairs.
Q_DECLARE_METATYPE(std::function<void(AviOptions&)>)

using Tweak = std::function<void(AviOptions&)>;
Q_DECLARE_METATYPE(FilePatches)

namespace {

// Deleter for unique_ptr; closing a std::tmpfile stream also removes its file.
struct FileClose
{
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

// The bytes as an open, rewound FILE*, the way the readers get their files.
FilePtr openBytes(const QByteArray& bytes)
{
    // std::tmpfile can return null; callers QVERIFY the result before reading.
    FilePtr file(std::tmpfile());
    if (file && !bytes.isEmpty())
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file.get());
    // The write leaves the position at the end, and the reader must start at offset 0.
    if (file)
        std::rewind(file.get());
    return file;
}

AviStreamSpec stream(AviStreamSpec::Kind kind, const QString& strdText = QString())
{
    AviStreamSpec spec;
    spec.kind = kind;
    // A null text means no strd chunk at all, while an empty but non-null text still gets one from
    // cameraStrd.
    if (!strdText.isNull())
        spec.strd = AviWriter::cameraStrd(strdText);
    return spec;
}

} // namespace

class TestAvi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void probe_data();
    void probe();
    void modelLineIsLogged();
    void gpsTextModeKeepsStrdFromItsId();
    void moviTextChunksWithoutStrd();
    void fifthVideoStreamIsNotRecorded();
    void everyCutOfAFile();
    void hostileSizes_data();
    void hostileSizes();
    void sparseFilesCostBounded_data();
    void sparseFilesCostBounded();
    void fifoNamedLikeARecording_data();
    void fifoNamedLikeARecording();
    void validateAvi_data();
    void validateAvi();
    void writerLayout_data();
    void writerLayout();
    void unfinishedFile();
    void ffmpegDecodesWrittenFile_data();
    void ffmpegDecodesWrittenFile();

private:
    // A small recording: 64x36, 10 frames at 10 fps, model FENWORICK, GPS text.
    AviOptions base() const;
    QByteArray build(const Tweak& tweak = Tweak(), AviLayout* layout = nullptr) const;

    // Encoded once in initTestCase; base() and the FIFO test take their options from it, so
    // nothing can be built before that encode succeeds.
    TinyH264 m_clip;
};

void TestAvi::initTestCase()
{
    // Keeps FFmpeg quiet in the decode test except for real errors.
    av_log_set_level(AV_LOG_ERROR);
    // Every probe logs its model text; only modelLineIsLogged wants to see it.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    QString error;
    // A failure here stops the whole test case, since no recording could be built without the
    // clip.
    QVERIFY2(m_clip.encode(TinyH264::Shape(), &error), qPrintable(error));
}

AviOptions TestAvi::base() const
{
    AviOptions o = m_clip.avi();
    // Chosen so that the clip's one second (10 frames at 10 fps) holds exactly 8000 audio samples,
    // which the decode test counts.
    o.sampleRate = 8000;
    return o;
}

// Applies the tweak to a copy of base() and builds the file in memory. It hands the result check
// and the writer's error to failUnlessWritten. When layout is given, it receives the offsets the
// writer records.
QByteArray TestAvi::build(const Tweak& tweak, AviLayout* layout) const
{
    AviOptions o = base();
    if (tweak)
        tweak(o);
    QString error;
    const QByteArray bytes = AviWriter::build(o, layout, &error);
    failUnlessWritten(!bytes.isEmpty(), QStringLiteral("recording"), error);
    return bytes;
}

void TestAvi::probe_data()
{
    // modelCheck goes to probe as its third argument; durationMs is the expected return, where 0
    // means the file is refused.
    QTest::addColumn<Tweak>("tweak");
    QTest::addColumn<bool>("modelCheck");
    QTest::addColumn<int>("durationMs");

    // base(): scale 1, rate 10, 10 frames.
    const int full = 1000;
    auto model = [](const QString& line) {
        return Tweak([line](AviOptions& o) { o.modelLine = line; });
    };
    // Drops the strd chunk, so acceptance can rest only on the stated frame size.
    auto noStrd = [](quint32 w, quint32 h) {
        return Tweak([w, h](AviOptions& o) {
            o.writeStrd = false;
            o.headerWidth = w;
            o.headerHeight = h;
        });
    };
    // A single video stream whose strd names VOSK, with the timing fields set as given.
    auto timing = [](quint32 scale, quint32 rate, quint32 length) {
        return Tweak([=](AviOptions& o) {
            AviStreamSpec video = stream(AviStreamSpec::Video, QStringLiteral("VOSK"));
            video.scale = scale;
            video.rate = rate;
            video.length = length;
            o.streams = {video};
        });
    };
    auto rawStrd = [](int size) {
        return Tweak([size](AviOptions& o) {
            o.streams = {stream(AviStreamSpec::Video)};
            o.streams[0].strd = AviWriter::cameraStrd(QStringLiteral("GOLBERT"), size);
        });
    };

    QTest::newRow("camera file") << Tweak() << false << full;
    // The base model is accepted whether or not exclusion is checked.
    QTest::newRow("camera file, exclude mode") << Tweak() << true << full;
    QTest::newRow("riff and avi in lower case") << Tweak([](AviOptions& o) {
        o.riffId = "riff";
        o.formType = "avi ";
    }) << true << full;
    // Only the RIFF id is tested without regard to case; a different id refuses the file.
    QTest::newRow("RIFX is no AVI") << Tweak([](AviOptions& o) { o.riffId = "RIFX"; }) << false
                                    << 0;
    QTest::newRow("AVIX form is no AVI") << Tweak([](AviOptions& o) { o.formType = "AVIX"; })
                                         << false << 0;
    // The reader takes `size` bytes from the chunk id: 30 leave 22 text bytes and are
    // ignored, 31 are examined.
    QTest::newRow("strd of 30 bytes ignored") << rawStrd(30) << false << 0;
    QTest::newRow("strd of 31 bytes examined") << rawStrd(31) << false << full;
    QTest::newRow("model word in lower case among others")
        << model(QStringLiteral("dash golbert cam")) << true << full;
    // Only the first line of the model text is searched, so a word on the second line is missed.
    QTest::newRow("model word on the second line")
        << model(QStringLiteral("DASHCAM\r\nGOLBERT")) << false << 0;
    // Leading blank lines are skipped before the first line is taken.
    QTest::newRow("model word after blank lines")
        << model(QStringLiteral("\r\n\r\nVOSK 2")) << false << full;
    QTest::newRow("no model word") << model(QStringLiteral("OTHERCAM")) << false << 0;
    // With modelCheck true an excluded word refuses the file even beside an accepted one; with it
    // false the same text is accepted.
    QTest::newRow("accepted and excluded, exclude mode")
        << model(QStringLiteral("GOLBERT PESKA")) << true << 0;
    QTest::newRow("accepted and excluded, probe mode")
        << model(QStringLiteral("GOLBERT PESKA")) << false << full;
    QTest::newRow("excluded in lower case") << model(QStringLiteral("fenwork glorvantix"))
                                            << true << 0;
    // A model-less 1920x1080 file is accepted only when modelCheck is true, and only at exactly
    // that size in that orientation.
    QTest::newRow("1920x1080 without model, exclude mode") << noStrd(1920, 1080) << true << full;
    QTest::newRow("1920x1080 without model, probe mode") << noStrd(1920, 1080) << false << 0;
    QTest::newRow("1920x1081 without model") << noStrd(1920, 1081) << true << 0;
    QTest::newRow("1080x1920 without model") << noStrd(1080, 1920) << true << 0;
    // An excluded word refuses the file even at the accepted size.
    QTest::newRow("1920x1080 naming GLORVANTIX") << Tweak([](AviOptions& o) {
        o.headerWidth = 1920;
        o.headerHeight = 1080;
        o.modelLine = QStringLiteral("GLORVANTIX");
    }) << true << 0;
    QTest::newRow("1920x1080 naming nothing known") << Tweak([](AviOptions& o) {
        o.headerWidth = 1920;
        o.headerHeight = 1080;
        o.modelLine = QStringLiteral("OTHERCAM");
    }) << true << full;
    QTest::newRow("scale 1 rate 30 length 1800") << timing(1, 30, 1800) << false << 60000;
    // Duration is length times scale over rate: 1800 × 1001 / 30000 = 60.06 s, so 60060 ms.
    QTest::newRow("scale 1001 rate 30000 length 1800") << timing(1001, 30000, 1800) << false
                                                       << 60060;
    // 5394 × 1001 / 30000 = 179.9798 s, that is 179979.8 ms; the expected 179979 shows the value
    // is truncated, not rounded.
    QTest::newRow("scale 1001 rate 30000 length 5394") << timing(1001, 30000, 5394) << false
                                                       << 179979;
    QTest::newRow("rate 0 gives no duration") << timing(1, 0, 1800) << false << 0;
    // A first header with scale 0 gives no duration, so the next header is used: 1500 × 1 / 25 =
    // 60 s. Its strd supplies the model word as well.
    QTest::newRow("first header scale 0, next scale 1 rate 25 length 1500")
        << Tweak([](AviOptions& o) {
               AviStreamSpec video = stream(AviStreamSpec::Video);
               video.scale = 0;
               AviStreamSpec audio = stream(AviStreamSpec::Audio, QStringLiteral("VOSK"));
               audio.scale = 1;
               audio.rate = 25;
               audio.length = 1500;
               o.streams = {video, audio};
           })
        << false << 60000;
    // 116 x's plus VOSK make 120 characters, which still falls inside the searched span.
    QTest::newRow("model word within 120 characters")
        << model(QString(116, QLatin1Char('x')) + QStringLiteral("VOSK")) << false << full;
    // 117 x's put the word's last letter at character 121, past the span, so the word is not
    // found.
    QTest::newRow("model word cut at 120 characters")
        << model(QString(117, QLatin1Char('x')) + QStringLiteral("VOSK")) << false << 0;
    QTest::newRow("JUNK among the stream lists") << Tweak([](AviOptions& o) {
        AviStreamSpec junk;
        junk.kind = AviStreamSpec::HdrlJunk;
        junk.junkSize = 22;
        o.streams = {junk, stream(AviStreamSpec::Video, QStringLiteral("VOSK"))};
    }) << true << full;
    // The unknown stream's strd is never read, so its model word does not count.
    QTest::newRow("unknown stream type abandons its list") << Tweak([](AviOptions& o) {
        o.streams = {stream(AviStreamSpec::Other, QStringLiteral("VOSK")),
                     stream(AviStreamSpec::Video)};
    }) << false << 0;
    QTest::newRow("list after an unknown stream is read") << Tweak([](AviOptions& o) {
        o.streams = {stream(AviStreamSpec::Other),
                     stream(AviStreamSpec::Video, QStringLiteral("VOSK"))};
    }) << false << full;
    // An INFO list and JUNK ahead of movi are stepped over without harm.
    QTest::newRow("INFO list and JUNK before movi") << Tweak([](AviOptions& o) {
        o.infoList = true;
        o.junkBeforeMovi = 100;
    }) << true << full;
    QTest::newRow("unfinished file") << Tweak([](AviOptions& o) { o.unfinished = true; })
                                     << false << 0;
}

void TestAvi::probe()
{
    QFETCH(Tweak, tweak);
    QFETCH(bool, modelCheck);
    QFETCH(int, durationMs);
    FilePtr file = openBytes(build(tweak));
    QVERIFY(file);
    // The false second argument tells probe there is no sidecar magic.
    QCOMPARE(AviReader::probe(file.get(), false, modelCheck), durationMs);
}

void TestAvi::modelLineIsLogged()
{
    FilePtr file = openBytes(build([](AviOptions& o) {
        o.streams = {stream(AviStreamSpec::Video, QStringLiteral("GOLBERT X\r\n"))};
    }));
    // The reader's traces are off unless their category is switched on.
    QLoggingCategory::setFilterRules(QStringLiteral("kz.library.avi.info=true"));
    // The expected text includes the trailing CR LF, so the line is logged as read.
    QTest::ignoreMessage(QtInfoMsg, "model_buffer: GOLBERT X\r\n");
    AviReader reader(file.get(), AviReader::MODE_PROBE);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    QVERIFY(reader.modelInfoSeen);
    QVERIFY(reader.isAccepted());
}

// GPS text in an audio stream's strd: the reader keeps the chunk from its id onward, up to its
// stated 200 bytes.
void TestAvi::gpsTextModeKeepsStrdFromItsId()
{
    AviOptions o = base();
    const QByteArray payload = AviWriter::cameraStrd(
        AviWriter::cameraText(QStringLiteral("VOSK V3"), {QStringLiteral("$GPRMC,1"),
                                                          QStringLiteral("$GNRMC,2")}),
        200);
    o.streams = {stream(AviStreamSpec::Video), stream(AviStreamSpec::Audio)};
    o.streams[1].strd = payload;
    FilePtr file = openBytes(AviWriter::build(o));
    AviReader reader(file.get(), AviReader::MODE_GPS_TEXT);
    QCOMPARE(reader.textLocation, int(AviReader::TEXT_IN_STRD));
    QCOMPARE(reader.strdLength, 200);
    QCOMPARE(reader.strdBuffer.size(), 200);
    QVERIFY(reader.strdBuffer.startsWith("strd"));
    // The first 8 kept bytes are the chunk's id and size, so the remaining 192 equal the payload's
    // first 192 bytes.
    QCOMPARE(reader.strdBuffer.mid(8), payload.left(192));
    QVERIFY(reader.textChunks.isEmpty());
    QCOMPARE(reader.durationMs, 1000);
    QVERIFY(reader.parsedAsAvi);
    // GPS text mode does not look for the model, even though the text begins with VOSK.
    QVERIFY(!reader.modelInfoSeen);
}

void TestAvi::moviTextChunksWithoutStrd()
{
    const QStringList sentences = {QStringLiteral("$GPRMC,a,odd"), QStringLiteral("$GPRMC,bb")};
    AviOptions o = base();
    o.frameCount = 10;
    // 10 frames at 5 fps are two seconds, hence the two text chunks checked below.
    o.fps = 5; // two seconds: two text chunks
    o.writeStrd = false;
    o.sentences = sentences;
    o.infoList = true;
    o.junkBeforeMovi = 8;
    o.oddSizes = AviOptions::OddSizes::PadByte;
    FilePtr file = openBytes(AviWriter::build(o));
    AviReader reader(file.get(), AviReader::MODE_GPS_TEXT);
    QCOMPARE(reader.textLocation, int(AviReader::TEXT_IN_MOVI));
    QCOMPARE(reader.textChunks.size(), 2);
    QCOMPARE(reader.textChunks.at(0), sentences.at(0).toLatin1());
    QCOMPARE(reader.textChunks.at(1), sentences.at(1).toLatin1());
    // The byte right after each chunk's text is zero, so the chunk can be read as a C string.
    QCOMPARE(reader.textChunks.at(0).constData()[reader.textChunks.at(0).size()], '\0');
    QVERIFY(reader.strdBuffer.isEmpty());
    QVERIFY(reader.parsedAsAvi && !reader.truncated && !reader.malformed);
}

void TestAvi::fifthVideoStreamIsNotRecorded()
{
    AviOptions o = base();
    // Five video streams with rates 10 to 14 and no chunks; only the first four headers are kept.
    for (quint32 i = 0; i < 5; ++i) {
        AviStreamSpec video = stream(AviStreamSpec::Video);
        video.rate = 10 + i;
        video.writeChunks = false;
        o.streams << video;
    }
    AviStreamSpec audio = stream(AviStreamSpec::Audio);
    audio.rate = 8000;
    AviStreamSpec text = stream(AviStreamSpec::Text, QStringLiteral("GOLBERT"));
    text.rate = 3;
    o.streams << audio << text;
    FilePtr file = openBytes(AviWriter::build(o));
    AviReader reader(file.get(), AviReader::MODE_PROBE);
    QCOMPARE(reader.videoStreamCount, 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(reader.videoStreamHeaders[i].rate, quint32(10 + i));
        QCOMPARE(QByteArray(reader.videoStreamHeaders[i].fccType), QByteArray("vids"));
        QCOMPARE(reader.videoFormats[i].width, 64);
        QCOMPARE(reader.videoFormats[i].height, 36);
    }
    // The audio and text headers after the fifth video stream are still read.
    QCOMPARE(reader.audioStreamHeader.rate, 8000u);
    QCOMPARE(reader.textStreamHeader.rate, 3u);
    QCOMPARE(reader.durationMs, 1000);
    QVERIFY(reader.isAccepted());
}

// Cut a camera file at every byte: the walk never fails, and the file is accepted
// exactly when the model word made it into the file, with the full duration.
void TestAvi::everyCutOfAFile()
{
    AviLayout layout;
    const QByteArray whole = build(Tweak(), &layout);
    // Nine is the length of FENWORICK, so wordEnd is the offset just past the word. If the word
    // were missing, indexOf would give -1 and wordEnd 8, which the check below rejects.
    const int wordEnd = whole.indexOf("FENWORICK") + 9;
    QVERIFY(wordEnd > 9);
    // Every byte is cut in the first 2048, where the headers lie, and then every 997th byte, to
    // keep the run short.
    for (int cut = 0; cut <= whole.size(); cut += (cut < 2048 ? 1 : 997)) {
        FilePtr file = openBytes(whole.left(cut));
        for (bool modelCheck : {false, true}) {
            // Each probe moves the stream position, so it is rewound before every use of the same
            // file.
            std::rewind(file.get());
            const int expected = cut >= wordEnd ? 1000 : 0;
            QVERIFY2(AviReader::probe(file.get(), false, modelCheck) == expected,
                     qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
        std::rewind(file.get());
        AviReader reader(file.get(), AviReader::MODE_GPS_TEXT);
        QVERIFY2(!reader.malformed, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }

    // Without model text a 1920x1080 file needs only its main header (it ends at 88).
    const QByteArray fullHd = build([](AviOptions& o) {
        o.writeStrd = false;
        o.headerWidth = 1920;
        o.headerHeight = 1080;
    });
    // Until the cut reaches this offset past the stream type word, the reader can accept the file
    // but knows no duration.
    const int streamHeaderEnd = fullHd.indexOf("vids") + 48;
    for (int cut = 0; cut <= 1024; ++cut) {
        FilePtr file = openBytes(fullHd.left(cut));
        AviReader reader(file.get(), AviReader::MODE_PROBE_EXCLUDE);
        // 88 is 12 bytes of RIFF header, 12 of LIST hdrl, 8 of avih header and 56 of avih data.
        QVERIFY2(reader.isAccepted() == (cut >= 88) && !reader.malformed,
                 qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QVERIFY2(reader.durationMs == (cut >= streamHeaderEnd ? 1000 : 0),
                 qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
}

void TestAvi::hostileSizes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<bool>("accepted");

    // Little-endian encoding of a 32-bit size, as RIFF stores it.
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xff);
        return b;
    };
    auto riff = [&](const QByteArray& body) {
        // The RIFF size counts the 4-byte form type plus the body.
        return "RIFF" + le32(4 + body.size()) + "AVI " + body;
    };
    const QByteArray avih = "avih" + le32(56) + QByteArray(56, '\0');

    QTest::newRow("empty file") << QByteArray() << false << false;
    QTest::newRow("RIFF header only") << QByteArray("RIFF") << false << false;
    QTest::newRow("RIFF size past the end")
        << QByteArray("RIFF\xff\xff\xff\xff" "AVI ") << false << false;
    // A zero-size unknown chunk is skipped, and an hdrl holding only its type word is not
    // malformed, only not accepted.
    QTest::newRow("unknown chunk of size 0")
        << riff("abcd" + le32(0) + "LIST" + le32(4) + "hdrl") << false << false;
    // A size running past the end of the file reads as a cut file, not as a malformed one.
    QTest::newRow("chunk size past the end")
        << riff("LIST" + le32(0xfffffff0u) + "INFO") << false << false;
    // An hdrl of 12 bytes holds avih's chunk header but not its 56 data bytes, so the file is
    // malformed even though bytes follow.
    QTest::newRow("hdrl too small for its main header")
        << riff("LIST" + le32(12) + "hdrl" + "avih" + le32(56) + "LIST" + le32(200) + "movi"
                + QByteArray(300, '\0'))
        << true << false;
    QTest::newRow("strl list smaller than its type word")
        << riff("LIST" + le32(4 + 64 + 8) + "hdrl" + avih + "LIST" + le32(2) + "strl") << true
        << false;
    QTest::newRow("strh running out of its list")
        << riff("LIST" + le32(4 + 64 + 12 + 16) + "hdrl" + avih + "LIST" + le32(4 + 16) + "strl"
                + "strh" + le32(56) + "vids" + "H264" + QByteArray(40, '\x01'))
        << true << false;
    // The strd claims far more than the file holds, yet GOLBERT in the bytes present is enough for
    // acceptance, and the file is not malformed.
    QTest::newRow("strd size past the file")
        << riff("LIST" + le32(4 + 64 + 12 + 8 + 20) + "hdrl" + avih + "LIST" + le32(4 + 8 + 20)
                + "strl" + "strd" + le32(0xffffff00u) + "GOLBERT" + QByteArray(13, '\0'))
        << false << true;
    QTest::newRow("movi text chunk of 4 GB")
        << riff("LIST" + le32(4 + 8 + 6) + "movi" + "02tx" + le32(0xffffffffu) + "$GPRMC")
        << false << false;
    QTest::newRow("movi chunks of size 0")
        << riff("LIST" + le32(4 + 8 * 64) + "movi"
                + QByteArray("00dc").append(le32(0)).repeated(64))
        << false << false;
    // An inner hdrl with size 0xffffffff is neither accepted nor malformed.
    QTest::newRow("nested hdrl inside hdrl")
        << riff("LIST" + le32(4 + 64 + 12) + "hdrl" + avih + "LIST" + le32(0xffffffffu) + "hdrl")
        << false << false;
}

void TestAvi::hostileSizes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, malformed);
    QFETCH(bool, accepted);
    FilePtr file = openBytes(bytes);
    // Every mode reads the same file; the rewind below is needed because each reader moves the
    // position.
    for (int mode : {AviReader::MODE_GPS_TEXT, AviReader::MODE_PROBE,
                     AviReader::MODE_PROBE_EXCLUDE}) {
        std::rewind(file.get());
        AviReader reader(file.get(), mode);
        QCOMPARE(reader.malformed, malformed);
        // GPS text mode never accepts, whatever the file.
        QCOMPARE(reader.isAccepted(), accepted && mode != AviReader::MODE_GPS_TEXT);
        QVERIFY(reader.durationMs >= 0);
        // Stated sizes must not produce a buffer larger than the file's real bytes.
        QVERIFY(reader.strdLength <= bytes.size());
        for (const QByteArray& chunk : qAsConst(reader.textChunks))
            QVERIFY(chunk.size() <= bytes.size());
    }
    std::rewind(file.get());
    // With the sidecar's magic only a file that contradicts itself is refused.
    if (malformed)
        QCOMPARE(AviReader::probe(file.get(), true, false), 0);
}

void TestAvi::sparseFilesCostBounded_data()
{
    QTest::addColumn<FilePatches>("patches");
    QTest::addColumn<qint64>("fileSize");
    // Whether the walk must stop short of the end: a file of headers only.
    QTest::addColumn<bool>("headersOnly");
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xff);
        return b;
    };
    const QByteArray avih = "avih" + le32(56) + QByteArray(56, '\0');
    const QByteArray hdrl = "LIST" + le32(4 + avih.size()) + "hdrl" + avih;
    constexpr qint64 gib = qint64(1) << 30;
    // 64 bytes below 4 GiB, so the movi size fourGib - 100 still fits in a 32-bit field.
    const qint64 fourGib = 4 * gib - 64;
    const QByteArray riff = "RIFF" + le32(0xffffffffu) + "AVI ";

    // Hundreds of millions of chunk headers: all zero, each an empty chunk.
    const QByteArray emptyMovi = riff + hdrl + "LIST" + le32(quint32(fourGib - 100)) + "movi";
    QTest::newRow("4 GiB movi list of empty chunks")
        << FilePatches{{0, emptyMovi}} << fourGib << true;

    // Text chunks of a gigabyte each, three of them.
    const QByteArray textMovi = riff + hdrl + "LIST" + le32(quint32(fourGib - 100)) + "movi";
    FilePatches chunks{{0, textMovi}};
    qint64 at = textMovi.size();
    for (int i = 0; i < 3; ++i) {
        chunks << qMakePair(at, "02tx" + le32(quint32(gib)) + "$GPRMC,");
        // Each text chunk takes its 8-byte header plus 1 GiB of hole, so the three end below
        // fourGib.
        at += 8 + gib;
    }
    QTest::newRow("movi text chunks of 1 GiB") << chunks << fourGib << false;

    // One strd chunk of 3 GiB in a stream list that claims all of it.
    const qint64 strd = 3 * gib;
    // The strl and hdrl sizes add up to the nested strd, so the lists agree with each other and
    // only the hole is large.
    const QByteArray strl = "LIST" + le32(quint32(4 + 8 + strd)) + "strl" + "strd"
                            + le32(quint32(strd)) + "GOLBERT\n$GPRMC,";
    const QByteArray bigHdrl = "LIST" + le32(quint32(4 + avih.size() + 8 + 4 + 8 + strd))
                               + "hdrl" + avih;
    QTest::newRow("strd chunk of 3 GiB")
        << FilePatches{{0, riff + bigHdrl + strl}} << fourGib << false;
}

// A file of a few real bytes and gigabytes of hole reads in a time bounded by
// its headers (the walk stops at the most chunks a recording has) and keeps no
// more text than any recording's GPS text can be.
void TestAvi::sparseFilesCostBounded()
{
    QFETCH(FilePatches, patches);
    QFETCH(qint64, fileSize);
    QFETCH(bool, headersOnly);
    QTemporaryDir dir;
    const QString path = dir.filePath("20240517_120000.AVI");
    // The name follows the recording pattern, and only the patches are real bytes: the rest is
    // hole that reads as zeros.
    QVERIFY(writeSparseFile(path, patches, fileSize));

    for (int mode : {AviReader::MODE_GPS_TEXT, AviReader::MODE_PROBE,
                     AviReader::MODE_PROBE_EXCLUDE}) {
        // Each mode opens the file itself, so every walk starts fresh at offset 0.
        FilePtr file(std::fopen(QFile::encodeName(path).constData(), "rb"));
        QVERIFY(file);
        std::atomic<bool> done{false};
        qint64 kept = -1;
        qint64 walkedTo = -1;
        // The walk runs on its own thread so that a walk that does not end can be reported after
        // the wait below.
        std::thread walk([&] {
            AviReader reader(file.get(), mode);
            // The position after construction shows how far into the file the walk read.
            walkedTo = qint64(ftello(file.get()));
            kept = reader.strdBuffer.size();
            for (const QByteArray& chunk : qAsConst(reader.textChunks))
                kept += chunk.size();
            done = true;
        });
        // A guard, not a speed: the walk takes well under a second.
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
        walk.join();
        QVERIFY2(finished, qPrintable(QStringLiteral("mode %1 walked the hole").arg(mode)));
        // The sum of strd and text bytes kept must stay within the largest track text.
        QVERIFY2(kept <= GpsTrack::maxTrackText, qPrintable(QString::number(kept)));
        // The walk does not go through the hole header by header to its end.
        if (headersOnly)
            QVERIFY2(walkedTo < fileSize / 16, qPrintable(QString::number(walkedTo)));
    }
}

void TestAvi::fifoNamedLikeARecording_data()
{
    QTest::addColumn<bool>("sidecar");
    QTest::newRow("the recording is a FIFO") << false;
    QTest::newRow("its .DAT sidecar is a FIFO") << true;
}

// A FIFO where a recording or its sidecar should be is refused at once: the
// worker that judges recordings and the GPS loader never wait for a writer.
void TestAvi::fifoNamedLikeARecording()
{
    QFETCH(bool, sidecar);
    QTemporaryDir dir;
    const QString recording = dir.filePath("20240517_120000.AVI");
    std::unique_ptr<FifoGuard> fifo;
    // In the sidecar case the recording is real and only the .DAT beside it is a FIFO.
    if (sidecar) {
        const AviOptions options = m_clip.avi();
        QString error;
        QVERIFY2(writeFileBytes(recording, AviWriter::build(options, nullptr, &error)),
                 qPrintable(error));
        fifo = std::make_unique<FifoGuard>(dir.filePath("20240517_120000.DAT"));
    } else {
        fifo = std::make_unique<FifoGuard>(recording);
    }
    QVERIFY(fifo->isValid());

    std::atomic<bool> done{false};
    bool valid = true;
    int points = -1;
    std::thread work([&] {
        KZVideoItem item(recording, nullptr);
        valid = item.isValid();
        item.loadGps();
        // -1 would mean no track at all; the expected 0 means a track was made and holds no
        // points.
        points = item.track() ? item.track()->count : -1;
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
    work.join();
    QVERIFY(finished);
    QVERIFY2(!fifo->released(), "a reader waited in the open of a FIFO");
    QVERIFY(!valid);
    QCOMPARE(points, 0);
}

void TestAvi::validateAvi_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sidecarName");
    QTest::addColumn<QString>("sidecarHead");
    QTest::addColumn<Tweak>("tweak");
    QTest::addColumn<quint32>("durationMs");

    // Excluded words are checked for six-digit time names only, as the rows below show.
    const Tweak excludedToo = [](AviOptions& o) { o.modelLine = QStringLiteral("VOSK PESKA"); };
    const Tweak noModel = [](AviOptions& o) { o.writeStrd = false; };
    const Tweak fullHd = [](AviOptions& o) {
        o.writeStrd = false;
        o.headerWidth = 1920;
        o.headerHeight = 1080;
    };
    const QString none;
    QTest::newRow("six-digit time, accepted model")
        << "20240517_123000.AVI" << none << none << Tweak() << 1000u;
    QTest::newRow("six-digit time, lower-case suffix")
        << "20240517_123000.avi" << none << none << Tweak() << 1000u;
    QTest::newRow("six-digit time, excluded model too")
        << "20240517_123000.AVI" << none << none << excludedToo << 0u;
    // A four-digit time name skips the exclusion check, so the excluded word does not refuse it.
    QTest::newRow("four-digit time, excluded model too")
        << "20240517_1230.AVI" << none << none << excludedToo << 1000u;
    QTest::newRow("six-digit time, 1920x1080 without model")
        << "20240517_123000.AVI" << none << none << fullHd << 1000u;
    // The 1920x1080 rule does not hold for a four-digit time name.
    QTest::newRow("four-digit time, 1920x1080 without model")
        << "20240517_1230.AVI" << none << none << fullHd << 0u;
    QTest::newRow("five digits after the underscore")
        << "20240517_12300.AVI" << none << none << Tweak() << 0u;
    QTest::newRow("seven digits before the underscore")
        << "2024051_123000.AVI" << none << none << Tweak() << 0u;
    QTest::newRow("tag after the time")
        << "20240517_123000_EXIT.AVI" << none << none << Tweak() << 0u;
    QTest::newRow("name with letters")
        << "CLIP_123000.AVI" << none << none << Tweak() << 0u;
    // The sidecar magic is matched without regard to case and accepts the file under any name and
    // with no model text.
    QTest::newRow("sidecar magic in lower case, no model text")
        << "CLIP.AVI" << "CLIP.DAT" << "velm 2.1" << noModel << 1000u;
    QTest::newRow("sidecar magic, excluded model text")
        << "20240517_123000.AVI" << "20240517_123000.DAT" << "VELM" << excludedToo << 1000u;
    QTest::newRow("sidecar with lower-case suffix")
        << "CLIP.AVI" << "CLIP.dat" << "VELM" << noModel << 1000u;
    QTest::newRow("sidecar without magic")
        << "20240517_123000.AVI" << "20240517_123000.DAT" << "XELM 1.0" << Tweak() << 0u;
    // The magic must open the first line; a blank line before it means no magic.
    QTest::newRow("sidecar magic after a blank line")
        << "20240517_123000.AVI" << "20240517_123000.DAT" << "\nVELM" << Tweak() << 0u;
    // The repair renames the recording but not the sidecar the camera wrote beside it.
    QTest::newRow("repaired, sidecar under the unfinished name")
        << "12121530_RCVR.AVI" << "12121530_EXIT.DAT" << "VELM" << noModel << 1000u;
    QTest::newRow("repaired, no sidecar")
        << "12121530_RCVR.AVI" << none << none << Tweak() << 0u;
    // The magic does not rescue a file that is not AVI at all.
    QTest::newRow("sidecar magic, file not AVI")
        << "CLIP.AVI" << "CLIP.DAT" << "VELM" << Tweak([](AviOptions& o) { o.riffId = "RIFX"; })
        << 0u;
}

void TestAvi::validateAvi()
{
    QFETCH(QString, name);
    QFETCH(QString, sidecarName);
    QFETCH(QString, sidecarHead);
    QFETCH(Tweak, tweak);
    QFETCH(quint32, durationMs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AviOptions o = base();
    if (tweak)
        tweak(o);
    const QString path = dir.filePath(name);
    QString error;
    // Written to disk under the row's name, because validateAvi judges the name and looks for the
    // sidecar beside it.
    QVERIFY2(AviWriter::write(path, o, nullptr, &error), qPrintable(error));
    if (!sidecarName.isEmpty()) {
        DatSidecarWriter::Options dat;
        dat.headLine = sidecarHead;
        dat.sentences = QStringList(QStringLiteral(
            "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"));
        QVERIFY(DatSidecarWriter::write(dir.filePath(sidecarName), dat));
    }
    KZVideoItem item(path, nullptr);
    item.validateAvi();
    // durationMs stays 0 when the recording is refused.
    QCOMPARE(item.durationMs, durationMs);
}

void TestAvi::writerLayout_data()
{
    QTest::addColumn<bool>("capture");
    QTest::newRow("camera layout") << false;
    QTest::newRow("capture layout") << true;
}

// The fields the repair reads and writes sit where it expects them.
void TestAvi::writerLayout()
{
    QFETCH(bool, capture);
    AviLayout layout;
    const QByteArray bytes = build([capture](AviOptions& o) {
        o.captureLayout = capture;
        o.sampleRate = 44100;
    }, &layout);
    auto le32 = [&](qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    auto le16 = [&](qint64 at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };

    // The RIFF size plus its 8-byte header equals the file size.
    QCOMPARE(qint64(le32(4)) + 8, qint64(bytes.size()));
    // 32 is the 12-byte RIFF header, the 12-byte LIST hdrl header and the 8-byte avih header.
    QCOMPARE(layout.avihDataOffset, qint64(32));
    // Offset 44 is avih's flags field, 12 bytes into its data; the capture layout sets one more
    // flag.
    QCOMPARE(le32(44), capture ? 0x10010u : 0x10u);
    // Offset 48, 16 bytes into avih's data, is the total frame count.
    QCOMPARE(le32(48), 10u);
    QCOMPARE(bytes.mid(int(layout.moviDataOffset) - 4, 4), QByteArray("movi"));
    QCOMPARE(layout.streamHeaderDataOffsets.size(), 3);
    const qint64 audio = layout.streamHeaderDataOffsets.at(1);
    QCOMPARE(bytes.mid(int(audio), 4), QByteArray("auds"));
    // The 56 bytes of strh data and 8 of strf header put the wave format at +64, its channel count
    // at +66 and its sample rate at +68.
    QCOMPARE(le16(audio + 66), quint16(1)); // channels
    QCOMPARE(le32(audio + 68), 44100u); // nSamplesPerSec
    QCOMPARE(le32(layout.streamHeaderDataOffsets.at(0) + 32), 10u); // video dwLength
    // The audio stream's length counts samples in the capture layout but frames in the camera
    // layout.
    QCOMPARE(le32(audio + 32), capture ? 44100u : 10u);

    const QByteArray longCode("\0\0\0\1\x67", 5);
    const QByteArray shortCode("\0\0\1\x67", 4);
    int videoChunks = 0;
    for (const AviLayout::Chunk& chunk : qAsConst(layout.chunks)) {
        QCOMPARE(bytes.mid(int(chunk.offset), 4), chunk.id);
        QCOMPARE(le32(chunk.offset + 4), chunk.size);
        QCOMPARE(chunk.size % 2, 0u);
        if (chunk.id == "00dc") {
            const QByteArray data = bytes.mid(int(chunk.offset) + 8, 5);
            const QByteArray startCode = capture ? longCode : shortCode;
            // Key frames begin with the full start code; the others only have to match it up to
            // its last byte.
            if (chunk.key)
                QVERIFY(data.startsWith(startCode));
            else
                QCOMPARE(data.left(startCode.size() - 1), startCode.left(startCode.size() - 1));
            ++videoChunks;
        }
    }
    QCOMPARE(videoChunks, 10);
    QCOMPARE(bytes.mid(int(layout.indexOffset), 4), QByteArray("idx1"));
    // Every index entry is 16 bytes, one for each chunk the writer recorded.
    QCOMPARE(le32(layout.indexOffset + 4), quint32(16 * layout.chunks.size()));
    // The first entry begins 8 bytes past the idx1 header, and its offset field is 8 bytes into
    // the entry.
    const qint64 firstOffset = le32(layout.indexOffset + 8 + 8);
    // The capture layout counts offsets from the movi type word, so the first chunk is at 4; the
    // camera layout uses file offsets.
    QCOMPARE(firstOffset, capture ? qint64(4) : layout.moviDataOffset);
    QCOMPARE(le32(layout.indexOffset + 8 + 4), 0x10u);
}

void TestAvi::unfinishedFile()
{
    AviLayout layout;
    const QByteArray bytes = build([](AviOptions& o) { o.unfinished = true; }, &layout);
    auto le32 = [&](qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    // An unfinished file leaves the RIFF size, avih at 36 and 48, the movi size and each stream
    // length at zero, and it has no index.
    QCOMPARE(le32(4), 0u);
    QCOMPARE(le32(36), 0u);
    QCOMPARE(le32(48), 0u);
    QCOMPARE(le32(layout.moviDataOffset - 8), 0u);
    for (qint64 strh : qAsConst(layout.streamHeaderDataOffsets))
        QCOMPARE(le32(strh + 32), 0u);
    QCOMPARE(layout.indexOffset, qint64(-1));
    QVERIFY(!bytes.contains("idx1"));
    const AviLayout::Chunk& last = layout.chunks.last();
    // The file ends right after the last chunk's data.
    QCOMPARE(qint64(bytes.size()), last.offset + 8 + last.size);

    // truncateAt cuts the built bytes to exactly that size.
    const QByteArray cut = build([](AviOptions& o) { o.truncateAt = 1234; });
    QCOMPARE(cut.size(), 1234);
}

void TestAvi::ffmpegDecodesWrittenFile_data()
{
    QTest::addColumn<Tweak>("tweak");
    QTest::newRow("camera layout") << Tweak();
    QTest::newRow("capture layout") << Tweak([](AviOptions& o) { o.captureLayout = true; });
    QTest::newRow("odd sizes with pad bytes") << Tweak([](AviOptions& o) {
        o.oddSizes = AviOptions::OddSizes::PadByte;
        o.infoList = true;
        o.junkBeforeMovi = 33;
    });
    QTest::newRow("encoded here, 1920x1080 stated") << Tweak([](AviOptions& o) {
        // Clearing the frames makes the writer encode its own at 160x90 while the headers state
        // 1920x1080; decoded pictures must match the encoded size.
        o.frames.clear();
        o.width = 160;
        o.height = 90;
        o.label = QStringLiteral("decode test");
        o.headerWidth = 1920;
        o.headerHeight = 1080;
    });
}

// FFmpeg opens a written file, finds H.264 video and PCM audio and decodes every frame.
void TestAvi::ffmpegDecodesWrittenFile()
{
    QFETCH(Tweak, tweak);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("20240517_123000.AVI"));
    AviOptions o = base();
    if (tweak)
        tweak(o);
    QString error;
    QVERIFY2(AviWriter::write(path, o, nullptr, &error), qPrintable(error));

    AVFormatContext* format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(avformat_open_input(&format, name.constData(), nullptr, nullptr), 0);
    // The guard exists only after a successful open, so a failed open never reaches
    // avformat_close_input.
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> formatGuard(
        &format, avformat_close_input);
    QVERIFY(avformat_find_stream_info(format, nullptr) >= 0);
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    QVERIFY(video >= 0 && audio >= 0);
    QCOMPARE(format->streams[video]->codecpar->codec_id, AV_CODEC_ID_H264);
    QCOMPARE(format->streams[audio]->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
    QCOMPARE(format->streams[audio]->codecpar->sample_rate, 8000);

    struct Decoder
    {
        AVCodecContext* context = nullptr;
        // Frees each codec context on scope exit, including when a QVERIFY returns early.
        ~Decoder() { avcodec_free_context(&context); }
    } decoders[2];
    const int indexes[2] = {video, audio};
    for (int i = 0; i < 2; ++i) {
        const AVCodecParameters* par = format->streams[indexes[i]]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        QVERIFY(codec);
        decoders[i].context = avcodec_alloc_context3(codec);
        QVERIFY(avcodec_parameters_to_context(decoders[i].context, par) >= 0);
        QVERIFY(avcodec_open2(decoders[i].context, codec, nullptr) == 0);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int pictures = 0;
    qint64 samples = 0;
    auto receive = [&](int which) {
        // Drains every frame the decoder holds, until it asks for more input or reaches its end.
        while (avcodec_receive_frame(decoders[which].context, frame) == 0) {
            if (which == 0) {
                ++pictures;
                QCOMPARE(frame->width, o.width);
                QCOMPARE(frame->height, o.height);
            } else {
                samples += frame->nb_samples;
            }
            av_frame_unref(frame);
        }
    };
    int errors = 0;
    while (av_read_frame(format, packet) >= 0) {
        for (int i = 0; i < 2; ++i) {
            if (packet->stream_index == indexes[i]) {
                errors += avcodec_send_packet(decoders[i].context, packet) < 0 ? 1 : 0;
                receive(i);
            }
        }
        av_packet_unref(packet);
    }
    for (int i = 0; i < 2; ++i) {
        // A null packet starts draining, so frames still buffered in the decoder are counted too.
        avcodec_send_packet(decoders[i].context, nullptr);
        receive(i);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    QCOMPARE(errors, 0);
    QCOMPARE(pictures, 10);
    // 8000 samples are one second at the 8000 Hz set in base().
    QCOMPARE(samples, qint64(8000));
}

QTEST_MAIN(TestAvi)
#include "tst_avi.moc"
