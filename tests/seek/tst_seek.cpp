// Seeking, the frame step, the seven speeds, volume and mute, driven through the
// real position bar, speed slider, volume slider and buttons of the control bar
// with mouse events, on a camera recording written by the camera-file writer.
// The checks look at what the user sees and hears: which frame of the recording
// the renderer's widget shows, the time labels, the speed badge, and the
// samples the audio output writes.

#include "library/KZVideoItem.h"
#include "media/AVClock.h"
#include "media/AVPlayer.h"
#include "media/AudioOutput.h"
#include "media/AudioOutputBackend.h"
#include "media/RegisterRenderers.h"
#include "media/VideoRenderer.h"
#include "media/VideoThread.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZReleasedSlider.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoSlider.h"

#include "AviWriter.h"
#include "FrameGate.h"
#include "H264Frames.h"
#include "RecordingAudioBackend.h"
#include "SliderGeometry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Generous limits: a loaded machine must not fail a test, only a hang does.
constexpr int kLoadTimeoutMs = 10000;
constexpr int kPlayTimeoutMs = 20000;

// The recording: 6 s at 30 frames per second, a key frame every 10 frames.
constexpr int kFps = 30;
constexpr int kFrameCount = 180;
constexpr int kKeyInterval = 10;
// A frame this far past the sought key frame still counts as "landed there"
// while playing: the picture goes on before the test looks at it.
constexpr int kPlayingSlackFrames = 30;

int frameAt(qint64 ms)
{
    return int(qMax<qint64>(0, ms) * kFps / 1000);
}

// What an accurate seek to ms (a paused player's) shows: the frame whose time
// span holds ms.
int frameCovering(qint64 ms)
{
    return qMin(frameAt(ms), kFrameCount - 1);
}

// What a key-frame seek to ms shows: the demuxer takes the frame nearest to
// ms, then the key frame at or before it.
int keyFrameAt(qint64 ms)
{
    const int nearest = int((qMax<qint64>(0, ms) * kFps + 500) / 1000);
    return qMin(nearest, kFrameCount - 1) / kKeyInterval * kKeyInterval;
}

// ---- Sliders under the mouse ---------------------------------------------------

void moveHeld(QSlider* slider, const QPoint& to)
{
    QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
}

// Presses the handle and moves it in steps to value, the button still held.
void dragHandle(QSlider* slider, int value, int steps = 4)
{
    const QPoint grip = SliderGeometry::handle(*slider).center();
    const QPoint end = SliderGeometry::pointForValue(*slider, value);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grip);
    for (int i = 1; i <= steps; ++i)
        moveHeld(slider, grip + (end - grip) * i / steps);
}

void release(QSlider* slider)
{
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier,
                        SliderGeometry::handle(*slider).center());
}

// A press on the groove (not on the handle) where value lies: the handle jumps there.
void pressGroove(QSlider* slider, int value)
{
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, SliderGeometry::pointForValue(*slider, value));
}

// ---- Pictures ------------------------------------------------------------------

const QSize kCompareSize(64, 36);

double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += qAbs(qRed(p[x]) - qRed(q[x])) + qAbs(qGreen(p[x]) - qGreen(q[x]))
                   + qAbs(qBlue(p[x]) - qBlue(q[x]));
    }
    return sum / (a.width() * a.height());
}

QImage comparable(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32)
        .scaled(kCompareSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Tells which frame of the recording a picture on screen is: the one of the
// pictures the writer encoded that it is nearest to.
class FrameMatcher
{
public:
    void build(const H264Frames::Options& options)
    {
        m_pictures.clear();
        for (int i = 0; i < options.count; ++i)
            m_pictures << comparable(H264Frames::picture(options, i));
    }

    int indexOf(const QImage& shown) const
    {
        const QImage image = comparable(shown);
        int best = -1;
        double bestDifference = std::numeric_limits<double>::max();
        for (int i = 0; i < m_pictures.size(); ++i) {
            const double d = meanDifference(image, m_pictures.at(i));
            if (d < bestDifference) {
                bestDifference = d;
                best = i;
            }
        }
        return best;
    }

private:
    QList<QImage> m_pictures;
};

FrameMatcher matcher;

} // namespace

class tst_Seek : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void dragMovesThePicture_data();
    void dragMovesThePicture();
    void clickJumpsToThePoint_data();
    void clickJumpsToThePoint();
    void sliderMovesByPlace_data();
    void sliderMovesByPlace();
    void positionReportsWaitForSeeksToSettle();
    void finishedSeekWithOthersQueuedLeavesClocks();
    void frameStepShowsNextFrame_data();
    void frameStepShowsNextFrame();
    void lateStepMovesPositionWithPicture();
    void pausedBarShowsThePicture_data();
    void pausedBarShowsThePicture();
    void frameStepRefused_data();
    void frameStepRefused();
    void heldPressReleasesItself_data();
    void heldPressReleasesItself();
    void refreshFrameReshowsPausedPicture_data();
    void refreshFrameReshowsPausedPicture();
    void speedBadgeOnMoveSpeedOnRelease_data();
    void speedBadgeOnMoveSpeedOnRelease();
    void labelFollowsThePicture();
    void speedChangeIsContinuous_data();
    void speedChangeIsContinuous();
    void speedHandlersIgnoreOtherSenders_data();
    void speedHandlersIgnoreOtherSenders();
    void soundFollowsTheTable_data();
    void soundFollowsTheTable();
    void volumeValuesAndTooltips_data();
    void volumeValuesAndTooltips();
    void volumePressWithoutMoveReappliesNothing();
    void quickTogglesStartOneUnmuteTimer();

public:
    struct Rig;

private:
    bool openGLOrSkip(bool openGL);
    std::unique_ptr<KZVideoItem> item() const
    {
        return std::make_unique<KZVideoItem>(m_recording, nullptr);
    }

    QTemporaryDir m_dir;
    QString m_recording;
    bool m_openGL = false;
};

// ---- The player with its control bar ------------------------------------------

// The controller with the position bar and control panel as the main window
// stacks them, and the renderer's widget at 16:9.
struct tst_Seek::Rig
{
    QWidget window;
    KZVideoSlider* bar = nullptr;
    KZControlWidget* controls = nullptr;
    std::unique_ptr<KZPlayer> player; // destroyed before the widgets it drives
    bool mutedAtStart = false;

    explicit Rig(bool openGL)
    {
        auto layout = new QVBoxLayout(&window);
        bar = new KZVideoSlider(&window);
        controls = new KZControlWidget(&window);
        layout->addWidget(bar);
        layout->addWidget(controls);
        window.resize(900, 120);
        window.show();

        compatibleGraphicsMode = !openGL;
        player = std::make_unique<KZPlayer>(nullptr);
        compatibleGraphicsMode = false;
        player->setPositionSlider(bar->videoSlider);
        player->setControls(controls);
        QObject::connect(player.get(), &KZPlayer::positionChanged, bar,
                         &KZVideoSlider::onPositionChanged);
        QWidget* picture = player->rendererWidget();
        picture->resize(320, 180);
        picture->show();
    }

    media::AVPlayer* av() const { return player->player(); }
    media::AudioOutput* audio() const { return av()->audio(); }
    QSlider* position() const { return bar->videoSlider; }
    bool isOpenGL() const { return av()->renderer()->id() == media::VideoRendererId_OpenGLWidget; }

    // The frame of the recording that the renderer's widget shows now.
    int shownFrame() const
    {
        QWidget* widget = player->rendererWidget();
        const QImage shot = widget->grab().toImage();
        return matcher.indexOf(shot.copy(av()->renderer()->videoRect()));
    }

