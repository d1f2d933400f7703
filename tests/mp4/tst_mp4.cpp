/*
 * Tests the MP4 and MOV readers (the supported-model duration walk, text track samples, the udat
 * box and GpsTrack) against files from Mp4Writer or crafted byte by byte, and checks with FFmpeg
 * that the writer's files play. writeFile and writeBytes put each file under a new numbered name
 * in one temporary folder, and each test opens it read-only with openRead before calling a reader.
 * Tests that check the model text route the reader's trace messages through captureModelLog into
 * modelLog, and restore the previous handler and filter rules before comparing anything.
 */
#include "library/GpsTrack.h"
#include "library/KZVideoItem.h"
#include "library/MOVFormat.h"
#include "library/Mp4Text.h"

#include "Mp4Box.h"
#include "Mp4Writer.h"
#include "TestFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

// Lets Mp4WriterOptions be a QTest data column and be fetched by value in the tests.
Q_DECLARE_METATYPE(Mp4WriterOptions)

namespace {

// Three sentences that serve as the expected text samples and as udat payload; several checks
// count against rmc.size().
const QStringList rmc = {
    "$GPRMC,081836.000,A,5546.1234,N,03736.5678,E,35.5,120.0,130924,,,A*6C",
    "$GNRMC,081837.000,A,5546.1300,N,03736.5800,E,36.1,121.0,130924,,,A*61",
    "$GPRMC,081838.000,V,5546.1400,N,03736.5900,E,0.0,0.0,130924,,,N*70",
};

struct FileCloser
{
    // unique_ptr calls the deleter only for a non-null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Returns an empty FilePtr when fopen fails; every caller checks it with QVERIFY before reading.
FilePtr openRead(const QString& path)
{
    return FilePtr(fopen(QFile::encodeName(path).constData(), "rb"));
}

// Options for a supported camera file whose mvhd says 60 seconds.
Mp4WriterOptions camera()
{
    Mp4WriterOptions o;
    o.frameCount = 5;
    o.mvhdTimeScale = 1000;
    // With a time scale of 1000, a duration of 60000 ticks is 60000 * 1000 / 1000 = 60000 ms, the
    // figure most acceptance rows expect.
    o.mvhdDuration = 60000;
    o.textSentences = rmc;
    return o;
}

// One additional mvhd, with its own time scale and duration, that the writer places at the given
// spot.
Mp4WriterOptions::ExtraMvhd mvhd(quint32 timeScale, quint32 duration, Mp4Place place)
{
    return Mp4WriterOptions::ExtraMvhd{timeScale, duration, place};
}

// A leaf box of the given type around the payload, as bytes to splice into a crafted file.
QByteArray box(const QByteArray& type, const QByteArray& payload)
{
    return Mp4Box::leaf(type, payload).serialized();
}

// Four bytes from appendBe32, the form readBe32 reads back (bytes 12 34 56 78 give 0x12345678).
QByteArray be32(quint32 v)
{
    QByteArray b;
    appendBe32(b, v);
    return b;
}

// A version-0 mvhd body: version/flags, creation and modification times as zero, then time scale
// and duration, then 80 zero bytes for the remaining fields, 100 bytes in all.
QByteArray mvhdPayload(quint32 timeScale, quint32 duration)
{
    return be32(0) + be32(0) + be32(0) + be32(timeScale) + be32(duration) + QByteArray(80, '\0');
}

// The "model name:" lines logged during one reader call; cleared before each capture.
QStringList modelLog;
// The handler in place before captureModelLog was installed, to forward to and to restore.
QtMessageHandler previousHandler = nullptr;

void captureModelLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Keeps only the model-name messages of the kz.library.mp4 category; every other message goes
    // on to the previous handler unchanged.
    if (qstrcmp(context.category, "kz.library.mp4") == 0
        && text.startsWith(QLatin1String("model name:")))
        modelLog.append(text);
    else
        previousHandler(type, context, text);
}

} // namespace

class TestMp4 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acceptance_data();
    void acceptance();
    void modelTextLimit();
    void loadMp4Duration();
    void bigEndianReads();
    void textSamples_data();
    void textSamples();
    void udatBox_data();
    void udatBox();
    void hostile_data();
    void hostile();
    void sparseTextCostBounded_data();
    void sparseTextCostBounded();
    void ffmpegPlays_data();
    void ffmpegPlays();

