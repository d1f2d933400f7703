#include "TestFiles.h"
#include "library/GpsTrack.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingFolders.h"
#include "library/RecordingNames.h"
#include "ui/KZVideoListWidget.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QDirIterator>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtMath>
#include <QtTest>

#include <memory>

namespace {

// The demo camera's clock runs on Moscow time; the sentences carry UTC.
constexpr int cameraUtcOffset = 3 * 3600;
constexpr int fps = 30;

QString toolPath()
{
    return QFileInfo(QStringLiteral(KZ_VIEWER_PATH)).absolutePath()
           + QStringLiteral("/tools/democard/democard");
}

struct ToolRun
{
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString& outDir)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(toolPath(), {outDir});
    ToolRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.output = QStringLiteral("democard did not finish");
        return run;
    }
    run.output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

QStringList readList(const QString& outDir)
{
    QFile file(outDir + QStringLiteral("/recordings.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}


// The file's mode bits (WriteUser would tell what the current user, maybe root,
// may do instead).
bool hasWriteBits(const QString& path)
{
    return QFile::permissions(path)
           & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther);
}

// The type the camera's folders give a file: the first folder below the card.
RecordingType folderType(const QString& relativePath)
{
    const QString top = relativePath.section(QLatin1Char('/'), 0, 0);
    if (top == QLatin1String("EVENT"))
        return TYPE_EVENT;
    if (top == QLatin1String("PARKING"))
        return TYPE_PARKING;
    return top == QLatin1String("DCIM") ? TYPE_NORMAL : TYPE_NONE;
}

struct Decoded
{
    int videoFrames = 0;
    int width = 0;
    int height = 0;
    qint64 audioSamples = 0;
    QString error;
};

// Every video and audio packet of the file through FFmpeg's decoders.
Decoded decodeAll(const QString& path)
{
    Decoded out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr)
        < 0) {
        out.error = QStringLiteral("cannot open");
        return out;
    }
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> formatGuard(
        &format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0) {
        out.error = QStringLiteral("no stream info");
        return out;
    }
    struct Decoder
    {
        AVCodecContext* context = nullptr;
        ~Decoder() { avcodec_free_context(&context); }
    };
    std::vector<Decoder> decoders(format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            continue;
        decoders[i].context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i].context, par);
        if (avcodec_open2(decoders[i].context, codec, nullptr) < 0) {
            out.error = QStringLiteral("cannot open decoder of stream %1").arg(i);
            return out;
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&](AVCodecContext* context) {
        while (avcodec_receive_frame(context, frame) >= 0) {
            if (context->codec_type == AVMEDIA_TYPE_VIDEO) {
                ++out.videoFrames;
                out.width = frame->width;
                out.height = frame->height;
            } else {
                out.audioSamples += frame->nb_samples;
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        AVCodecContext* context = decoders[size_t(packet->stream_index)].context;
        if (context && avcodec_send_packet(context, packet) < 0 && out.error.isEmpty())
            out.error = QStringLiteral("decoding failed");
        av_packet_unref(packet);
        if (context)
            receive(context);
    }
    for (Decoder& d : decoders) {
        if (d.context) {
            avcodec_send_packet(d.context, nullptr);
            receive(d.context);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return out;
}

// Metres between two points on the earth's surface.
double distanceMetres(const GpsPoint& a, const GpsPoint& b)
{
    const double lat1 = qDegreesToRadians(a.latitude);
    const double lat2 = qDegreesToRadians(b.latitude);
    const double dLat = lat2 - lat1;
    const double dLon = qDegreesToRadians(b.longitude - a.longitude);
    const double h = qSin(dLat / 2) * qSin(dLat / 2)
                     + qCos(lat1) * qCos(lat2) * qSin(dLon / 2) * qSin(dLon / 2);
    return 2 * 6371000.0 * qAsin(qSqrt(h));
}

double bearingDegrees(const GpsPoint& a, const GpsPoint& b)
{
    const double lat1 = qDegreesToRadians(a.latitude);
    const double lat2 = qDegreesToRadians(b.latitude);
    const double dLon = qDegreesToRadians(b.longitude - a.longitude);
    const double y = qSin(dLon) * qCos(lat2);
    const double x = qCos(lat1) * qSin(lat2) - qSin(lat1) * qCos(lat2) * qCos(dLon);
    const double bearing = qRadiansToDegrees(qAtan2(y, x));
    return bearing < 0 ? bearing + 360.0 : bearing;
}

double angleBetween(double a, double b)
{
    const double d = qAbs(a - b);
    return qMin(d, 360.0 - d);
}

QDateTime pointUtc(const GpsPoint& p)
{
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second), Qt::UTC);
}

// The camera's local time of a point, for comparison with a file name's time.
QDateTime pointCameraTime(const GpsPoint& p)
{
    return pointUtc(p).addSecs(cameraUtcOffset);
}

// Why the track is no plausible drive sampled once a second, or empty.
QString routeFault(const GpsTrack& track)
{
    const GpsPoint* points = track.pointData();
    for (int i = 0; i < track.pointCount(); ++i) {
        const GpsPoint& p = points[i];
        const QString at = QStringLiteral("point %1: ").arg(i);
        if (!p.fixValid)
            return at + QStringLiteral("no fix");
        if (p.speedKmh < 20.0 || p.speedKmh > 70.0)
            return at + QStringLiteral("speed %1 km/h").arg(p.speedKmh);
        if (p.latitude < 55.6 || p.latitude > 55.9 || p.longitude < 37.4 || p.longitude > 37.8)
            return at + QStringLiteral("outside Moscow: %1 %2").arg(p.latitude).arg(p.longitude);
        if (i == 0)
            continue;
        const GpsPoint& q = points[i - 1];
        if (pointUtc(q).secsTo(pointUtc(p)) != 1)
            return at + QStringLiteral("not one second after the point before");
        // Speed changes slowly, so the distance covered in the second lies
        // close to the mean of the two speeds.
        const double metres = distanceMetres(q, p);
        const double expected = (q.speedKmh + p.speedKmh) / 2.0 / 3.6;
        if (qAbs(metres - expected) > 0.1 * expected)
            return at + QStringLiteral("moved %1 m at %2 m/s").arg(metres).arg(expected);
        const double bearing = bearingDegrees(q, p);
        if (angleBetween(bearing, q.heading) > 20.0)
            return at + QStringLiteral("heading %1 while moving towards %2")
                            .arg(q.heading)
                            .arg(bearing);
    }
    return QString();
}

// The RMC sentences written anywhere in the bytes, and the first whose
// checksum is wrong (empty when all are right).
int rmcSentences(const QByteArray& bytes, QString* badSentence)
{
    static const QRegularExpression rmc(
        QStringLiteral("\\$(G[PN]RMC,[^*\\r\\n$]*)\\*([0-9A-F]{2})"));
    int count = 0;
    // The QByteArray overload would stop at the first NUL.
    QRegularExpressionMatchIterator it =
        rmc.globalMatch(QString::fromLatin1(bytes.constData(), bytes.size()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        unsigned char sum = 0;
        for (const QChar c : m.capturedRef(1))
            sum ^= static_cast<unsigned char>(c.toLatin1());
        if (m.captured(2).toUInt(nullptr, 16) != sum && badSentence && badSentence->isEmpty())
            *badSentence = m.captured(0);
        ++count;
    }
    return count;
}

} // namespace

class DemoCardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listNamesTheCard();
    void eventFilesAreReadOnly();
    void recordingIsAccepted_data();
    void recordingIsAccepted();
    void recordingsFollowTheDrive();
    void tabReadsInTimeOrder_data();
    void tabReadsInTimeOrder();
    void unfinishedRecordingAndItsCopy();
    void rewriteReplacesTheCard();
    void foreignCameraFoldersAreKept();

private:
    QTemporaryDir m_dir;
    QString m_card;
    QStringList m_list;
};

