// Frame skipping, the seek query, the end clamp of setPosition, the filter-graph
// video filter and the frame capture of the media framework, on real encoded
// clips played by real FFmpeg decoding.

#include "media/AVClock.h"
#include "media/AVPlayer.h"
#include "media/LibAVFilterVideo.h"
#include "media/VideoCapture.h"
#include "media/VideoFilter.h"
#include "media/VideoFrame.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/RecordingRenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <mutex>

using namespace media;

namespace {
// Generous limits: a loaded machine must not fail a test, only a hang does.
constexpr int kLoadTimeoutMs = 10000;
constexpr int kPlayTimeoutMs = 20000;
constexpr double kFrameMs = 1000.0 / 30.0; // every clip runs at 30 frames per second

int frameIndex(qint64 ms)
{
    return int(std::lround(double(ms) / kFrameMs));
}

// Notes every frame the video filters see: each decoded frame that passed the
// seek check, shown or dropped afterwards.
class RecordingFilter : public VideoFilter
{
public:
    struct Entry {
        qint64 ms;
        int serial;
        QSize size;
    };
    ~RecordingFilter() override { uninstall(); }

    void process(VideoFrame* frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.append(Entry{frame->timestampMs(), frame->serial(), frame->size()});
    }
    QList<Entry> frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.clear();
    }

private:
    mutable std::mutex m_mutex;
    QList<Entry> m_frames;
};

// Counts the log lines of the filter graph while it exists.
class WarningCounter
{
public:
    WarningCounter()
    {
        s_count = 0;
        m_previous = qInstallMessageHandler(&WarningCounter::handle);
    }
    ~WarningCounter() { qInstallMessageHandler(m_previous); }
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg && message.startsWith(QLatin1String("LibAVFilterVideo:")))
            ++s_count;
    }
    static std::atomic<int> s_count;
    QtMessageHandler m_previous;
};
std::atomic<int> WarningCounter::s_count{0};

using FrameKey = QPair<qint64, int>; // time and serial of a frame

QSet<FrameKey> shownKeys(const RecordingRenderer& renderer)
{
    QSet<FrameKey> keys;
    for (const RecordingRenderer::Entry& e : renderer.frames())
        keys.insert(FrameKey(e.ms, e.serial));
    return keys;
}

// The frames the skip rule lets through: a model of the rule over the frames
// the filters saw, in order. The first frame of a run neither counts nor is
// dropped; every later one advances the counter (as do the frames a seek
// decodes before its target, given per landing frame in droppedBefore) and is
// shown when the count is 0, or when it finishes a seek.
struct SkipModel {
    int counter = 0;
    QSet<FrameKey> shown;
    // Shown by the rule, but possibly still waiting for its time when a seek or
    // the stop came.
    QList<FrameKey> mayBeMissing;

    void run(const QList<RecordingFilter::Entry>& frames, int interval,
             const QMap<FrameKey, int>& droppedBefore = {})
    {
        for (int i = 0; i < frames.size(); ++i) {
            const FrameKey key(frames.at(i).ms, frames.at(i).serial);
            const bool landing = droppedBefore.contains(key);
            if (i == 0) {
                shown.insert(key);
                continue;
            }
            if (interval > 0) {
                counter = (counter + droppedBefore.value(key)) % interval;
                counter = (counter + 1) % interval;
            }
            if (landing || interval == 0 || counter == 0) {
                shown.insert(key);
                if (i + 1 == frames.size() || frames.at(i + 1).serial != frames.at(i).serial)
                    mayBeMissing.append(key);
            }
        }
    }
};

double meanAbsoluteDifference(const QImage& a, const QImage& b, double* farShare)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    qint64 far = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col]))
                          + qAbs(qBlue(p[col]) - qBlue(q[col]));
            sum += d / 3.0;
            if (d > 3 * 40)
                ++far;
        }
    }
    const double pixels = double(x.width()) * x.height();
    if (farShare)
        *farShare = far / pixels;
    return sum / pixels;
}
} // namespace