private:
    QString writeFile(const Mp4WriterOptions& options, const QString& name = "rec.mp4");
    QString writeBytes(const QByteArray& bytes);

    // One folder for the whole run, so files written by one test stay valid until the object is
    // destroyed.
    QTemporaryDir m_dir;
    // Grows with each file written, keeping every name in m_dir distinct.
    int m_count = 0;
};

void TestMp4::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Lets through only FFmpeg's errors, so ffmpegPlays does not flood the test output.
    av_log_set_level(AV_LOG_ERROR);
}

QString TestMp4::writeFile(const Mp4WriterOptions& options, const QString& name)
{
    // The counter prefix makes each name new, e.g. the third write of "rec.mp4" is "3_rec.mp4".
    const QString path = m_dir.filePath(QString::number(++m_count) + "_" + name);
    QString error;
    failUnlessWritten(Mp4Writer::write(path, options, &error), path, error);
    return path;
}

QString TestMp4::writeBytes(const QByteArray& bytes)
{
    const QString path = m_dir.filePath(QString::number(++m_count) + "_crafted.mp4");
    failUnlessWritten(writeFileBytes(path, bytes), path);
    return path;
}

// Each row pairs writer options with the milliseconds supportedDuration must return; 0 means the
// file is not taken as one from a supported model.
void TestMp4::acceptance_data()
{
    QTest::addColumn<Mp4WriterOptions>("options");
    QTest::addColumn<int>("durationMs");

    QTest::newRow("supported model") << camera() << 60000;
    Mp4WriterOptions o = camera();
    o.mov = true;
    QTest::newRow("MOV file") << o << 60000;
    o = camera();
    o.modelText = "car cam quilan x5 rear";
    QTest::newRow("lower-case word inside other text") << o << 60000;
    o.modelText = "ACME DASH 2";
    QTest::newRow("model names no listed word") << o << 0;
    o = camera();
    o.modelBox = false;
    QTest::newRow("no model box") << o << 0;
    o = camera();
    o.mvhdTimeScale = 90000;
    o.mvhdDuration = 5400000;
    // 5400000 ticks at 90000 per second is 60 s, so 60000 ms, the same as the default file.
    QTest::newRow("time scale 90000") << o << 60000;
    o.mvhdDuration = 2147483648u;
    // Read as unsigned: 2147483648 * 1000 / 90000 = 23860929.4, truncated to 23860929; a signed
    // read would give a negative duration.
    QTest::newRow("duration 2^31 unsigned") << o << 23860929;
    o.mvhdDuration = 0xFFFFFFFFu;
    // 4294967295 * 1000 / 90000 = 47721858.8, truncated to 47721858.
    QTest::newRow("duration 2^32-1 unsigned") << o << 47721858;
    o.mvhdTimeScale = 1;
    // At one tick per second, 4294967295 s is about 4.29e12 ms, so the result is clamped to
    // INT_MAX.
    QTest::newRow("milliseconds beyond int clamp") << o << int(INT_MAX);
    o.mvhdTimeScale = 0;
    o.mvhdDuration = 0;
    o.extraMvhd = {mvhd(0, 5000, Mp4Place::MoovEnd)};
    // Both mvhd boxes state time scale 0, so no duration can be derived and the result is 0.
    QTest::newRow("time scale 0") << o << 0;
    o = camera();
    o.extraMvhd = {mvhd(1000, 7000, Mp4Place::MoovEnd)};
    // An mvhd at the end of moov replaces the first one's 60000 with 7000.
    QTest::newRow("two mvhd, the later wins") << o << 7000;
    o = camera();
    o.modelPlace = Mp4Place::MoovStart;
    // A model box found before mvhd does not stop the walk, so the mvhd that follows is still
    // read.
    QTest::newRow("model box before mvhd ends no walk") << o << 60000;
    o = camera();
    o.udtaFirstInMoov = true;
    o.extraMvhd = {mvhd(1000, 5000, Mp4Place::UdtaEnd)};
    // With udta first in moov, the model is seen before the main mvhd; the extra 5000 ms mvhd
    // inside udta is not used.
    QTest::newRow("model box in udta before mvhd") << o << 60000;
    o = camera();
    o.extraMvhd = {mvhd(1000, 5000, Mp4Place::UdtaEnd)};
    // Once both are known, the rest of the model box's level (the 5000 ms mvhd in udta) is
    // ignored.
    QTest::newRow("model box after mvhd ends its level") << o << 60000;
    o.extraMvhd.append(mvhd(1000, 7000, Mp4Place::MoovEnd));
    // Stopping covers only that level: the 7000 ms mvhd later in moov still replaces the value.
    QTest::newRow("model box after mvhd ends its level only") << o << 7000;
    o = camera();
    o.modelPlace = Mp4Place::MoovEnd;
    o.extraMvhd = {mvhd(1000, 7000, Mp4Place::MoovEnd)};
    // Here the model box and the later mvhd share moov, so reading stops there and 60000 stays.
    QTest::newRow("model box in moov after mvhd ends moov") << o << 60000;
    o = camera();
    o.modelBox = false;
    // Without a model box, a udat payload naming a listed model makes the file accepted; one
    // naming no listed word (the last row) does not.
    o.udat = {{Mp4Writer::udatPayload("DORVEL", rmc), Mp4Place::TopBeforeMoov}};
    QTest::newRow("udat before moov names the model") << o << 60000;
    o.udat = {{Mp4Writer::udatPayload("Tovk", rmc), Mp4Place::MoovEnd}};
    QTest::newRow("udat in moov names the model") << o << 60000;
    o.udat = {{Mp4Writer::udatPayload("ACME", rmc), Mp4Place::TopAfterMoov}};
    QTest::newRow("udat names no model") << o << 0;
}

