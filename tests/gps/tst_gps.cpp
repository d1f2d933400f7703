/*
 * Checks how GPS points are read from recordings. Sentences are written into one of four places:
 * an AVI strd chunk, a .DAT sidecar, an MP4 text track or an MP4 udat box. They are then read
 * back, either through KZVideoItem::loadGps or straight through GpsTrack's parse methods, and
 * compared point by point. Some tests check the sentence parser, its field splitter and its
 * heading filter on single sentences. Others check which source wins, which sentence names count,
 * and how the valid flag depends on the source. The rest feed malformed bytes, parse on several
 * threads at once, run kzprobe and load from FIFOs. write needs m_dir and m_aviWriter, which
 * initTestCase checks first.
 */
#include "library/AviSidecar.h"
#include "library/GpsTrack.h"
#include "library/KZVideoItem.h"

#include "AviWriter.h"
#include "DatSidecarWriter.h"
#include "FifoGuard.h"
#include "GpsRecordingWriter.h"
#include "Mp4Writer.h"
#include "NmeaTrack.h"
#include "TestFiles.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

// Lets GpsPoint be a QTest data column, so sentenceFields_data can store whole expected points in
// its rows.
Q_DECLARE_METATYPE(GpsPoint)

namespace {

// The baseline sentence. examplePoint gives its fields, and `with` swaps single fields of it to
// build the parser rows.
const char example[] = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

// The four places a recording keeps its sentences.
enum Layout { AviStrd, DatSidecar, Mp4TextTrack, Mp4Udat };

// Narrows each int to its GpsPoint field with a plain cast. So point(-1, ...) stores year 65535 in
// the quint16, which parseOne uses as a marker that no expected row holds.
GpsPoint point(int year, int month, int day, int hour, int minute, int second, double latitude,
               double longitude, double speedKmh, int fixValid, int heading)
{
    GpsPoint p;
    p.year = quint16(year);
    p.month = quint8(month);
    p.day = quint8(day);
    p.hour = quint8(hour);
    p.minute = quint8(minute);
    p.second = quint8(second);
    p.latitude = latitude;
    p.longitude = longitude;
    p.speedKmh = speedKmh;
    p.fixValid = quint8(fixValid);
    p.heading = quint16(heading);
    return p;
}

// The example sentence's point.
GpsPoint examplePoint()
{
    // The degree-and-minute fields give 4807.038 → 48 + 7.038/60 = 48.1173 and 01131.000 → 11 +
    // 31/60. The speed is 22.4 knots × 1.852 = 41.4848 km/h. The course 84.4 is held as the whole
    // number 84, and the date 230394 becomes 1994-03-23.
    return point(1994, 3, 23, 12, 35, 19, 48.1173, 11.0 + 31.0 / 60.0, 22.4 * 1.852, 1, 84);
}

QString describe(const GpsPoint& p)
{
    // Coordinates are printed to nine decimals, so a failure message shows differences as small as
    // samePoint's 1e-9 tolerance.
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u lat %.9f lon %.9f %.6f km/h "
                             "heading %u fix %u",
                             p.year, p.month, p.day, p.hour, p.minute, p.second, p.latitude,
                             p.longitude, p.speedKmh, p.heading, p.fixValid);
}

bool samePoint(const GpsPoint& a, const GpsPoint& b)
{
    // Doubles are compared with an absolute tolerance of 1e-9. Every integer field must match
    // exactly.
    auto near = [](double x, double y) { return qAbs(x - y) < 1e-9; };
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour
           && a.minute == b.minute && a.second == b.second && near(a.latitude, b.latitude)
           && near(a.longitude, b.longitude) && near(a.speedKmh, b.speedKmh)
           && a.fixValid == b.fixValid && a.heading == b.heading;
}

// The actual argument is expanded into both samePoint and describe, so an expression passed as
// actual can run more than once.
#define COMPARE_POINT(actual, expected)                                                         \
    QVERIFY2(samePoint(actual, expected),                                                      \
             qPrintable(QStringLiteral("got %1, expected %2")                                  \
                            .arg(describe(actual), describe(expected))))