class tst_MediaExt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void frameSkipRhythm_data();
    void frameSkipRhythm();
    void seeksAreNeverSkipped();
    void setPositionClampsAtTheEnd_data();
    void setPositionClampsAtTheEnd();
    void setPositionDoesNothingWhenNotPlaying();
    void isSeekPendingUntilTheDemuxerTookIt();
    void cropFilterGivesTheAskedRegion_data();
    void cropFilterGivesTheAskedRegion();
    void badFilterOptionsPassFramesUnfiltered_data();
    void badFilterOptionsPassFramesUnfiltered();
    void captureWritesTheShownFrame_data();
    void captureWritesTheShownFrame();
    void captureBeforeAnyFrameFails();

private:
    QString clip(const QString& name) const { return m_clips.value(name); }
    // Plays the file to its end; false on a hang.
    bool playToEnd(AVPlayer* player);

    QTemporaryDir m_dir;
    QMap<QString, QString> m_clips;
};

void tst_MediaExt::initTestCase()
{
    // The set-up installs the tool; without it the clips cannot be made.
    QVERIFY2(MediaFixtures::toolAvailable(),
             "the ffmpeg tool with libx264, mjpeg, aac and pcm_s16le is needed");
    QVERIFY(m_dir.isValid());

    struct Wanted {
        QString name;
        MediaFixtures::Clip clip;
    };
    QList<Wanted> wanted;
    MediaFixtures::Clip silent; // H.264, 2 s, 60 frames, a key frame every second
    silent.audioCodec.clear();
    wanted.append({QStringLiteral("h264_2s"), silent});
    MediaFixtures::Clip silent4s = silent;
    silent4s.seconds = 4;
    wanted.append({QStringLiteral("h264_4s"), silent4s});
    MediaFixtures::Clip fullHd = silent;
    fullHd.size = QSize(1920, 1080);
    fullHd.seconds = 1;
    wanted.append({QStringLiteral("h264_1080p"), fullHd});
    MediaFixtures::Clip camera; // a camera recording: MJPEG and PCM in AVI
    camera.container = QStringLiteral("avi");
    camera.videoCodec = QStringLiteral("mjpeg");
    camera.audioCodec = QStringLiteral("pcm_s16le");
    camera.size = QSize(640, 360);
    wanted.append({QStringLiteral("NAME"), camera});

    for (const Wanted& w : qAsConst(wanted)) {
        QString error;
        const QString path = MediaFixtures::makeClip(m_dir.path(), w.name, w.clip, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        m_clips.insert(w.name, path);
    }
}

void tst_MediaExt::cleanup()
{
    AVPlayer::setFrameSkipInterval(0);
}

bool tst_MediaExt::playToEnd(AVPlayer* player)
{
    player->play();
    return QTest::qWaitFor([&] { return player->mediaStatus() == EndOfMedia && !player->isPlaying(); },
                           kPlayTimeoutMs);
}

void tst_MediaExt::frameSkipRhythm_data()
{
    QTest::addColumn<int>("firstInterval");
    QTest::addColumn<int>("secondInterval");
    QTest::addColumn<int>("secondPhase"); // shown frames of the second run after its first, mod interval
    QTest::addColumn<bool>("unpaced");
    for (bool unpaced : {true, false}) {
        const char* how = unpaced ? "as decoded" : "on the clock";
        // 60 frames: 59 counted in the first run leave the counter at 59 mod 6 = 5,
        // so the second run shows its frames 1, 7, 13, ... besides frame 0.
        QTest::addRow("interval 0 shows every frame, %s", how) << 0 << 0 << 0 << unpaced;
        QTest::addRow("interval 6 shows one in six and carries on, %s", how)
            << 6 << 6 << 1 << unpaced;
        QTest::addRow("interval 0 after counting shows every frame, %s", how)
            << 6 << 0 << 0 << unpaced;
        // The counter goes on from 5: (5 + 3) mod 4 = 0 shows frames 3, 7, 11, ...
        QTest::addRow("interval 4 after interval 6 goes on from the count, %s", how)
            << 6 << 4 << 3 << unpaced;
    }
}

void tst_MediaExt::frameSkipRhythm()
{
    QFETCH(int, firstInterval);
    QFETCH(int, secondInterval);
    QFETCH(int, secondPhase);
    QFETCH(bool, unpaced);
    RecordingRenderer renderer;
    RecordingFilter filter;
    AVPlayer player; // a new video thread: its counter starts at 0
    player.setRenderer(&renderer);
    player.setUnpaced(unpaced);
    QVERIFY(filter.installTo(&player));
    player.setFile(clip(QStringLiteral("h264_2s")));

    SkipModel model;
    const int intervals[] = {firstInterval, secondInterval};
    for (int run = 0; run < 2; ++run) {
        const int interval = intervals[run];
        player.setFrameSkipInterval(interval);
        renderer.clear();
        filter.clear();
        QVERIFY(playToEnd(&player));

        // Skipped frames are still decoded and filtered: all 60 of them.
        const QList<RecordingFilter::Entry> decoded = filter.frames();
        QCOMPARE(decoded.size(), 60);
        model.shown.clear();
        model.mayBeMissing.clear();
        model.run(decoded, interval);

        const QList<RecordingRenderer::Entry> frames = renderer.frames();
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames.first().ms, 0); // the first frame of every run shows
        const QSet<FrameKey> shown = shownKeys(renderer);
        for (const FrameKey& key : shown)
            QVERIFY2(model.shown.contains(key),
                     qPrintable(QStringLiteral("run %1: frame %2 shown out of rhythm")
                                    .arg(run)
                                    .arg(frameIndex(key.first))));
        // As decoded, every frame the rule keeps must show. On the clock a loaded
        // machine drops late frames, as many as its load makes late: how many show
        // there is a speed (bench_media reports it), the rhythm above is the rule.
        if (unpaced) {
            int missing = 0;
            for (const FrameKey& key : qAsConst(model.shown))
                missing += shown.contains(key) ? 0 : 1;
            QVERIFY2(missing == 0, qPrintable(QStringLiteral("run %1: %2 of %3 frames missing")
                                                  .arg(run)
                                                  .arg(missing)
                                                  .arg(model.shown.size())));
        }
        if (interval == 0) {
            QVERIFY(model.shown.size() == 60);
            continue;
        }
        // The rhythm, stated without the model: one frame in `interval` after the first.
        const int phase = run == 0 ? 0 : secondPhase;
        for (int i = 1; i < frames.size(); ++i)
            QCOMPARE(frameIndex(frames.at(i).ms) % interval, phase);
        QCOMPARE(model.shown.size(), 1 + (59 - phase) / interval + (phase > 0 ? 1 : 0));
    }
}