void TestMp4::acceptance()
{
    QFETCH(Mp4WriterOptions, options);
    QFETCH(int, durationMs);
    const FilePtr file = openRead(writeFile(options, options.mov ? "rec.mov" : "rec.mp4"));
    QVERIFY(file);
    modelLog.clear();
    // The reader's traces are off unless their category is switched on.
    QLoggingCategory::setFilterRules(QStringLiteral("kz.library.mp4.info=true"));
    // The handler and filter rules are restored before QCOMPARE, so a failed comparison cannot
    // leave them in place for later tests.
    previousHandler = qInstallMessageHandler(captureModelLog);
    const int walked = MOVFormat::supportedDuration(file.get());
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(walked, durationMs);
    // Each model box is read once, however deep it lies: the walk does not
    // walk again what a container's overlapping child range meets.
    const int modelBoxes = (options.modelBox ? 1 : 0) + options.udat.size();
    QVERIFY2(modelLog.size() <= modelBoxes, qPrintable(modelLog.join(QLatin1Char('\n'))));
    // A file the walk accepts must have logged the model name it found.
    if (durationMs > 0)
        QVERIFY(!modelLog.isEmpty());
}

void TestMp4::modelTextLimit()
{
    // No NUL in the payload: the text is the first 1024 bytes, so a word that
    // ends at byte 1024 counts and one that ends a byte later does not.
    Mp4WriterOptions o = camera();
    o.modelNulTerminated = false;
    // 1018 + 6 + 200 = 1224 bytes with no NUL, more than the 1024 the reader takes.
    o.modelText = QByteArray(1018, 'x') + "PRENO!" + QByteArray(200, 'y');
    // Puts the six-letter word at bytes 1018 to 1023, so it ends exactly at byte 1024.
    o.modelText.replace(1018, 6, "DORVEL");
    modelLog.clear();
    // The reader's traces are off unless their category is switched on.
    QLoggingCategory::setFilterRules(QStringLiteral("kz.library.mp4.info=true"));
    previousHandler = qInstallMessageHandler(captureModelLog);
    FilePtr file = openRead(writeFile(o));
    const int inside = MOVFormat::supportedDuration(file.get());
    // Starting at byte 1019, the word's last letter is byte 1025 and falls outside the text read.
    o.modelText = QByteArray(1019, 'x') + "DORVEL" + QByteArray(200, 'y');
    file = openRead(writeFile(o));
    const int cut = MOVFormat::supportedDuration(file.get());
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(inside, 60000);
    QCOMPARE(cut, 0);
    QVERIFY(!modelLog.isEmpty());
    const QString line = modelLog.constFirst();
    // The logged text is the first 1024 bytes in quotes: 1018 x characters, the word, then the
    // closing quote.
    QVERIFY2(line.contains(QString(1018, 'x') + "DORVEL\""), qPrintable(line.right(60)));
    QVERIFY2(line.contains("MOVFormat::Parse"), qPrintable(line.right(60)));
}