// A track of one text-track sample: the sentence parser with nothing around it.
GpsPoint parseOne(const QByteArray& sentence)
{
    // Builds a track from a single text-track sample.
    GpsTrack track(GpsTrack::SOURCE_MP4);
    // parseSentenceList takes mutable char pointers, so the parser gets a local copy that lives
    // through the call rather than the caller's array.
    QByteArray sample = sentence;
    QList<char*> samples{sample.data()};
    track.parseSentenceList(samples);
    // Any result other than exactly one point returns the year-65535 marker. The comparison then
    // fails instead of reading points[0] of an empty or longer track.
    return track.count == 1 ? track.points[0] : point(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Lays out a chunk as the four bytes "strd", a little-endian 32-bit size of text length plus 8,
// then the text. For example, a 70-byte text gets size 78, written as 4E 00 00 00.
QByteArray strdBytes(const QByteArray& text)
{
    QByteArray bytes = "strd";
    const quint32 size = quint32(text.size() + 8);
    for (int i = 0; i < 4; ++i)
        bytes.append(char((size >> (8 * i)) & 0xff));
    return bytes + text;
}

// Replaces one comma-separated field, where index 0 is the sentence name. For example, with(ex, 2,
// "V") changes only the status.
QString with(const QString& sentence, int field, const QString& value)
{
    QStringList fields = sentence.split(QLatin1Char(','));
    fields[field] = value;
    return fields.join(QLatin1Char(','));
}

} // namespace

class TestGps : public QObject
{
    Q_OBJECT

private slots:
    // Declared ahead of initTestCase, but Qt Test calls initTestCase before every test function.
    // This test uses its own QTemporaryDir rather than m_dir.
    void loadGpsFromNoRegularFile_data();
    void loadGpsFromNoRegularFile();
    void initTestCase();
    void sentenceFields_data();
    void sentenceFields();
    void nextFieldLimits();
    void headingFilter_data();
    void headingFilter();
    void validityBySource_data();
    void validityBySource();
    void sentencesCounted_data();
    void sentencesCounted();
    void sidecarHead_data();
    void sidecarHead();
    void sourcePrecedence_data();
    void sourcePrecedence();
    void receiverLogInEverySource_data();
    void receiverLogInEverySource();
    void hostileText_data();
    void hostileText();
    void unreadableRecording();
    void tracksBuiltAtOnce();
    void probeCommandPrintsEveryField();

private:
    // Writes a recording keeping sentences in layout; returns the recording's path,
    // or an empty one with the test failed.
    QString write(Layout layout, const QStringList& sentences, const QString& name = QString());
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Holds every recording the tests write. QTemporaryDir removes it with its contents when the
    // test object is destroyed.
    QTemporaryDir m_dir;
    // Writes both AVI layouts. Its readiness is checked once, in initTestCase.
    GpsRecordingWriter m_aviWriter;
    // Numbers generated recording names. write and the MP4 branch of sourcePrecedence both
    // increment it, so no two recordings share a name.
    int m_serial = 0;
};

void TestGps::initTestCase()
{
    // Lowers libav logging to errors and hides Qt's default info messages, keeping test output to
    // failures.
    av_log_set_level(AV_LOG_ERROR);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    QVERIFY(m_dir.isValid());
    QString error;
    // If the AVI writer cannot run, every strd and sidecar row would fail, so the whole run stops
    // here with its reason.
    QVERIFY2(m_aviWriter.isReady(&error), qPrintable(error));
}

QString TestGps::write(Layout layout, const QStringList& sentences, const QString& name)
{
    // Pads the serial to six digits: the third unnamed call gives 20240517_000003.
    const QString base = name.isEmpty() ? QStringLiteral("20240517_%1").arg(++m_serial, 6, 10,
                                                                         QLatin1Char('0'))
                                        : name;
    QString error;
    // Both AVI layouts go through the same writer. Only the place the sentences go differs: the
    // strd chunk or the sidecar.
    if (layout == AviStrd || layout == DatSidecar) {
        const QString avi = path(base + QStringLiteral(".AVI"));
        const auto place = layout == AviStrd ? GpsRecordingWriter::Strd
                                             : GpsRecordingWriter::Sidecar;
        const bool ok = m_aviWriter.write(avi, sentences, place, &error);
        // Returns the path only when failUnlessWritten accepts the result, and an empty string
        // otherwise.
        return failUnlessWritten(ok, avi, error) ? avi : QString();
    }
    // A minimal MP4 of two 64×36 frames is enough to carry the sentences.
    Mp4WriterOptions o;
    o.frameCount = 2;
    o.width = 64;
    o.height = 36;
    if (layout == Mp4TextTrack) {
        o.textSentences = sentences;
    } else {
        // Turns the text track off so the udat box is the only source. udatPayload packs the
        // sentences behind the given camera text, and the box goes at top level after moov.
        o.textTrack = false;
        o.udat << Mp4WriterOptions::Udat{Mp4Writer::udatPayload("DORVEL", sentences),
                                         Mp4Place::TopAfterMoov};
    }
    const QString mp4 = path(base + QStringLiteral(".MP4"));
    return failUnlessWritten(Mp4Writer::write(mp4, o, &error), mp4, error) ? mp4 : QString();
}

// ---- The sentence parser ---------------------------------------------------

void TestGps::sentenceFields_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<GpsPoint>("expected");

    const QString ex = QLatin1String(example);
    const GpsPoint exP = examplePoint();
    auto row = [](const char* name, const QString& text, const GpsPoint& p) {
        QTest::newRow(name) << text.toLatin1() << p;
    };
    row("the example sentence", ex, exP);
    // This row and the next expect the full example point, so the checksum is neither required nor
    // verified by the parser.
    row("no checksum", ex.left(ex.indexOf(QLatin1Char('*'))), exP);
    row("wrong checksum", ex.left(ex.indexOf(QLatin1Char('*'))) + QStringLiteral("*00"), exP);
    row("talker GN", QString(ex).replace(QLatin1String("$GP"), QLatin1String("$GN")), exP);
    GpsPoint noFix = exP;
    noFix.fixValid = 0;
    // Status V keeps every other field but clears fixValid.
    row("status V", with(ex, 2, QStringLiteral("V")), noFix);
    // Hemispheres S and W negate the values: 33 + 51.123/60 = 33.85205 becomes -33.85205. Course
    // 359.9 becomes 359, so the course is cut to a whole number, not rounded. The date 311299
    // becomes 1999-12-31.
    row("south and west",
        QStringLiteral("$GNRMC,235959.99,A,3351.123,S,15112.456,W,000.5,359.9,311299,,,A*00"),
        point(1999, 12, 31, 23, 59, 59, -(33 + 51.123 / 60), -(151 + 12.456 / 60),
              0.5 * 1.852, 1, 359));
    // A sentence that stops after its status still yields its time and fix. The fields it lacks
    // stay zero.
    row("ends after its status field", QStringLiteral("$GPRMC,123519,A"),
        point(0, 0, 0, 12, 35, 19, 0, 0, 0, 1, 0));
    // With every field empty, including status, the result is the default GpsPoint.
    row("every field empty", QStringLiteral("$GPRMC,,,,,,,,,,,,*67"), GpsPoint());
    row("empty text", QString(), GpsPoint());
    row("not a sentence", QStringLiteral("hello world"), GpsPoint());
    GpsPoint noTime = exP;
    noTime.hour = noTime.minute = noTime.second = 0;
    // A time that is not six digits is dropped as a whole, zeroing hour, minute and second, while
    // the other fields survive.
    row("time with a letter", with(ex, 1, QStringLiteral("12a519")), noTime);
    row("time of five digits", with(ex, 1, QStringLiteral("12351")), noTime);
    // Digits after the six-digit time are ignored.
    row("time with fraction", with(ex, 1, QStringLiteral("123519.250")), exP);
    GpsPoint noDate = exP;
    noDate.year = 0;
    noDate.month = noDate.day = 0;
    // A bad date is likewise dropped whole. The next row shows the reverse case: a seven-character
    // date is read from its first six characters.
    row("date of five digits", with(ex, 9, QStringLiteral("23039")), noDate);
    row("date with a letter", with(ex, 9, QStringLiteral("23o394")), noDate);
    row("date cut to six characters", with(ex, 9, QStringLiteral("2303945")), exP);
    GpsPoint y2080 = exP;
    y2080.year = 2080;
    y2080.month = y2080.day = 1;
    // Two-digit years up to 80 map to 20xx and 81 upward to 19xx: 010180 gives 2080, while 010181
    // gives 1981.
    row("date 010180 is 2080", with(ex, 9, QStringLiteral("010180")), y2080);
    GpsPoint y1981 = y2080;
    y1981.year = 1981;
    row("date 010181 is 1981", with(ex, 9, QStringLiteral("010181")), y1981);
    // The field is cut, but what survives is 4807.038 followed by zeros, which has the same value.
    row("latitude field over 50 characters",
        with(ex, 3, QStringLiteral("4807.038") + QString(60, QLatin1Char('0'))), exP);
    row("latitude with a blank and a plus", with(ex, 3, QStringLiteral(" +4807.038")), exP);
    // Reading 022.4$GPRMC still gives 22.4 knots, because the number stops at the first character
    // that cannot continue it.
    row("stray dollar ends a number", with(ex, 7, QStringLiteral("022.4$GPRMC")), exP);
    GpsPoint noNumbers = exP;
    noNumbers.latitude = noNumbers.longitude = noNumbers.speedKmh = 0;
    noNumbers.heading = 0;
    // The values inf, nan, 1e999 (which overflows to infinity) and -inf all read as 0 for
    // latitude, longitude, speed and heading. Time, date and fix are kept.
    row("numbers that are not finite",
        with(with(with(with(ex, 3, QStringLiteral("inf")), 5, QStringLiteral("nan")), 7,
                  QStringLiteral("1e999")),
             8, QStringLiteral("-inf")),
        noNumbers);
    GpsPoint turned = exP;
    turned.heading = 349;
    // -10.5 modulo 360 is 349.5, which is cut to 349. The next row gives 365.2 → 5.2 → 5.
    row("negative course taken modulo a turn", with(ex, 8, QStringLiteral("-10.5")), turned);
    turned.heading = 5;
    row("course over a turn taken modulo a turn", with(ex, 8, QStringLiteral("365.2")), turned);
    // Fields are taken by RMC position. 4807.038 sits where the status goes, so the fix is 0. N
    // and E sit in the number slots, so the coordinates are 0. 08 is read as knots, giving 8 ×
    // 1.852. 0.9 is the course, giving heading 0. 545.4 is not a six-digit date.
    row("GGA read as RMC",
        QStringLiteral("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"),
        point(0, 0, 0, 12, 35, 19, 0, 0, 8 * 1.852, 0, 0));
}