void DemoCardTest::initTestCase()
{
    av_log_set_level(AV_LOG_ERROR);
    // The readers log each model text they meet; hundreds of lines say nothing here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    QVERIFY2(QFileInfo(toolPath()).isExecutable(), qPrintable(toolPath() + " is not built"));
    QVERIFY(m_dir.isValid());
    m_card = m_dir.path() + QStringLiteral("/card");
    const ToolRun run = runTool(m_card);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String(" s)")), qPrintable(run.output));
    m_list = readList(m_card);
    QVERIFY(!m_list.isEmpty());
}

// The list names every recording of the card, as the folder scan finds them,
// and nothing else.
void DemoCardTest::listNamesTheCard()
{
    QStringList scanned;
    QList<QUrl> urls;
    QVERIFY(hasRecognisedSubfolder(m_card));
    scanRecognisedSubfolders(m_card, &urls);
    for (const QUrl& url : qAsConst(urls))
        scanned << url.toLocalFile();
    for (const QString& path : qAsConst(m_list)) {
        QVERIFY2(QFileInfo(path).isAbsolute(), qPrintable(path));
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
    }
    QStringList listed = m_list;
    listed.sort();
    scanned.sort();
    QCOMPARE(listed, scanned);
    QSet<RecordingType> types;
    QSet<QString> suffixes;
    for (const QString& path : qAsConst(m_list)) {
        types << folderType(QDir(m_card).relativeFilePath(path));
        suffixes << QFileInfo(path).suffix();
    }
    QCOMPARE(types, QSet<RecordingType>({TYPE_NORMAL, TYPE_EVENT, TYPE_PARKING}));
    QCOMPARE(suffixes, QSet<QString>({QStringLiteral("AVI"), QStringLiteral("MP4")}));
    // One camera's card: every name in its one form, the minute and a number.
    static const QRegularExpression cameraName(QStringLiteral("^\\d{8}_(\\d{4}|EXIT)$"));
    for (const QString& path : qAsConst(m_list))
        QVERIFY2(cameraName.match(QFileInfo(path).completeBaseName()).hasMatch(), qPrintable(path));
    QVERIFY(QFileInfo(m_card + QStringLiteral("/PARKING/100MEDIA")).isDir());
}