void TestMp4::loadMp4Duration()
{
    // The upper-cased identity path would not open on a case-sensitive file system.
    const QString path = writeFile(camera(), "Rec_Mixed.Mp4");
    KZVideoItem item(path, nullptr);
    item.loadMp4Duration();
    // The mvhd's 60000 ticks at 1000 per second come through as 60000 ms.
    QCOMPARE(item.durationMs, 60000u);
    QVERIFY(item.isValid());

    KZVideoItem missing(m_dir.filePath("gone.mp4"), nullptr);
    missing.loadMp4Duration();
    // A file that cannot be opened leaves the duration at 0.
    QCOMPARE(missing.durationMs, 0u);
}

void TestMp4::bigEndianReads()
{
    const unsigned char bytes[] = {0x12, 0x34, 0x56, 0x78, 0xab, 0xcd};
    QCOMPARE(readBe32(bytes), 0x12345678u);
    const FilePtr file = openRead(writeBytes(QByteArray(reinterpret_cast<const char*>(bytes), 6)));
    // The file holds the same six bytes, so the first read matches readBe32.
    QCOMPARE(readBe32FromFile(file.get()), 0x12345678u);
    QCOMPARE(readBe32FromFile(file.get()), 0xabcd0000u); // short read, zeroed rest
    QCOMPARE(readBe32FromFile(file.get()), 0u);          // at the end
}

void TestMp4::textSamples_data()
{
    QTest::addColumn<Mp4WriterOptions>("options");
    QTest::addColumn<bool>("hasTrack");
    QTest::addColumn<QStringList>("samples");

    QTest::newRow("size table") << camera() << true << rmc;
    Mp4WriterOptions o = camera();
    o.mov = true;
    QTest::newRow("MOV size table") << o << true << rmc;
    o = camera();
    // A fixed size of 20 holds the 2-byte length and only 18 characters, so each expected sample
    // is cut to 18.
    o.textSampleSize = 20;
    QStringList cut;
    for (const QString& s : rmc)
        cut.append(s.left(18));
    QTest::newRow("common sample size 20") << o << true << cut;
    o.textSampleSize = 120;
    QTest::newRow("common size above the text") << o << true << rmc;
    o = camera();
    o.textStsdNotFirst = true;
    QTest::newRow("stsd not first in stbl") << o << true << rmc;
    o = camera();
    // A text track with no samples is still found (true), with an empty list.
    o.textSentences.clear();
    QTest::newRow("text track without samples") << o << true << QStringList();
    o = camera();
    o.textTrack = false;
    QTest::newRow("no text track") << o << false << QStringList();
    o = camera();
    // A track whose sample format is not "text" does not count as the text track.
    o.textFormat = "tx3g";
    QTest::newRow("track of another format") << o << false << QStringList();
}

void TestMp4::textSamples()
{
    QFETCH(Mp4WriterOptions, options);
    QFETCH(bool, hasTrack);
    QFETCH(QStringList, samples);
    const FilePtr file = openRead(writeFile(options));
    QVERIFY(file);
    // The reader allocates each NUL-terminated buffer with malloc; the test frees every one after
    // copying it.
    QList<char*> buffers;
    QCOMPARE(readTextTrackSamples(file.get(), buffers), hasTrack);
    QStringList texts;
    for (char* buffer : buffers) {
        texts.append(QString::fromLatin1(buffer));
        free(buffer);
    }
    QCOMPARE(texts, samples);
}

