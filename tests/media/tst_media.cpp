#include "media/AVClock.h"
#include "media/AVPlayer.h"
#include "media/AudioOutput.h"
#include "media/AudioOutputBackend.h"
#include "media/DemuxThread.h"
#include "media/OpenGLWidgetRenderer.h"
#include "media/PortAudioBackend.h"
#include "media/RegisterRenderers.h"
#include "media/VideoFrameConverter.h"
#include "media/VideoRenderer.h"
#include "media/WidgetRenderer.h"

#include "tests/support/FifoGuard.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RecordingAudioBackend.h"
#include "tests/support/RecordingRenderer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

using namespace media;

namespace {
// Generous limits: a loaded machine must not fail a test, only a hang does.
constexpr int kLoadTimeoutMs = 10000;
constexpr int kPlayTimeoutMs = 20000;

// Records the player's signals in the order they arrive.
class SignalLog : public QObject
{
public:
    explicit SignalLog(AVPlayer* player)
    {
        connect(player, &AVPlayer::started, this, [this] { events << QStringLiteral("started"); });
        connect(player, &AVPlayer::stopped, this, [this] { events << QStringLiteral("stopped"); });
        connect(player, &AVPlayer::paused, this,
                [this](bool p) { events << (p ? QStringLiteral("paused") : QStringLiteral("resumed")); });
        connect(player, &AVPlayer::mediaStatusChanged, this, [this](MediaStatus s) {
            events << QString::fromLatin1(QMetaEnum::fromType<MediaStatus>().valueToKey(s));
        });
    }
    QStringList events;
};

bool waitForStatus(AVPlayer* player, MediaStatus status, int timeoutMs = kLoadTimeoutMs)
{
    return QTest::qWaitFor([&] { return player->mediaStatus() == status; }, timeoutMs);
}

// Top left, top right, bottom left, bottom right: no two alike, none clipped in
// either range, each moved well past the tolerance by the other matrix or range.
const QColor kQuadrants[4] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200),
                              QColor(220, 220, 220)};

// (Y, Cb, Cr) of colour by the matrix of space in the given range, worked out
// here from the standard's weights rather than by the converter under test.
void toYuv(const QColor& colour, bool bt709, bool fullRange, int yuv[3])
{
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double r = colour.red() / 255.0, g = colour.green() / 255.0, b = colour.blue() / 255.0;
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double cb = (b - y) / (2 * (1 - kb));
    const double cr = (r - y) / (2 * (1 - kr));
    yuv[0] = qRound(fullRange ? 255 * y : 16 + 219 * y);
    yuv[1] = qRound(128 + (fullRange ? 255 : 224) * cb);
    yuv[2] = qRound(128 + (fullRange ? 255 : 224) * cr);
}

// How a quadrant picture is laid out: its size, its colours turned by `turn`
// places (quadrant i shows kQuadrants[(i + turn) % 4]), and the alignment of
// its rows in memory (0: FFmpeg's own; a larger one leaves room after each row).
struct QuadrantLayout
{
    QSize size{160, 90};
    int turn = 0;
    int rowAlign = 0;
};

// A picture of the four kQuadrants in format (yuv420p, nv12 or rgb24).
VideoFrame quadrantFrame(AVPixelFormat format, bool bt709, bool fullRange,
                         const QuadrantLayout& layout = {})
{
    const int kWidth = layout.size.width();
    const int kHeight = layout.size.height();
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = kWidth;
    f->height = kHeight;
    f->colorspace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    f->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    VideoFrame frame;
    if (av_frame_get_buffer(f, layout.rowAlign) < 0) {
        av_frame_free(&f);
        return frame;
    }
    auto quadrant = [&](int x, int y) { return (y >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0); };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const QColor& colour = kQuadrants[(quadrant(x, y) + layout.turn) % 4];
            if (format == AV_PIX_FMT_RGB24) {
                uint8_t* p = f->data[0] + y * f->linesize[0] + 3 * x;
                p[0] = uint8_t(colour.red());
                p[1] = uint8_t(colour.green());
                p[2] = uint8_t(colour.blue());
                continue;
            }
            int yuv[3];
            toYuv(colour, bt709, fullRange, yuv);
            f->data[0][y * f->linesize[0] + x] = uint8_t(yuv[0]);
            if (x % 2 != 0 || y % 2 != 0)
                continue;
            if (format == AV_PIX_FMT_NV12) {
                uint8_t* uv = f->data[1] + (y / 2) * f->linesize[1] + x;
                uv[0] = uint8_t(yuv[1]);
                uv[1] = uint8_t(yuv[2]);
            } else {
                f->data[1][(y / 2) * f->linesize[1] + x / 2] = uint8_t(yuv[1]);
                f->data[2][(y / 2) * f->linesize[2] + x / 2] = uint8_t(yuv[2]);
            }
        }
    }
    frame = VideoFrame(f, 0.0, 0);
    av_frame_free(&f);
    return frame;
}

// A 160x90 picture of one colour (yuv420p, BT.601, limited range).
VideoFrame solidFrame(const QColor& colour)
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 160;
    f->height = 90;
    f->colorspace = AVCOL_SPC_BT470BG;
    f->color_range = AVCOL_RANGE_MPEG;
    VideoFrame frame;
    if (av_frame_get_buffer(f, 0) >= 0) {
        int yuv[3];
        toYuv(colour, false, false, yuv);
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? f->height : f->height / 2;
            for (int y = 0; y < rows; ++y)
                memset(f->data[plane] + y * f->linesize[plane], yuv[plane], f->linesize[plane]);
        }
        frame = VideoFrame(f, 0.0, 0);
    }
    av_frame_free(&f);
    return frame;
}

// What differs from the quadrant picture (its colours turned by turn) inside
// video (and black around it) in shot; empty when nothing does.
QString quadrantMismatch(const QImage& shot, const QRect& video, int turn = 0)
{
    constexpr int kTolerance = 6;
    auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) <= kTolerance && qAbs(a.green() - b.green()) <= kTolerance
               && qAbs(a.blue() - b.blue()) <= kTolerance;
    };
    auto describe = [](const QPoint& p, const QColor& seen, const QColor& wanted) {
        return QStringLiteral("(%1, %2) is %3 instead of %4")
            .arg(p.x())
            .arg(p.y())
            .arg(seen.name(), wanted.name());
    };
    if (shot.isNull())
        return QStringLiteral("no framebuffer");
    for (int i = 0; i < 4; ++i) {
        const QPoint p(video.x() + video.width() * (i % 2 == 0 ? 1 : 3) / 4,
                       video.y() + video.height() * (i < 2 ? 1 : 3) / 4);
        const QColor seen(shot.pixel(p));
        const QColor& wanted = kQuadrants[(i + turn) % 4];
        if (!near(seen, wanted))
            return describe(p, seen, wanted);
    }
    // The bars: the middle of each side of the picture that leaves room.
    QList<QPoint> bars;
    if (video.top() > 1)
        bars << QPoint(video.center().x(), video.top() / 2);
    if (video.bottom() < shot.height() - 2)
        bars << QPoint(video.center().x(), (video.bottom() + shot.height()) / 2);
    if (video.left() > 1)
        bars << QPoint(video.left() / 2, video.center().y());
    if (video.right() < shot.width() - 2)
        bars << QPoint((video.right() + shot.width()) / 2, video.center().y());
    for (const QPoint& p : bars) {
        const QColor seen(shot.pixel(p));
        if (!near(seen, Qt::black))
            return describe(p, seen, Qt::black);
    }
    return QString();
}
} // namespace

class tst_Media : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void signalOrderThroughPlayback_data();
    void signalOrderThroughPlayback();
    void startedIsEmittedInsidePlay();
    void keyFrameSeekLandsOnKeyFrame_data();
    void keyFrameSeekLandsOnKeyFrame();
    void accurateSeekLandsOnTargetFrame_data();
    void accurateSeekLandsOnTargetFrame();
    void seekWhilePausedShowsNewFrame();
    void seekBurstPlaysOnFromTheLastSeek_data();
    void seekBurstPlaysOnFromTheLastSeek();
    void stopDuringSeekShowsNothingMore_data();
    void stopDuringSeekShowsNothingMore();
    void seekWakesTheReadAhead_data();
    void seekWakesTheReadAhead();
    void startAndSeekPlayOnFrameByFrame_data();
    void startAndSeekPlayOnFrameByFrame();
    void stepForwardShowsNextFrame();
    void externalClockAtTwiceSpeed();
    void lateLastFrameIsStillShown();
    void clockStaysContinuous_data();
    void clockStaysContinuous();
    void volumeAndMuteReachOutput();
    void realDeviceWhenOneExists();
    void badFilesEndInvalidOrClean_data();
    void badFilesEndInvalidOrClean();
    void fileShrinksWhilePlaying();
    void stopLoadSeekInAnyOrder();
    void manyLoadStopCycles();
    void renderersShowPicture_data();
    void renderersShowPicture();
    void openGLPictureUprightInItsColours_data();
    void openGLPictureUprightInItsColours();
    void openGLPictureInAWindowOfItsOwn();
    void openGLPictureReportedShown_data();
    void openGLPictureReportedShown();
    void openGLTexturesKeptAcrossFrames_data();
    void openGLTexturesKeptAcrossFrames();
    void converterWritesOnlyItsImage_data();
    void converterWritesOnlyItsImage();
    void threadedConverterMatchesOneThread_data();
    void threadedConverterMatchesOneThread();
    void widgetRendererShowsTheFrameHandedOver_data();
    void widgetRendererShowsTheFrameHandedOver();