void TestGps::sentenceFields()
{
    QFETCH(QByteArray, text);
    QFETCH(GpsPoint, expected);
    COMPARE_POINT(parseOne(text), expected);
}

void TestGps::nextFieldLimits()
{
    // One char more than maxField leaves room for the terminating NUL.
    char field[GpsTrack::maxField + 1];
    // An overlong field is cut to 50 characters and the next field stays in place.
    const QByteArray text = QByteArray(80, '7') + ",N*6A";
    const char* p = GpsTrack::nextField(text.constData(), field, sizeof field);
    QCOMPARE(QByteArray(field), QByteArray(50, '7'));
    // An asterisk ends a field just as a comma does: N*6A yields N, then 6A.
    p = GpsTrack::nextField(p, field, sizeof field);
    QCOMPARE(QByteArray(field), QByteArray("N"));
    p = GpsTrack::nextField(p, field, sizeof field);
    QCOMPARE(QByteArray(field), QByteArray("6A"));
    QCOMPARE(*p, '\0');
    // At the end, and for no text at all, every further field is empty.
    strcpy(field, "x");
    // At the end of the text, the same pointer comes back with an empty field, so a loop reading
    // past the last field cannot run beyond the string.
    QCOMPARE(GpsTrack::nextField(p, field, sizeof field), p);
    QCOMPARE(field[0], '\0');
    strcpy(field, "x");
    QCOMPARE(GpsTrack::nextField(nullptr, field, sizeof field), nullptr);
    QCOMPARE(field[0], '\0');
    // A comma gives an empty field and the position after it.
    const char* comma = ",5";
    QCOMPARE(GpsTrack::nextField(comma, field, sizeof field), comma + 1);
    QCOMPARE(field[0], '\0');
}