void TestMp4::udatBox_data()
{
    QTest::addColumn<Mp4WriterOptions>("options");
    QTest::addColumn<QByteArray>("payload");

    // The top-level payload holds the first sentence and the one in moov the other two, so the
    // result shows which box was returned.
    const QByteArray top = Mp4Writer::udatPayload("DORVEL", rmc.mid(0, 1));
    const QByteArray inMoov = Mp4Writer::udatPayload("DORVEL", rmc.mid(1, 2));
    Mp4WriterOptions o = camera();
    o.textTrack = false;
    // The top-level udat wins even though the one in moov comes first in the file.
    o.udat = {{inMoov, Mp4Place::MoovEnd}, {top, Mp4Place::TopAfterMoov}};
    QTest::newRow("top-level udat preferred") << o << top;
    o.udat = {{inMoov, Mp4Place::MoovEnd}};
    QTest::newRow("udat inside moov") << o << inMoov;
    o.udat = {{inMoov, Mp4Place::MoovStart}, {top, Mp4Place::TopBeforeMoov}};
    QTest::newRow("top-level udat before moov") << o << top;
    o.mov = true;
    QTest::newRow("MOV udat") << o << top;
    // An empty udat box is still found, with an empty payload.
    o.udat = {{QByteArray(), Mp4Place::TopAfterMoov}};
    QTest::newRow("empty udat") << o << QByteArray();
    o.udat.clear();
    QTest::newRow("no udat") << o << QByteArray();
}

void TestMp4::udatBox()
{
    QFETCH(Mp4WriterOptions, options);
    QFETCH(QByteArray, payload);
    const FilePtr file = openRead(writeFile(options));
    QVERIFY(file);
    char* buffer = nullptr;
    // Set to -1 so a found box is seen to set it.
    int size = -1;
    const bool found = readUdatBox(file.get(), &buffer, &size);
    QCOMPARE(found, !options.udat.isEmpty());
    if (!found) {
        // When no udat is found, the buffer pointer is left null.
        QVERIFY(!buffer);
        return;
    }
    // size is the whole box size with its 8-byte header; the buffer holds the payload followed by
    // a NUL.
    QCOMPARE(size, payload.size() + 8);
    QCOMPARE(QByteArray(buffer, size - 8), payload);
    QCOMPARE(buffer[size - 8], '\0');
    free(buffer);
}