private:
    std::unique_ptr<AVPlayer> makePlayer(RecordingRenderer* renderer);
    QString clip(const QString& name) const { return m_clips.value(name); }

    QTemporaryDir m_dir;
    QMap<QString, QString> m_clips;
};

void tst_Media::initTestCase()
{
    // The set-up installs the tool; without it the clips cannot be made.
    QVERIFY2(MediaFixtures::toolAvailable(),
             "the ffmpeg tool with libx264, mjpeg, aac and pcm_s16le is needed");
    QVERIFY(m_dir.isValid());
    registerRenderers();

    struct Wanted {
        QString name;
        MediaFixtures::Clip clip;
    };
    QList<Wanted> wanted;
    MediaFixtures::Clip mp4; // H.264 + AAC, 2 s, key frame every second
    wanted.append({QStringLiteral("h264_aac_mp4"), mp4});
    MediaFixtures::Clip mp4B = mp4; // with B-frames: decode order differs from display order
    mp4B.bFrames = true;
    mp4B.seconds = 4;
    wanted.append({QStringLiteral("h264_bframes_4s_mp4"), mp4B});
    MediaFixtures::Clip avi = mp4;
    avi.container = QStringLiteral("avi");
    avi.audioCodec = QStringLiteral("pcm_s16le");
    wanted.append({QStringLiteral("h264_pcm_avi"), avi});
    MediaFixtures::Clip mjpeg = avi;
    mjpeg.videoCodec = QStringLiteral("mjpeg");
    wanted.append({QStringLiteral("mjpeg_pcm_avi"), mjpeg});
    MediaFixtures::Clip silent4s = mp4;
    silent4s.audioCodec.clear();
    silent4s.seconds = 4;
    wanted.append({QStringLiteral("h264_4s_mp4"), silent4s});

    for (const Wanted& w : qAsConst(wanted)) {
        QString error;
        const QString path = MediaFixtures::makeClip(m_dir.path(), w.name, w.clip, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        m_clips.insert(w.name, path);
    }
}

void tst_Media::cleanup()
{
    AudioOutputBackend::setFactory({});
    DemuxThread::setIdleWaitMs(0);
}

std::unique_ptr<AVPlayer> tst_Media::makePlayer(RecordingRenderer* renderer)
{
    auto player = std::make_unique<AVPlayer>();
    if (renderer)
        player->setRenderer(renderer);
    return player;
}

void tst_Media::signalOrderThroughPlayback_data()
{
    QTest::addColumn<QString>("clipName");
    QTest::newRow("H.264 and AAC in MP4") << QStringLiteral("h264_aac_mp4");
    QTest::newRow("H.264 and PCM in AVI") << QStringLiteral("h264_pcm_avi");
    QTest::newRow("MJPEG and PCM in AVI") << QStringLiteral("mjpeg_pcm_avi");
}

void tst_Media::signalOrderThroughPlayback()
{
    QFETCH(QString, clipName);
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    SignalLog log(player.get());

    player->setFile(clip(clipName));
    QVERIFY(player->load());
    // Opening runs on a worker thread: only the loading status is immediate.
    QCOMPARE(log.events, QStringList{QStringLiteral("LoadingMedia")});
    QVERIFY(!player->isLoaded());
    QVERIFY(waitForStatus(player.get(), LoadedMedia));
    QVERIFY(player->isLoaded());
    QVERIFY(qAbs(player->duration() - 2000) <= 100);

    player->play();
    QCOMPARE(player->state(), AVPlayer::PlayingState);
    QVERIFY(player->isPlaying());
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 5; }, kPlayTimeoutMs));

    player->pause(true);
    QCOMPARE(player->state(), AVPlayer::PausedState);
    QVERIFY(player->isPlaying());
    QVERIFY(player->isPaused());
    QTest::qWait(100);
    const int pausedCount = renderer.count();
    const qint64 pausedPosition = player->position();
    QTest::qWait(300);
    QCOMPARE(renderer.count(), pausedCount);
    QCOMPARE(player->position(), pausedPosition);

    player->pause(false);
    QCOMPARE(player->state(), AVPlayer::PlayingState);
    QVERIFY(QTest::qWaitFor([&] { return player->state() == AVPlayer::StoppedState; }, kPlayTimeoutMs));
    // The threads are joined: whatever they posted is in the queue, and runs now.
    QCoreApplication::sendPostedEvents();

    QCOMPARE(log.events,
             (QStringList{QStringLiteral("LoadingMedia"), QStringLiteral("LoadedMedia"),
                          QStringLiteral("started"), QStringLiteral("paused"),
                          QStringLiteral("resumed"), QStringLiteral("EndOfMedia"),
                          QStringLiteral("stopped")}));
    // The picture went from the first frame to the last, in order. How many frames
    // a loaded machine drops as late is a speed: bench_media prints it.
    const QList<RecordingRenderer::Entry> frames = renderer.frames();
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.first().ms, 0);
    QVERIFY(frames.last().ms >= 1900);
    for (int i = 1; i < frames.size(); ++i)
        QVERIFY(frames.at(i).ms > frames.at(i - 1).ms);

    // A stop after the end changes nothing and emits nothing.
    player->stop();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(log.events.last(), QStringLiteral("stopped"));
    QCOMPARE(log.events.count(QStringLiteral("stopped")), 1);
}

void tst_Media::startedIsEmittedInsidePlay()
{
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    player->setFile(clip(QStringLiteral("h264_aac_mp4")));
    player->load();
    QVERIFY(waitForStatus(player.get(), LoadedMedia));

    bool insidePlay = false;
    int startedInside = 0;
    int stoppedInside = 0;
    connect(player.get(), &AVPlayer::started, this, [&] { startedInside += insidePlay ? 1 : 0; });
    connect(player.get(), &AVPlayer::stopped, this, [&] { stoppedInside += insidePlay ? 1 : 0; });
    insidePlay = true;
    player->play();
    insidePlay = false;
    QCOMPARE(startedInside, 1);

    // The position report of setPosition is immediate too; stopped() comes later.
    QSignalSpy positions(player.get(), &AVPlayer::positionChanged);
    player->setPosition(1000);
    QCOMPARE(positions.count(), 1);
    QCOMPARE(positions.first().first().toLongLong(), 1000);
    QSignalSpy stopped(player.get(), &AVPlayer::stopped);
    insidePlay = true;
    player->stop();
    insidePlay = false;
    QCOMPARE(stopped.count(), 0);
    QVERIFY(stopped.wait(kLoadTimeoutMs));
    QCOMPARE(stoppedInside, 0);
}

void tst_Media::keyFrameSeekLandsOnKeyFrame_data()
{
    QTest::addColumn<QString>("clipName");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<qint64>("keyFrame");
    QTest::newRow("mp4 between key frames") << QStringLiteral("h264_bframes_4s_mp4") << qint64(1500) << qint64(1000);
    QTest::newRow("mp4 just before a key frame") << QStringLiteral("h264_bframes_4s_mp4") << qint64(2990) << qint64(2000);
    QTest::newRow("mp4 on a key frame") << QStringLiteral("h264_bframes_4s_mp4") << qint64(3000) << qint64(3000);
    QTest::newRow("avi between key frames") << QStringLiteral("h264_pcm_avi") << qint64(1700) << qint64(1000);
    QTest::newRow("mjpeg: every frame is a key frame") << QStringLiteral("mjpeg_pcm_avi") << qint64(1510) << qint64(1500);
}

void tst_Media::keyFrameSeekLandsOnKeyFrame()
{
    QFETCH(QString, clipName);
    QFETCH(qint64, target);
    QFETCH(qint64, keyFrame);
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    player->setRelativeTimeMode(false);
    player->setSeekType(KeyFrameSeek);
    player->setFile(clip(clipName));
    player->play(); // loads first
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 1; }, kPlayTimeoutMs));
    player->pause(true);

    QSignalSpy finished(player.get(), &AVPlayer::seekFinished);
    player->seek(target);
    QVERIFY(player->isSeekPending() || finished.count() == 0);
    QVERIFY(finished.wait(kLoadTimeoutMs));
    QCOMPARE(finished.count(), 1);
    QVERIFY2(qAbs(finished.first().first().toLongLong() - keyFrame) <= 1,
             qPrintable(finished.first().first().toString()));
    QVERIFY(qAbs(renderer.lastMs() - keyFrame) <= 1);
    QVERIFY(!player->isSeekPending());
    // Paused, the clock stays on the frame found.
    QVERIFY(qAbs(player->position() - keyFrame) <= 1);
}

void tst_Media::accurateSeekLandsOnTargetFrame_data()
{
    QTest::addColumn<QString>("clipName");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<qint64>("frame");
    // Frames every 33.33 ms: the frame on screen at the target time.
    QTest::newRow("on a frame time") << QStringLiteral("h264_bframes_4s_mp4") << qint64(1500) << qint64(1500);
    QTest::newRow("inside a frame") << QStringLiteral("h264_bframes_4s_mp4") << qint64(2550) << qint64(2533);
    QTest::newRow("last frame before a key frame") << QStringLiteral("h264_bframes_4s_mp4") << qint64(2999) << qint64(2967);
    QTest::newRow("avi inside a frame") << QStringLiteral("h264_pcm_avi") << qint64(1420) << qint64(1400);
    // The player never seeks past the end: it lands 800 ms before it.
    QTest::newRow("beyond the end") << QStringLiteral("h264_4s_mp4") << qint64(4500) << qint64(3200);
}