void tst_MediaExt::seeksAreNeverSkipped()
{
    // While playing at interval 6, accurate seeks land on frames that the rule
    // would drop five times in six; each landing frame shows all the same, and
    // the frames decoded on the way to the target go on counting.
    RecordingRenderer renderer;
    RecordingFilter filter;
    AVPlayer player;
    player.setRenderer(&renderer);
    QVERIFY(filter.installTo(&player));
    player.setSeekType(AccurateSeek);
    player.setFrameSkipInterval(6);
    player.setFile(clip(QStringLiteral("h264_4s")));
    player.play();
    // Into the rhythm first: a few frames past the first one.
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 3; }, kPlayTimeoutMs));

    QMap<FrameKey, int> droppedBefore; // landing frame -> frames decoded before it
    const qint64 targets[] = {1234, 2500, 1100, 3333, 2010, 450, 1766};
    for (qint64 target : targets) {
        QSignalSpy finished(&player, &AVPlayer::seekFinished);
        player.seek(target);
        QVERIFY(finished.wait(kLoadTimeoutMs));
        const qint64 landing = finished.first().first().toLongLong();
        // The frame on screen at the target, decoded from the key frame before it.
        QCOMPARE(frameIndex(landing), int(std::floor(target / kFrameMs)));
        const int keyFrame = int(target / 1000) * 30;
        const VideoFrame shown = player.lastPresentedFrame();
        QCOMPARE(shown.timestampMs(), landing);
        droppedBefore.insert(FrameKey(landing, shown.serial()), frameIndex(landing) - keyFrame);
        // Playback goes on from the landing before the next seek: one more frame shows.
        const int shownSoFar = renderer.count();
        QVERIFY(QTest::qWaitFor([&] { return renderer.count() > shownSoFar || !player.isPlaying(); },
                                kPlayTimeoutMs));
    }
    player.stop();

    const QSet<FrameKey> shown = shownKeys(renderer);
    for (auto it = droppedBefore.cbegin(); it != droppedBefore.cend(); ++it)
        QVERIFY2(shown.contains(it.key()),
                 qPrintable(QStringLiteral("landing frame %1 not shown").arg(it.key().first)));

    SkipModel model;
    model.run(filter.frames(), 6, droppedBefore);
    for (const FrameKey& key : shown)
        QVERIFY2(model.shown.contains(key),
                 qPrintable(QStringLiteral("frame %1 of serial %2 shown out of rhythm")
                                .arg(frameIndex(key.first))
                                .arg(key.second)));
    int missing = 0;
    for (const FrameKey& key : qAsConst(model.shown))
        missing += shown.contains(key) || model.mayBeMissing.contains(key) ? 0 : 1;
    // A loaded machine may drop a late frame now and then.
    QVERIFY2(missing <= model.shown.size() / 5,
             qPrintable(QStringLiteral("%1 of %2 frames missing").arg(missing).arg(model.shown.size())));
}