void TestMp4::hostile_data()
{
    // Columns: the bytes of the file, the expected duration, the number of text samples (-1 when
    // no text track is found) and whether a udat box is found.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("udat");

    const QByteArray model = box("EMTO", "DORVEL");
    const QByteArray mvhd = box("mvhd", mvhdPayload(1000, 60000));
    QTest::newRow("empty file") << QByteArray() << 0 << -1 << false;
    // Three bytes, less than a box header.
    QTest::newRow("truncated header") << QByteArray("\0\0\0", 3) << 0 << -1 << false;
    // The mvhd is cut to its first 20 bytes, before its duration field.
    QTest::newRow("truncated mvhd")
        << model + box("mvhd", mvhdPayload(1000, 60000)).left(20) << 0 << -1 << false;

    // Boxes of size 1 step a byte at a time; the walk still ends.
    QByteArray tiny;
    // 4096 four-byte words, 16384 bytes, each declaring a box of size 1.
    for (int i = 0; i < 4096; ++i)
        tiny += be32(1);
    QTest::newRow("boxes of size 1") << tiny + model + mvhd << 0 << -1 << false;
    // A trailing box claiming 0xffffffff bytes does not undo the model and duration already read.
    QTest::newRow("size 0xffffffff") << model + mvhd + be32(0xffffffffu) + "moov" << 60000 << -1
                                     << false;

    // Deep nesting: the mvhd below the depth limit is not reached.
    QByteArray deep = model + mvhd;
    for (int i = 0; i < 200; ++i)
        deep = box("moov", deep);
    QTest::newRow("nesting beyond the depth limit") << deep << 0 << -1 << false;
    QByteArray shallow = mvhd + model;
    // Twenty trak levels around mvhd and the model box stay readable and give 60000.
    for (int i = 0; i < 20; ++i)
        shallow = box("trak", shallow);
    QTest::newRow("nesting within the limit") << shallow << 60000 << -1 << false;

    // Sibling containers whose last children end with them: every level's
    // 8-byte overlap meets the next sibling again, which would multiply the
    // work; each box is walked once, so the walk gets through to the model box.
    QByteArray traks;
    // Forty trak chains, each five boxes deep, ending in an almost empty stsz.
    for (int i = 0; i < 40; ++i)
        traks += box("trak", box("mdia", box("minf", box("stbl", box("stsz", be32(0))))));
    QTest::newRow("overlapping sibling chain")
        << box("moov", mvhd + traks + box("udta", model)) << 60000 << -1 << false;
    // More boxes than one walk reads: the walk gives up before the model box.
    QTest::newRow("more boxes than a walk reads")
        << box("free", {}).repeated(int(MOVFormat::maxBoxesRead)) + model + mvhd << 0 << -1
        << false;

    // One sample entry of 16 bytes whose format is "text".
    const QByteArray stsd = box("stsd", be32(0) + be32(1) + be32(16) + "text" + QByteArray(8, 0));
    auto textFile = [&](const QByteArray& stsz, const QByteArray& stco, bool stszAfterStbl = false) {
        const QByteArray stbl = stszAfterStbl
            ? box("stbl", stsd + box("stco", stco)) + box("stsz", stsz)
            : box("stbl", stsd + box("stsz", stsz) + box("stco", stco));
        // mdat's 8-byte header puts its 7-byte payload (a length of 5, then 5 characters) at file
        // offset 8, where stco points.
        return box("mdat", QByteArray("\0\x05$GPxx", 7))
               + box("moov", mvhd + box("trak", box("mdia", box("minf", stbl))));
    };
    // One chunk, at file offset 8.
    const QByteArray stco = be32(0) + be32(1) + be32(8);
    // Fixed sample size 7, one sample: the 7 bytes in mdat. No model box, so the duration is 0.
    QTest::newRow("sample well-formed") << textFile(be32(0) + be32(7) + be32(1), stco) << 0 << 1
                                        << false;
    // Size 0 means a size table follows; its count 0x3fffffff is far beyond the file, so no sample
    // is read.
    QTest::newRow("sample count beyond the file")
        << textFile(be32(0) + be32(0) + be32(0x3fffffff), stco) << 0 << 0 << false;
    QTest::newRow("sample size beyond the file")
        << textFile(be32(0) + be32(0x7fffffff) + be32(1), stco) << 0 << 0 << false;
    // 0x80000000 is negative when read as a signed 32-bit size.
    QTest::newRow("negative sample size")
        << textFile(be32(0) + be32(0x80000000u) + be32(1), stco) << 0 << 0 << false;
    QTest::newRow("table entry beyond the file")
        << textFile(be32(0) + be32(0) + be32(1) + be32(0xfffffff0u), stco) << 0 << 0 << false;
    // 0x10000000 chunks declared in an stco of one entry.
    QTest::newRow("chunk count beyond the file")
        << textFile(be32(0) + be32(7) + be32(1), be32(0) + be32(0x10000000) + be32(8)) << 0 << 0
        << false;
    // 100 samples of 100 bytes each, every chunk at offset 8.
    QByteArray overlapping = be32(0) + be32(100);
    for (int i = 0; i < 100; ++i)
        overlapping += be32(8);
    QTest::newRow("samples larger than the file together")
        << textFile(be32(0) + be32(100) + be32(1), overlapping) << 0 << 0 << false;

    // A child range is the box's whole size from after its header, so it takes
    // in the 8 bytes that follow the box.
    QTest::newRow("stsz found through the child range overlap")
        << textFile(be32(0) + be32(7) + be32(1), stco, true) << 0 << 1 << false;
    QByteArray misaligned = QByteArray("\0\0\0\0\0 EMTODORVEL", 16);
    misaligned.append(0x10000 - misaligned.size(), '\0');
    misaligned.replace(0, 4, be32(0x10000));
    // udta claims 18 bytes and its free child claims 12, of which only 10 lie inside; the
    // following 0x10000-byte box is reached through that overlap.
    QTest::newRow("model box read through the child range overlap")
        << mvhd + be32(8 + 10) + "udta" + be32(12) + "free" + "ab" + misaligned << 60000 << -1
        << false;

    // A size of 4 is smaller than the 8-byte header itself.
    QTest::newRow("udat smaller than its header")
        << box("free", {}) + be32(4) + "udat" << 0 << -1 << false;
    QTest::newRow("udat larger than the file")
        << box("free", {}) + be32(0x7ffffff0) + "udatDORVEL" << 0 << -1 << false;
    QTest::newRow("udat truncated inside the file")
        << box("free", {}) + be32(40) + "udatDORVEL" << 0 << -1 << false;
    // Exactly a header: found, with an empty but non-null payload.
    QTest::newRow("udat header only") << box("free", {}) + be32(8) + "udat" << 0 << -1 << true;
}