    bool load(KZVideoItem* item)
    {
        QSignalSpy loaded(player.get(), &KZPlayer::mediaLoadEnd);
        // The sound as playback starts; the short mute may be over before the
        // first picture shows on a loaded machine.
        QMetaObject::Connection atStart = QObject::connect(
            player.get(), &KZPlayer::mediaLoadEnd, [this] { mutedAtStart = audio()->isMute(); });
        player->load(item);
        const auto forget = qScopeGuard([&] { QObject::disconnect(atStart); });
        return loaded.wait(kLoadTimeoutMs) && av()->isPlaying()
               && QTest::qWaitFor([&] { return av()->renderer()->receivedCount() > 0; },
                                  kPlayTimeoutMs);
    }

    // Waits until no seek is queued or running and the last one has been handled.
    bool seeksSettled() const
    {
        return QTest::qWaitFor([&] { return player->positionReportsEnabled && !av()->isSeekPending(); },
                               kPlayTimeoutMs);
    }

    // The short mute of a start, pause or resume has ended.
    bool shortMuteOver() const
    {
        return QTest::qWaitFor([&] { return !player->autoMuted; }, kPlayTimeoutMs);
    }

    void clickPlay() { QTest::mouseClick(controls->playButton, Qt::LeftButton); }

    // Drags the speed slider to position and lets go; the speed applies once the
    // queued release has been handled.
    void chooseSpeed(int speedPosition)
    {
        dragHandle(controls->speedSlider, speedPosition);
        release(controls->speedSlider);
        QCoreApplication::processEvents();
    }

    // Plays at 1/4x into the last half second of the recording, where seeks
    // and steps are refused; false when the recording ended first.
    bool playIntoLastHalfSecond()
    {
        chooseSpeed(0);
        if (!QTest::qWaitFor([&] { return player->ownClock->speed() == 0.25; }, kPlayTimeoutMs))
            return false;
        const int nearEnd = int(av()->duration() - 450);
        pressGroove(position(), nearEnd);
        release(position());
        // The seek sets the clock to its target at once; wait for its landing.
        if (!seeksSettled())
            return false;
        return QTest::qWaitFor(
            [&] { return !av()->isPlaying() || av()->position() + 500 > av()->duration(); },
            kPlayTimeoutMs)
               && av()->isPlaying();
    }
};

namespace {

// Records which frame is on screen whenever the media player reports a landed seek.
class LandingWatch : public QObject
{
public:
    explicit LandingWatch(tst_Seek::Rig* rig) : m_rig(rig)
    {
        connect(rig->av(), &media::AVPlayer::seekFinished, this,
                [this](qint64 ms) { landings << qMakePair(ms, m_rig->shownFrame()); });
    }
    // The frame shown when a seek landed on the given frame, -1 while none has.
    int shownWhenLandedOn(int frame) const
    {
        for (const auto& landing : landings) {
            if (frameAt(landing.first + 1) == frame)
                return landing.second;
        }
        return -1;
    }
    QList<QPair<qint64, int>> landings;

private:
    tst_Seek::Rig* m_rig;
};

} // namespace

void tst_Seek::initTestCase()
{
    QVERIFY(m_dir.isValid());
    media::registerRenderers();
    qRegisterMetaType<KZVideoItem*>("KZVideoItem*");
    media::AudioOutputBackend::setFactory([] { return std::make_unique<RecordingAudioBackend>(); });

    AviOptions avi;
    avi.frameCount = kFrameCount;
    avi.fps = kFps;
    avi.keyInterval = kKeyInterval;
    avi.label = QStringLiteral("SEEK");
    m_recording = m_dir.filePath(QStringLiteral("20240102_030405.AVI"));
    QString error;
    QVERIFY2(AviWriter::write(m_recording, avi, nullptr, &error), qPrintable(error));
    H264Frames::Options pictures;
    pictures.width = avi.width;
    pictures.height = avi.height;
    pictures.fps = avi.fps;
    pictures.count = avi.frameCount;
    pictures.keyInterval = avi.keyInterval;
    pictures.label = avi.label;
    matcher.build(pictures);
    QVERIFY(item()->isValid()); // the list would take it as a camera recording

    Rig probe(true);
    m_openGL = probe.isOpenGL();
    qInfo("OpenGL renderer %s", m_openGL ? "available" : "not available");
}

void tst_Seek::cleanup()
{
    playerBusyFlag = false;
    media::AVPlayer::setFrameSkipInterval(0);
}

bool tst_Seek::openGLOrSkip(bool openGL)
{
    return !openGL || m_openGL;
}

// ---- The position bar ------------------------------------------------------------

void tst_Seek::dragMovesThePicture_data()
{
    QTest::addColumn<bool>("openGL");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("toMs");
    QTest::newRow("widget renderer, playing, forward") << false << false << 4100;
    QTest::newRow("widget renderer, paused, forward") << false << true << 2750;
    QTest::newRow("OpenGL renderer, playing, forward") << true << false << 3600;
    QTest::newRow("OpenGL renderer, paused, forward") << true << true << 4450;
}

void tst_Seek::dragMovesThePicture()
{
    QFETCH(bool, openGL);
    QFETCH(bool, paused);
    QFETCH(int, toMs);
    if (!openGLOrSkip(openGL))
        QSKIP("no OpenGL context can be made here");
    Rig rig(openGL);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    QCOMPARE(rig.isOpenGL(), openGL);
    if (paused) {
        rig.clickPlay();
        QVERIFY(rig.av()->isPaused());
    }
    LandingWatch watch(&rig);
    QSignalSpy reports(rig.player.get(), &KZPlayer::positionChanged);

    dragHandle(rig.position(), toMs, 6);
    release(rig.position());
    const int target = rig.position()->value();
    QVERIFY2(qAbs(target - toMs) < 60, qPrintable(QString::number(target)));
    // The time labels and the map follow the drag at once.
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last().at(0).toLongLong(), qlonglong(target));
    QCOMPARE(rig.bar->elapsedLabel->text(), QStringLiteral("00:0%1").arg(target / 1000));

    const int landing = paused ? frameCovering(target) : keyFrameAt(target);
    QVERIFY(QTest::qWaitFor([&] { return watch.shownWhenLandedOn(landing) >= 0; }, kPlayTimeoutMs));
    const int shown = watch.shownWhenLandedOn(landing);
    if (paused) {
        // The paused picture is the frame at the time the bar and the labels
        // give, also between key frames, and stays.
        QCOMPARE(shown, frameCovering(target));
        QVERIFY(rig.av()->isPaused());
        QCOMPARE(rig.shownFrame(), frameCovering(target));
    } else {
        QVERIFY2(shown >= keyFrameAt(target) && shown <= keyFrameAt(target) + kPlayingSlackFrames,
                 qPrintable(QStringLiteral("frame %1 for %2 ms").arg(shown).arg(target)));
        QVERIFY(rig.seeksSettled());
        QVERIFY(!rig.av()->isPaused());
        // Playback goes on from there.
        QVERIFY(QTest::qWaitFor([&] { return rig.shownFrame() > shown; }, kPlayTimeoutMs));
    }
}

void tst_Seek::clickJumpsToThePoint_data()
{
    QTest::addColumn<bool>("openGL");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("atMs");
    QTest::newRow("widget renderer, playing") << false << false << 3300;
    QTest::newRow("widget renderer, paused at 15 %") << false << true << 900;
    QTest::newRow("widget renderer, paused between key frames") << false << true << 1700;
    QTest::newRow("widget renderer, paused near the end") << false << true << 5450;
    QTest::newRow("OpenGL renderer, paused") << true << true << 5200;
}