void tst_MediaExt::setPositionClampsAtTheEnd_data()
{
    QTest::addColumn<qint64>("fromEnd"); // asked position minus the stop position
    QTest::addColumn<bool>("clamped");
    QTest::newRow("exactly the end") << qint64(0) << true;
    QTest::newRow("past the end") << qint64(5000) << true;
    QTest::newRow("one ms before the end") << qint64(-1) << false;
    QTest::newRow("well before the end") << qint64(-2500) << false;
}

void tst_MediaExt::setPositionClampsAtTheEnd()
{
    QFETCH(qint64, fromEnd);
    QFETCH(bool, clamped);
    RecordingRenderer renderer;
    AVPlayer player;
    player.setRenderer(&renderer);
    player.setSeekType(AccurateSeek);
    player.setFile(clip(QStringLiteral("h264_4s")));
    player.play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 1; }, kPlayTimeoutMs));
    player.pause(true);

    const qint64 stop = player.mediaStopPosition();
    QVERIFY2(qAbs(stop - 4000) <= 50, qPrintable(QString::number(stop)));
    const qint64 asked = stop + fromEnd;
    const qint64 expected = clamped ? stop - 800 : asked;
    QSignalSpy positions(&player, &AVPlayer::positionChanged);
    QSignalSpy finished(&player, &AVPlayer::seekFinished);
    player.setPosition(asked);
    QCOMPARE(positions.count(), 1);
    QCOMPARE(positions.first().first().toLongLong(), expected);
    QVERIFY(finished.wait(kLoadTimeoutMs));
    // The frame on screen at that time (the last one for a position in it).
    const qint64 landing = finished.first().first().toLongLong();
    QVERIFY2(landing <= expected && expected - landing < 34,
             qPrintable(QStringLiteral("%1 for %2").arg(landing).arg(expected)));
    QCOMPARE(renderer.lastMs(), landing);
    QVERIFY(player.isPaused());
}

void tst_MediaExt::setPositionDoesNothingWhenNotPlaying()
{
    RecordingRenderer renderer;
    AVPlayer player;
    player.setRenderer(&renderer);
    QSignalSpy positions(&player, &AVPlayer::positionChanged);
    player.setPosition(1000); // nothing loaded
    player.setFile(clip(QStringLiteral("h264_2s")));
    QVERIFY(player.load());
    QVERIFY(QTest::qWaitFor([&] { return player.mediaStatus() == LoadedMedia; }, kLoadTimeoutMs));
    player.setPosition(player.mediaStopPosition());
    player.setPosition(1000);
    QVERIFY(!player.isSeekPending());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(positions.count(), 0);
    QCOMPARE(player.position(), 0);
    QCOMPARE(renderer.count(), 0);
    QCOMPARE(player.state(), AVPlayer::StoppedState);

    // Played to its end the player is not playing either: nothing restarts.
    QVERIFY(playToEnd(&player));
    positions.clear();
    const int shown = renderer.count();
    player.setPosition(player.mediaStopPosition());
    QVERIFY(!player.isSeekPending());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(positions.count(), 0);
    QCOMPARE(renderer.count(), shown);
    QVERIFY(!player.isPlaying());
}