void TestMp4::hostile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, durationMs);
    QFETCH(int, samples);
    QFETCH(bool, udat);
    const QString path = writeBytes(bytes);
    const FilePtr file = openRead(path);
    QVERIFY(file);
    QCOMPARE(MOVFormat::supportedDuration(file.get()), durationMs);

    QList<char*> buffers;
    const bool track = readTextTrackSamples(file.get(), buffers);
    // Compared as -1 when no text track is found, so "no track" and "track with no samples" stay
    // apart.
    QCOMPARE(track ? buffers.size() : -1, samples);
    for (char* buffer : buffers)
        free(buffer);

    char* payload = nullptr;
    int size = 0;
    QCOMPARE(readUdatBox(file.get(), &payload, &size), udat);
    QCOMPARE(payload != nullptr, udat);
    free(payload);

    QFile check(path);
    QVERIFY(check.open(QIODevice::ReadOnly));
    // Every reader only reads: the file must still hold the exact bytes written.
    QCOMPARE(check.readAll(), bytes);
}

void TestMp4::sparseTextCostBounded_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("fileSize");
    // Each text sample's length as the tables state it (0: no text track).
    QTest::addColumn<qint64>("sampleLength");
    // One mebibyte, 1048576 bytes.
    constexpr quint32 mib = 1u << 20;
    const QByteArray sentence = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,*1B\n";

    QTest::newRow("udat box of 1 GiB")
        << box("free", {}) + be32(1024 * mib) + "udat" + sentence << qint64(1024 * mib) + 16
        << qint64(0);

    // Four text samples of 256 MiB each, in the hole after the boxes.
    const QByteArray stsd = box("stsd", be32(0) + be32(1) + be32(16) + "text" + QByteArray(8, 0));
    // Fixed sample size 256 MiB, four samples.
    const QByteArray stsz = box("stsz", be32(0) + be32(256 * mib) + be32(4));
    QByteArray offsets = be32(0) + be32(4);
    for (quint32 i = 0; i < 4; ++i)
        offsets += be32(4096 + i * 256 * mib);
    const QByteArray stbl = box("stbl", stsd + stsz + box("stco", offsets));
    QTest::newRow("text samples of 256 MiB")
        << box("moov", box("trak", box("mdia", box("minf", stbl)))) << qint64(1100 * mib)
        << qint64(256 * mib);
}

// A sparse file whose boxes claim gigabytes of GPS text is read up to the
// text any recording can have; memory stays bounded by what the track keeps.
void TestMp4::sparseTextCostBounded()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, fileSize);
    QFETCH(qint64, sampleLength);
    QTemporaryDir dir;
    const QString path = dir.filePath("0517120000_0001.MP4");
    // Only the head is written at offset 0; the rest of fileSize is a hole.
    QVERIFY(writeSparseFile(path, {{0, head}}, fileSize));

    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    QVERIFY(file);
    QList<char*> samples;
    readTextTrackSamples(file, samples);
    // Each sample is a buffer of its stated length and a NUL.
    qint64 kept = samples.size() * (sampleLength + 1);
    for (char* sample : samples)
        std::free(sample);
    char* payload = nullptr;
    int boxSize = 0;
    std::rewind(file);
    // Rewound first, since the previous reader left the position elsewhere; the udat payload adds
    // boxSize - 8 bytes.
    if (readUdatBox(file, &payload, &boxSize)) {
        QVERIFY(payload);
        kept += boxSize - 8;
        std::free(payload);
    }
    std::rewind(file);
    const GpsTrack track(file, GpsTrack::SOURCE_MP4);
    std::fclose(file);
    QVERIFY2(kept <= GpsTrack::maxTrackText, qPrintable(QString::number(kept)));
    // The file holds at most one real sentence, so the track has at most one point.
    QVERIFY(track.count <= 1);
}