void tst_Seek::clickJumpsToThePoint()
{
    QFETCH(bool, openGL);
    QFETCH(bool, paused);
    QFETCH(int, atMs);
    if (!openGLOrSkip(openGL))
        QSKIP("no OpenGL context can be made here");
    Rig rig(openGL);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    if (paused)
        rig.clickPlay();
    LandingWatch watch(&rig);

    QTest::mouseClick(rig.position(), Qt::LeftButton, Qt::NoModifier,
                      SliderGeometry::pointForValue(*rig.position(), atMs));
    const int target = rig.position()->value();
    QVERIFY2(qAbs(target - atMs) < 60, qPrintable(QString::number(target)));
    // Paused, the picture is the frame at the clicked time; playing, the key frame
    // at or before it, from where playback goes on.
    const int landing = paused ? frameCovering(target) : keyFrameAt(target);
    QVERIFY(QTest::qWaitFor([&] { return watch.shownWhenLandedOn(landing) >= 0; }, kPlayTimeoutMs));
    const int shown = watch.shownWhenLandedOn(landing);
    QVERIFY2(shown >= landing && shown <= landing + (paused ? 0 : kPlayingSlackFrames),
             qPrintable(QStringLiteral("frame %1 for %2 ms").arg(shown).arg(target)));
    QCOMPARE(rig.av()->isPaused(), paused);
    if (paused) {
        // The label gives the second of the frame on screen.
        QCOMPARE(rig.shownFrame(), landing);
        QCOMPARE(rig.bar->elapsedLabel->text(), QStringLiteral("00:0%1").arg(landing / kFps));
    }
}

void tst_Seek::sliderMovesByPlace_data()
{
    QTest::addColumn<bool>("nearEnd"); // playing at 1/4x inside the last 500 ms first
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("toMs"); // -1: the slider's end
    QTest::addColumn<qlonglong>("report"); // -1: the slider's value
    QTest::addColumn<qlonglong>("lands"); // where the seek lands, -2: no seek, -1: 800 ms before the end

    QTest::newRow("to 0 while playing seeks to 1 ms") << false << false << 0 << 1LL << 0LL;
    QTest::newRow("to 0 while paused seeks to 1 ms") << false << true << 0 << 1LL << 0LL;
    QTest::newRow("to the end while paused lands 800 ms before it")
        << false << true << -1 << -1LL << -1LL;
    QTest::newRow("to the end while playing lands 800 ms before it")
        << false << false << -1 << -1LL << -1LL;
    QTest::newRow("in the last 500 ms while playing nothing is sought")
        << true << false << 1500 << -1LL << -2LL;
    QTest::newRow("in the last 500 ms while paused the picture follows")
        << true << true << 1500 << -1LL << 1500LL;
}

void tst_Seek::sliderMovesByPlace()
{
    QFETCH(bool, nearEnd);
    QFETCH(bool, paused);
    QFETCH(int, toMs);
    QFETCH(qlonglong, report);
    QFETCH(qlonglong, lands);
    Rig rig(false);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    const qint64 duration = rig.av()->duration();
    if (nearEnd) {
        QVERIFY(rig.playIntoLastHalfSecond());
        QVERIFY(rig.seeksSettled());
    } else {
        // Start from the middle so that a move to either end is a real move.
        pressGroove(rig.position(), 3000);
        release(rig.position());
        QVERIFY(rig.seeksSettled());
    }
    if (paused) {
        rig.clickPlay();
        QVERIFY(rig.av()->isPaused());
    }
    const int frameBefore = rig.shownFrame();
    LandingWatch watch(&rig);
    QSignalSpy reports(rig.player.get(), &KZPlayer::positionChanged);
    QSignalSpy seeks(rig.av(), &media::AVPlayer::seekFinished);

    dragHandle(rig.position(), toMs < 0 ? rig.position()->maximum() : toMs, 5);
    const int value = rig.position()->value();
    if (toMs < 0)
        QCOMPARE(value, rig.position()->maximum());
    if (toMs == 0)
        QCOMPARE(value, 0);
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last().at(0).toLongLong(), report < 0 ? qlonglong(value) : report);
    QCOMPARE(reports.last().at(1).toLongLong(), qlonglong(duration));
    release(rig.position());

    if (lands == -2) {
        // Dropped by the guard: the picture plays on to the end, no seek lands.
        QVERIFY(QTest::qWaitFor([&] { return !rig.av()->isPlaying(); }, kPlayTimeoutMs));
        QCOMPARE(seeks.count(), 0);
        QVERIFY(watch.landings.isEmpty());
        return;
    }
    const qint64 target = lands == -1 ? duration - media::AVPlayer::kEndClampMs : lands;
    if (lands >= 0 && lands != 0)
        QVERIFY(qAbs(value - lands) < 60);
    const qint64 expected = lands > 0 ? qint64(value) : target;
    const int landing = paused ? frameCovering(expected) : keyFrameAt(expected);
    QVERIFY2(QTest::qWaitFor([&] { return watch.shownWhenLandedOn(landing) >= 0; }, kPlayTimeoutMs),
             qPrintable(QStringLiteral("no landing on frame %1; frame before %2").arg(landing).arg(frameBefore)));
    const int shown = watch.shownWhenLandedOn(landing);
    QVERIFY2(shown >= landing && shown <= landing + (paused ? 0 : kPlayingSlackFrames),
             qPrintable(QStringLiteral("frame %1 for %2 ms").arg(shown).arg(expected)));
}

void tst_Seek::positionReportsWaitForSeeksToSettle()
{
    Rig rig(false);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    QElapsedTimer clock;
    clock.start();
    qint64 lastLanding = -1;
    qint64 firstReportAfterRelease = -1;
    bool released = false;
    connect(rig.av(), &media::AVPlayer::seekFinished, this, [&] { lastLanding = clock.elapsed(); });
    connect(rig.player.get(), &KZPlayer::positionChanged, this, [&] {
        if (released && firstReportAfterRelease < 0)
            firstReportAfterRelease = clock.elapsed();
    });
    QSignalSpy labelReports(rig.player.get(), &KZPlayer::positionChanged);

    // Several quick seeks: one for the press and one for each move.
    dragHandle(rig.position(), 4500, 8);
    release(rig.position());
    released = true;
    const int target = rig.position()->value(); // playback moves the slider on later
    QVERIFY(!rig.player->positionReportsEnabled);
    QVERIFY(QTest::qWaitFor([&] { return firstReportAfterRelease >= 0; }, kPlayTimeoutMs));
    QVERIFY(lastLanding >= 0);
    // Timers may fire a little early (coarse timers by up to 5 %), never 50 ms.
    QVERIFY2(firstReportAfterRelease - lastLanding >= 450,
             qPrintable(QStringLiteral("report %1 ms after the last landing")
                            .arg(firstReportAfterRelease - lastLanding)));
    // The reports go on from where the seeks landed.
    const qlonglong reported = labelReports.last().at(0).toLongLong();
    QVERIFY2(frameAt(reported + 1) >= keyFrameAt(target),
             qPrintable(QString::number(reported)));
}