void tst_Media::accurateSeekLandsOnTargetFrame()
{
    QFETCH(QString, clipName);
    QFETCH(qint64, target);
    QFETCH(qint64, frame);
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    player->setRelativeTimeMode(false);
    player->setSeekType(AccurateSeek);
    player->setFile(clip(clipName));
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 1; }, kPlayTimeoutMs));
    player->pause(true);
    QSignalSpy finished(player.get(), &AVPlayer::seekFinished);
    player->seek(target);
    QVERIFY(finished.wait(kLoadTimeoutMs));
    QVERIFY2(qAbs(finished.first().first().toLongLong() - frame) <= 1,
             qPrintable(finished.first().first().toString()));
    QVERIFY(qAbs(renderer.lastMs() - frame) <= 1);
}

void tst_Media::seekWhilePausedShowsNewFrame()
{
    // Several seeks in a row, while paused: only the last one shows, at once.
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    player->setSeekType(KeyFrameSeek);
    player->setFile(clip(QStringLiteral("h264_bframes_4s_mp4")));
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 1; }, kPlayTimeoutMs));
    player->pause(true);
    QSignalSpy finished(player.get(), &AVPlayer::seekFinished);
    player->seek(1200);
    player->seek(2200);
    player->seek(3300);
    QVERIFY(QTest::qWaitFor([&] { return !player->isSeekPending() && renderer.lastMs() == 3000; },
                            kLoadTimeoutMs));
    // The landing is reported through the GUI thread's queue.
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && finished.last().first().toLongLong() == 3000,
                             kLoadTimeoutMs);
    QCOMPARE(renderer.lastMs(), 3000);
    QVERIFY(player->isPaused());
}

void tst_Media::seekBurstPlaysOnFromTheLastSeek_data()
{
    // Seeks in quick succession, some while the one before is still being
    // carried out: whatever the order, the picture is the last seek's frame
    // and playing goes on from there to the end. Each with a renderer that the
    // player does not wait for, one that reports each picture shown from the
    // GUI thread (as the widget renderer does after its paint), and one whose
    // report never comes.
    QTest::addColumn<QString>("clipName");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QList<qint64>>("targets");
    QTest::addColumn<QString>("types"); // one a target: k key frame, a accurate
    QTest::addColumn<int>("gapMs"); // event loop between two seeks
    // Where the last seek lands; no earlier seek of the row lands there.
    QTest::addColumn<qint64>("landMs");
    QTest::addColumn<qint64>("endMs");
    QTest::addColumn<int>("shownReport"); // RecordingRenderer::Shown
    const QString mp4 = QStringLiteral("h264_bframes_4s_mp4");
    const QString avi = QStringLiteral("h264_pcm_avi");
    const struct {
        const char* name;
        QString clip;
        bool paused;
        QList<qint64> targets;
        const char* types;
        int gapMs;
        qint64 landMs;
        qint64 endMs;
    } bursts[] = {
        {"paused, key frames at once", mp4, true, {1200, 2200, 3300}, "kkk", 0, 3000, 3967},
        {"paused, key frames back and forth", mp4, true, {3500, 500, 2700}, "kkk", 3, 2000, 3967},
        {"paused, accurate at once", mp4, true, {1200, 3300, 2550}, "aaa", 0, 2533, 3967},
        {"paused, key frame then accurate", mp4, true, {3300, 1420}, "ka", 1, 1400, 3967},
        {"paused, accurate then key frame", mp4, true, {1420, 2990}, "ak", 1, 2000, 3967},
        {"paused avi with sound", avi, true, {500, 200, 1300}, "kkk", 2, 1000, 1967},
        {"playing, key frames at once", mp4, false, {2500, 1500, 3200}, "kkk", 0, 3000, 3967},
        {"playing, back to the start", mp4, false, {3000, 2000, 100}, "kkk", 5, 0, 3967},
        {"playing, accurate last", mp4, false, {2500, 1720}, "ka", 2, 1700, 3967},
        {"playing avi with sound", avi, false, {300, 700, 1200}, "kkk", 1, 1000, 1967},
    };
    const struct {
        const char* name;
        RecordingRenderer::Shown shown;
    } renderers[] = {{"", RecordingRenderer::Shown::NotReported},
                     {", shown reported", RecordingRenderer::Shown::FromGui},
                     {", shown never reported", RecordingRenderer::Shown::Never}};
    for (const auto& renderer : renderers) {
        for (const auto& b : bursts) {
            QTest::addRow("%s%s", b.name, renderer.name)
                << b.clip << b.paused << b.targets << QString::fromLatin1(b.types) << b.gapMs
                << b.landMs << b.endMs << int(renderer.shown);
        }
    }
}

void tst_Media::seekBurstPlaysOnFromTheLastSeek()
{
    QFETCH(QString, clipName);
    QFETCH(bool, paused);
    QFETCH(QList<qint64>, targets);
    QFETCH(QString, types);
    QFETCH(int, gapMs);
    QFETCH(qint64, landMs);
    QFETCH(qint64, endMs);
    QFETCH(int, shownReport);
    QCOMPARE(types.size(), targets.size());
    RecordingRenderer renderer{RecordingRenderer::Shown(shownReport)};
    auto player = makePlayer(&renderer);
    player->setRelativeTimeMode(false);
    // Paused, every frame after the resume is shown (none is late), so the
    // frames must follow one another; playing, a loaded machine may drop some.
    player->setUnpaced(paused);
    player->setFile(clip(clipName));
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 1; }, kPlayTimeoutMs));
    if (paused) {
        player->pause(true);
        if (!player->isPlaying())
            QSKIP("the clip ended before it could be paused");
    }
    QSignalSpy finished(player.get(), &AVPlayer::seekFinished);
    for (int i = 0; i < targets.size(); ++i) {
        if (i > 0 && gapMs > 0)
            QTest::qWait(gapMs);
        player->setSeekType(types.at(i) == QLatin1Char('a') ? AccurateSeek : KeyFrameSeek);
        player->seek(targets.at(i));
    }
    QVERIFY(player->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && finished.last().first().toLongLong() == landMs,
                             kLoadTimeoutMs);
    QVERIFY(!player->isSeekPending());
    const int lastSerial = renderer.frames().last().serial;
    if (paused) {
        // The picture of the last seek stays, and the clock with it.
        QCOMPARE(renderer.lastMs(), landMs);
        QCOMPARE(player->position(), landMs);
        QVERIFY(player->isPaused());
        player->pause(false);
    }
    QVERIFY(QTest::qWaitFor([&] { return !player->isPlaying(); }, kPlayTimeoutMs));

    QList<qint64> shown;
    for (const RecordingRenderer::Entry& e : renderer.frames()) {
        if (e.serial == lastSerial)
            shown.append(e.ms);
        else
            QVERIFY2(shown.isEmpty(), "a frame of an earlier seek came after the last seek's");
    }
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first(), landMs);
    QCOMPARE(shown.last(), endMs);
    for (int i = 1; i < shown.size(); ++i) {
        const qint64 step = shown.at(i) - shown.at(i - 1);
        QVERIFY2(paused ? (step == 33 || step == 34) : step > 0,
                 qPrintable(QStringLiteral("%1 -> %2").arg(shown.at(i - 1)).arg(shown.at(i))));
    }
}

void tst_Media::stopDuringSeekShowsNothingMore_data()
{
    QTest::addColumn<int>("shown"); // RecordingRenderer::Shown
    QTest::newRow("shown not waited for") << int(RecordingRenderer::Shown::NotReported);
    // The stop may come while the player waits for the seek's picture to show.
    QTest::newRow("shown reported") << int(RecordingRenderer::Shown::FromGui);
    QTest::newRow("shown never reported") << int(RecordingRenderer::Shown::Never);
}

void tst_Media::stopDuringSeekShowsNothingMore()
{
    // A stop at any moment of a seek: once stop() returns no picture comes, the
    // seek is not reported as landed and none is pending.
    QFETCH(int, shown);
    RecordingRenderer renderer{RecordingRenderer::Shown(shown)};
    auto player = makePlayer(&renderer);
    player->setSeekType(KeyFrameSeek);
    player->setFile(clip(QStringLiteral("h264_bframes_4s_mp4")));
    for (int turns = 0; turns < 12; ++turns) {
        for (bool paused : {true, false}) {
            const QString where = QStringLiteral("%1 turns, %2").arg(turns).arg(paused ? "paused" : "playing");
            const int before = renderer.count();
            player->play();
            QVERIFY2(QTest::qWaitFor([&] { return renderer.count() > before; }, kPlayTimeoutMs),
                     qPrintable(where));
            player->pause(paused);
            QSignalSpy finished(player.get(), &AVPlayer::seekFinished);
            QSignalSpy stopped(player.get(), &AVPlayer::stopped);
            player->seek(1000 + 500 * (turns % 5));
            for (int i = 0; i < turns; ++i)
                QCoreApplication::processEvents();
            const int landed = finished.count();
            player->stop();
            QVERIFY2(!player->isSeekPending(), qPrintable(where));
            const int count = renderer.count();
            QVERIFY2(stopped.wait(kLoadTimeoutMs), qPrintable(where));
            QCoreApplication::sendPostedEvents();
            QVERIFY2(renderer.count() == count, qPrintable(where));
            QVERIFY2(finished.count() == landed, qPrintable(where));
        }
    }
}