void DemoCardTest::eventFilesAreReadOnly()
{
    int eventFiles = 0;
    QDirIterator it(m_card, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(m_card).relativeFilePath(path);
        if (!relative.contains(QLatin1Char('/')))
            continue; // the list file and the tool's marker
        // The unfinished recording's copy stays writable so that it can be repaired.
        const bool event = relative.startsWith(QLatin1String("EVENT/"))
                           && !relative.contains(QLatin1String("_EXIT"));
        eventFiles += event ? 1 : 0;
        QVERIFY2(hasWriteBits(path) != event, qPrintable(relative));
    }
    QVERIFY(eventFiles >= 3);
}

void DemoCardTest::recordingIsAccepted_data()
{
    QTest::addColumn<QString>("path");
    for (const QString& path : qAsConst(m_list)) {
        if (!path.contains(QLatin1String("_EXIT")))
            QTest::newRow(qPrintable(QDir(m_card).relativeFilePath(path))) << path;
    }
}

// Each recording is one the viewer accepts: the type its folder gives, a start
// time from its name matching its first GPS fix, one fix a second of a drive
// through the city, and pictures and sound that FFmpeg decodes.
void DemoCardTest::recordingIsAccepted()
{
    QFETCH(QString, path);
    const QString relative = QDir(m_card).relativeFilePath(path);
    QDateTime start;
    QCOMPARE(recordingTypeAndTime(path, &start), folderType(relative));
    QVERIFY(start.isValid());

    KZVideoItem item(path, &start);
    const bool avi = path.endsWith(QLatin1String(".AVI"));
    if (avi)
        item.validateAvi();
    else
        item.loadMp4Duration();
    QVERIFY2(item.durationMs >= 6000 && item.durationMs <= 10000,
             qPrintable(QString::number(item.durationMs)));
    QCOMPARE(item.durationMs % 1000, 0u);
    const int seconds = int(item.durationMs / 1000);

    item.loadGps();
    QVERIFY(item.track());
    const GpsTrack& track = *item.track();
    QCOMPARE(track.pointCount(), seconds);
    const QString sidecar = QFileInfo(path).path() + QLatin1Char('/')
                            + QFileInfo(path).completeBaseName() + QStringLiteral(".DAT");
    const bool hasSidecar = QFileInfo::exists(sidecar);
    QCOMPARE(track.sourceType, avi ? (hasSidecar ? int(GpsTrack::SOURCE_DAT)
                                                 : int(GpsTrack::SOURCE_AVI))
                                   : int(GpsTrack::SOURCE_MP4));
    const QString fault = routeFault(track);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Names without a year or without seconds give what they hold.
    const QDateTime fix = pointCameraTime(track.pointData()[0]);
    QCOMPARE(start.time().hour(), fix.time().hour());
    QCOMPARE(start.time().minute(), fix.time().minute());
    QCOMPARE(start.time().second(), fix.time().second());
    QCOMPARE(start.date().month(), fix.date().month());
    QCOMPARE(start.date().day(), fix.date().day());

    QString bad;
    const int sentences = rmcSentences(readFileBytes(hasSidecar ? sidecar : path), &bad);
    QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("wrong checksum: ") + bad));
    QVERIFY(sentences >= seconds);

    const Decoded decoded = decodeAll(path);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QCOMPARE(decoded.videoFrames, seconds * fps);
    QCOMPARE(decoded.width, 640);
    QCOMPARE(decoded.height, 360);
    // AAC rounds up to whole frames of 1024 samples.
    QVERIFY2(qAbs(decoded.audioSamples - qint64(seconds) * 22050) <= 2048,
             qPrintable(QString::number(decoded.audioSamples)));
}