void tst_MediaExt::isSeekPendingUntilTheDemuxerTookIt()
{
    RecordingRenderer renderer;
    AVPlayer player;
    player.setRenderer(&renderer);
    player.setSeekType(KeyFrameSeek);
    player.setFile(clip(QStringLiteral("h264_4s")));
    player.play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 1; }, kPlayTimeoutMs));
    QVERIFY(!player.isSeekPending());

    for (bool paused : {true, false}) {
        player.pause(paused);
        // The demux thread may take a request within microseconds of it (on a
        // loaded machine it often wins), so the query right after a request is
        // asked many times: it must answer true at least once, and turn false
        // every time.
        int pendingRightAfter = 0;
        const int requests = 24;
        for (int i = 0; i < requests; ++i) {
            QSignalSpy finished(&player, &AVPlayer::seekFinished);
            const qint64 target = 1000 * (i % 4) + 500;
            player.seek(target);
            pendingRightAfter += player.isSeekPending() ? 1 : 0;
            QVERIFY(QTest::qWaitFor([&] { return !player.isSeekPending(); }, kLoadTimeoutMs));
            QVERIFY(finished.count() > 0 || finished.wait(kLoadTimeoutMs));
            QCOMPARE(finished.last().first().toLongLong(), target - 500); // its key frame
            QVERIFY(!player.isSeekPending());
        }
        QVERIFY2(pendingRightAfter >= 1,
                 qPrintable(QStringLiteral("%1 of %2").arg(pendingRightAfter).arg(requests)));
    }
    player.stop();
    QVERIFY(!player.isSeekPending());
}

void tst_MediaExt::cropFilterGivesTheAskedRegion_data()
{
    QTest::addColumn<QRect>("region");
    // 1920 x 1080 frames, the region 0.25, 0.25, 0.5, 0.5 of the picture.
    QTest::newRow("centre quarter") << QRect(480, 270, 960, 540);
    // A region touching the right and bottom edges, one pixel short of them.
    QTest::newRow("bottom right corner") << QRect(960, 540, 959, 539);
    QTest::newRow("top left, odd size") << QRect(0, 0, 333, 187);
}

void tst_MediaExt::cropFilterGivesTheAskedRegion()
{
    QFETCH(QRect, region);
    RecordingRenderer renderer;
    RecordingFilter before;
    RecordingFilter after;
    AVPlayer player;
    player.setRenderer(&renderer);
    QVERIFY(before.installTo(&player));
    LibAVFilterVideo* crop = new LibAVFilterVideo(&player);
    crop->setOptions(QStringLiteral("format=pix_fmts=rgb24,crop=%1:%2:%3:%4")
                         .arg(region.width())
                         .arg(region.height())
                         .arg(region.x())
                         .arg(region.y()));
    QVERIFY(crop->installTo(&player)); // after `before`
    QVERIFY(after.installTo(&player)); // after the crop filter
    QCOMPARE(crop->player(), &player);
    player.setFile(clip(QStringLiteral("h264_1080p")));
    // Paused from the start and stepped: on a loaded machine the clock would drop
    // late frames of this short clip and could end it before five were shown.
    player.play();
    player.pause(true);
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 1; }, kPlayTimeoutMs));
    for (int step = 0; step < 4; ++step)
        player.stepForward();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 5; }, kPlayTimeoutMs));

    for (const RecordingRenderer::Entry& e : renderer.frames())
        QCOMPARE(e.size, region.size());
    QVERIFY(!before.frames().isEmpty());
    for (const RecordingFilter::Entry& e : before.frames())
        QCOMPARE(e.size, QSize(1920, 1080));
    for (const RecordingFilter::Entry& e : after.frames())
        QCOMPARE(e.size, region.size());

    // The picture is that region of the decoded frame.
    const VideoFrame shown = player.lastPresentedFrame();
    const VideoFrame source = player.lastPresentedSourceFrame();
    QCOMPARE(shown.timestampMs(), source.timestampMs());
    QCOMPARE(source.size(), QSize(1920, 1080));
    double farShare = 0;
    const double difference = meanAbsoluteDifference(shown.toImage(),
                                                     source.toImage().copy(region), &farShare);
    QVERIFY2(difference < 3.0 && farShare < 0.005,
             qPrintable(QStringLiteral("mean %1, far %2").arg(difference).arg(farShare)));

    // Uninstalled, the frames are whole again: the paused picture once it is
    // sought again (a frame filtered before may still be waiting), then every frame.
    QVERIFY(crop->uninstall());
    QVERIFY(!crop->player());
    renderer.clear();
    QSignalSpy finished(&player, &AVPlayer::seekFinished);
    player.seek(player.position());
    QVERIFY(finished.wait(kLoadTimeoutMs));
    player.pause(false);
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 4 || !player.isPlaying(); },
                            kPlayTimeoutMs));
    for (const RecordingRenderer::Entry& e : renderer.frames())
        QCOMPARE(e.size, QSize(1920, 1080));
    player.stop();
}