void tst_Media::seekWakesTheReadAhead_data()
{
    // A seek that the video thread carries out without holding the read-ahead
    // (an accurate one) empties the queues, and its frames wait for the demux
    // thread to read again. Here that thread never wakes by itself: it sleeps on
    // full queues or on the end of the file until a wake, so the seek lands only
    // when it wakes the thread.
    QTest::addColumn<QString>("clipName");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<qint64>("firstSeek"); // a key-frame seek before; -1: none
    QTest::addColumn<bool>("accurate");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<qint64>("landMs");
    const QString mp4 = QStringLiteral("h264_bframes_4s_mp4");
    QTest::newRow("paused on full queues") << mp4 << true << qint64(-1) << true << qint64(2550)
                                           << qint64(2533);
    QTest::newRow("playing on full queues") << mp4 << false << qint64(-1) << true
                                            << qint64(2550) << qint64(2533);
    QTest::newRow("paused after the end was read") << QStringLiteral("h264_4s_mp4") << true
                                                   << qint64(3500) << true << qint64(1420)
                                                   << qint64(1400);
    QTest::newRow("avi with sound, paused") << QStringLiteral("h264_pcm_avi") << true
                                            << qint64(-1) << true << qint64(1420) << qint64(1400);
    // A key-frame seek holds the read-ahead and reads its first packets itself;
    // its picture's release wakes the demux thread.
    QTest::newRow("paused, key frame") << mp4 << true << qint64(-1) << false << qint64(2550)
                                       << qint64(2000);
}

void tst_Media::seekWakesTheReadAhead()
{
    QFETCH(QString, clipName);
    QFETCH(bool, paused);
    QFETCH(qint64, firstSeek);
    QFETCH(bool, accurate);
    QFETCH(qint64, target);
    QFETCH(qint64, landMs);
    // Longer than any wait of the test: only a wake gets the demux thread going.
    DemuxThread::setIdleWaitMs(24 * 3600 * 1000);
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    player->setRelativeTimeMode(false);
    player->setFile(clip(clipName));
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 1; }, kPlayTimeoutMs));
    if (paused)
        player->pause(true);
    QVERIFY(player->isPlaying());
    if (firstSeek >= 0) {
        QSignalSpy landed(player.get(), &AVPlayer::seekFinished);
        player->setSeekType(KeyFrameSeek);
        player->seek(firstSeek);
        QTRY_VERIFY_WITH_TIMEOUT(!landed.isEmpty(), kLoadTimeoutMs);
    }
    // The demux thread has read all it may and sleeps.
    QTRY_VERIFY_WITH_TIMEOUT(DemuxThread::idleCount() == 1, kLoadTimeoutMs);

    QSignalSpy finished(player.get(), &AVPlayer::seekFinished);
    player->setSeekType(accurate ? AccurateSeek : KeyFrameSeek);
    player->seek(target);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kLoadTimeoutMs);
    QCOMPARE(finished.first().first().toLongLong(), landMs);
    const int serial = renderer.frames().last().serial;
    for (const RecordingRenderer::Entry& e : renderer.frames()) {
        if (e.serial == serial) {
            QCOMPARE(e.ms, landMs);
            break;
        }
    }
    if (paused)
        QCOMPARE(renderer.lastMs(), landMs);
    player->stop();
}

void tst_Media::startAndSeekPlayOnFrameByFrame_data()
{
    // The first picture of a start or key-frame seek comes from a decoder of its
    // own; when playing goes on, the frame threads take over from the key frame.
    QTest::addColumn<QString>("clipName");
    QTest::addColumn<qint64>("target"); // -1: the playback's start, no seek
    QTest::addColumn<int>("steps"); // frame steps while paused after the seek
    QTest::addColumn<qint64>("firstMs");
    QTest::addColumn<qint64>("lastMs");
    QTest::newRow("start, B-frames") << QStringLiteral("h264_bframes_4s_mp4") << qint64(-1) << 0
                                     << qint64(0) << qint64(3967);
    QTest::newRow("start, avi") << QStringLiteral("h264_pcm_avi") << qint64(-1) << 0 << qint64(0)
                                << qint64(1967);
    QTest::newRow("paused seek, B-frames") << QStringLiteral("h264_bframes_4s_mp4") << qint64(2500)
                                           << 0 << qint64(2000) << qint64(3967);
    QTest::newRow("paused seek and two steps, B-frames")
        << QStringLiteral("h264_bframes_4s_mp4") << qint64(1500) << 2 << qint64(1000)
        << qint64(3967);
    QTest::newRow("paused seek and five steps, avi")
        << QStringLiteral("h264_pcm_avi") << qint64(1200) << 5 << qint64(1000) << qint64(1967);
}

void tst_Media::startAndSeekPlayOnFrameByFrame()
{
    QFETCH(QString, clipName);
    QFETCH(qint64, target);
    QFETCH(int, steps);
    QFETCH(qint64, firstMs);
    QFETCH(qint64, lastMs);
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    player->setRelativeTimeMode(false);
    player->setSeekType(KeyFrameSeek);
    player->setUnpaced(true); // every decoded frame is shown: none is late
    player->setFile(clip(clipName));
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 1; }, kPlayTimeoutMs));
    int serial = renderer.frames().first().serial;
    if (target >= 0) {
        player->pause(true);
        if (!player->isPlaying())
            QSKIP("the clip ended before it could be paused");
        QSignalSpy finished(player.get(), &AVPlayer::seekFinished);
        player->seek(target);
        QVERIFY(finished.wait(kLoadTimeoutMs));
        serial = renderer.frames().last().serial;
        for (int i = 0; i < steps; ++i)
            player->stepForward();
        player->pause(false);
    }
    QVERIFY(QTest::qWaitFor([&] { return !player->isPlaying(); }, kPlayTimeoutMs));

    // From the first picture of the start or seek to the end, every frame once, in order.
    QList<qint64> shown;
    for (const RecordingRenderer::Entry& e : renderer.frames()) {
        if (e.serial == serial)
            shown.append(e.ms);
    }
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first(), firstMs);
    QCOMPARE(shown.last(), lastMs);
    for (int i = 1; i < shown.size(); ++i) {
        const qint64 step = shown.at(i) - shown.at(i - 1);
        QVERIFY2(step == 33 || step == 34,
                 qPrintable(QStringLiteral("%1 -> %2").arg(shown.at(i - 1)).arg(shown.at(i))));
    }
}

void tst_Media::stepForwardShowsNextFrame()
{
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    player->setFile(clip(QStringLiteral("h264_bframes_4s_mp4")));
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 10; }, kPlayTimeoutMs));

    // The first step pauses; each step shows the frame after the one on screen.
    for (int step = 0; step < 5; ++step) {
        const int before = renderer.count();
        const qint64 shown = renderer.lastMs();
        player->stepForward();
        QVERIFY(player->isPaused());
        // A loaded machine may show the step's frame after the step has stopped
        // waiting for it; one frame comes, and only one.
        QVERIFY(QTest::qWaitFor([&] { return renderer.count() > before; }, kPlayTimeoutMs));
        QCOMPARE(renderer.count(), before + 1);
        const qint64 next = renderer.lastMs();
        QVERIFY(QTest::qWaitFor([&] { return player->position() == next; }, kPlayTimeoutMs));
        QVERIFY2(next - shown >= 33 && next - shown <= 34,
                 qPrintable(QStringLiteral("%1 -> %2").arg(shown).arg(next)));
        QCOMPARE(player->position(), next);
    }
    // Every step has been shown: nothing is in flight, and while paused nothing
    // more comes (a quiet time is all there is to wait for).
    const int count = renderer.count();
    QTest::qWait(300);
    QCOMPARE(renderer.count(), count);
}

void tst_Media::externalClockAtTwiceSpeed()
{
    // The player's own controller drives the master clock from a clock of its
    // own, as the viewer does: the picture follows the clock's speed.
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    AVClock ownClock(AVClock::ExternalClock);
    player->masterClock()->setClockAuto(false);
    player->masterClock()->setClockType(AVClock::ExternalClock);
    player->setFile(clip(QStringLiteral("h264_4s_mp4")));
    player->load();
    QVERIFY(waitForStatus(player.get(), LoadedMedia));

    QTimer resync;
    resync.setInterval(100);
    connect(&resync, &QTimer::timeout, this,
            [&] { player->masterClock()->updateExternalClock(ownClock); });
    ownClock.setSpeed(2.0);
    ownClock.reset();
    // The picture never runs ahead of the clock it follows. How close behind it
    // keeps is a speed, which a loaded machine lowers: bench_media reports it.
    qint64 aheadMost = 0;
    qint64 clockGapMost = 0; // between the player's clock and the one it follows
    QTimer sampler;
    sampler.setInterval(20);
    connect(&sampler, &QTimer::timeout, this, [&] {
        const qint64 shown = renderer.lastMs();
        const qint64 clockMs = qint64(ownClock.value() * 1000.0);
        if (shown >= 0)
            aheadMost = qMax(aheadMost, shown - clockMs);
        if (player->state() == AVPlayer::PlayingState) {
            const qint64 masterMs = qint64(player->masterClock()->value() * 1000.0);
            clockGapMost = qMax(clockGapMost, qAbs(masterMs - clockMs));
        }
    });
    QElapsedTimer wall;
    wall.start();
    player->play();
    ownClock.start();
    player->masterClock()->updateExternalClock(ownClock);
    resync.start();
    sampler.start();
    QVERIFY(QTest::qWaitFor([&] { return player->state() == AVPlayer::StoppedState; }, kPlayTimeoutMs));
    // 4 s of media at 2x cannot end in much less than 2 s of wall time.
    QVERIFY2(wall.elapsed() >= 1500, qPrintable(QString::number(wall.elapsed())));
    QVERIFY2(aheadMost <= 100, qPrintable(QString::number(aheadMost)));
    // The player's clock runs at the speed of the one it follows, not at 1x.
    QVERIFY2(clockGapMost <= 250, qPrintable(QString::number(clockGapMost)));
    QVERIFY(renderer.count() >= 60);
    QVERIFY(renderer.lastMs() >= 3900);
}