void TestGps::headingFilter_data()
{
    QTest::addColumn<QList<double>>("courses");
    QTest::addColumn<QList<int>>("headings");
    QTest::newRow("first point takes its course") << QList<double>{84.4} << QList<int>{84};
    // A change of more than 5 degrees replaces the heading in the same sentence.
    QTest::newRow("turn over 5 degrees taken at once")
        << QList<double>{10.0, 20.0, 14.5} << QList<int>{10, 20, 14};
    // 86 first appears at the second sentence, and the heading moves to it only at the fourth.
    // 86.9 then cuts to 86, which matches the heading already held.
    QTest::newRow("small changes held until seen twice")
        << QList<double>{84.4, 86.0, 86.0, 86.0, 86.9} << QList<int>{84, 84, 84, 86, 86};
    QTest::newRow("jitter around a course held")
        << QList<double>{45.2, 46.9, 44.1, 45.0, 47.0} << QList<int>{45, 45, 45, 45, 45};
    // A step of exactly 5 degrees counts as small and is held. A step of 5.9 is taken at once.
    QTest::newRow("exactly 5 degrees held, over 5 taken")
        << QList<double>{100.0, 105.0, 105.9} << QList<int>{100, 100, 105};
    // The step from 359 to 1 is taken at once rather than held as a small change.
    QTest::newRow("across north") << QList<double>{359.0, 1.0} << QList<int>{359, 1};
}

void TestGps::headingFilter()
{
    QFETCH(QList<double>, courses);
    QFETCH(QList<int>, headings);
    QByteArray text;
    // Only the course varies, so every difference in heading comes from the filter.
    NmeaTrack::Fix fix;
    for (double course : courses) {
        fix.course = course;
        text += NmeaTrack::rmc(fix).toLatin1() + "\r\n";
    }
    GpsTrack track(GpsTrack::SOURCE_AVI);
    // The strd text starts with a line of camera text ahead of the sentences, as the other strd
    // payloads in this file do.
    track.parseStrdText(strdBytes("FENWORICK F1\r\n" + text));
    QCOMPARE(track.count, courses.size());
    QList<int> got;
    for (int i = 0; i < track.count; ++i)
        got << track.points[i].heading;
    QCOMPARE(got, headings);
}

// ---- Sources -----------------------------------------------------------------

void TestGps::validityBySource_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("fix");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<bool>("valid");

    const struct
    {
        const char* name;
        Layout layout;
        // Marks the sources whose parser applies the A/V status to validity. Strd and udat ignore
        // it, so status V still leaves their tracks valid.
        bool statusLookedAt;
    } sources[] = {{"strd", AviStrd, false},
                   {"sidecar", DatSidecar, true},
                   {"text track", Mp4TextTrack, true},
                   {"udat", Mp4Udat, false}};
    for (const auto& s : sources) {
        auto row = [&](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(
                       QStringLiteral("%1: %2").arg(QLatin1String(s.name), QLatin1String(what))))
                   << int(s.layout);
        };
        row("status A in range") << true << 48.1173 << 11.5 << true;
        row("status V in range") << false << 48.1173 << 11.5 << !s.statusLookedAt;
        // The rows pin the position rule: latitude 30 fails and 30.01 passes, the southern
        // latitude fails, longitude 180 fails and -179.9 passes.
        row("latitude exactly 30") << true << 30.0 << 127.0 << false;
        row("latitude 30.01") << true << 30.01 << 127.0 << true;
        row("south of 30 north") << true << -33.85 << 151.2 << false;
        row("longitude 180") << true << 48.0 << 180.0 << false;
        row("longitude -179.9") << true << 65.0 << -179.9 << true;
    }
}

void TestGps::validityBySource()
{
    QFETCH(int, layout);
    QFETCH(bool, fix);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(bool, valid);

    NmeaTrack::Fix f;
    f.valid = fix;
    f.latitude = latitude;
    f.longitude = longitude;
    f.speedKnots = 0.0;
    const QStringList sentences = NmeaTrack::track(f, 3);
    KZVideoItem item(write(Layout(layout), sentences), nullptr);
    item.loadGps();
    const GpsTrack* track = item.track();
    QVERIFY(track);
    QCOMPARE(track->count, 3);
    QCOMPARE(track->valid, valid);
    // count always holds every parsed point. pointCount and pointData expose the points only when
    // the track is valid.
    QCOMPARE(track->pointCount(), valid ? 3 : 0);
    QCOMPARE(track->pointData() != nullptr, valid);
    // Points that fail the rule still stay in the array.
    QVERIFY(qAbs(track->points[0].latitude - latitude) < 1e-6);
    QVERIFY(qAbs(track->points[0].longitude - longitude) < 1e-6);
    QCOMPARE(track->points[0].fixValid, quint8(fix));
}

void TestGps::sentencesCounted_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("sentences");
    QTest::addColumn<int>("count");
    // Points that must hold the example's fields.
    QTest::addColumn<QList<int>>("examplePoints");

    const QString rmc = QLatin1String(example);
    const QString lower = QString(rmc).replace(QLatin1String("$GPRMC"), QLatin1String("$gprmc"));
    const QString gga =
        QStringLiteral("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
    const QString vtg = QStringLiteral("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48");
    QTest::newRow("strd: lower-case name not counted")
        << int(AviStrd) << QStringList{lower, rmc} << 1 << QList<int>{0};
    QTest::newRow("strd: GGA and VTG not counted")
        << int(AviStrd) << QStringList{gga, rmc, vtg} << 1 << QList<int>{0};
    QTest::newRow("udat: lower-case name not counted")
        << int(Mp4Udat) << QStringList{rmc, lower} << 1 << QList<int>{0};
    QTest::newRow("sidecar: GGA and lower case not counted")
        << int(DatSidecar) << QStringList{gga, rmc, lower, rmc} << 2 << QList<int>{0, 1};
    // Each text-track sample becomes a point whatever its name, which is how GGA and lower-case
    // samples are counted there.
    QTest::newRow("text track: GGA sample still counted")
        << int(Mp4TextTrack) << QStringList{gga, rmc} << 2 << QList<int>{1};
    QTest::newRow("text track: lower-case sample still counted")
        << int(Mp4TextTrack) << QStringList{lower} << 1 << QList<int>{0};
    QTest::newRow("strd: no RMC at all")
        << int(AviStrd) << QStringList{gga, vtg} << 0 << QList<int>{};
}