// The recordings are cuts of one drive: none overlaps another, and the order of
// the start times their names give is the order of the drive.
void DemoCardTest::recordingsFollowTheDrive()
{
    struct Span
    {
        QDateTime from;
        QDateTime to;
        QDateTime named;
        QString path;
    };
    QList<Span> spans;
    for (const QString& path : qAsConst(m_list)) {
        if (path.contains(QLatin1String("_EXIT")))
            continue;
        KZVideoItem item(path, nullptr);
        item.loadGps();
        QVERIFY(item.track() && item.track()->pointCount() > 0);
        const GpsTrack& track = *item.track();
        QDateTime named;
        QVERIFY(recordingTypeAndTime(path, &named) != TYPE_NONE);
        spans.append({pointUtc(track.pointData()[0]),
                      pointUtc(track.pointData()[track.pointCount() - 1]).addSecs(1), named,
                      path});
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.from < b.from; });
    for (int i = 1; i < spans.size(); ++i) {
        QVERIFY2(spans.at(i - 1).to <= spans.at(i).from, qPrintable(spans.at(i).path));
        QVERIFY2(spans.at(i - 1).named < spans.at(i).named, qPrintable(spans.at(i).path));
    }
}

void DemoCardTest::tabReadsInTimeOrder_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("Normal") << int(TYPE_NORMAL);
    QTest::newRow("Event") << int(TYPE_EVENT);
    QTest::newRow("Parking") << int(TYPE_PARKING);
}

// A card loaded as the list file opens it: each tab of the list panel reads its
// rows in the order of their start times, a minute apart or more. (A card of its
// own: the loading repairs the unfinished recording.)
void DemoCardTest::tabReadsInTimeOrder()
{
    QFETCH(int, type);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString card = dir.path() + QStringLiteral("/card");
    const ToolRun run = runTool(card);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    KZVideoFileList* list = KZVideoFileList::instance();
    list->clear();
    for (int t : groupTypeIds)
        list->groups.append(new KZVideoGroup(t));
    QList<QUrl> urls;
    for (const QString& path : readList(card))
        urls << QUrl::fromLocalFile(path);
    QThreadPool::globalInstance()->start([list, urls] { list->addFiles(urls, false); });
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(list->lastError, int(KZVideoFileList::ERROR_NONE));

    KZVideoListWidget panel;
    QVERIFY(list->setShownGroupByType(type));
    panel.refreshList(1, nullptr);
    const QTableWidget* table = panel.findChild<QTableWidget*>();
    QVERIFY(table);
    QVERIFY(table->rowCount() >= 2);
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r)
        rows << table->item(r, 1)->text() + QLatin1Char(' ') + table->item(r, 2)->text();
    for (int r = 1; r < table->rowCount(); ++r) {
        const QDateTime before =
            QDateTime::fromString(table->item(r - 1, 1)->text(), QStringLiteral("MM-dd HH:mm"));
        const QDateTime after =
            QDateTime::fromString(table->item(r, 1)->text(), QStringLiteral("MM-dd HH:mm"));
        QVERIFY2(before.isValid() && after.isValid() && before < after,
                 qPrintable(rows.join(QStringLiteral(", "))));
    }
    list->clear();
}