// A machine that falls behind drops late frames, but the picture the playback
// ends on is the recording's last one, not one from before the hold-up.
void tst_Media::lateLastFrameIsStillShown()
{
    // Holds up the frame at 3.4 s long enough that every frame after it comes
    // too late, and within the time that late frames are dropped for.
    class StallingRenderer : public RecordingRenderer
    {
    protected:
        bool receiveFrame(const media::VideoFrame& frame) override
        {
            if (frame.timestampMs() >= 3400 && !stalled) {
                stalled = true;
                QThread::msleep(700);
            }
            return RecordingRenderer::receiveFrame(frame);
        }

    private:
        bool stalled = false;
    } renderer;
    auto player = makePlayer(&renderer);
    player->setFile(clip(QStringLiteral("h264_4s_mp4")));
    player->load();
    QVERIFY(waitForStatus(player.get(), LoadedMedia));
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return player->state() == AVPlayer::StoppedState; }, kPlayTimeoutMs));
    const QList<RecordingRenderer::Entry> shown = renderer.frames();
    QVERIFY(!shown.isEmpty());
    QVERIFY2(shown.last().ms >= 3950, qPrintable(QString::number(shown.last().ms)));
}

void tst_Media::clockStaysContinuous_data()
{
    // A script of clock operations against a time that only moves when told:
    // start, pause, resume, reset; "+N" lets N ms pass; "xS" sets the speed;
    // "ext:N" sets the value as a reference clock does, "seek:N" as the player
    // does after a seek; "copy:N@S" takes the value and speed of another clock;
    // "set:N@S" sets it for serial S, as the player does when it starts or seeks
    // and the decode threads do as they play;
    // "=N" checks the value (ms), "?active"/"?idle" whether the clock runs.
    QTest::addColumn<QString>("script");
    QTest::newRow("pause at 2 s, wait 5 s, resume")
        << "start +2000 pause +5000 =2000 resume =2000 +100 =2100";
    QTest::newRow("pause longer than the recording") << "start +500 pause +60000 resume +40 =540";
    QTest::newRow("pause and resume again and again")
        << "start +100 pause +100 resume +100 pause +100 resume +100 =300 ?active";
    QTest::newRow("pause twice, resume once") << "start +100 pause pause +300 resume +100 =200";
    QTest::newRow("resume while running") << "start +100 resume +100 =200";
    QTest::newRow("start while running") << "start +1000 start +500 =1500";
    QTest::newRow("start while paused") << "start +1000 pause ?idle +700 start +500 =1500 ?active";
    QTest::newRow("paused before the first start") << "pause +100 start +100 =100";
    QTest::newRow("speed while running") << "start +1000 x2 +1000 =3000 x0.5 +1000 =3500";
    QTest::newRow("speed while paused") << "start +1000 pause x4 +1000 =1000 resume +100 =1400";
    QTest::newRow("reference value while running") << "start +1000 ext:5000 =5000 +200 =5200";
    QTest::newRow("reference value while paused")
        << "start +1000 pause ext:300 +1000 =300 resume +100 =400";
    QTest::newRow("reference value before the start") << "ext:700 +300 =700 start +300 =1000";
    QTest::newRow("seek while running") << "start +200 seek:1500 +100 =1600";
    QTest::newRow("seek while paused") << "start +200 pause seek:1500 +800 =1500 resume +100 =1600";
    QTest::newRow("another clock's value and speed")
        << "start +200 copy:900@2 =900 +100 =1100 pause +500 resume +50 =1200";
    QTest::newRow("reset") << "start +1000 reset =0 ?idle +500 =0 start +100 =100";
    // The sound thread measures a value, the user seeks, then the value lands:
    // the seek's time must stand, in every order of the two.
    QTest::newRow("value from before a seek lands after it")
        << "start set:0@1 +100 set:100@1 set:5000@2 set:120@1 =5000 +40 =5040";
    QTest::newRow("value from before a seek lands before it")
        << "start set:0@1 +100 set:120@1 set:5000@2 =5000 +40 =5040";
    QTest::newRow("the seek's own sound moves it") << "start set:5000@2 +20 set:4990@2 =4990";
    QTest::newRow("two seeks, the first one's value late")
        << "start set:900@3 set:2000@4 set:950@3 =2000 set:2010@4 =2010";
    QTest::newRow("stop and play again keep the serial")
        << "start set:700@4 reset set:300@3 =0 set:50@5 start +10 =60";
    QTest::newRow("a value without serial keeps the clock's")
        << "set:100@5 seek:2000 set:300@4 =2000 set:400@5 =400";
}

void tst_Media::clockStaysContinuous()
{
    QFETCH(QString, script);
    // Far from zero, so that a clock mixing up readings and values shows it.
    qint64 nowNs = 123456789000000;
    const AVClock::TimeSource source = [&nowNs] { return nowNs; };
    AVClock clock(AVClock::ExternalClock);
    clock.setTimeSource(source);
    const QStringList steps = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < steps.size(); ++i) {
        const QString& step = steps.at(i);
        const QString where = QStringLiteral("step %1 (%2)").arg(i + 1).arg(step);
        if (step == QLatin1String("start")) {
            clock.start();
        } else if (step == QLatin1String("pause")) {
            clock.pause(true);
        } else if (step == QLatin1String("resume")) {
            clock.pause(false);
        } else if (step == QLatin1String("reset")) {
            clock.reset();
        } else if (step == QLatin1String("?active")) {
            QVERIFY2(clock.isActive(), qPrintable(where));
        } else if (step == QLatin1String("?idle")) {
            QVERIFY2(!clock.isActive(), qPrintable(where));
        } else if (step.startsWith(QLatin1Char('+'))) {
            nowNs += step.mid(1).toLongLong() * 1000000;
        } else if (step.startsWith(QLatin1Char('x'))) {
            clock.setSpeed(step.mid(1).toDouble());
        } else if (step.startsWith(QLatin1String("ext:"))) {
            clock.updateExternalClock(step.mid(4).toLongLong());
        } else if (step.startsWith(QLatin1String("seek:"))) {
            clock.updateValue(step.mid(5).toDouble() / 1000.0);
        } else if (step.startsWith(QLatin1String("set:"))) {
            const QStringList parts = step.mid(4).split(QLatin1Char('@'));
            clock.updateValue(parts.value(0).toDouble() / 1000.0, parts.value(1).toInt());
        } else if (step.startsWith(QLatin1String("copy:"))) {
            const QStringList parts = step.mid(5).split(QLatin1Char('@'));
            AVClock other(AVClock::ExternalClock);
            other.setTimeSource(source);
            other.setSpeed(parts.value(1).toDouble());
            other.updateExternalClock(parts.value(0).toLongLong());
            clock.updateExternalClock(other);
        } else if (step.startsWith(QLatin1Char('='))) {
            QVERIFY2(clock.valueMs() == step.mid(1).toLongLong(),
                     qPrintable(QStringLiteral("%1: the clock reads %2 ms")
                                    .arg(where)
                                    .arg(clock.valueMs())));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown %1").arg(where)));
        }
    }
}

void tst_Media::volumeAndMuteReachOutput()
{
    AudioOutputBackend::setFactory([] { return std::make_unique<RecordingAudioBackend>(); });
    RecordingAudioBackend::resetRecord();
    auto player = makePlayer(nullptr);
    player->setFile(clip(QStringLiteral("h264_bframes_4s_mp4")));
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return RecordingAudioBackend::record().frames > 4800; },
                            kPlayTimeoutMs));
    QCOMPARE(player->audio()->backendName(), QStringLiteral("recording"));

    struct Row {
        qreal volume;
        bool mute;
        double expectedPeak;
    };
    const Row rows[] = {{1.0, false, MediaFixtures::kSineAmplitude},
                        {0.5, false, MediaFixtures::kSineAmplitude * 0.5},
                        {0.5, true, 0.0},
                        {2.0, false, MediaFixtures::kSineAmplitude * 2}};
    for (const Row& row : rows) {
        player->audio()->setVolume(row.volume);
        player->audio()->setMute(row.mute);
        QCOMPARE(player->audio()->volume(), row.volume);
        QCOMPARE(player->audio()->isMute(), row.mute);
        // Within a few writes the samples carry the new gain.
        const bool reached = QTest::qWaitFor(
            [&] {
                const float peak = RecordingAudioBackend::record().lastPeak;
                return qAbs(peak - row.expectedPeak) < 0.01;
            },
            3000);
        QVERIFY2(reached, qPrintable(QStringLiteral("volume %1 mute %2: peak %3")
                                         .arg(row.volume)
                                         .arg(row.mute)
                                         .arg(RecordingAudioBackend::record().lastPeak)));
    }
    player->stop();
}