void tst_MediaExt::badFilterOptionsPassFramesUnfiltered_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("warnings");
    QTest::newRow("empty text: no filtering") << QString() << 0;
    QTest::newRow("unknown filter") << QStringLiteral("nosuchfilter=1") << 1;
    QTest::newRow("syntax error") << QStringLiteral("crop=:::,,[") << 1;
    QTest::newRow("crop larger than the frame") << QStringLiteral("crop=4000:4000:0:0") << 1;
    QTest::newRow("unknown pixel format") << QStringLiteral("format=pix_fmts=nosuchformat") << 1;
    QTest::newRow("unconnected second output") << QStringLiteral("split") << 1;
    QTest::newRow("negative size") << QStringLiteral("format=pix_fmts=rgb24,crop=-5:-5:0:0") << 1;
}

void tst_MediaExt::badFilterOptionsPassFramesUnfiltered()
{
    QFETCH(QString, options);
    QFETCH(int, warnings);
    RecordingRenderer renderer;
    AVPlayer player;
    player.setRenderer(&renderer);
    player.setUnpaced(true); // every frame, as decoded
    LibAVFilterVideo filter;
    filter.setOptions(options);
    QCOMPARE(filter.options(), options);
    QVERIFY(filter.installTo(&player));
    player.setFile(clip(QStringLiteral("h264_2s")));
    {
        WarningCounter counter;
        QVERIFY(playToEnd(&player));
        // One line for the text, not one per frame (nor per start of playback).
        QCOMPARE(counter.count(), warnings);
    }
    QCOMPARE(renderer.count(), 60);
    for (const RecordingRenderer::Entry& e : renderer.frames())
        QCOMPARE(e.size, QSize(320, 180));

    // The filter still works with good options.
    filter.setOptions(QStringLiteral("format=pix_fmts=rgb24,crop=160:90:10:20"));
    renderer.clear();
    WarningCounter counter;
    QVERIFY(playToEnd(&player));
    QCOMPARE(counter.count(), 0);
    QCOMPARE(renderer.count(), 60);
    for (const RecordingRenderer::Entry& e : renderer.frames())
        QCOMPARE(e.size, QSize(160, 90));
}

void tst_MediaExt::captureWritesTheShownFrame_data()
{
    QTest::addColumn<bool>("async");
    QTest::addColumn<bool>("zoomed");
    QTest::newRow("synchronous") << false << false;
    QTest::newRow("asynchronous") << true << false;
    QTest::newRow("zoomed: still the whole frame") << false << true;
}