void TestGps::sentencesCounted()
{
    QFETCH(int, layout);
    QFETCH(QStringList, sentences);
    QFETCH(int, count);
    QFETCH(QList<int>, examplePoints);
    KZVideoItem item(write(Layout(layout), sentences), nullptr);
    item.loadGps();
    const GpsTrack* track = item.track();
    QCOMPARE(track->count, count);
    // points is null exactly when no sentence was counted.
    QCOMPARE(track->points == nullptr, count == 0);
    for (int i : examplePoints)
        COMPARE_POINT(track->points[i], examplePoint());
    // This case matches the parser row where GGA is read by RMC positions: the time field
    // survives, and the latitude digits stand where the status is expected.
    if (Layout(layout) == Mp4TextTrack && sentences.first().startsWith(QLatin1String("$GPGGA"))) {
        // The GGA sample read as RMC: its time, and its latitude taken as status.
        QCOMPARE(track->points[0].hour, quint8(12));
        QCOMPARE(track->points[0].fixValid, quint8(0));
    }
}

void TestGps::sidecarHead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    DatSidecarWriter::Options o;
    // The default sidecar holds only its head, and the size check pins that head at 26 bytes.
    const QByteArray head = DatSidecarWriter::build(o);
    QCOMPARE(head.size(), 26);
    QTest::newRow("empty file") << QByteArray() << 0;
    QTest::newRow("25 bytes") << head.left(25) << 0;
    // Reading starts after the 26-byte head, so a file of 26 bytes or fewer yields nothing.
    QTest::newRow("exactly 26 bytes") << head << 0;
    QTest::newRow("head and one sentence") << head + example << 1;
    QTest::newRow("sentence inside the head not read")
        << (QByteArray(example).left(26) + example) << 1;
    QTest::newRow("text after a NUL not read")
        << head + example + '\0' + example << 1;
    QTest::newRow("sentences without separators")
        << head + example + example + "$GPRMC" << 3;
}

void TestGps::sidecarHead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    // The strd chunk holds four points. Each row then overwrites the sidecar, and the source is
    // still DAT with the sidecar's count, even at 0. The sidecar's presence decides the source,
    // not whether it yields points.
    const QString avi = write(AviStrd, NmeaTrack::track(NmeaTrack::Fix(), 4));
    QFile sidecar(AviSidecar::pathFor(avi));
    QVERIFY(sidecar.open(QIODevice::WriteOnly));
    QCOMPARE(sidecar.write(bytes), qint64(bytes.size()));
    sidecar.close();
    KZVideoItem item(avi, nullptr);
    item.loadGps();
    QCOMPARE(item.track()->sourceType, int(GpsTrack::SOURCE_DAT));
    QCOMPARE(item.track()->count, count);
    if (count > 0)
        COMPARE_POINT(item.track()->points[0], examplePoint());
}

void TestGps::sourcePrecedence_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("sidecar wins over strd") << "sidecar";
    QTest::newRow("lower-case .dat sidecar found") << "lower-case sidecar";
    QTest::newRow("strd without sidecar") << "strd";
    QTest::newRow("text track wins over udat") << "text track";
    QTest::newRow("udat without text track") << "udat";
}

void TestGps::sourcePrecedence()
{
    QFETCH(QString, what);
    NmeaTrack::Fix a;
    NmeaTrack::Fix b;
    // The two tracks differ in position and in length (3 against 5), so both the count and the
    // points show which source was read.
    b.latitude = 60.17;
    b.longitude = 24.94;
    const QStringList fromRecording = NmeaTrack::track(a, 3);
    const QStringList fromOther = NmeaTrack::track(b, 5);

    QString file;
    int expectedSource = GpsTrack::SOURCE_AVI;
    QStringList expected;
    if (what.endsWith(QLatin1String("sidecar")) || what == QLatin1String("strd")) {
        file = write(AviStrd, fromRecording);
        expected = fromRecording;
        if (what != QLatin1String("strd")) {
            DatSidecarWriter::Options o;
            o.sentences = fromOther;
            const QString dat = what == QLatin1String("sidecar")
                                    ? AviSidecar::pathFor(file)
                                    : file.left(file.size() - 3) + QStringLiteral("dat");
            QVERIFY(DatSidecarWriter::write(dat, o));
            expectedSource = GpsTrack::SOURCE_DAT;
            expected = fromOther;
        }
    } else {
        Mp4WriterOptions o;
        o.frameCount = 2;
        o.width = 64;
        o.height = 36;
        o.textTrack = what == QLatin1String("text track");
        o.textSentences = fromRecording;
        o.udat << Mp4WriterOptions::Udat{Mp4Writer::udatPayload("DORVEL", fromOther),
                                         Mp4Place::TopAfterMoov};
        file = path(QStringLiteral("20240517_%1.MP4").arg(++m_serial, 6, 10, QLatin1Char('0')));
        QString error;
        QVERIFY2(Mp4Writer::write(file, o, &error), qPrintable(error));
        expectedSource = GpsTrack::SOURCE_MP4;
        // With the text track off, the sentences come only from udat.
        expected = o.textTrack ? fromRecording : fromOther;
    }

    GpsTrack reference(GpsTrack::SOURCE_AVI);
    // The reference runs the expected sentences through the strd parser behind a dummy first line.
    // This gives points made by the same parser and heading filter, with no values worked out by
    // hand.
    reference.parseStrdText(strdBytes(("X\r\n" + expected.join(QLatin1String("\r\n"))).toLatin1()));
    KZVideoItem item(file, nullptr);
    item.loadGps();
    const GpsTrack* track = item.track();
    QCOMPARE(track->sourceType, expectedSource);
    QCOMPARE(track->count, expected.size());
    for (int i = 0; i < track->count; ++i)
        COMPARE_POINT(track->points[i], reference.points[i]);
}