void tst_Media::realDeviceWhenOneExists()
{
    // scripts/test runs a JACK server with a dummy (paced) driver; elsewhere the
    // machine may have no device, and the null output must keep time instead.
    const bool device = PortAudioBackend::hasOutputDevice();
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    player->setFile(clip(QStringLiteral("h264_aac_mp4")));
    QElapsedTimer wall;
    wall.start();
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return player->mediaStatus() == EndOfMedia; }, kPlayTimeoutMs));
    const qint64 elapsed = wall.elapsed();
    if (device)
        QVERIFY2(player->audio()->backendName().startsWith(QLatin1String("portaudio")),
                 qPrintable(player->audio()->backendName()));
    else
        QCOMPARE(player->audio()->backendName(), QStringLiteral("null"));
    // 2 s of media on the audio clock: paced, not raced through.
    QVERIFY2(elapsed >= 1700 && elapsed < 6000, qPrintable(QString::number(elapsed)));
    // Pictures are shown; how many of them in time is the media benchmark's
    // figure (a loaded machine drops the late ones, as it should).
    QVERIFY(renderer.count() > 0);
    if (!device)
        QSKIP("no sound device here: the PortAudio path was not exercised");
}

void tst_Media::badFilesEndInvalidOrClean_data()
{
    // written to the file; "<missing>" for none, "<fifo>" for a FIFO in its place
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("sourceClip"); // when set, the content is this clip cut to the given percent
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("mayPlay"); // a cut file may still play what it holds
    QTest::newRow("missing file") << QByteArray("<missing>") << QString() << 0 << false;
    QTest::newRow("empty file") << QByteArray() << QString() << 0 << false;
    QTest::newRow("FIFO") << QByteArray("<fifo>") << QString() << 0 << false;
    QTest::newRow("garbage") << QByteArray(100000, '\x5a') << QString() << 0 << false;
    QTest::newRow("RIFF header only") << QByteArray("RIFF\x10\0\0\0AVI LIST", 16) << QString() << 0 << false;
    QTest::newRow("mp4 cut before its index") << QByteArray() << QStringLiteral("h264_aac_mp4") << 50 << false;
    QTest::newRow("avi cut in half") << QByteArray() << QStringLiteral("h264_pcm_avi") << 50 << true;
    QTest::newRow("avi cut to its headers") << QByteArray() << QStringLiteral("mjpeg_pcm_avi") << 3 << true;
}

void tst_Media::badFilesEndInvalidOrClean()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, sourceClip);
    QFETCH(int, percent);
    QFETCH(bool, mayPlay);
    const QString path = m_dir.filePath(QStringLiteral("bad_") + QString::number(QTest::currentDataTag()[0]));
    QFile::remove(path);
    if (!sourceClip.isEmpty()) {
        QFile source(clip(sourceClip));
        QVERIFY(source.open(QIODevice::ReadOnly));
        content = source.readAll().left(int(source.size() * percent / 100));
    }
    // Should the open wait on the FIFO after all, the guard lets it go after
    // 5 s and says so.
    std::unique_ptr<FifoGuard> fifo;
    if (content == "<fifo>") {
        fifo = std::make_unique<FifoGuard>(path, 5000);
        QVERIFY(fifo->isValid());
    } else if (content != "<missing>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    QSignalSpy errors(player.get(), &AVPlayer::error);
    player->setFile(path);
    player->play();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return player->mediaStatus() == InvalidMedia || player->mediaStatus() == EndOfMedia;
        },
        kPlayTimeoutMs));
    if (player->mediaStatus() == InvalidMedia) {
        QVERIFY(!player->isLoaded());
        QVERIFY(!player->isPlaying());
        QVERIFY(errors.count() >= 1);
    } else {
        QVERIFY2(mayPlay, "a file that cannot hold a picture was played");
        QVERIFY(!player->isPlaying());
    }
    if (fifo)
        QVERIFY2(!fifo->released(), "the open waited for a writer of the FIFO");
    QFile::remove(path);
}

void tst_Media::fileShrinksWhilePlaying()
{
    const QString path = m_dir.filePath(QStringLiteral("shrinking.avi"));
    QFile::remove(path);
    QVERIFY(QFile::copy(clip(QStringLiteral("h264_pcm_avi")), path));
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    player->setFile(path);
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 3; }, kPlayTimeoutMs));
    // Cut the file under the reader and remove it: playback ends, nothing hangs.
    QVERIFY(QFile::resize(path, 4096));
    QVERIFY(QFile::remove(path));
    QVERIFY(QTest::qWaitFor([&] { return !player->isPlaying(); }, kPlayTimeoutMs));
    QCOMPARE(player->mediaStatus(), EndOfMedia);
    // The player still works.
    player->setFile(clip(QStringLiteral("h264_aac_mp4")));
    renderer.clear();
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 3; }, kPlayTimeoutMs));
    player->stop();
}

void tst_Media::stopLoadSeekInAnyOrder()
{
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    const QStringList files{clip(QStringLiteral("h264_aac_mp4")), clip(QStringLiteral("mjpeg_pcm_avi")),
                            clip(QStringLiteral("h264_bframes_4s_mp4"))};
    QRandomGenerator random(20240611);
    for (int i = 0; i < 300; ++i) {
        switch (random.bounded(8)) {
        case 0:
            player->setFile(files.at(random.bounded(files.size())));
            player->load();
            break;
        case 1:
            player->play();
            break;
        case 2:
            player->stop();
            break;
        case 3:
            player->setSeekType(random.bounded(2) ? KeyFrameSeek : AccurateSeek);
            player->seek(random.bounded(5000) - 500);
            break;
        case 4:
            player->pause(random.bounded(2) == 0);
            break;
        case 5:
            player->stepForward();
            break;
        case 6:
            player->unload();
            break;
        default:
            QTest::qWait(random.bounded(30));
            break;
        }
        if (random.bounded(4) == 0)
            QCoreApplication::processEvents();
    }
    // After any sequence the player plays a file from the start.
    player->stop();
    player->setFile(files.first());
    renderer.clear();
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return renderer.count() >= 3; }, kPlayTimeoutMs));
    QCOMPARE(renderer.frames().first().ms, 0);
    player->stop();
}

void tst_Media::manyLoadStopCycles()
{
    // Every load, start and stop frees what it took (run under AddressSanitizer
    // with KZ_SANITIZE=address to see leaks).
    RecordingRenderer renderer;
    auto player = makePlayer(&renderer);
    player->setFile(clip(QStringLiteral("h264_pcm_avi")));
    for (int i = 0; i < 1000; ++i) {
        player->load();
        if (i % 2 == 0) {
            QVERIFY(waitForStatus(player.get(), LoadedMedia));
            player->play();
            QVERIFY(player->isPlaying());
        }
        player->stop();
    }
    QVERIFY(!player->isPlaying());
    player->play();
    QVERIFY(QTest::qWaitFor([&] { return player->isPlaying(); }, kLoadTimeoutMs));
    player->stop();
}

void tst_Media::renderersShowPicture_data()
{
    QTest::addColumn<int>("rendererId");
    QTest::newRow("widget") << int(VideoRendererId_Widget);
    QTest::newRow("OpenGL widget") << int(VideoRendererId_OpenGLWidget);
}

void tst_Media::renderersShowPicture()
{
    QFETCH(int, rendererId);
    std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(rendererId));
    QVERIFY(renderer);
    QVERIFY(renderer->widget());
    if (rendererId == VideoRendererId_OpenGLWidget) {
        // Without a display (pure offscreen) there is no OpenGL context: the
        // renderer says so and the caller falls back to the widget renderer.
        QCOMPARE(renderer->isAvailable(), OpenGLWidgetRenderer::canCreateContext());
        if (!renderer->isAvailable())
            QSKIP("no OpenGL context here (run under scripts/test for the X display)");
    }
    QWidget* widget = renderer->widget();
    widget->resize(320, 240);
    widget->show();
    renderer->setOutAspectRatioMode(CustomAspectRation);
    renderer->setOutAspectRatio(16.0 / 9.0);
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QCOMPARE(renderer->videoRect(), QRect(0, 30, 320, 180));

    AVPlayer player;
    player.setRenderer(renderer.get());
    player.setFile(clip(QStringLiteral("mjpeg_pcm_avi")));
    player.play();
    QVERIFY(QTest::qWaitFor([&] { return renderer->receivedCount() >= 10; }, kPlayTimeoutMs));
    player.pause(true);
    // Black bars outside the 16:9 area, the test picture inside it, once the
    // paused frame has been drawn.
    auto colouredAcross = [&](const QImage& shot) {
        int coloured = 0;
        for (int x = 0; x < 320; x += 8) {
            const QColor c(shot.pixel(x, 120));
            if (c.saturation() > 60 && c.value() > 60)
                ++coloured;
        }
        return coloured;
    };
    QImage shot;
    QVERIFY(QTest::qWaitFor(
        [&] {
            shot = widget->grab().toImage();
            return colouredAcross(shot) >= 5;
        },
        kPlayTimeoutMs));
    QCOMPARE(QColor(shot.pixel(5, 5)), QColor(Qt::black));
    QCOMPARE(renderer->videoFrameSize(), QSize(320, 180));
    player.stop();
}

void tst_Media::openGLPictureUprightInItsColours_data()
{
    QTest::addColumn<int>("conversion");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("bt709");
    QTest::addColumn<bool>("fullRange");
    const struct {
        const char* name;
        OpenGLWidgetRenderer::Conversion conversion;
    } conversions[] = {{"shader", OpenGLWidgetRenderer::Conversion::Shader},
                       {"cpu", OpenGLWidgetRenderer::Conversion::Cpu}};
    const struct {
        const char* name;
        AVPixelFormat format;
        bool bt709;
        bool fullRange;
    } pictures[] = {
        {"yuv420p bt601 limited", AV_PIX_FMT_YUV420P, false, false},
        {"yuv420p bt601 full", AV_PIX_FMT_YUV420P, false, true},
        {"yuv420p bt709 limited", AV_PIX_FMT_YUV420P, true, false},
        {"yuv420p bt709 full", AV_PIX_FMT_YUV420P, true, true},
        {"nv12 bt709 limited", AV_PIX_FMT_NV12, true, false},
        // The zoom's crop filter hands on packed RGB.
        {"rgb24 of the zoom", AV_PIX_FMT_RGB24, false, false},
    };
    for (const auto& conversion : conversions) {
        for (const auto& picture : pictures) {
            QTest::addRow("%s, %s", conversion.name, picture.name)
                << int(conversion.conversion) << int(picture.format) << picture.bt709
                << picture.fullRange;
        }
    }
}