void tst_Seek::finishedSeekWithOthersQueuedLeavesClocks()
{
    Rig rig(false);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    QVERIFY(rig.shortMuteOver());
    // A landing reported while another seek is still queued changes no clock.
    bool pendingSeen = false;
    for (int attempt = 0; attempt < 100 && !pendingSeen; ++attempt) {
        rig.av()->seek(3000 + attempt);
        if (!rig.av()->isSeekPending())
            continue;
        pendingSeen = true;
        const qint64 own = rig.player->ownClock->valueMs();
        QVERIFY(QMetaObject::invokeMethod(rig.player.get(), "on_seek_finished_front",
                                          Q_ARG(qlonglong, 100)));
        QVERIFY(qAbs(rig.player->ownClock->valueMs() - own) < 100);
        QVERIFY(rig.player->syncTimer == nullptr);
    }
    if (!pendingSeen)
        QSKIP("the demux thread took every seek at once");
    // Once none is queued, the landing sets the own clock and the master clock.
    QVERIFY(QTest::qWaitFor([&] { return !rig.av()->isSeekPending(); }, kPlayTimeoutMs));
    rig.player->positionReportsEnabled = false;
    QVERIFY(QMetaObject::invokeMethod(rig.player.get(), "on_seek_finished_front",
                                      Q_ARG(qlonglong, 2000)));
    QVERIFY(qAbs(rig.player->ownClock->valueMs() - 2000) < 100);
    QVERIFY(qAbs(rig.av()->masterClock()->valueMs() - 2000) < 100);
    QVERIFY(rig.player->syncTimer != nullptr);
    QVERIFY(rig.player->syncTimer->parent() == rig.player.get());
    QVERIFY(QTest::qWaitFor([&] { return rig.player->positionReportsEnabled; }, kPlayTimeoutMs));
}

// ---- The frame step ---------------------------------------------------------------

void tst_Seek::frameStepShowsNextFrame_data()
{
    QTest::addColumn<bool>("openGL");
    QTest::addColumn<bool>("fromPause");
    QTest::newRow("widget renderer, from pause") << false << true;
    QTest::newRow("widget renderer, while playing") << false << false;
    QTest::newRow("OpenGL renderer, from pause") << true << true;
    QTest::newRow("OpenGL renderer, while playing") << true << false;
}

void tst_Seek::frameStepShowsNextFrame()
{
    QFETCH(bool, openGL);
    QFETCH(bool, fromPause);
    if (!openGLOrSkip(openGL))
        QSKIP("no OpenGL context can be made here");
    Rig rig(openGL);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    pressGroove(rig.position(), 1000);
    release(rig.position());
    QVERIFY(rig.seeksSettled());
    if (fromPause) {
        rig.clickPlay();
        QVERIFY(rig.av()->isPaused());
    }
    // The first step is checked against its own position: a frame on its way
    // to the screen when the pause came may still arrive before it.
    int previous = -1;
    QSignalSpy reports(rig.player.get(), &KZPlayer::positionChanged);

    for (int step = 0; step < 3; ++step) {
        QTest::mouseClick(rig.controls->nextFrameButton, Qt::LeftButton);
        QVERIFY(rig.av()->isPaused());
        QCOMPARE(rig.controls->playButton->toolTip(), QStringLiteral("KZSTRING_PLAY"));
        // A loaded machine may show the frame after the click has returned; the
        // position bar, the reports and the next resume then follow it.
        int shown = -1;
        qint64 position = -1;
        const auto stepped = [&] {
            position = rig.av()->position();
            shown = rig.shownFrame();
            return (previous < 0 || shown == previous + 1) && shown == frameAt(position + 1)
                   && rig.position()->value() == int(position) && !reports.isEmpty()
                   && reports.last().at(0).toLongLong() == position
                   && rig.player->resumePosition == position;
        };
        QVERIFY2(QTest::qWaitFor(stepped, kPlayTimeoutMs),
                 qPrintable(QStringLiteral("after frame %1: frame %2 shown, position %3, bar %4, "
                                           "resume at %5")
                                .arg(previous)
                                .arg(shown)
                                .arg(position)
                                .arg(rig.position()->value())
                                .arg(rig.player->resumePosition)));
        QCOMPARE(reports.last().at(1).toLongLong(), qlonglong(rig.av()->duration()));
        previous = shown;
        QVERIFY(rig.av()->isPaused());
    }
    // The picture stays on the stepped frame.
    QTest::qWait(200);
    QCOMPARE(rig.shownFrame(), previous);

    // The next resume seeks to the stepped position first.
    LandingWatch watch(&rig);
    rig.clickPlay();
    QVERIFY(!rig.av()->isPaused());
    QCOMPARE(rig.controls->playButton->toolTip(), QStringLiteral("KZSTRING_PAUSE"));
    const int landing = previous / kKeyInterval * kKeyInterval;
    QVERIFY2(QTest::qWaitFor([&] { return watch.shownWhenLandedOn(landing) >= 0; }, kPlayTimeoutMs),
             qPrintable(QStringLiteral("stepped to frame %1, landed on %2 ms")
                            .arg(previous)
                            .arg(watch.landings.value(0).first)));
    // And so does every later resume.
    rig.clickPlay();
    watch.landings.clear();
    rig.clickPlay();
    QVERIFY(QTest::qWaitFor([&] { return !watch.landings.isEmpty(); }, kPlayTimeoutMs));
}

// A step whose frame takes longer to decode than the step waits for: once the
// frame shows, the position bar, the reports and the next resume follow it.
void tst_Seek::lateStepMovesPositionWithPicture()
{
    Rig rig(false);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    pressGroove(rig.position(), 1000);
    release(rig.position());
    QVERIFY(rig.seeksSettled());
    rig.clickPlay();
    QVERIFY(rig.av()->isPaused());
    FrameGate gate;
    QVERIFY(gate.installTo(rig.av()));
    QSignalSpy reports(rig.player.get(), &KZPlayer::positionChanged);

    // The first step's next frame passes the gate; the second's is held there.
    QTest::mouseClick(rig.controls->nextFrameButton, Qt::LeftButton);
    const qint64 first = rig.av()->lastPresentedSourceFrame().timestampMs();
    QVERIFY(QTest::qWaitFor([&] { return gate.lastMs() > first; }, kPlayTimeoutMs));
    gate.close();
    QTest::mouseClick(rig.controls->nextFrameButton, Qt::LeftButton);
    const qint64 second = rig.av()->position();
    const int before = rig.shownFrame();
    QCOMPARE(before, frameAt(second + 1));
    QVERIFY(QTest::qWaitFor([&] { return gate.held() > 0; }, kPlayTimeoutMs));

    // The third step gives up waiting while its frame is held.
    QTest::mouseClick(rig.controls->nextFrameButton, Qt::LeftButton);
    QCOMPARE(rig.shownFrame(), before);
    gate.open();
    QVERIFY(QTest::qWaitFor([&] { return rig.shownFrame() == before + 1; }, kPlayTimeoutMs));
    const auto follows = [&] {
        const qint64 position = rig.av()->position();
        return frameAt(position + 1) == before + 1 && rig.position()->value() == int(position)
               && reports.last().at(0).toLongLong() == position
               && rig.player->resumePosition == position;
    };
    QVERIFY2(QTest::qWaitFor(follows, kPlayTimeoutMs),
             qPrintable(QStringLiteral("frame %1 shown, position %2, bar %3, resume at %4")
                            .arg(rig.shownFrame())
                            .arg(rig.av()->position())
                            .arg(rig.position()->value())
                            .arg(rig.player->resumePosition)));
    QVERIFY(rig.av()->isPaused());
    QCOMPARE(rig.shownFrame(), before + 1);
}