// The recording to repair: the layout the camera leaves when it stops in the
// middle (no sizes, no index) under an "_EXIT" name, and its copy of the same
// name in the event folder, which the repair looks for.
void DemoCardTest::unfinishedRecordingAndItsCopy()
{
    QStringList unfinished;
    for (const QString& path : qAsConst(m_list)) {
        if (path.contains(QLatin1String("_EXIT")))
            unfinished << QDir(m_card).relativeFilePath(path);
    }
    QCOMPARE(unfinished.size(), 2);
    QVERIFY2(unfinished.at(0).startsWith(QLatin1String("DCIM/")), qPrintable(unfinished.at(0)));
    QCOMPARE(unfinished.at(1), QStringLiteral("EVENT/") + QFileInfo(unfinished.at(0)).fileName());

    const QString path = m_card + QLatin1Char('/') + unfinished.at(0);
    const QString copy = m_card + QLatin1Char('/') + unfinished.at(1);
    QDateTime start;
    QCOMPARE(recordingTypeAndTime(path, &start), TYPE_NORMAL);
    QVERIFY(start.isValid());
    QCOMPARE(recordingTypeAndTime(copy, &start), TYPE_EVENT);

    const QByteArray bytes = readFileBytes(path);
    QCOMPARE(readFileBytes(copy), bytes);
    QVERIFY(bytes.startsWith("RIFF"));
    QCOMPARE(bytes.mid(4, 4), QByteArray(4, '\0'));
    QVERIFY(!bytes.contains("idx1"));
    QVERIFY(bytes.contains("movi"));

    // Its GPS is in the sidecar, one beside each copy.
    const QString sidecar = QFileInfo(path).absolutePath() + QLatin1Char('/')
                            + QFileInfo(path).completeBaseName() + QStringLiteral(".DAT");
    QCOMPARE(readFileBytes(QFileInfo(copy).absolutePath() + QLatin1Char('/')
                       + QFileInfo(sidecar).fileName()),
             readFileBytes(sidecar));
    GpsTrack track(GpsTrack::SOURCE_DAT);
    track.parseDatBytes(readFileBytes(sidecar));
    QVERIFY(track.pointCount() > 0);
    const QString fault = routeFault(track);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QDateTime fix = pointCameraTime(track.pointData()[0]);
    QCOMPARE(start.time(), fix.time());

    const Decoded decoded = decodeAll(path);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QCOMPARE(decoded.videoFrames, track.pointCount() * fps);
}

// A second run over the first card, with a stray file and write bits taken
// away from the event folder itself, leaves the same card and nothing else.
void DemoCardTest::rewriteReplacesTheCard()
{
    QTemporaryDir dir;
    const QString card = dir.path() + QStringLiteral("/card");
    QCOMPARE(runTool(card).exitCode, 0);
    const QStringList first = readList(card);
    const QString stray = card + QStringLiteral("/EVENT/stray.AVI");
    QVERIFY(QFile::copy(first.first(), stray));
    QVERIFY(QFile::setPermissions(stray, QFileDevice::ReadOwner));
    const QString eventFolder = card + QStringLiteral("/EVENT");
    QVERIFY(QFile::setPermissions(eventFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    const ToolRun again = runTool(card);
    QVERIFY2(again.exitCode == 0, qPrintable(again.output));
    QCOMPARE(readList(card), first);
    QVERIFY(!QFileInfo::exists(stray));
    for (const QString& path : first) {
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QCOMPARE(hasWriteBits(path), !path.startsWith(eventFolder + QLatin1Char('/'))
                                         || path.contains(QLatin1String("_EXIT")));
    }
}

// A folder with camera folders of another origin is no demo card: it is not
// touched.
void DemoCardTest::foreignCameraFoldersAreKept()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("DCIM")));
    const QString precious = dir.path() + QStringLiteral("/DCIM/20240101_000000.AVI");
    QVERIFY(writeFileBytes(precious, "keep me"));

    const ToolRun run = runTool(dir.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(QLatin1String("did not write")), qPrintable(run.output));
    QCOMPARE(readFileBytes(precious), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/recordings.txt")));
}

QTEST_MAIN(DemoCardTest)
#include "tst_democard.moc"