void tst_Media::openGLPictureUprightInItsColours()
{
    QFETCH(int, conversion);
    QFETCH(int, format);
    QFETCH(bool, bt709);
    QFETCH(bool, fullRange);
    if (!OpenGLWidgetRenderer::canCreateContext())
        QSKIP("no OpenGL context here (run under scripts/test for the X display)");
    OpenGLWidgetRenderer renderer;
    renderer.setConversion(OpenGLWidgetRenderer::Conversion(conversion));
    renderer.resize(320, 240);
    renderer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&renderer));
    const VideoFrame frame = quadrantFrame(AVPixelFormat(format), bt709, fullRange);
    QVERIFY(frame.isValid());
    QVERIFY(renderer.receive(frame));

    // The picture as it came, after a resize that moves the bars to the sides,
    // and stretched over the whole widget: each drawn from the one frame, as a
    // paused player shows it.
    const struct {
        QSize size;
        OutAspectRatioMode mode;
        QRect video;
    } steps[] = {
        {QSize(320, 240), VideoAspectRatio, QRect(0, 30, 320, 180)},
        {QSize(480, 200), VideoAspectRatio, QRect(62, 0, 356, 200)},
        {QSize(480, 200), RendererAspectRatio, QRect(0, 0, 480, 200)},
    };
    for (const auto& step : steps) {
        renderer.resize(step.size);
        renderer.setOutAspectRatioMode(step.mode);
        QTRY_COMPARE(renderer.videoRect(), step.video);
        const qreal ratio = renderer.devicePixelRatioF();
        const QRect device((QPointF(step.video.topLeft()) * ratio).toPoint(), step.video.size() * ratio);
        QString mismatch;
        const bool shown = QTest::qWaitFor(
            [&] {
                mismatch = quadrantMismatch(renderer.grabFramebuffer(), device);
                return mismatch.isEmpty();
            },
            kPlayTimeoutMs);
        QVERIFY2(shown,
                 qPrintable(QStringLiteral("%1x%2: %3")
                                .arg(step.size.width())
                                .arg(step.size.height())
                                .arg(mismatch)));
        QCOMPARE(renderer.convertsOnCpu(),
                 OpenGLWidgetRenderer::Conversion(conversion) == OpenGLWidgetRenderer::Conversion::Cpu);
    }
}

// The OpenGL picture has a native window of its own inside the window that
// holds it, so that a new picture composes that window alone, not the whole
// window with the widgets around it; those, and the widgets over the picture,
// stay without one. The picture shows in it, under the widget over it.
void tst_Media::openGLPictureInAWindowOfItsOwn()
{
    if (!OpenGLWidgetRenderer::canCreateContext())
        QSKIP("no OpenGL context here (run under scripts/test for the X display)");
    QWidget window;
    auto layout = new QVBoxLayout(&window);
    auto above = new QLabel(QStringLiteral("above"), &window);
    layout->addWidget(above);
    auto renderer = new OpenGLWidgetRenderer(&window);
    renderer->setConversion(OpenGLWidgetRenderer::Conversion::Shader);
    renderer->setMinimumSize(320, 180);
    layout->addWidget(renderer);
    auto below = new QLabel(QStringLiteral("below"), &window);
    layout->addWidget(below);
    // As the region zoom's overlay lies on the picture.
    auto overlay = new QWidget(renderer);
    overlay->setGeometry(0, 0, 100, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitForWindowExposed(renderer));

    QVERIFY(window.windowHandle());
    QVERIFY(renderer->windowHandle());
    QVERIFY(renderer->windowHandle() != window.windowHandle());
    QCOMPARE(renderer->windowHandle()->parent(), window.windowHandle());
    for (QWidget* alien : {static_cast<QWidget*>(above), static_cast<QWidget*>(below), overlay})
        QVERIFY2(!alien->internalWinId(), qPrintable(alien->metaObject()->className()));

    QVERIFY(renderer->receive(quadrantFrame(AV_PIX_FMT_YUV420P, false, false)));
    const qreal ratio = renderer->devicePixelRatioF();
    const QRect video = renderer->videoRect();
    const QRect device((QPointF(video.topLeft()) * ratio).toPoint(), video.size() * ratio);
    QString mismatch;
    const bool shown = QTest::qWaitFor(
        [&] {
            mismatch = quadrantMismatch(renderer->grabFramebuffer(), device);
            return mismatch.isEmpty();
        },
        kPlayTimeoutMs);
    QVERIFY2(shown, qPrintable(mismatch));
}

void tst_Media::openGLTexturesKeptAcrossFrames_data()
{
    QTest::addColumn<QList<int>>("formats");
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QList<int>>("rowAligns");
    // After each picture: how often plane textures were given storage in all.
    QTest::addColumn<QList<int>>("allocations");
    const QSize small(160, 90);
    const QSize large(320, 180);
    const int yuv = AV_PIX_FMT_YUV420P;
    const int rgb = AV_PIX_FMT_RGB24;
    QTest::newRow("pictures of one size")
        << QList<int>{yuv, yuv, yuv, yuv} << QList<QSize>{small, small, small, small}
        << QList<int>{0, 0, 0, 0} << QList<int>{3, 3, 3, 3};
    QTest::newRow("rows wider than the picture, then packed")
        << QList<int>{yuv, yuv, yuv} << QList<QSize>{small, small, small}
        << QList<int>{0, 128, 0} << QList<int>{3, 3, 3};
    QTest::newRow("a larger picture and back")
        << QList<int>{yuv, yuv, yuv, yuv} << QList<QSize>{small, large, large, small}
        << QList<int>{0, 0, 64, 0} << QList<int>{3, 6, 6, 9};
    QTest::newRow("the zoom's RGB and back")
        << QList<int>{yuv, rgb, rgb, yuv} << QList<QSize>{small, small, small, small}
        << QList<int>{0, 0, 128, 0} << QList<int>{3, 4, 4, 5};
}

// Pictures of one size and kind go into the textures the first one was given
// (on a GPU each new storage costs a driver allocation); each picture still
// shows whole, the picture before it gone.
void tst_Media::openGLTexturesKeptAcrossFrames()
{
    QFETCH(QList<int>, formats);
    QFETCH(QList<QSize>, sizes);
    QFETCH(QList<int>, rowAligns);
    QFETCH(QList<int>, allocations);
    if (!OpenGLWidgetRenderer::canCreateContext())
        QSKIP("no OpenGL context here (run under scripts/test for the X display)");
    OpenGLWidgetRenderer renderer;
    renderer.setConversion(OpenGLWidgetRenderer::Conversion::Shader);
    renderer.setOutAspectRatioMode(RendererAspectRatio);
    renderer.resize(320, 180);
    renderer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&renderer));
    const QRect device(QPoint(0, 0), renderer.size() * renderer.devicePixelRatioF());
    for (int i = 0; i < formats.size(); ++i) {
        QuadrantLayout layout;
        layout.size = sizes.at(i);
        layout.turn = i % 4;
        layout.rowAlign = rowAligns.at(i);
        const VideoFrame frame = quadrantFrame(AVPixelFormat(formats.at(i)), false, false, layout);
        QVERIFY(frame.isValid());
        QVERIFY(renderer.receive(frame));
        QString mismatch;
        const bool shown = QTest::qWaitFor(
            [&] {
                mismatch = quadrantMismatch(renderer.grabFramebuffer(), device, layout.turn);
                return mismatch.isEmpty();
            },
            kPlayTimeoutMs);
        QVERIFY2(shown, qPrintable(QStringLiteral("picture %1: %2").arg(i + 1).arg(mismatch)));
        QCOMPARE(renderer.textureAllocations(), allocations.at(i));
    }
}

void tst_Media::openGLPictureReportedShown_data()
{
    QTest::addColumn<bool>("visible");
    QTest::newRow("on the screen, once its window is swapped") << true;
    QTest::newRow("hidden, at once: no swap will come") << false;
}

// The player lets the picture of a start or seek reach the screen before its
// decoders go on; it hears of it from the renderer, or waits for it in vain.
void tst_Media::openGLPictureReportedShown()
{
    QFETCH(bool, visible);
    if (!OpenGLWidgetRenderer::canCreateContext())
        QSKIP("no OpenGL context here (run under scripts/test for the X display)");
    AVPlayer player;
    QWidget window;
    auto layout = new QVBoxLayout(&window);
    auto renderer = new OpenGLWidgetRenderer(&window);
    renderer->setConversion(OpenGLWidgetRenderer::Conversion::Shader);
    renderer->setMinimumSize(320, 180);
    layout->addWidget(renderer);
    player.setRenderer(renderer);
    QVERIFY(renderer->reportsShown());
    if (visible) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(renderer));
    }
    for (int i = 0; i < 3; ++i) {
        const VideoFrame frame = quadrantFrame(AV_PIX_FMT_YUV420P, false, false);
        QVERIFY(renderer->receive(frame));
        QTRY_COMPARE_WITH_TIMEOUT(player.shownFrameId(), frame.id(), kPlayTimeoutMs);
        if (visible) {
            const QString mismatch = quadrantMismatch(
                renderer->grabFramebuffer(),
                QRect(QPointF(renderer->videoRect().topLeft() * renderer->devicePixelRatioF())
                          .toPoint(),
                      renderer->videoRect().size() * renderer->devicePixelRatioF()));
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
    }
}