// Paused, the position bar, the elapsed-time label and the reports (the map)
// give the time of the picture on the screen, read from the frame number the
// writer drew into it: after a pause at any moment (between two ticks of the
// position timer), after each frame step, and once a seek while paused lands.
void tst_Seek::pausedBarShowsThePicture_data()
{
    QTest::addColumn<bool>("openGL");
    // "seek@ms" clicks the bar at ms, "drag@ms" drags the handle there and lets go.
    QTest::addColumn<QString>("actions");
    QTest::newRow("pause") << false << "pause";
    QTest::newRow("pause, step") << false << "pause step";
    QTest::newRow("pause, step, step, step") << false << "pause step step step";
    QTest::newRow("pause, seek") << false << "pause seek@2345";
    QTest::newRow("pause, seek, step") << false << "pause seek@3710 step";
    QTest::newRow("pause, step, seek, seek back") << false << "pause step seek@4444 seek@1890";
    QTest::newRow("pause, drag, step") << false << "pause drag@4210 step";
    QTest::newRow("step while playing, seek") << false << "step seek@2620";
    QTest::newRow("pause, resume, pause, step") << false << "pause resume pause step";
    // Fast playback shows one frame in twelve: the clock runs far ahead of the picture.
    QTest::newRow("4x, pause, step") << false << "4x pause step";
    QTest::newRow("OpenGL renderer: pause, seek, step") << true << "pause seek@3170 step";
}

void tst_Seek::pausedBarShowsThePicture()
{
    QFETCH(bool, openGL);
    QFETCH(QString, actions);
    if (!openGLOrSkip(openGL))
        QSKIP("no OpenGL context can be made here");
    Rig rig(openGL);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    QSignalSpy reports(rig.player.get(), &KZPlayer::positionChanged);
    // Well past the first ticks of the position timer, at no tick of its own.
    QVERIFY(QTest::qWaitFor([&] { return rig.av()->position() >= 1300; }, kPlayTimeoutMs));

    for (const QString& action : actions.split(QLatin1Char(' '))) {
        if (action == QLatin1String("4x")) {
            rig.chooseSpeed(speedStepLabels.indexOf(action.chopped(1)));
            QCOMPARE(rig.player->ownClock->speed(), 4.0);
            QVERIFY(QTest::qWaitFor([&] { return rig.av()->position() >= 2600; },
                                    kPlayTimeoutMs));
            continue;
        }
        if (action == QLatin1String("pause") || action == QLatin1String("resume")) {
            rig.clickPlay();
        } else if (action == QLatin1String("step")) {
            QTest::mouseClick(rig.controls->nextFrameButton, Qt::LeftButton);
        } else if (action.startsWith(QLatin1String("drag@"))) {
            dragHandle(rig.position(), action.mid(5).toInt(), 6);
            release(rig.position());
        } else {
            QTest::mouseClick(rig.position(), Qt::LeftButton, Qt::NoModifier,
                              SliderGeometry::pointForValue(*rig.position(), action.mid(5).toInt()));
        }
        QCOMPARE(rig.av()->isPaused(), action != QLatin1String("resume"));
        if (action == QLatin1String("resume")) {
            QVERIFY(QTest::qWaitFor([&] { return rig.av()->position() >= 2200; },
                                    kPlayTimeoutMs));
            continue;
        }
        // A frame on its way when the pause came, a step's frame and a seek's
        // landing may reach the screen after the click; the bar follows them.
        int shown = -1;
        qint64 shownMs = -1;
        const auto barShowsPicture = [&] {
            if (rig.av()->isSeekLanding())
                return false;
            shown = rig.shownFrame();
            shownMs = qint64(std::llround(shown * 1000.0 / kFps));
            return rig.position()->value() == int(shownMs)
                   && rig.bar->elapsedLabel->text() == QStringLiteral("00:0%1").arg(shown / kFps)
                   && !reports.isEmpty() && reports.last().at(0).toLongLong() == shownMs
                   && reports.last().at(1).toLongLong() == rig.av()->duration();
        };
        QVERIFY2(QTest::qWaitFor(barShowsPicture, kPlayTimeoutMs),
                 qPrintable(QStringLiteral("%1: frame %2 (%3 ms) shown, bar %4, label %5, "
                                           "reported %6")
                                .arg(action)
                                .arg(shown)
                                .arg(shownMs)
                                .arg(rig.position()->value())
                                .arg(rig.bar->elapsedLabel->text())
                                .arg(reports.isEmpty() ? -1 : reports.last().at(0).toLongLong())));
        QVERIFY(rig.av()->isPaused());
    }
}

void tst_Seek::frameStepRefused_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::newRow("nothing loaded") << false;
    QTest::newRow("in the last 500 ms") << true;
}

void tst_Seek::frameStepRefused()
{
    QFETCH(bool, loaded);
    Rig rig(false);
    QSignalSpy reports(rig.player.get(), &KZPlayer::positionChanged);
    if (!loaded) {
        const QString tooltip = rig.controls->playButton->toolTip();
        QTest::mouseClick(rig.controls->nextFrameButton, Qt::LeftButton);
        QCOMPARE(reports.count(), 0);
        QVERIFY(!rig.player->frameStepped);
        QVERIFY(!rig.player->paused);
        QCOMPARE(rig.controls->playButton->toolTip(), tooltip);
        return;
    }
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    const qint64 duration = rig.av()->duration();
    // Paused 800 ms before the end, then step by step towards it.
    rig.clickPlay();
    dragHandle(rig.position(), rig.position()->maximum());
    release(rig.position());
    QVERIFY(QTest::qWaitFor([&] { return rig.shownFrame() == frameCovering(duration - 800); },
                            kPlayTimeoutMs));
    int shown = rig.shownFrame();
    int accepted = 0;
    for (int step = 0; step < 40; ++step) {
        const qint64 before = rig.av()->position();
        reports.clear();
        QTest::mouseClick(rig.controls->nextFrameButton, Qt::LeftButton);
        if (rig.av()->position() == before) {
            // Refused: only inside the last 500 ms, and nothing changed.
            QVERIFY2(before + 500 > duration, qPrintable(QString::number(before)));
            QCOMPARE(reports.count(), 0);
            QCOMPARE(rig.shownFrame(), shown);
            QVERIFY(accepted > 0);
            return;
        }
        QVERIFY2(before + 500 <= duration, qPrintable(QString::number(before)));
        QCOMPARE(rig.shownFrame(), shown + 1);
        shown += 1;
        ++accepted;
    }
    QFAIL("the frame step was never refused near the end");
}

void tst_Seek::heldPressReleasesItself_data()
{
    QTest::addColumn<bool>("onHandle");
    QTest::newRow("press on the handle") << true;
    QTest::newRow("press on the groove") << false;
}

void tst_Seek::heldPressReleasesItself()
{
    QFETCH(bool, onHandle);
    Rig rig(false);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    QVERIFY(rig.shortMuteOver());
    QVERIFY(!rig.audio()->isMute());

    if (onHandle) {
        QTest::mousePress(rig.position(), Qt::LeftButton, Qt::NoModifier,
                          SliderGeometry::handle(*rig.position()).center());
    } else {
        pressGroove(rig.position(), 2500);
    }
    QVERIFY(rig.player->sliderDragging);
    QVERIFY(rig.audio()->isMute());
    // The button is still down, yet after a while the press counts as released
    // and the sound comes back.
    QVERIFY(QTest::qWaitFor([&] { return !rig.player->sliderDragging; }, kPlayTimeoutMs));
    QVERIFY(!rig.audio()->isMute());
    RecordingAudioBackend::resetRecord();
    QVERIFY(QTest::qWaitFor([] { return RecordingAudioBackend::record().lastPeak > 0.05f; },
                            kPlayTimeoutMs));
    QVERIFY(rig.player->sliderReleaseTimer == nullptr);
    if (onHandle) {
        QVERIFY(rig.position()->isSliderDown());
        // A further move mutes again.
        moveHeld(rig.position(), SliderGeometry::pointForValue(*rig.position(), 4000));
        QVERIFY(rig.player->sliderDragging);
        QVERIFY(rig.audio()->isMute());
    }
    release(rig.position());
    QVERIFY(!rig.player->sliderDragging);
    QVERIFY(!rig.audio()->isMute());
    QVERIFY(!rig.position()->isSliderDown());
}