void tst_MediaExt::captureWritesTheShownFrame()
{
    QFETCH(bool, async);
    QFETCH(bool, zoomed);
    RecordingRenderer renderer;
    AVPlayer player;
    player.setRenderer(&renderer);
    player.setSeekType(AccurateSeek);
    if (zoomed) {
        auto* crop = new LibAVFilterVideo(&player);
        crop->setOptions(QStringLiteral("format=pix_fmts=rgb24,crop=320:180:160:90"));
        QVERIFY(crop->installTo(&player));
    }
    player.setFile(clip(QStringLiteral("NAME")));
    VideoCapture* capture = player.videoCapture();
    QVERIFY(capture);
    capture->setCaptureName(QStringLiteral("left from before"));
    player.play(); // loads first
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 1; }, kPlayTimeoutMs));
    // Named after the file at the start of playback.
    QCOMPARE(capture->captureName(), QStringLiteral("NAME"));
    player.pause(true);
    QSignalSpy finished(&player, &AVPlayer::seekFinished);
    player.seek(1234);
    QVERIFY(finished.wait(kLoadTimeoutMs));

    const QString dir = m_dir.filePath(QStringLiteral("captures_%1").arg(QTest::currentDataTag()[0]));
    QDir(dir).removeRecursively();
    capture->setAsync(async);
    capture->setCaptureDir(dir); // made by the capture
    capture->setSaveFormat(QStringLiteral("jpg"));
    // What the player's controller does at the first capture of a playback.
    capture->setCaptureName(capture->captureName() + QStringLiteral("_CH1_"));

    const QStringList expectedNames{QStringLiteral("NAME_CH1_1.233.jpg"),
                                    QStringLiteral("NAME_CH1_1.267.jpg")};
    for (int i = 0; i < expectedNames.size(); ++i) {
        if (i > 0) {
            // A loaded machine may show the step's frame after the step has
            // stopped waiting for it.
            const qint64 before = renderer.currentFrame().timestampMs();
            player.stepForward();
            QVERIFY(QTest::qWaitFor(
                [&] { return renderer.currentFrame().timestampMs() > before; }, kLoadTimeoutMs));
        }
        const VideoFrame shown = renderer.currentFrame();
        QSignalSpy saved(capture, &VideoCapture::saved);
        QSignalSpy failed(capture, &VideoCapture::failed);
        capture->capture();
        QCOMPARE(saved.count(), 0); // delivered through the event loop
        QVERIFY(saved.wait(kLoadTimeoutMs));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(failed.count(), 0);
        const QString path = saved.first().first().toString();
        QCOMPARE(path, dir + QLatin1Char('/') + expectedNames.at(i));
        QCOMPARE(capture->captureName(), QStringLiteral("NAME_CH1_"));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(3) == QByteArray("\xff\xd8\xff", 3)); // a JPEG
        file.close();
        QImage image;
        QVERIFY(image.load(path, "JPEG"));
        // The whole decoded frame, whatever the screen shows.
        QCOMPARE(image.size(), QSize(640, 360));
        const QImage expected = zoomed ? player.lastPresentedSourceFrame().toImage()
                                       : shown.toImage();
        if (zoomed)
            QCOMPARE(shown.size(), QSize(320, 180));
        // JPEG blurs the noisy patches of the test picture a little; the time
        // and frame number in its top left corner change with every frame.
        double farShare = 0;
        const double difference = meanAbsoluteDifference(image, expected, &farShare);
        QVERIFY2(difference < 3.0 && farShare < 0.03,
                 qPrintable(QStringLiteral("mean %1, far %2").arg(difference).arg(farShare)));
        const QRect counter(0, 0, 100, 38);
        meanAbsoluteDifference(image.copy(counter), expected.copy(counter), &farShare);
        QCOMPARE(farShare, 0.0);
    }

    // The next playback names its captures after the file again.
    player.stop();
    player.play();
    QCOMPARE(capture->captureName(), QStringLiteral("NAME"));
    player.stop();
}

void tst_MediaExt::captureBeforeAnyFrameFails()
{
    AVPlayer player;
    VideoCapture* capture = player.videoCapture();
    capture->setAsync(false);
    capture->setCaptureDir(m_dir.filePath(QStringLiteral("never")));
    QSignalSpy saved(capture, &VideoCapture::saved);
    QSignalSpy failed(capture, &VideoCapture::failed);
    QTest::ignoreMessage(QtWarningMsg, "VideoCapture: no frame to capture");
    capture->capture();
    QCOMPARE(failed.count(), 0);
    QVERIFY(failed.wait(kLoadTimeoutMs));
    QCOMPARE(saved.count(), 0);
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("never"))));
}

QTEST_GUILESS_MAIN(tst_MediaExt)
#include "tst_mediaext.moc"