void tst_Media::converterWritesOnlyItsImage_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("imageFormat");
    QTest::addColumn<bool>("bottomUp");
    const struct {
        const char* name;
        AVPixelFormat format;
    } sources[] = {{"yuv420p", AV_PIX_FMT_YUV420P},
                   {"nv12", AV_PIX_FMT_NV12},
                   {"rgb24", AV_PIX_FMT_RGB24}};
    // RGBA: the OpenGL renderer's rows; RGB32: the conversion toImage makes for the
    // widget renderer and the captures.
    const struct {
        const char* name;
        QImage::Format format;
    } images[] = {{"rgba", QImage::Format_RGBA8888}, {"rgb32", QImage::Format_RGB32}};
    for (const auto& source : sources) {
        for (const auto& image : images) {
            for (const bool bottomUp : {false, true}) {
                QTest::addRow("%s to %s, %s", source.name, image.name,
                              bottomUp ? "bottom row first" : "top row first")
                    << int(source.format) << int(image.format) << bottomUp;
            }
        }
    }
}

// The OpenGL renderer hands its packed rows (width * 4 bytes, no room after the
// last one) to the converter: every byte around them must stay as it was, at
// any picture size a widget can have, and the picture inside must be whole.
void tst_Media::converterWritesOnlyItsImage()
{
    QFETCH(int, format);
    QFETCH(int, imageFormat);
    QFETCH(bool, bottomUp);
    const VideoFrame frame = quadrantFrame(AVPixelFormat(format), false, false);
    QVERIFY(frame.isValid());
    // The frame is 160x90: its own size (swscale's unscaled paths), one pixel
    // either way, odd sizes down and up, and a full-screen picture.
    const QSize sizes[] = {QSize(160, 90),  QSize(159, 89),  QSize(161, 91),   QSize(33, 17),
                           QSize(321, 181), QSize(640, 360), QSize(1917, 1079)};
    constexpr size_t kGuard = 4096;
    constexpr uchar kMark = 0xa5;
    VideoFrameConverter converter;
    for (const QSize& size : sizes) {
        const size_t bytes = size_t(size.width()) * 4 * size_t(size.height());
        std::vector<uchar> buffer(kGuard + bytes + kGuard, kMark);
        QImage image(buffer.data() + kGuard, size.width(), size.height(), size.width() * 4,
                     QImage::Format(imageFormat));
        QVERIFY(converter.scaleInto(frame, &image, bottomUp));
        // Written in place, not into a copy.
        QCOMPARE(image.constBits(), buffer.data() + kGuard);
        const auto firstChanged = [&](size_t from, size_t count) {
            for (size_t i = from; i < from + count; ++i) {
                if (buffer[i] != kMark)
                    return qint64(i);
            }
            return qint64(-1);
        };
        const qint64 before = firstChanged(0, kGuard);
        const qint64 after = firstChanged(kGuard + bytes, kGuard);
        const QString outside = before >= 0
            ? QStringLiteral("written %1 bytes before the first row").arg(qint64(kGuard) - before)
            : QStringLiteral("written %1 bytes past the last row").arg(after - qint64(kGuard + bytes) + 1);
        QVERIFY2(before < 0 && after < 0,
                 qPrintable(QStringLiteral("%1x%2: %3").arg(size.width()).arg(size.height()).arg(outside)));
        const QImage upright = bottomUp ? image.mirrored(false, true) : image;
        const QString mismatch = quadrantMismatch(upright, upright.rect());
        QVERIFY2(mismatch.isEmpty(),
                 qPrintable(QStringLiteral("%1x%2: %3")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(mismatch)));
    }
}

void tst_Media::threadedConverterMatchesOneThread_data()
{
    // The widget renderer converts with several threads: the picture must be
    // the very one a single thread makes, whatever the source and the size.
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("fullRange");
    QTest::addColumn<QSize>("size");
    const struct {
        const char* name;
        AVPixelFormat format;
        bool fullRange;
    } sources[] = {{"yuv420p", AV_PIX_FMT_YUV420P, false},
                   {"yuv420p full range", AV_PIX_FMT_YUV420P, true},
                   {"nv12", AV_PIX_FMT_NV12, false},
                   {"rgb24 of the zoom", AV_PIX_FMT_RGB24, false}};
    const QSize sizes[] = {QSize(160, 90), QSize(320, 180), QSize(333, 187), QSize(37, 5)};
    for (const auto& source : sources) {
        for (const QSize& size : sizes) {
            QTest::addRow("%s to %dx%d", source.name, size.width(), size.height())
                << int(source.format) << source.fullRange << size;
        }
    }
}

void tst_Media::threadedConverterMatchesOneThread()
{
    QFETCH(int, format);
    QFETCH(bool, fullRange);
    QFETCH(QSize, size);
    const VideoFrame frame = quadrantFrame(AVPixelFormat(format), true, fullRange);
    QVERIFY(frame.isValid());
    VideoFrameConverter single;
    const QImage expected = single.toImage(frame, size);
    QVERIFY(!expected.isNull());
    for (int threads : {2, 3, 4}) {
        VideoFrameConverter threaded(threads);
        // Twice: the second conversion reuses the context of the first.
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(threaded.toImage(frame, size), expected);
            QImage into(size, QImage::Format_RGB32);
            into.fill(Qt::magenta);
            QVERIFY(threaded.scaleInto(frame, &into, false));
            QCOMPARE(into, expected);
        }
    }
}

void tst_Media::widgetRendererShowsTheFrameHandedOver_data()
{
    // Frames handed over by another thread, as the video thread does, and the
    // picture that a paint of the widget then shows. Steps: a letter hands over
    // a frame of that colour (r red, g green, b blue, w white), '0' an empty
    // frame (the picture is cleared), 's' resizes the widget, '.' paints and
    // checks that the picture is the last frame handed over, '*' hands over
    // many frames while the widget paints again and again.
    QTest::addColumn<QString>("steps");
    QTest::newRow("one frame") << QStringLiteral("r.");
    QTest::newRow("one after another") << QStringLiteral("r.g.b.w.r.");
    QTest::newRow("two before a paint") << QStringLiteral("r.gb.wr.");
    QTest::newRow("painted twice") << QStringLiteral("r..g..");
    QTest::newRow("resized after the hand-over") << QStringLiteral("r.gs.b.");
    QTest::newRow("cleared and shown again") << QStringLiteral("r.0.g.");
    QTest::newRow("handed over while painting") << QStringLiteral("r.*.g.*.");
}

void tst_Media::widgetRendererShowsTheFrameHandedOver()
{
    QFETCH(QString, steps);
    const QMap<QChar, QColor> colours{{QLatin1Char('r'), QColor(200, 40, 40)},
                                      {QLatin1Char('g'), QColor(40, 200, 40)},
                                      {QLatin1Char('b'), QColor(40, 40, 200)},
                                      {QLatin1Char('w'), QColor(220, 220, 220)}};
    WidgetRenderer renderer;
    renderer.resize(320, 240);
    renderer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&renderer));
    const auto handOver = [&](const VideoFrame& frame) {
        std::thread video([&] { renderer.receive(frame); });
        video.join();
    };
    QColor last = Qt::black;
    for (int i = 0; i < steps.size(); ++i) {
        const QChar step = steps.at(i);
        const QString where = QStringLiteral("step %1 of %2").arg(i + 1).arg(steps);
        if (colours.contains(step)) {
            handOver(solidFrame(colours.value(step)));
            last = colours.value(step);
        } else if (step == QLatin1Char('0')) {
            handOver(VideoFrame());
            last = Qt::black;
        } else if (step == QLatin1Char('s')) {
            renderer.resize(renderer.width() + 160, renderer.height() + 90);
            QTRY_COMPARE(renderer.rendererSize(), renderer.size());
        } else if (step == QLatin1Char('*')) {
            const VideoFrame frames[2] = {solidFrame(colours.value(QLatin1Char('b'))),
                                          solidFrame(colours.value(QLatin1Char('w')))};
            std::atomic_bool done{false};
            std::thread video([&] {
                for (int n = 0; n < 1000; ++n)
                    renderer.receive(frames[n % 2]);
                done = true;
            });
            while (!done.load()) {
                renderer.grab();
                QCoreApplication::processEvents();
            }
            video.join();
            last = colours.value(QLatin1Char('w'));
        } else {
            const QImage shot = renderer.grab().toImage();
            const QRect video = renderer.videoRect();
            QVERIFY2(!shot.isNull(), qPrintable(where));
            for (const QPoint& p : {video.center(), video.topLeft() + QPoint(2, 2),
                                    video.bottomRight() - QPoint(2, 2)}) {
                const QColor seen(shot.pixel(p));
                QVERIFY2(qAbs(seen.red() - last.red()) <= 8
                             && qAbs(seen.green() - last.green()) <= 8
                             && qAbs(seen.blue() - last.blue()) <= 8,
                         qPrintable(QStringLiteral("%1: (%2, %3) is %4 instead of %5")
                                        .arg(where)
                                        .arg(p.x())
                                        .arg(p.y())
                                        .arg(seen.name(), last.name())));
            }
        }
    }
}

QTEST_MAIN(tst_Media)
#include "tst_media.moc"