void tst_Seek::refreshFrameReshowsPausedPicture_data()
{
    QTest::addColumn<bool>("pausedNearEnd");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<int>("remembered"); // ms; relative to the end when negative; 0: as paused

    // Whatever position is remembered, the paused picture stays on its frame.
    QTest::newRow("paused between key frames") << false << false << 0;
    QTest::newRow("paused, another position remembered") << false << false << 2000;
    QTest::newRow("paused, remembered within 10 ms of the end") << false << false << -5;
    QTest::newRow("paused in the last 500 ms") << true << false << 0;
    QTest::newRow("playing: nothing sought") << false << true << 2000;
}

void tst_Seek::refreshFrameReshowsPausedPicture()
{
    QFETCH(bool, pausedNearEnd);
    QFETCH(bool, playing);
    QFETCH(int, remembered);
    Rig rig(false);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    const qint64 duration = rig.av()->duration();
    if (pausedNearEnd) {
        QVERIFY(rig.playIntoLastHalfSecond());
        rig.clickPlay();
    } else {
        pressGroove(rig.position(), 3500);
        release(rig.position());
        QVERIFY(rig.seeksSettled());
        if (!playing) {
            rig.clickPlay();
            // A frame between two key frames, where a key-frame seek would fall back.
            for (int i = 0; i < 3 && rig.shownFrame() % kKeyInterval == 0; ++i)
                QTest::mouseClick(rig.controls->nextFrameButton, Qt::LeftButton);
        }
    }
    QCOMPARE(rig.av()->isPaused(), !playing);
    const int frameBefore = rig.shownFrame();
    LandingWatch watch(&rig);
    if (remembered != 0)
        rig.player->resumePosition = remembered < 0 ? duration + remembered : remembered;
    rig.player->refreshFrame();
    if (playing) {
        QTest::qWait(300);
        QVERIFY(watch.landings.isEmpty());
        QVERIFY(!rig.av()->isPaused());
        return;
    }
    QVERIFY(pausedNearEnd || frameBefore % kKeyInterval != 0);
    QVERIFY2(QTest::qWaitFor([&] { return !watch.landings.isEmpty(); }, kPlayTimeoutMs),
             qPrintable(QStringLiteral("frame before %1").arg(frameBefore)));
    QCOMPARE(watch.shownWhenLandedOn(frameBefore), frameBefore);
    QVERIFY(rig.av()->isPaused());
    QCOMPARE(rig.shownFrame(), frameBefore);
    // The paused position bar stays where it was while the picture is re-shown.
    QVERIFY(rig.player->seekKeepsSlider);
}

// ---- Speed -------------------------------------------------------------------------

void tst_Seek::speedBadgeOnMoveSpeedOnRelease_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<double>("clockSpeed");
    QTest::addColumn<int>("skipInterval");
    QTest::addColumn<bool>("muted");
    QTest::newRow("1/4x") << 3 << 0 << "1/4x" << 0.25 << 0 << true;
    QTest::newRow("1/3x, the stored float") << 3 << 1 << "1/3x" << 0.33333298563957214 << 0 << true;
    QTest::newRow("1/2x") << 3 << 2 << "1/2x" << 0.5 << 0 << true;
    QTest::newRow("1x from 2x") << 4 << 3 << "1x" << 1.0 << 0 << false;
    QTest::newRow("2x") << 3 << 4 << "2x" << 2.0 << 6 << true;
    QTest::newRow("3x") << 3 << 5 << "3x" << 3.0 << 9 << true;
    QTest::newRow("4x") << 3 << 6 << "4x" << 4.0 << 12 << true;
    QTest::newRow("4x from 1/4x") << 0 << 6 << "4x" << 4.0 << 12 << true;
}

void tst_Seek::speedBadgeOnMoveSpeedOnRelease()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, badge);
    QFETCH(double, clockSpeed);
    QFETCH(int, skipInterval);
    QFETCH(bool, muted);
    Rig rig(false);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    QVERIFY(rig.shortMuteOver());
    QCOMPARE(rig.controls->speedBadge->text(), QStringLiteral("1x"));
    if (from != 3) {
        rig.chooseSpeed(from);
        QVERIFY(QTest::qWaitFor([&] { return rig.player->ownClock->speed() != 1.0; }, kPlayTimeoutMs));
    }
    const double speedBefore = rig.player->ownClock->speed();
    const int intervalBefore = media::frameSkipInterval.load();
    const bool mutedBefore = rig.audio()->isMute();

    // While dragged, the badge follows and nothing else changes.
    dragHandle(rig.controls->speedSlider, to);
    QCOMPARE(rig.controls->speedSlider->value(), to);
    QVERIFY(QTest::qWaitFor([&] { return rig.controls->speedBadge->text() == badge; }, kPlayTimeoutMs));
    QCOMPARE(rig.player->ownClock->speed(), speedBefore);
    QCOMPARE(media::frameSkipInterval.load(), intervalBefore);
    QCOMPARE(rig.audio()->isMute(), mutedBefore);

    // The release applies it.
    release(rig.controls->speedSlider);
    QVERIFY(!rig.controls->speedSlider->isSliderDown());
    QVERIFY(QTest::qWaitFor([&] { return rig.player->ownClock->speed() == clockSpeed; }, kPlayTimeoutMs));
    QCOMPARE(rig.player->currentSpeed(), clockSpeed);
    QCOMPARE(media::frameSkipInterval.load(), skipInterval);
    QCOMPARE(rig.audio()->isMute(), muted);
    QCOMPARE(rig.controls->speedBadge->text(), badge);
    // The media player's own speed is never changed; its clock follows ours.
    QCOMPARE(rig.av()->speed(), 1.0);
    QVERIFY(QTest::qWaitFor([&] { return rig.av()->masterClock()->speed() == clockSpeed; },
                            kPlayTimeoutMs));
}

// The elapsed-time label goes with the picture: the duration shows as soon as a
// recording starts, and a resume or a change of speed reports the position at
// once instead of at the next tick of the position timer.
void tst_Seek::labelFollowsThePicture()
{
    Rig rig(false);
    auto recording = item();
    QString totalAtStart = QStringLiteral("no start");
    const QMetaObject::Connection atStart = connect(
        rig.player.get(), &KZPlayer::mediaLoadEnd, this,
        [&] { totalAtStart = rig.bar->totalLabel->text(); });
    QVERIFY(rig.load(recording.get()));
    disconnect(atStart);
    QCOMPARE(totalAtStart, QStringLiteral("00:06"));
    QVERIFY(rig.seeksSettled());

    QSignalSpy reports(rig.player.get(), &KZPlayer::positionChanged);
    const auto reportedNow = [&](QString* why) {
        if (reports.isEmpty()) {
            *why = QStringLiteral("no report");
            return false;
        }
        const qint64 reported = reports.last().at(0).toLongLong();
        const qint64 position = rig.av()->position();
        *why = QStringLiteral("reported %1 ms at %2 ms").arg(reported).arg(position);
        return qAbs(reported - position) < 200 && rig.bar->elapsedLabel->text()
               == QStringLiteral("00:0%1").arg(reported / 1000);
    };
    QString why;
    for (const QString& action : {QStringLiteral("resume"), QStringLiteral("3x"),
                                  QStringLiteral("1/4x"), QStringLiteral("1x")}) {
        if (action == QLatin1String("resume")) {
            rig.clickPlay();
            QVERIFY(rig.av()->isPaused());
            reports.clear();
            rig.clickPlay();
            QVERIFY(!rig.av()->isPaused());
        } else {
            reports.clear();
            rig.chooseSpeed(speedStepLabels.indexOf(action.chopped(1)));
            QCOMPARE(rig.controls->speedBadge->text(), action);
        }
        QVERIFY2(reportedNow(&why), qPrintable(action + QStringLiteral(": ") + why));
    }
}