// ---- Real receiver output ------------------------------------------------------

void TestGps::receiverLogInEverySource_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("source");
    QTest::newRow("strd") << int(AviStrd) << int(GpsTrack::SOURCE_AVI);
    QTest::newRow("sidecar") << int(DatSidecar) << int(GpsTrack::SOURCE_DAT);
    QTest::newRow("text track") << int(Mp4TextTrack) << int(GpsTrack::SOURCE_MP4);
    QTest::newRow("udat") << int(Mp4Udat) << int(GpsTrack::SOURCE_MP4);
}

// A receiver's RMC output (NMEA 0183 4.x as a u-blox module writes it: GP then
// GN talker, hundredths of seconds, five-decimal minutes, empty magnetic
// variation, the mode indicator, an empty course when standing), starting
// before its first fix.
void TestGps::receiverLogInEverySource()
{
    QFETCH(int, layout);
    QFETCH(int, source);
    QFile log(QStringLiteral(KZ_SOURCE_DIR "/tests/gps/receiver-rmc.nmea"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QStringList sentences;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QString s = QString::fromLatin1(line.trimmed());
        if (s.isEmpty())
            continue;
        // Every line is a sentence with a correct checksum.
        const int star = s.indexOf(QLatin1Char('*'));
        QVERIFY2(s.startsWith(QLatin1Char('$')) && star > 0, qPrintable(s));
        // The checksum is computed over the text between the dollar sign and the asterisk.
        QCOMPARE(s.mid(star + 1), NmeaTrack::checksum(s.mid(1, star - 1)));
        sentences << s;
    }
    QCOMPARE(sentences.size(), 10);

    KZVideoItem item(write(Layout(layout), sentences), nullptr);
    item.loadGps();
    const GpsTrack* track = item.track();
    QCOMPARE(track->sourceType, source);
    QCOMPARE(track->count, 10);
    QVERIFY(track->valid);

    // Both coordinates are whole degrees plus minutes over 60, matching the receiver's position.
    auto lat = [](double minutes) { return 60.0 + minutes / 60.0; };
    auto lon = [](double minutes) { return 24.0 + minutes / 60.0; };
    const GpsPoint expected[] = {
        point(2023, 6, 14, 8, 15, 40, 0, 0, 0, 0, 0),
        point(2023, 6, 14, 8, 15, 41, lat(10.20451), lon(56.30972), 12.318 * 1.852, 1, 45),
        point(2023, 6, 14, 8, 15, 42, lat(10.20912), lon(56.31795), 12.402 * 1.852, 1, 45),
        point(2023, 6, 14, 8, 15, 43, lat(10.21377), lon(56.32630), 12.455 * 1.852, 1, 45),
        point(2023, 6, 14, 8, 15, 44, lat(10.21845), lon(56.33468), 12.391 * 1.852, 1, 45),
        point(2023, 6, 14, 8, 15, 45, lat(10.22190), lon(56.34402), 11.874 * 1.852, 1, 78),
        point(2023, 6, 14, 8, 15, 46, lat(10.22281), lon(56.35390), 10.903 * 1.852, 1, 91),
        point(2023, 6, 14, 8, 15, 47, lat(10.22275), lon(56.36211), 6.117 * 1.852, 1, 91),
        point(2023, 6, 14, 8, 15, 48, lat(10.22274), lon(56.36402), 0.021 * 1.852, 1, 0),
        point(2023, 6, 14, 8, 15, 49, lat(10.22274), lon(56.36403), 0.008 * 1.852, 1, 0),
    };
    for (int i = 0; i < 10; ++i)
        COMPARE_POINT(track->points[i], expected[i]);
}

// ---- Hostile text ----------------------------------------------------------------

void TestGps::hostileText_data()
{
    QTest::addColumn<QString>("splitter");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("year"); // of the first point; -1: not checked

    const QByteArray ex = example;
    const QByteArray lead = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,";
    // Only the lower-case chunk id is recognised, so an upper-case one yields no points.
    QTest::newRow("strd: upper-case chunk id") << "strd" << ("STRD" + strdBytes(ex).mid(4)) << 0
                                               << -1;
    QTest::newRow("strd: only the id") << "strd" << QByteArray("strd") << 0 << -1;
    QTest::newRow("strd: header, no text") << "strd" << strdBytes(QByteArray()) << 0 << -1;
    QTest::newRow("strd: text without NUL or line end") << "strd" << strdBytes(ex) << 1 << 1994;
    QTest::newRow("strd: line cut at 1023 characters")
        << "strd" << strdBytes(lead + QByteArray(1000, '0') + ",230394,,*00") << 1 << 0;
    QTest::newRow("strd: line just under 1023 characters")
        << "strd" << strdBytes(lead + QByteArray(950, '0') + ",230394,,*00") << 1 << 1994;
    QTest::newRow("strd: bytes that are not UTF-8")
        << "strd" << strdBytes(ex + ",\xff\xfe\xc3") << 1 << 1994;
    QTest::newRow("strd: text after a NUL not read")
        << "strd" << strdBytes("M\r\n" + ex + '\0' + "\r\n" + ex) << 1 << 1994;
    // Four bytes cannot hold the camera text that precedes udat sentences, so nothing is read.
    QTest::newRow("udat: shorter than its camera text") << "udat" << QByteArray("DORV") << 0 << -1;
    // The leading "$GPRMC,1" falls inside the camera text and is skipped. Only the full example
    // after it counts.
    QTest::newRow("udat: sentence in the camera text not read")
        << "udat" << QByteArray("$GPRMC,1") + ex << 1 << 1994;
    QTest::newRow("sample: cut at 255 characters")
        << "samples" << (lead + QByteArray(230, '0') + ",230394,,*00") << 1 << 0;
    // An empty sample still becomes one point, with every field zero.
    QTest::newRow("sample: empty") << "samples" << QByteArray() << 1 << 0;
    QTest::newRow("sidecar: sentence cut at 255 characters")
        << "sidecar"
        << (QByteArray(26, 'H') + lead + QByteArray(230, '0') + ",230394,,*00") << 1 << 0;
    // A string of dollar signs never forms a field list, so it yields no points.
    QTest::newRow("sidecar: only dollars") << "sidecar" << QByteArray(26, 'H') + QByteArray(99, '$')
                                           << 0 << -1;
    QTest::newRow("sidecar: non-Latin-1 character")
        << "sidecar" << QByteArray(26, 'H') + ex + "\xe2\x82\xac" << 1 << 1994;
}

void TestGps::hostileText()
{
    QFETCH(QString, splitter);
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(int, year);
    GpsTrack track(GpsTrack::SOURCE_AVI);
    if (splitter == QLatin1String("strd")) {
        track.parseStrdText(bytes);
    } else if (splitter == QLatin1String("udat")) {
        track.parseUdatText(bytes.constData(), bytes.size());
    } else if (splitter == QLatin1String("samples")) {
        QByteArray sample = bytes;
        track.parseSentenceList(QList<char*>{sample.data()});
    } else {
        // fmemopen opens a read-only FILE over the bytes for parseDatFile. The unique_ptr's
        // deleter closes it on every path, including a failed QVERIFY.
        std::unique_ptr<FILE, int (*)(FILE*)> file(
            fmemopen(bytes.data(), size_t(bytes.size()), "rb"), fclose);
        QVERIFY(file);
        track.parseDatFile(file.get());
    }
    QCOMPARE(track.count, count);
    QCOMPARE(track.points == nullptr, count == 0);
    if (year >= 0)
        QCOMPARE(int(track.points[0].year), year);
}

void TestGps::unreadableRecording()
{
    // None of these names is ever written. The last has no extension at all.
    for (const char* name : {"20240517_999999.AVI", "20240517_999999.MP4", "NOTHING"}) {
        KZVideoItem item(path(QLatin1String(name)), nullptr);
        item.loadGps();
        // Loading an unreadable file still leaves a track, empty and not valid, rather than none.
        QVERIFY(item.track());
        QCOMPARE(item.track()->count, 0);
        QVERIFY(!item.track()->valid);
        QCOMPARE(item.track()->pointCount(), 0);
        QCOMPARE(item.track()->pointData(), nullptr);
        // A second load replaces the track; the item deletes the last one.
        item.loadGps();
        QVERIFY(item.track());
    }
}

// Each parse has its own work areas: tracks built on several threads at once
// come out as the same tracks built one after the other.
void TestGps::tracksBuiltAtOnce()
{
    constexpr int threads = 6;
    QList<QByteArray> sidecars;
    QList<QByteArray> strds;
    QList<QList<QByteArray>> samples;
    for (int t = 0; t < threads; ++t) {
        NmeaTrack::Fix fix;
        // Each thread's input differs in latitude, course, talker and length (200 + t sentences),
        // so a track built from another thread's data would not match.
        fix.latitude = 40.0 + t;
        fix.course = 30.0 * t;
        fix.talker = t % 2 ? QStringLiteral("GN") : QStringLiteral("GP");
        const QStringList sentences = NmeaTrack::track(fix, 200 + t);
        DatSidecarWriter::Options o;
        o.sentences = sentences;
        sidecars << DatSidecarWriter::build(o);
        strds << strdBytes(AviWriter::cameraText(QStringLiteral("M"), sentences).toLatin1());
        QList<QByteArray> list;
        for (const QString& s : sentences)
            list << s.toLatin1();
        samples << list;
    }
    auto build = [&](int t, int kind) {
        auto track = std::make_unique<GpsTrack>(GpsTrack::SOURCE_AVI);
        if (kind == 0) {
            track->parseStrdText(strds.at(t));
        } else if (kind == 1) {
            track->parseDatBytes(sidecars.at(t));
        } else {
            // Each call hands the parser its own copies, so no two threads share the buffers
            // passed as char pointers.
            QList<QByteArray> copies = samples.at(t);
            QList<char*> pointers;
            for (QByteArray& s : copies)
                pointers << s.data();
            track->parseSentenceList(pointers);
        }
        return track;
    };
    auto same = [](const GpsTrack& a, const GpsTrack& b) {
        if (a.count != b.count || a.valid != b.valid)
            return false;
        for (int i = 0; i < a.count; ++i) {
            if (!samePoint(a.points[i], b.points[i]))
                return false;
        }
        return true;
    };
    // Reference tracks are built one at a time before any thread starts, stored at index t × 3 +
    // kind.
    std::vector<std::unique_ptr<GpsTrack>> reference;
    for (int t = 0; t < threads; ++t) {
        for (int kind = 0; kind < 3; ++kind)
            reference.push_back(build(t, kind));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 30; ++round) {
                // (round + t) % 3 rotates the kinds, so threads running at the same moment parse
                // different kinds of input.
                const int kind = (round + t) % 3;
                if (!same(*build(t, kind), *reference[size_t(t * 3 + kind)]))
                    ++mismatches;
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    QCOMPARE(mismatches.load(), 0);
    // Thread 0's strd reference must hold all 200 sentences, so the comparison cannot pass on two
    // empty tracks.
    QCOMPARE(reference[0]->count, 200);
}

// ---- The probe command ---------------------------------------------------------

void TestGps::probeCommandPrintsEveryField()
{
    // kzprobe is looked for in tools/probe below the viewer executable's directory. If it is
    // absent, the test is skipped rather than failed.
    const QString probe =
        QFileInfo(QStringLiteral(KZ_VIEWER_PATH)).absolutePath() + "/tools/probe/kzprobe";
    if (!QFileInfo::exists(probe))
        QSKIP("kzprobe is not built");
    NmeaTrack::Fix fix;
    const QStringList sentences = NmeaTrack::track(fix, 2);
    // The fixed name makes the expected start time 2024-05-17T12:30:00 in the probe's output.
    const QString avi = write(DatSidecar, sentences, QStringLiteral("20240517_123000"));
    const QString mp4 = write(Mp4TextTrack, {QLatin1String(example)},
                              QStringLiteral("20240517_123100_PARKING"));
    QProcess process;
    // Three paths, one of which does not exist, must give three JSON lines, one object per path in
    // argument order, and exit code 0.
    process.start(probe, {avi, mp4, path(QStringLiteral("missing.avi"))});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QList<QJsonObject> objects;
    for (const QByteArray& line : lines) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        QVERIFY2(doc.isObject(), qPrintable(error.errorString() + ": " + line));
        objects << doc.object();
    }

    const QJsonObject a = objects.at(0);
    QCOMPARE(a.value("path").toString(), avi);
    QCOMPARE(a.value("type").toString(), QStringLiteral("normal"));
    QCOMPARE(a.value("start").toString(), QStringLiteral("2024-05-17T12:30:00"));
    QCOMPARE(a.value("accepted").toBool(), true);
    QCOMPARE(a.value("durationMs").toInt(), 1000);
    const QJsonObject gps = a.value("gps").toObject();
    QCOMPARE(gps.value("source").toString(), QStringLiteral("dat"));
    QCOMPARE(gps.value("valid").toBool(), true);
    QCOMPARE(gps.value("count").toInt(), 2);
    const QJsonObject p1 = gps.value("points").toArray().at(1).toObject();
    QCOMPARE(p1.value("time").toString(), QStringLiteral("2024-05-17T12:30:01Z"));
    GpsTrack reference(GpsTrack::SOURCE_DAT);
    DatSidecarWriter::Options o;
    o.sentences = sentences;
    // The reference is parsed from the same sidecar bytes, so the probe's JSON numbers must equal
    // the parsed doubles exactly.
    reference.parseDatBytes(DatSidecarWriter::build(o));
    // The numbers read back exactly.
    QCOMPARE(p1.value("latitude").toDouble(), reference.points[1].latitude);
    QCOMPARE(p1.value("longitude").toDouble(), reference.points[1].longitude);
    QCOMPARE(p1.value("speedKmh").toDouble(), reference.points[1].speedKmh);
    QCOMPARE(p1.value("heading").toInt(), int(reference.points[1].heading));
    QCOMPARE(p1.value("fix").toInt(), 1);

    const QJsonObject m = objects.at(1);
    QCOMPARE(m.value("type").toString(), QStringLiteral("none"));
    QVERIFY(m.value("start").isNull());
    QCOMPARE(m.value("accepted").toBool(), true);
    const QJsonObject mgps = m.value("gps").toObject();
    QCOMPARE(mgps.value("source").toString(), QStringLiteral("mp4"));
    const QJsonObject e = mgps.value("points").toArray().at(0).toObject();
    QCOMPARE(e.value("time").toString(), QStringLiteral("1994-03-23T12:35:19Z"));
    QCOMPARE(e.value("heading").toInt(), 84);

    // A path with no file is reported as not accepted, with an empty and not valid gps object.
    const QJsonObject missing = objects.at(2);
    QCOMPARE(missing.value("accepted").toBool(), false);
    QCOMPARE(missing.value("gps").toObject().value("count").toInt(), 0);
    QCOMPARE(missing.value("gps").toObject().value("valid").toBool(), false);
}

QTEST_GUILESS_MAIN(TestGps)

void TestGps::loadGpsFromNoRegularFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("MP4 recording that is a FIFO") << "0517120000_0001.MP4";
    QTest::newRow("AVI recording that is a FIFO") << "20240517_120000.AVI";
    QTest::newRow(".DAT sidecar that is a FIFO") << "0517120000.DAT";
}