void TestMp4::ffmpegPlays_data()
{
    QTest::addColumn<Mp4WriterOptions>("options");
    Mp4WriterOptions o = camera();
    // Twelve frames, and ffmpegPlays expects each decoded at the writer's size.
    o.frameCount = 12;
    QTest::newRow("MP4") << o;
    o.mov = true;
    QTest::newRow("MOV") << o;
    o.mov = false;
    o.textSampleSize = 20;
    o.textStsdNotFirst = true;
    o.udtaFirstInMoov = true;
    // Every optional camera box at once, including three udat boxes and an mvhd inside udta, must
    // still leave the file playable.
    o.udat = {{Mp4Writer::udatPayload("DORVEL", rmc), Mp4Place::TopBeforeMoov},
              {Mp4Writer::udatPayload("DORVEL", rmc), Mp4Place::MoovEnd},
              {Mp4Writer::udatPayload("DORVEL", rmc), Mp4Place::TopAfterMoov}};
    o.extraMvhd = {mvhd(1000, 7000, Mp4Place::UdtaEnd)};
    QTest::newRow("MP4 with every camera box") << o;
}

void TestMp4::ffmpegPlays()
{
    QFETCH(Mp4WriterOptions, options);
    const QString path = writeFile(options, options.mov ? "play.mov" : "play.mp4");

    AVFormatContext* format = nullptr;
    QCOMPARE(avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr),
             0);
    // Holds the address of format so avformat_close_input runs on every return, including a failed
    // check.
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFormat(
        &format, avformat_close_input);
    QVERIFY(avformat_find_stream_info(format, nullptr) >= 0);
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    QVERIFY(video >= 0);
    const AVCodecParameters* par = format->streams[video]->codecpar;
    QCOMPARE(par->codec_id, AV_CODEC_ID_H264);
    QCOMPARE(par->width, options.width);
    // Takes the last subtitle stream as the text track.
    int text = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            text = int(i);
    }
    QVERIFY(text >= 0);

    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    QVERIFY(decoder);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> freeCodec(
        &codec, avcodec_free_context);
    QCOMPARE(avcodec_parameters_to_context(codec, par), 0);
    QCOMPARE(avcodec_open2(codec, decoder, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    QList<QByteArray> textPackets;
    // Counts only frames at the writer's width and height.
    auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            if (frame->width == options.width && frame->height == options.height)
                ++frames;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            QCOMPARE(avcodec_send_packet(codec, packet), 0);
            drain();
        } else if (packet->stream_index == text) {
            textPackets.append(QByteArray(reinterpret_cast<char*>(packet->data), packet->size));
        }
        av_packet_unref(packet);
    }
    // A null packet flushes the decoder so the frames it still holds are drained.
    avcodec_send_packet(codec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    QCOMPARE(frames, options.frameCount);

    // FFmpeg sees the text samples the camera's way: 2-byte length, then the text.
    QCOMPARE(textPackets.size(), rmc.size());
    for (int i = 0; i < rmc.size(); ++i) {
        const QByteArray sentence = rmc.at(i).toLatin1();
        QByteArray expected;
        appendBe16(expected, quint16(sentence.size()));
        expected += sentence;
        // A fixed sample size cuts or zero-pads each packet, e.g. to 20 bytes: the length and 18
        // characters.
        if (options.textSampleSize != 0) {
            expected = expected.left(int(options.textSampleSize));
            expected.append(int(options.textSampleSize) - expected.size(), '\0');
        }
        QCOMPARE(textPackets.at(i), expected);
    }
}

// The tests need no GUI, so a core application drives them.
QTEST_GUILESS_MAIN(TestMp4)
#include "tst_mp4.moc"