void tst_Seek::speedChangeIsContinuous_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    for (int to = 0; to < kSpeedCount; ++to) {
        if (to != 3)
            QTest::newRow(qPrintable(speedStepLabels.at(to) + QStringLiteral("x"))) << 3 << to;
    }
    QTest::newRow("1x from 1/4x") << 0 << 3;
    QTest::newRow("1/4x from 4x") << 6 << 0;
}

// A change of speed goes on from the picture shown: the media player's clock,
// which paces the picture, takes the new speed at once and never runs back.
void tst_Seek::speedChangeIsContinuous()
{
    QFETCH(int, from);
    QFETCH(int, to);
    Rig rig(false);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    QVERIFY(rig.seeksSettled());
    if (from != 3) {
        rig.chooseSpeed(from);
        QVERIFY(QTest::qWaitFor([&] { return rig.player->currentSpeed() == speedFactors[from]; },
                                kPlayTimeoutMs));
    }
    media::AVClock* master = rig.av()->masterClock();

    rig.chooseSpeed(to);
    QVERIFY(QTest::qWaitFor([&] { return rig.player->ownClock->speed() == speedFactors[to]; },
                            kPlayTimeoutMs));
    QCOMPARE(master->speed(), rig.player->ownClock->speed());
    // Across the next resynchronisations of the clocks (every 500 ms).
    const int frameBefore = rig.shownFrame();
    qint64 last = master->valueMs();
    qint64 worstStepBack = 0;
    QElapsedTimer watched;
    watched.start();
    while (watched.elapsed() < 1100 && rig.av()->isPlaying()) {
        QTest::qWait(5);
        const qint64 now = master->valueMs();
        worstStepBack = qMax(worstStepBack, last - now);
        last = now;
    }
    QVERIFY2(worstStepBack <= 5,
             qPrintable(QStringLiteral("the clock ran back %1 ms").arg(worstStepBack)));
    QVERIFY(QTest::qWaitFor([&] { return rig.shownFrame() != frameBefore; }, kPlayTimeoutMs));
}

void tst_Seek::speedHandlersIgnoreOtherSenders_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("value");
    QTest::newRow("called directly") << "none" << 5;
    QTest::newRow("a plain slider") << "QSlider" << 5;
    QTest::newRow("a speed slider past the last position") << "KZSlider" << 7;
    QTest::newRow("a speed slider before the first position") << "KZSlider" << -1;
}

void tst_Seek::speedHandlersIgnoreOtherSenders()
{
    QFETCH(QString, sender);
    QFETCH(int, value);
    Rig rig(false);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    QVERIFY(rig.shortMuteOver());

    QSlider plain;
    KZReleasedSlider wide;
    plain.setRange(-5, 10);
    wide.setRange(-5, 10);
    plain.setValue(value);
    wide.setValue(value);
    if (sender == QLatin1String("none")) {
        rig.player->onSpeedSliderMoved(value);
        rig.player->onSpeedSliderReleased();
    } else if (sender == QLatin1String("QSlider")) {
        connect(&plain, &QSlider::sliderMoved, rig.player.get(), &KZPlayer::onSpeedSliderMoved);
        connect(&plain, &QSlider::sliderReleased, rig.player.get(), &KZPlayer::onSpeedSliderReleased);
        emit plain.sliderMoved(value);
        emit plain.sliderReleased();
    } else {
        connect(&wide, &QSlider::sliderMoved, rig.player.get(), &KZPlayer::onSpeedSliderMoved);
        connect(&wide, &KZSlider::mouseReleased, rig.player.get(), &KZPlayer::onSpeedSliderReleased);
        emit wide.sliderMoved(value);
        emit wide.mouseReleased();
    }
    QCoreApplication::processEvents();
    QCOMPARE(rig.player->currentSpeed(), 1.0);
    QCOMPARE(rig.player->ownClock->speed(), 1.0);
    QCOMPARE(media::frameSkipInterval.load(), 0);
    QCOMPARE(rig.controls->speedBadge->text(), QStringLiteral("1x"));
    QVERIFY(!rig.audio()->isMute());

    // The same calls from the control bar's speed slider do act.
    if (sender == QLatin1String("KZSlider")) {
        rig.controls->speedSlider->setValue(5);
        emit rig.controls->speedSlider->mouseReleased();
        QVERIFY(QTest::qWaitFor([&] { return rig.player->currentSpeed() == 3.0; }, kPlayTimeoutMs));
        QCOMPARE(rig.controls->speedBadge->text(), QStringLiteral("3x"));
    }
}

// ---- Sound -----------------------------------------------------------------------------

void tst_Seek::soundFollowsTheTable_data()
{
    // Steps: load, settle (the short mute ends), toggle (play button), mute (mute
    // button), speedN (speed slider to position N), press / release (position
    // bar's handle), volume (a click on the volume slider), stop (stop button).
    // After each step the output is muted (M) or not (U).
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<bool>("buttonDown"); // the mute button at the end

    QTest::newRow("start: a short mute, then sound") << "load settle" << "MU" << false;
    QTest::newRow("start with the mute button down") << "mute load settle" << "MMM" << true;
    QTest::newRow("start at 2x") << "speed4 load settle" << "MMM" << false;
    QTest::newRow("pause and resume") << "load settle toggle settle toggle settle" << "MUMUMU" << false;
    QTest::newRow("position bar press and release") << "load settle press release" << "MUMU" << false;
    QTest::newRow("speed 2x, then 1x") << "load settle speed4 speed3" << "MUMU" << false;
    QTest::newRow("1/2x mutes") << "load settle speed2" << "MUM" << false;
    QTest::newRow("back to 1x during a short mute")
        << "load settle speed4 toggle speed3 settle" << "MUMMMU" << false;
    QTest::newRow("stop") << "load settle stop" << "MUU" << false;
    QTest::newRow("stop with the mute button down") << "load settle mute stop" << "MUMM" << true;
    QTest::newRow("stop during a short mute") << "load stop settle" << "MMU" << false;
    QTest::newRow("mute button down and up at 1x") << "load settle mute mute" << "MUMU" << false;
    QTest::newRow("mute button up at 2x") << "load settle speed4 mute mute" << "MUMMM" << false;
    QTest::newRow("mute button up at 1/2x") << "load settle speed2 mute mute" << "MUMMM" << false;
    QTest::newRow("mute button down at 2x, then 1x") << "load settle speed4 mute speed3" << "MUMMM" << true;
    QTest::newRow("volume releases the mute button") << "load settle mute volume" << "MUMU" << false;
    QTest::newRow("volume at 2x releases the button, no sound")
        << "load settle speed4 mute volume" << "MUMMM" << false;
}