// The GPS loader of a recording whose file (or sidecar) turned into a FIFO
// after it was listed gives an empty track at once instead of waiting.
void TestGps::loadGpsFromNoRegularFile()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // In the sidecar case, a real empty AVI exists and only its .DAT is a FIFO.
    const bool sidecar = name.endsWith(QLatin1String(".DAT"));
    const QString recording = dir.filePath(sidecar ? "0517120000.AVI" : name);
    if (sidecar)
        QVERIFY(QFile(recording).open(QIODevice::WriteOnly));
    FifoGuard fifo(dir.filePath(name));
    QVERIFY(fifo.isValid());

    // The item is built empty and then pointed at the recording, with path as the upper-case form
    // of filePath.
    KZVideoItem item(QString(), nullptr);
    item.filePath = recording;
    item.path = recording.toUpper();
    std::atomic<bool> done{false};
    // The load runs on its own thread so this thread can wait with a 60-second limit. Opening a
    // FIFO for reading blocks until a writer appears.
    std::thread loader([&] {
        item.loadGps();
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
    // The thread is joined before the item is checked, so the item is never read while the loader
    // may still touch it.
    loader.join();
    QVERIFY(finished);
    // released() reporting true is treated as the loader having blocked in the open of the FIFO.
    QVERIFY2(!fifo.released(), "the GPS loader waited in the open of a FIFO");
    QVERIFY(item.track());
    QCOMPARE(item.track()->count, 0);
    QVERIFY(!item.track()->valid);
}

#include "tst_gps.moc"