void tst_Seek::soundFollowsTheTable()
{
    QFETCH(QString, steps);
    QFETCH(QString, sound);
    QFETCH(bool, buttonDown);
    Rig rig(false);
    auto recording = item();
    const QStringList list = steps.split(QLatin1Char(' '));
    QCOMPARE(list.size(), sound.size());
    for (int i = 0; i < list.size(); ++i) {
        const QString& step = list.at(i);
        if (step == QLatin1String("load")) {
            QVERIFY(rig.load(recording.get()));
        } else if (step == QLatin1String("settle")) {
            QVERIFY(rig.shortMuteOver());
        } else if (step == QLatin1String("toggle")) {
            rig.clickPlay();
        } else if (step == QLatin1String("mute")) {
            QTest::mouseClick(rig.controls->muteButton, Qt::LeftButton);
        } else if (step.startsWith(QLatin1String("speed"))) {
            const int position = step.mid(5).toInt();
            rig.chooseSpeed(position);
            QVERIFY(QTest::qWaitFor(
                [&] { return rig.player->ownClock->speed() == double(speedFactors[position]); },
                kPlayTimeoutMs));
        } else if (step == QLatin1String("press")) {
            QTest::mousePress(rig.position(), Qt::LeftButton, Qt::NoModifier,
                              SliderGeometry::handle(*rig.position()).center());
        } else if (step == QLatin1String("release")) {
            release(rig.position());
        } else if (step == QLatin1String("volume")) {
            QTest::mouseClick(rig.controls->volumeSlider, Qt::LeftButton, Qt::NoModifier,
                              SliderGeometry::pointForValue(*rig.controls->volumeSlider, 60));
        } else if (step == QLatin1String("stop")) {
            QTest::mouseClick(rig.controls->stopButton, Qt::LeftButton);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        const bool muted = sound.at(i) == QLatin1Char('M');
        const bool heard = step == QLatin1String("load") ? rig.mutedAtStart : rig.audio()->isMute();
        QVERIFY2(heard == muted,
                 qPrintable(QStringLiteral("after step %1 (%2)").arg(i + 1).arg(step)));
    }
    QCOMPARE(rig.controls->muteButton->isChecked(), buttonDown);
    QCOMPARE(rig.controls->muteButton->toolTip(),
             buttonDown ? QStringLiteral("KZSTRING_UNMUTE") : QStringLiteral("KZSTRING_MUTE"));
    QCOMPARE(rig.controls->volumeSlider->property("muted").toBool(), buttonDown);

    // What is heard: silence or the recording's tone, while it plays at 1x.
    if (rig.av()->isPlaying() && !rig.av()->isPaused() && rig.player->currentSpeed() == 1.0) {
        RecordingAudioBackend::resetRecord();
        const bool muted = sound.endsWith(QLatin1Char('M'));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const RecordingAudioBackend::Record heard = RecordingAudioBackend::record();
                return heard.frames > 0 && (muted ? heard.lastPeak == 0 : heard.lastPeak > 0.05f);
            },
            kPlayTimeoutMs));
    }
}

void tst_Seek::volumeValuesAndTooltips_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<double>("volume");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("0 is silent") << 0 << 0.0 << "0";
    QTest::newRow("1 is a tenth") << 1 << 0.1 << "0.1";
    QTest::newRow("3") << 3 << 0.30000000000000004 << "0.3";
    QTest::newRow("10 is unchanged") << 10 << 1.0 << "1";
    QTest::newRow("37") << 37 << 3.7 << "3.7";
    QTest::newRow("100 is ten times") << 100 << 10.0 << "10";
}

void tst_Seek::volumeValuesAndTooltips()
{
    QFETCH(int, slider);
    QFETCH(double, volume);
    QFETCH(QString, tooltip);
    Rig rig(false);
    // Start elsewhere, so that the value is a change.
    rig.controls->volumeSlider->setValue(slider == 50 ? 60 : 50);
    rig.controls->volumeSlider->setValue(slider);
    QCOMPARE(rig.audio()->volume(), volume);
    QCOMPARE(rig.controls->volumeSlider->toolTip(), tooltip);

    // The ends are where a click at the slider's ends puts them.
    if (slider == 0 || slider == 100) {
        rig.controls->volumeSlider->setValue(50);
        const int end = slider == 0 ? 0 : rig.controls->volumeSlider->maximum();
        QTest::mouseClick(rig.controls->volumeSlider, Qt::LeftButton, Qt::NoModifier,
                          SliderGeometry::pointForValue(*rig.controls->volumeSlider, end));
        QCOMPARE(rig.controls->volumeSlider->value(), slider);
        QCOMPARE(rig.audio()->volume(), volume);
        QCOMPARE(rig.controls->volumeSlider->toolTip(), tooltip);
    }

    // What is heard: the recording's tone at that gain.
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    QVERIFY(rig.shortMuteOver());
    RecordingAudioBackend::resetRecord();
    const double amplitude = 8000.0 / 32768.0; // the writer's tone
    const double expected = qMin(1.0, amplitude * volume);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const RecordingAudioBackend::Record heard = RecordingAudioBackend::record();
                     return heard.frames > 0 && qAbs(heard.lastPeak - expected) < 0.02;
                 },
                 kPlayTimeoutMs),
             qPrintable(QString::number(RecordingAudioBackend::record().lastPeak)));
}

void tst_Seek::volumePressWithoutMoveReappliesNothing()
{
    Rig rig(false);
    KZSlider* slider = rig.controls->volumeSlider;
    slider->setValue(40);
    QCOMPARE(rig.audio()->volume(), 4.0);
    QSignalSpy volumeChanges(rig.audio(), &media::AudioOutput::volumeChanged);

    // A press on the handle without a move: the volume matches, nothing re-applied,
    // but a down mute button is released.
    QTest::mouseClick(rig.controls->muteButton, Qt::LeftButton);
    QVERIFY(rig.controls->muteButton->isChecked());
    QVERIFY(rig.audio()->isMute());
    const QPoint grip = SliderGeometry::handle(*slider).center();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, grip);
    QCOMPARE(slider->value(), 40);
    QCOMPARE(volumeChanges.count(), 0);
    QVERIFY(!rig.controls->muteButton->isChecked());
    QVERIFY(!rig.audio()->isMute());
    QCOMPARE(rig.controls->muteButton->toolTip(), QStringLiteral("KZSTRING_MUTE"));

    // When the output's volume differs, the same press puts the slider's back.
    rig.audio()->setVolume(2.0);
    volumeChanges.clear();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, grip);
    QCOMPARE(rig.audio()->volume(), 4.0);
    QCOMPARE(volumeChanges.count(), 1);
}

void tst_Seek::quickTogglesStartOneUnmuteTimer()
{
    Rig rig(false);
    auto recording = item();
    QVERIFY(rig.load(recording.get()));
    QVERIFY(rig.shortMuteOver());

    // Pause and resume at once: one short mute, one timer.
    rig.clickPlay();
    rig.clickPlay();
    QVERIFY(rig.audio()->isMute());
    // When the sound comes back the user grabs the position bar: the sound must
    // stay off while the press lasts. A second timer of the toggles would end
    // the mute of the press.
    QList<bool> unmutedWhileDragging;
    bool pressed = false;
    connect(rig.audio(), &media::AudioOutput::muteChanged, this, [&](bool mute) {
        if (mute)
            return;
        unmutedWhileDragging << rig.player->sliderDragging;
        if (!pressed) {
            pressed = true;
            QTest::mousePress(rig.position(), Qt::LeftButton, Qt::NoModifier,
                              SliderGeometry::handle(*rig.position()).center());
        }
    });
    QVERIFY(QTest::qWaitFor([&] { return pressed; }, kPlayTimeoutMs));
    QVERIFY(rig.audio()->isMute());
    QVERIFY(rig.player->sliderDragging);
    QVERIFY(QTest::qWaitFor([&] { return !rig.player->sliderDragging; }, kPlayTimeoutMs));
    QVERIFY(!rig.audio()->isMute());
    QCOMPARE(unmutedWhileDragging, (QList<bool>{false, false}));
    release(rig.position());
}

QTEST_MAIN(tst_Seek)
#include "tst_seek.moc"
