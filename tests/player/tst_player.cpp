/*
 * Tests the playback controller KZPlayer against short AVI and MP4 recordings that initTestCase
 * writes once into a temporary directory, skipping every test if no H.264 encoder is available.
 * Each test builds its own player through makePlayer, loads items made by makeItem, and checks its
 * signals, clocks, position reports, control bar and screen-saver requests. PlayerSignalLog
 * records the controller's signals in order, FrameLogRenderer logs the frames a renderer receives,
 * and FakeScreenSaverService answers Inhibit and UnInhibit on a private session-bus connection in
 * place of the desktop service. Shared state is reset around every test: init installs the
 * fixture's FakeScreenSaver as the current screen saver, and cleanup clears it and the global
 * flags compatibleGraphicsMode and playerBusyFlag.
 */
#include "library/KZVideoItem.h"
#include "media/AVClock.h"
#include "media/AVPlayer.h"
#include "media/AudioOutput.h"
#include "media/OpenGLWidgetRenderer.h"
#include "media/RegisterRenderers.h"
#include "media/VideoRenderer.h"
#include "media/VideoThread.h"
#include "media/WidgetRenderer.h"
#include "platform/FakeScreenSaver.h"
#include "platform/LinuxScreenSaver.h"
#include "player/KZPlayer.h"
#include "player/KZScreenSaver.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"

#include "AviWriter.h"
#include "Mp4Writer.h"

#include <QDBusContext>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>

#include <chrono>
#include <memory>
#include <mutex>

namespace {
// Generous limits: a loaded machine must not fail a test, only a hang does.
constexpr int kLoadTimeoutMs = 10000;
// Bounds the waits that span playback, such as reaching the natural end, rather than just an open.
constexpr int kPlayTimeoutMs = 20000;

// Records the controller's signals in the order they arrive; positions apart.
class PlayerSignalLog : public QObject
{
public:
    // Every connection uses the log as its context object, so a log destroyed before its player
    // stops receiving at once.
    explicit PlayerSignalLog(KZPlayer* player)
    {
        // Returns a factory: for a signal name it returns a slot that appends that name. The
        // captured pointer must outlive the connection, which holds for the string literals passed
        // here.
        auto log = [this](const char* name) { return [this, name] { events << QLatin1String(name); }; };
        connect(player, &KZPlayer::playerClearedDone, this, log("playerClearedDone"));
        connect(player, &KZPlayer::videoCaptureDone, this, log("videoCaptureDone"));
        connect(player, &KZPlayer::mediaLoadEnd, this, log("mediaLoadEnd"));
        connect(player, &KZPlayer::onNatualEnd, this, log("onNatualEnd"));
        // enabled carries a bool, so its value is logged to tell the disable step of a stop from
        // the enable steps of start, pause and resume.
        connect(player, &KZPlayer::enabled, this, [this](bool on) {
            events << (on ? QStringLiteral("enabled(true)") : QStringLiteral("enabled(false)"));
        });
        connect(player, &KZPlayer::cancelFullScreen, this, log("cancelFullScreen"));
        connect(player, &KZPlayer::tryToPlaySelected, this, log("tryToPlaySelected"));
        connect(player, &KZPlayer::userStop, this, log("userStop"));
        // Kept apart from events so that the many periodic reports do not disturb the expected
        // event order.
        connect(player, &KZPlayer::positionChanged, this,
                [this](qlonglong current, qlonglong total) { positions << qMakePair(current, total); });
    }

    // Counts exact matches only, so "enabled(true)" and "enabled(false)" are counted separately.
    int count(const QString& event) const { return events.count(event); }

    QStringList events;
    QList<QPair<qlonglong, qlonglong>> positions;
};

// A stand-in for the desktop's screen-saver service on the test's session bus.
class FakeScreenSaverService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Each accepted call in arrival order, with the cookie for releases, compared whole against
    // the expected lists.
    QStringList calls;

public slots:
    // Calls from other processes get cookie 1 and are not recorded, so they never use up a cookie.
    // The first cookie this process receives is therefore always 42, then 43.
    uint Inhibit(const QString& application, const QString& reason)
    {
        if (!fromThisProcess())
            return 1;
        calls << QStringLiteral("Inhibit");
        lastApplication = application;
        lastReason = reason;
        return ++nextCookie;
    }
    // Records the cookie so a test can check that the release names the cookie Inhibit returned.
    void UnInhibit(uint cookie)
    {
        if (fromThisProcess())
            calls << QStringLiteral("UnInhibit %1").arg(cookie);
    }

public:
    QString lastApplication;
    QString lastReason;

private:
    // The test session's bus is shared by every test program running beside
    // this one, and viewers there hold the display too: count only our calls.
    bool fromThisProcess() const
    {
        // A direct call, not arriving over the bus, counts too. Otherwise the sender's unique name
        // must equal that of this process's default session connection, so calls over any other
        // connection are ignored.
        return !calledFromDBus()
               || message().service() == QDBusConnection::sessionBus().baseService();
    }

    // Pre-incremented in Inhibit: the first cookie handed out is 42, the second 43.
    uint nextCookie = 41;
};

// Counts the warnings and critical messages logged while it exists.
class WarningCounter
{
public:
    // Keeps the previous handler only to restore it on destruction; while the counter exists,
    // handle counts messages and does not pass them on.
    WarningCounter() { previous = qInstallMessageHandler(&WarningCounter::handle); }
    ~WarningCounter() { qInstallMessageHandler(previous); }
    // Static and shared by every counter, so a test resets it after constructing one.
    static int count;

private:
    // Debug, info and fatal messages are not counted.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString&)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            ++count;
    }
    QtMessageHandler previous;
};
// Starts at zero for the program; screenSaverQuietWithoutServiceOrBus sets it to zero again before
// use.
int WarningCounter::count = 0;

// A steady time in ms, comparable between the video thread and the test.
qint64 steadyMs()
{
    // steady_clock never goes back, so differences between two readings measure elapsed time even
    // if the wall clock changes.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A frame handed to a renderer to show.
struct ShownFrame {
    // The frame's timestamp within the recording.
    qint64 frameMs;
    qint64 arrivedMs; // steadyMs()
};

// One of the real renderers that also notes each frame it is handed to show,
// with the time it arrived.
template <class Renderer>
class FrameLogRenderer : public Renderer
{
public:
    // Returns a copy taken under the lock, so the test can read the log while frames are still
    // appended.
    QList<ShownFrame> shown() const
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_shown;
    }

protected:
    // The frame is logged before it is passed on, so it is logged even if the base renderer
    // declines it. The lock is released before the base call, so drawing never holds up shown().
    bool receiveFrame(const media::VideoFrame& frame) override
    {
        {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_shown.append(ShownFrame{frame.timestampMs(), steadyMs()});
        }
        return Renderer::receiveFrame(frame);
    }

private:
    // Mutable so the const shown() can lock it.
    mutable std::mutex m_logMutex;
    QList<ShownFrame> m_shown; // guarded by m_logMutex
};

const char kServiceName[] = "org.freedesktop.ScreenSaver";
const char kServicePath[] = "/org/freedesktop/ScreenSaver";
// A named connection of its own, so the fake service registers apart from the default session
// connection, and unregisterFakeService can find and close it by this name.
const char kServiceConnection[] = "kz-test-screensaver-service";
} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows of the test of the same
// name.
class tst_Player : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests, while init and cleanup run around each test function.
    void initTestCase();
    void init();
    void cleanup();

    void playsThroughItsLifeWithTheListedSignals_data();
    void playsThroughItsLifeWithTheListedSignals();
    void reentrantPlayPauseIsDropped_data();
    void reentrantPlayPauseIsDropped();
    void playWithNothingLoadedAsksForSelection();
    void stopSignalsClearedWhenDone_data();
    void stopSignalsClearedWhenDone();
    void stopAbandonsARunningOpen_data();
    void stopAbandonsARunningOpen();
    void naturalEndOncePerLoad();
    void noNaturalEndAfterUserStop();
    void noNaturalEndWhileSliderDraggedPastEnd();
    void positionReportsNeverPassDuration();
    void resumeGoesOnFromThePausedFrame_data();
    void resumeGoesOnFromThePausedFrame();
    void pauseRunsClockAtNormalSpeed_data();
    void pauseRunsClockAtNormalSpeed();
    void removedRecordingStopsOnlyWhenPlaying_data();
    void removedRecordingStopsOnlyWhenPlaying();
    void positionTimerIgnoresOtherTimers();
    void controlBarDrivesPlayback();
    void screenSaverFollowsPlayback();
    void screenSaverCallsReachDesktopService_data();
    void screenSaverCallsReachDesktopService();
    void screenSaverQuietWithoutServiceOrBus();
    void playbackHoldsDesktopScreenSaver();

private:
    // openGL asks for the OpenGL renderer; the default builds the widget renderer.
    std::unique_ptr<KZPlayer> makePlayer(bool openGL = false);
    std::unique_ptr<KZVideoItem> makeItem(const QString& path) const;
    // Loads the recording and waits until it plays.
    bool loadAndWait(KZPlayer* player, KZVideoItem* item);
    // ends is the total count of natural ends to wait for, so a second recording's end can be
    // awaited with the first already counted.
    bool waitForEnd(KZPlayer* player, PlayerSignalLog* log, int ends = 1);
    // Returns false if the private connection cannot be made, the object cannot be exported, or
    // the service name is already taken.
    bool registerFakeService(FakeScreenSaverService* service);
    void unregisterFakeService();

    // Holds the generated recordings and removes them when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_avi; // 2 s, H.264 and PCM in the camera's AVI layout
    QString m_mp4; // 2 s, H.264 in the camera's MP4 layout
    QString m_longAvi; // 6 s, H.264 and PCM in the camera's AVI layout
    // Whether an OpenGL renderer was actually made, found once in initTestCase; OpenGL rows are
    // skipped otherwise.
    bool m_openGL = false;
    // Installed as the current screen saver before each test; its calls list holds the
    // display-required values it received, in order.
    FakeScreenSaver m_screenSaver;
};

void tst_Player::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Registers the renderers before any player is built, since every player makes its renderer on
    // construction.
    media::registerRenderers();
    // Lets QSignalSpy store the item argument of mediaLoadEnd so the test can read it back with
    // value<KZVideoItem*>().
    qRegisterMetaType<KZVideoItem*>("KZVideoItem*");

    // 60 frames make the 2 s recording at 30 frames a second.
    AviOptions avi;
    avi.frameCount = 60;
    avi.label = QStringLiteral("PLAYER AVI");
    m_avi = m_dir.filePath(QStringLiteral("20240102_030405.AVI"));
    QString error;
    // A QSKIP in initTestCase skips the whole test case. Later writes use QVERIFY2, since an
    // encoder is known to work by then.
    if (!AviWriter::write(m_avi, avi, nullptr, &error))
        QSKIP(qPrintable(QStringLiteral("no H.264 encoder: ") + error));

    AviOptions longAvi;
    longAvi.frameCount = 180;
    longAvi.label = QStringLiteral("PAUSE");
    // Labels each frame with its own index.
    longAvi.caption = [](int index) { return QString::number(index); };
    m_longAvi = m_dir.filePath(QStringLiteral("20240102_030410.AVI"));
    QVERIFY2(AviWriter::write(m_longAvi, longAvi, nullptr, &error), qPrintable(error));

    Mp4WriterOptions mp4;
    mp4.frameCount = 50;
    mp4.fps = 25;
    // 50 frames at 25 fps also give 2 s.
    m_mp4 = m_dir.filePath(QStringLiteral("20240102_030405_0001F.MP4"));
    QVERIFY2(Mp4Writer::write(m_mp4, mp4, &error), qPrintable(error));

    // A probe player: if the OpenGL renderer cannot be made, the renderer id differs and m_openGL
    // stays false. The probe is destroyed when this function returns.
    auto player = makePlayer(true);
    m_openGL = player->rendererWidget()
               && player->player()->renderer()->id() == media::VideoRendererId_OpenGLWidget;
    qInfo("OpenGL renderer %s", m_openGL ? "available" : "not available");
}

void tst_Player::init()
{
    // Cleared so that each test sees only its own calls.
    m_screenSaver.calls.clear();
    ScreenSaver::setCurrent(&m_screenSaver);
}

void tst_Player::cleanup()
{
    // Reset even after a failed test, so a flag left set cannot leak into the next test.
    ScreenSaver::setCurrent(nullptr);
    compatibleGraphicsMode = false;
    playerBusyFlag = false;
}

std::unique_ptr<KZPlayer> tst_Player::makePlayer(bool openGL)
{
    // The flag is set only around construction, asking for compatible mode when OpenGL is not
    // wanted, and cleared at once afterwards.
    compatibleGraphicsMode = !openGL;
    auto player = std::make_unique<KZPlayer>(nullptr);
    compatibleGraphicsMode = false;
    return player;
}

std::unique_ptr<KZVideoItem> tst_Player::makeItem(const QString& path) const
{
    // Made without a parent; the caller's unique_ptr owns it.
    return std::make_unique<KZVideoItem>(path, nullptr);
}

bool tst_Player::loadAndWait(KZPlayer* player, KZVideoItem* item)
{
    QSignalSpy loaded(player, &KZPlayer::mediaLoadEnd);
    player->load(item);
    // True only if the load ended within the time limit and the media player is playing when it
    // did.
    return loaded.wait(kLoadTimeoutMs) && player->player()->isPlaying();
}

bool tst_Player::waitForEnd(KZPlayer* player, PlayerSignalLog* log, int ends)
{
    // Waits both for the count and for the media player to stop, so the end's stop has taken
    // effect when this returns true.
    return QTest::qWaitFor(
        [&] { return log->count(QStringLiteral("onNatualEnd")) >= ends && !player->player()->isPlaying(); },
        kPlayTimeoutMs);
}

// ---- The life of one recording -----------------------------------------------

void tst_Player::playsThroughItsLifeWithTheListedSignals_data()
{
    // Both file formats are run with both renderers.
    QTest::addColumn<bool>("mp4");
    QTest::addColumn<bool>("openGL");
    QTest::newRow("AVI, widget renderer") << false << false;
    QTest::newRow("MP4, widget renderer") << true << false;
    QTest::newRow("AVI, OpenGL renderer") << false << true;
    QTest::newRow("MP4, OpenGL renderer") << true << true;
}

void tst_Player::playsThroughItsLifeWithTheListedSignals()
{
    QFETCH(bool, mp4);
    QFETCH(bool, openGL);
    // Skipped where initTestCase found no OpenGL renderer.
    if (openGL && !m_openGL)
        QSKIP("no OpenGL context can be made here");
    auto player = makePlayer(openGL);
    media::VideoRenderer* renderer = player->player()->renderer();
    QVERIFY(renderer);
    // The renderer, clocks and seek mode the controller sets up on construction.
    QCOMPARE(renderer->id(), openGL ? media::VideoRendererId_OpenGLWidget : media::VideoRendererId_Widget);
    QCOMPARE(player->rendererWidget(), renderer->widget());
    QCOMPARE(player->playerForWidget(player->rendererWidget()), player->player());
    QVERIFY(!player->playerForWidget(nullptr));
    QCOMPARE(renderer->outAspectRatioMode(), media::CustomAspectRation);
    QCOMPARE(renderer->outAspectRatio(), 1.7777777777777777);
    QCOMPARE(player->player()->masterClock()->clockType(), media::AVClock::ExternalClock);
    QVERIFY(!player->player()->masterClock()->isClockAuto());
    QVERIFY(!player->player()->relativeTimeMode());
    QCOMPARE(player->player()->seekType(), media::KeyFrameSeek);
    QCOMPARE(player->ownClock->clockType(), media::AVClock::ExternalClock);
    // Sized and shown so that frames are drawn into a visible widget.
    player->rendererWidget()->resize(320, 180);
    player->rendererWidget()->show();

    // After load its maximum must follow the media's stop position.
    QSlider slider;
    player->setPositionSlider(&slider);
    // Attached before load, so the stop that load performs is logged too.
    PlayerSignalLog log(player.get());
    QSignalSpy loadEnd(player.get(), &KZPlayer::mediaLoadEnd);
    auto item = makeItem(mp4 ? m_mp4 : m_avi);
    QVERIFY(item->isValid()); // the list would accept it as a camera recording
    QVERIFY(loadAndWait(player.get(), item.get()));
    // The first emission's first argument must be the item that was loaded.
    QCOMPARE(loadEnd.first().first().value<KZVideoItem*>(), item.get());
    QCOMPARE(player->currentItem, item.get());
    QVERIFY(!player->stopping);
    QCOMPARE(slider.maximum(), int(player->player()->mediaStopPosition()));
    QVERIFY(qAbs(player->player()->duration() - 2000) <= 100);
    QVERIFY(player->ownClock->isActive());
    QVERIFY(player->positionTimerId != -1);
    // Three frames ensure playback is under way before the pause.
    QVERIFY(QTest::qWaitFor([&] { return renderer->receivedCount() >= 3; }, kPlayTimeoutMs));

    // Pause: the picture and both clocks stand still, reports stop.
    player->onPlayOrPause();
    QVERIFY(player->player()->isPaused());
    QVERIFY(player->paused);
    QVERIFY(player->ownClock->isPaused());
    QCOMPARE(player->positionTimerId, -1);
    QVERIFY(player->resumePosition > 1);
    // A frame already on its way when the pause came may still land; then the
    // picture and the reports stand still for a while (a quiet time to wait out).
    QTest::qWait(100);
    // The snapshot is taken after the quiet time, and nothing may change over the next 700 ms.
    const quint64 framesAtPause = renderer->receivedCount();
    const int reportsAtPause = log.positions.size();
    QTest::qWait(700);
    QCOMPARE(renderer->receivedCount(), framesAtPause);
    QCOMPARE(log.positions.size(), reportsAtPause);

    // Resume and play to the end.
    player->onPlayOrPause();
    QVERIFY(!player->player()->isPaused());
    QVERIFY(!player->paused);
    QCOMPARE(player->resumePosition, 1);
    QVERIFY(player->positionTimerId != -1);
    QVERIFY(waitForEnd(player.get(), &log));
    // Two clears: one from load's stop and one after the natural end.
    QVERIFY(QTest::qWaitFor([&] { return log.count(QStringLiteral("playerClearedDone")) == 2; },
                            kPlayTimeoutMs));
    // The media player's threads are joined and its timer stopped: whatever
    // could still come is in the queue already.
    QCoreApplication::sendPostedEvents();
    QVERIFY(renderer->receivedCount() > framesAtPause);
    QCOMPARE(player->positionTimerId, -1);
    QVERIFY(!player->ownClock->isActive());

    // Load's stop (disable, cleared), the start (enable, loaded), one enable each for pause and
    // resume, then the end and its clear.
    QCOMPARE(log.events,
             (QStringList{QStringLiteral("enabled(false)"), QStringLiteral("playerClearedDone"),
                          QStringLiteral("enabled(true)"), QStringLiteral("mediaLoadEnd"),
                          QStringLiteral("enabled(true)"), QStringLiteral("enabled(true)"),
                          QStringLiteral("onNatualEnd"), QStringLiteral("playerClearedDone")}));
    QVERIFY(!log.positions.isEmpty());
}

// ---- Play and pause requests -------------------------------------------------

void tst_Player::reentrantPlayPauseIsDropped_data()
{
    // atStart re-enters during the first start; otherwise during a pause of a playing recording.
    // fromStarted picks the signal that re-enters.
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<bool>("fromStarted");
    QTest::newRow("start, from enabled(true)") << true << false;
    QTest::newRow("start, from the media player's started()") << true << true;
    QTest::newRow("pause, from enabled(true)") << false << false;
}

void tst_Player::reentrantPlayPauseIsDropped()
{
    QFETCH(bool, atStart);
    QFETCH(bool, fromStarted);
    auto player = makePlayer();
    auto item = makeItem(m_avi);
    if (!atStart)
        QVERIFY(loadAndWait(player.get(), item.get()));

    // Counts emissions; only the first re-enters, so the inner call cannot recurse through the
    // same signal.
    int innerCalls = 0;
    auto reenter = [&] {
        if (innerCalls++ == 0) {
            // The outer request must still hold the busy flag while these signals fire.
            QVERIFY(playerBusyFlag);
            player->onPlayOrPause();
        }
    };
    // Hooks either the media player's started() or the controller's enabled(true).
    QMetaObject::Connection connection =
        fromStarted ? connect(player->player(), &media::AVPlayer::started, this, reenter)
                    : connect(player.get(), &KZPlayer::enabled, this, [&](bool on) {
                          if (on)
                              reenter();
                      });
    QSignalSpy enabledSpy(player.get(), &KZPlayer::enabled);
    QSignalSpy asked(player.get(), &KZPlayer::tryToPlaySelected);
    // The dropped inner request must print this info message; QTest fails the test if an expected
    // message never comes.
    QTest::ignoreMessage(QtInfoMsg, "IN PROCESSING.... ERROR");
    if (atStart)
        QVERIFY(loadAndWait(player.get(), item.get()));
    else
        player->onPlayOrPause();
    // Disconnected before the checks, so later emissions, such as on destruction, do not re-enter.
    disconnect(connection);

    QCOMPARE(innerCalls, 1);
    QVERIFY(!playerBusyFlag);
    // load's stop, then one enabled(true) for the one request that ran.
    QList<bool> enabledValues;
    for (const QList<QVariant>& args : qAsConst(enabledSpy))
        enabledValues << args.first().toBool();
    // Starting gives load's disable and then one enable; pausing gives one enable only.
    QCOMPARE(enabledValues, atStart ? (QList<bool>{false, true}) : QList<bool>{true});
    // The inner call must not fall into the nothing-loaded path.
    QCOMPARE(asked.count(), 0);
    // The outer request alone took effect.
    QVERIFY(player->player()->isPlaying());
    // A start leaves playback running and the position timer on; a pause leaves it paused with the
    // timer off.
    QCOMPARE(player->player()->isPaused(), !atStart);
    QCOMPARE(player->paused, !atStart);
    QCOMPARE(player->positionTimerId != -1, atStart);
}

void tst_Player::playWithNothingLoadedAsksForSelection()
{
    auto player = makePlayer();
    PlayerSignalLog log(player.get());
    // With nothing loaded, the only effect is the request to the list.
    player->onPlayOrPause();
    QCOMPARE(log.events, QStringList{QStringLiteral("tryToPlaySelected")});
    QVERIFY(!player->player()->isPlaying());
    QCOMPARE(player->positionTimerId, -1);
    QVERIFY(!playerBusyFlag);
    // Flushing posted events must add nothing: no deferred signal is pending.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(log.events, QStringList{QStringLiteral("tryToPlaySelected")});
}

// ---- Stop ------------------------------------------------------------------------

void tst_Player::stopSignalsClearedWhenDone_data()
{
    QTest::addColumn<bool>("playing");
    QTest::newRow("nothing playing") << false;
    QTest::newRow("playing") << true;
}

void tst_Player::stopSignalsClearedWhenDone()
{
    QFETCH(bool, playing);
    auto player = makePlayer();
    auto item = makeItem(m_mp4);
    if (playing)
        QVERIFY(loadAndWait(player.get(), item.get()));

    PlayerSignalLog log(player.get());
    QStringList order;
    // Records whether cleared comes before or after the media player's own stopped().
    connect(player->player(), &media::AVPlayer::stopped, this,
            [&] { order << QStringLiteral("media stopped"); });
    connect(player.get(), &KZPlayer::playerClearedDone, this, [&] {
        order << QStringLiteral("cleared");
        // The hand-off goes on from here: the media player must be idle.
        QVERIFY(!player->player()->isPlaying());
    });
    player->stop();

    // The disable comes first and synchronously.
    QCOMPARE(log.events.value(0), QStringLiteral("enabled(false)"));
    // With nothing playing, cleared is signalled within stop(); when playing, it waits until the
    // media player has stopped.
    QCOMPARE(log.count(QStringLiteral("playerClearedDone")), playing ? 0 : 1);
    QVERIFY(player->stopping);
    QVERIFY(!player->currentItem);
    QCOMPARE(player->positionTimerId, -1);
    QVERIFY(!player->ownClock->isActive());
    // The fallback value true makes an empty list fail: the last call must have been false.
    QCOMPARE(m_screenSaver.calls.value(m_screenSaver.calls.size() - 1, true), false);
    if (playing) {
        QVERIFY(QTest::qWaitFor([&] { return log.count(QStringLiteral("playerClearedDone")) == 1; },
                                kPlayTimeoutMs));
        // The player's handler of stopped() is connected before the test's.
        QCOMPARE(order, (QStringList{QStringLiteral("cleared"), QStringLiteral("media stopped")}));
    }
    QCoreApplication::sendPostedEvents();
    // Exactly one disable and one clear, whichever case ran.
    QCOMPARE(log.events,
             (QStringList{QStringLiteral("enabled(false)"), QStringLiteral("playerClearedDone")}));
}

void tst_Player::stopAbandonsARunningOpen_data()
{
    // The three ways a stop can arrive while an open is still running.
    QTest::addColumn<QString>("how");
    QTest::newRow("the stop button") << QStringLiteral("user stop");
    QTest::newRow("a stop before the next recording") << QStringLiteral("stop");
    QTest::newRow("the recording removed from the list") << QStringLiteral("removed");
}

void tst_Player::stopAbandonsARunningOpen()
{
    QFETCH(QString, how);
    auto player = makePlayer();
    PlayerSignalLog log(player.get());
    QList<KZVideoItem*> loadEnds;
    connect(player.get(), &KZPlayer::mediaLoadEnd, this,
            [&](KZVideoItem* item) { loadEnds << item; });
    QSignalSpy started(player->player(), &media::AVPlayer::started);

    auto item = makeItem(m_avi);
    // load returns while the open is still running, which the next line checks.
    player->load(item.get());
    QCOMPARE(player->player()->mediaStatus(), media::LoadingMedia); // the open runs
    if (how == QLatin1String("user stop"))
        player->onUserStop();
    else if (how == QLatin1String("stop"))
        player->stop();
    else
        player->onItemDeleted(makeItem(m_avi).get());
    // Empty at once, and the hand-off may go on.
    QVERIFY(!player->currentItem);
    QVERIFY(!player->player()->isPlaying());
    // Two clears: one from load's own stop and one from this stop.
    QCOMPARE(log.count(QStringLiteral("playerClearedDone")), 2);

    // An open of the same file started after the stop has finished, so the
    // abandoned one has had its time; anything it posted has run by now.
    media::AVPlayer probe;
    probe.setFile(m_avi);
    QVERIFY(probe.load());
    QTRY_COMPARE_WITH_TIMEOUT(probe.mediaStatus(), media::LoadedMedia, kLoadTimeoutMs);
    QCoreApplication::processEvents();
    // The abandoned open must never report its item or start the media player.
    QVERIFY2(loadEnds.isEmpty(), "a stopped open still reported its recording");
    QCOMPARE(started.count(), 0);
    QVERIFY(!player->player()->isPlaying());
    QVERIFY(!player->player()->isLoaded());
    QVERIFY(!player->currentItem);
    QCOMPARE(player->positionTimerId, -1);

    // The list removes the recording afterwards: nothing plays that could go on.
    player->onItemDeleted(item.get());
    item.reset();
    QVERIFY(!player->player()->isPlaying());

    // The next recording loads and plays as usual, reported as itself.
    auto next = makeItem(m_mp4);
    QVERIFY(loadAndWait(player.get(), next.get()));
    // Only the new item is reported.
    QCOMPARE(loadEnds, QList<KZVideoItem*>{next.get()});
    QCOMPARE(player->currentItem, next.get());
    player->stop();
}

// ---- The natural end ---------------------------------------------------------------

void tst_Player::naturalEndOncePerLoad()
{
    auto player = makePlayer();
    PlayerSignalLog log(player.get());
    auto first = makeItem(m_avi);
    auto second = makeItem(m_mp4);
    QVERIFY(loadAndWait(player.get(), first.get()));
    QVERIFY(waitForEnd(player.get(), &log));
    // Flushing posted events must add no second end.
    QCoreApplication::sendPostedEvents(); // the end's stop, and anything else still queued
    QCOMPARE(log.count(QStringLiteral("onNatualEnd")), 1);
    QVERIFY(player->naturalEndEmitted);
    // A late position report of the ended recording signals nothing more.
    QVERIFY(QMetaObject::invokeMethod(player.get(), "onPositionChanged",
                                      Q_ARG(qlonglong, player->player()->duration() + 40)));
    QCOMPARE(log.count(QStringLiteral("onNatualEnd")), 1);

    QVERIFY(loadAndWait(player.get(), second.get()));
    // A new load resets the flag, so the second recording can end once more.
    QVERIFY(!player->naturalEndEmitted);
    QVERIFY(waitForEnd(player.get(), &log, 2));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(log.count(QStringLiteral("onNatualEnd")), 2);
}

void tst_Player::noNaturalEndAfterUserStop()
{
    auto player = makePlayer();
    // Controls are handed over so that the stop also resets the play button's tooltip.
    KZControlWidget controls;
    player->setControls(&controls);
    PlayerSignalLog log(player.get());
    auto item = makeItem(m_avi);
    QVERIFY(loadAndWait(player.get(), item.get()));
    // 300 ms of play, so the stop interrupts the recording well before its end.
    QVERIFY(QTest::qWaitFor([&] { return player->player()->position() >= 300; }, kPlayTimeoutMs));
    const qint64 duration = player->player()->duration();
    player->onUserStop();
    // Earlier events belong to the load; from cancelFullScreen on, exactly these three follow, in
    // this order.
    QCOMPARE(log.events.mid(log.events.indexOf(QStringLiteral("cancelFullScreen"))),
             (QStringList{QStringLiteral("cancelFullScreen"), QStringLiteral("enabled(false)"),
                          QStringLiteral("userStop")}));
    QCOMPARE(controls.playButton->toolTip(), QStringLiteral("KZSTRING_PLAY"));

    QVERIFY(!player->player()->isPlaying()); // stopped at once, threads joined
    QCoreApplication::sendPostedEvents();
    // Neither way to the end signals it after a stop, until new media is loaded.
    QVERIFY(QMetaObject::invokeMethod(player.get(), "onPositionChanged",
                                      Q_ARG(qlonglong, duration)));
    // The second way to the end: a media-status change to EndOfMedia.
    QVERIFY(QMetaObject::invokeMethod(player.get(), "mediaChangedF",
                                      Q_ARG(media::MediaStatus, media::EndOfMedia)));
    QCOMPARE(log.count(QStringLiteral("onNatualEnd")), 0);
}

void tst_Player::noNaturalEndWhileSliderDraggedPastEnd()
{
    auto player = makePlayer();
    PlayerSignalLog log(player.get());
    auto item = makeItem(m_avi);
    QVERIFY(loadAndWait(player.get(), item.get()));
    const qint64 duration = player->player()->duration();

    // While the slider is dragged, a report 300 ms past the end must end nothing.
    player->sliderDragging = true;
    QVERIFY(QMetaObject::invokeMethod(player.get(), "onPositionChanged",
                                      Q_ARG(qlonglong, duration + 300)));
    QCOMPARE(log.count(QStringLiteral("onNatualEnd")), 0);
    QVERIFY(player->player()->isPlaying());

    // Released, the same report ends the recording and stops the media player.
    player->sliderDragging = false;
    // A report exactly at the duration counts as the end.
    QVERIFY(QMetaObject::invokeMethod(player.get(), "onPositionChanged",
                                      Q_ARG(qlonglong, duration)));
    QCOMPARE(log.count(QStringLiteral("onNatualEnd")), 1);
    QVERIFY(!player->player()->isPlaying());
    // The end's stop adds the second clear, after load's.
    QVERIFY(QTest::qWaitFor([&] { return log.count(QStringLiteral("playerClearedDone")) == 2; },
                            kPlayTimeoutMs));
    // A report below the duration never ends anything.
    auto again = makeItem(m_avi);
    QVERIFY(loadAndWait(player.get(), again.get()));
    // One millisecond short of the duration must end nothing.
    QVERIFY(QMetaObject::invokeMethod(player.get(), "onPositionChanged",
                                      Q_ARG(qlonglong, duration - 1)));
    QVERIFY(player->player()->isPlaying());
    QCOMPARE(log.count(QStringLiteral("onNatualEnd")), 1);
}

void tst_Player::positionReportsNeverPassDuration()
{
    auto player = makePlayer();
    QSlider slider;
    slider.setRange(0, 1000000);
    player->setPositionSlider(&slider);
    PlayerSignalLog log(player.get());
    auto item = makeItem(m_mp4);
    QVERIFY(loadAndWait(player.get(), item.get()));
    const qint64 duration = player->player()->duration();

    // A clock that has run past the end is reported as the end.
    player->player()->masterClock()->updateExternalClock(duration + 5000);
    QVERIFY(player->player()->position() > duration);
    // A timer event with the position timer's id takes the same path as a real tick.
    QTimerEvent tick(player->positionTimerId);
    QCoreApplication::sendEvent(player.get(), &tick);
    QVERIFY(!log.positions.isEmpty());
    // Reported as (duration, duration): the position is capped and the total is the duration.
    QCOMPARE(log.positions.last(), qMakePair(qlonglong(duration), qlonglong(duration)));
    QCOMPARE(slider.value(), int(duration));
    // The tick handed the master clock the own clock's time again.
    QVERIFY(player->player()->masterClock()->valueMs() < duration);

    QVERIFY(waitForEnd(player.get(), &log));
    // During the whole playback no report passes its total, and the total is always the duration.
    for (const auto& report : qAsConst(log.positions)) {
        QVERIFY2(report.first <= report.second, qPrintable(QString::number(report.first)));
        QCOMPARE(report.second, duration);
    }
}

// ---- Pause and resume ----------------------------------------------------------------

void tst_Player::resumeGoesOnFromThePausedFrame_data()
{
    QTest::addColumn<bool>("openGL");
    QTest::newRow("widget renderer") << false;
    QTest::newRow("OpenGL renderer") << true;
}

void tst_Player::resumeGoesOnFromThePausedFrame()
{
    QFETCH(bool, openGL);
    if (openGL && !m_openGL)
        QSKIP("no OpenGL context can be made here");
    // The controller makes its renderer as always, of a kind that also logs.
    using WidgetLog = FrameLogRenderer<media::WidgetRenderer>;
    using OpenGLLog = FrameLogRenderer<media::OpenGLWidgetRenderer>;
    // Both kinds are replaced, so whichever renderer the row asks for logs its frames.
    media::VideoRenderer::registerRenderer(media::VideoRendererId_Widget,
                                           []() -> media::VideoRenderer* { return new WidgetLog; });
    media::VideoRenderer::registerRenderer(media::VideoRendererId_OpenGLWidget,
                                           []() -> media::VideoRenderer* { return new OpenGLLog; });
    auto player = makePlayer(openGL);
    // Run again once the player has its logging renderer; this is the registration initTestCase
    // did.
    media::registerRenderers();
    media::VideoRenderer* renderer = player->player()->renderer();
    QCOMPARE(renderer->id(), openGL ? media::VideoRendererId_OpenGLWidget : media::VideoRendererId_Widget);
    // The cast follows the row's kind, checked against the renderer id just above.
    auto shown = [&] {
        return openGL ? static_cast<OpenGLLog*>(renderer)->shown()
                      : static_cast<WidgetLog*>(renderer)->shown();
    };
    player->rendererWidget()->resize(320, 180);
    player->rendererWidget()->show();

    auto item = makeItem(m_longAvi);
    QVERIFY(loadAndWait(player.get(), item.get()));
    // Ten frames in before the pause.
    QVERIFY(QTest::qWaitFor([&] { return shown().size() >= 10; }, kPlayTimeoutMs));
    player->onPlayOrPause();
    QVERIFY(player->player()->isPaused());
    const qint64 pausedAt = player->player()->position();
    const qint64 ownPausedAt = player->ownClock->valueMs();
    QVERIFY(pausedAt < 2500); // most of the recording is still to come

    // The length of the pause is what this test is about.
    QTest::qWait(3000);
    const QList<ShownFrame> beforeResume = shown();
    // The last frame received before the resume is the picture on screen during the pause.
    const qint64 pausedFrame = beforeResume.last().frameMs;
    const qint64 resumedAt = steadyMs();
    player->onPlayOrPause();
    QVERIFY(!player->player()->isPaused());
    // Measured right after the resume; each clock may have moved no more than the wall time since.
    const qint64 ownMoved = player->ownClock->valueMs() - ownPausedAt;
    const qint64 masterMoved = player->player()->position() - pausedAt;
    const qint64 sinceResume = steadyMs() - resumedAt;

    const int firstAfter = beforeResume.size();
    QVERIFY(QTest::qWaitFor([&] { return shown().size() >= firstAfter + 15; }, kPlayTimeoutMs));
    const auto frames = shown();
    constexpr qint64 kFrameMs = 34; // 30 frames a second, rounded up
    // The first picture after the pause is the one after the paused picture...
    QVERIFY2(frames.at(firstAfter).frameMs > pausedFrame
                 && frames.at(firstAfter).frameMs - pausedFrame <= kFrameMs,
             qPrintable(QStringLiteral("paused on %1 ms, went on with %2 ms")
                            .arg(pausedFrame)
                            .arg(frames.at(firstAfter).frameMs)));
    // ...and no picture comes before its time: the time spent paused is not skipped.
    for (int i = firstAfter; i < frames.size(); ++i) {
        // Example: paused at 1000 ms, a frame arriving 500 ms after the resume may be at most 1534
        // ms; a clock that had kept running through the 3 s pause would be near 4500 ms.
        const qint64 played = frames.at(i).arrivedMs - resumedAt;
        QVERIFY2(frames.at(i).frameMs <= pausedAt + played + kFrameMs,
                 qPrintable(QStringLiteral("%1 ms after the resume from %2 ms, showed %3 ms")
                                .arg(played)
                                .arg(pausedAt)
                                .arg(frames.at(i).frameMs)));
    }
    // Both clocks went on from where they stood: the controller's own clock,
    // which carries the speed, and the media player's, which it drives.
    QVERIFY2(ownMoved <= sinceResume + 5, qPrintable(QString::number(ownMoved)));
    QVERIFY2(masterMoved <= sinceResume + 5, qPrintable(QString::number(masterMoved)));
    player->stop();
}

// ---- Speed at pause and resume -----------------------------------------------------

void tst_Player::pauseRunsClockAtNormalSpeed_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("skipInterval");
    // The third column is the frame-skip interval the test expects for each speed; at half speed
    // nothing is skipped.
    QTest::newRow("2x") << 2.0 << 6;
    QTest::newRow("4x") << 4.0 << 12;
    QTest::newRow("1/2x") << 0.5 << 0;
}

void tst_Player::pauseRunsClockAtNormalSpeed()
{
    QFETCH(double, speed);
    QFETCH(int, skipInterval);
    auto player = makePlayer();
    media::AudioOutput* audio = player->player()->audio();
    player->speed = speed;
    auto item = makeItem(m_avi);
    QVERIFY(loadAndWait(player.get(), item.get()));
    QCOMPARE(player->ownClock->speed(), speed);
    QCOMPARE(media::frameSkipInterval.load(), skipInterval);
    QVERIFY(audio->isMute()); // sound only at 1x

    // A pause returns the own clock to normal speed and turns skipping off, while currentSpeed
    // still reports the chosen speed.
    player->onPlayOrPause();
    QCOMPARE(player->ownClock->speed(), 1.0);
    QCOMPARE(media::frameSkipInterval.load(), 0);
    QCOMPARE(player->currentSpeed(), speed);

    // The resume restores the chosen speed and skipping; sound stays muted.
    player->onPlayOrPause();
    QCOMPARE(player->ownClock->speed(), speed);
    QCOMPARE(media::frameSkipInterval.load(), skipInterval);
    QVERIFY(audio->isMute());
    // The master clock takes the chosen speed at the next tick.
    QVERIFY(QTest::qWaitFor([&] { return player->player()->masterClock()->speed() == speed; },
                            kPlayTimeoutMs));

    // Stop returns both to normal.
    player->stop();
    QCOMPARE(player->ownClock->speed(), 1.0);
    QCOMPARE(media::frameSkipInterval.load(), 0);
}

// ---- Removal of recordings -----------------------------------------------------------

void tst_Player::removedRecordingStopsOnlyWhenPlaying_data()
{
    QTest::addColumn<bool>("samePath");
    QTest::newRow("the playing recording") << true;
    QTest::newRow("another recording") << false;
}

void tst_Player::removedRecordingStopsOnlyWhenPlaying()
{
    QFETCH(bool, samePath);
    auto player = makePlayer();
    auto playing = makeItem(m_avi);
    QVERIFY(loadAndWait(player.get(), playing.get()));
    PlayerSignalLog log(player.get());
    // A different object for the same file counts as the playing recording.
    auto removed = makeItem(samePath ? m_avi : m_mp4);
    // Removal is matched by path as well as by object.
    player->onItemDeleted(removed.get());
    // A null item is ignored.
    player->onItemDeleted(nullptr);
    QCOMPARE(player->player()->isPlaying(), !samePath);
    QCOMPARE(player->currentItem, samePath ? nullptr : playing.get());
    // Only the stop of the playing recording disables the controls.
    QCOMPARE(log.count(QStringLiteral("enabled(false)")), samePath ? 1 : 0);
}

// ---- The position timer -----------------------------------------------------------------

void tst_Player::positionTimerIgnoresOtherTimers()
{
    auto player = makePlayer();
    QSlider slider;
    player->setPositionSlider(&slider);
    PlayerSignalLog log(player.get());
    auto item = makeItem(m_avi);
    QVERIFY(loadAndWait(player.get(), item.get()));
    // Raised after load so that 999999 is a valid slider value.
    slider.setMaximum(1000000);
    const int positionTimer = player->positionTimerId;
    QVERIFY(positionTimer != -1);
    player->killPositionTimer(); // the test ticks by hand
    // The id is put back so timerEvent still recognises it, while no real timer fires.
    player->positionTimerId = positionTimer;
    slider.setValue(999999);
    log.positions.clear();

    // An event with any other id must leave the slider and the reports alone.
    QTimerEvent other(positionTimer + 1);
    QCoreApplication::sendEvent(player.get(), &other);
    QCOMPARE(slider.value(), 999999);
    QVERIFY(log.positions.isEmpty());

    QTimerEvent own(positionTimer);
    // The own id updates the slider to the real position and emits one report.
    QCoreApplication::sendEvent(player.get(), &own);
    QVERIFY(slider.value() < 999999);
    QCOMPARE(log.positions.size(), 1);
    // Back to -1, as killPositionTimer left it, since no timer runs under that id.
    player->positionTimerId = -1;
}

// ---- The control bar ------------------------------------------------------------------------

void tst_Player::controlBarDrivesPlayback()
{
    auto player = makePlayer();
    KZControlWidget controls;
    controls.show();
    // Set before setControls, which takes the slider's value: 30 gives volume 3.0, as 50 later
    // gives 5.0.
    controls.volumeSlider->setValue(30);
    player->setControls(&controls);
    media::AudioOutput* audio = player->player()->audio();
    QCOMPARE(audio->volume(), 3.0);
    QCOMPARE(controls.volumeSlider->toolTip(), QStringLiteral("3"));
    PlayerSignalLog log(player.get());

    // The play button with nothing loaded asks the list for its selection.
    QTest::mouseClick(controls.playButton, Qt::LeftButton);
    QCOMPARE(log.events, QStringList{QStringLiteral("tryToPlaySelected")});

    auto item = makeItem(m_avi);
    QVERIFY(loadAndWait(player.get(), item.get()));
    QCOMPARE(controls.playButton->toolTip(), QStringLiteral("KZSTRING_PAUSE"));
    QTest::mouseClick(controls.playButton, Qt::LeftButton);
    QVERIFY(player->player()->isPaused());
    QCOMPARE(controls.playButton->toolTip(), QStringLiteral("KZSTRING_PLAY"));
    QTest::mouseClick(controls.playButton, Qt::LeftButton);
    QVERIFY(!player->player()->isPaused());
    QCOMPARE(controls.playButton->toolTip(), QStringLiteral("KZSTRING_PAUSE"));

    // The mute button: down mutes, and touching the volume releases it.
    QTRY_VERIFY_WITH_TIMEOUT(!audio->isMute(), kPlayTimeoutMs); // the toggle's short mute ends
    QTest::mouseClick(controls.muteButton, Qt::LeftButton);
    QVERIFY(controls.muteButton->isChecked());
    QVERIFY(audio->isMute());
    // Moving the volume releases the mute button and unmutes the output.
    controls.volumeSlider->setValue(50);
    QCOMPARE(audio->volume(), 5.0);
    QVERIFY(!controls.muteButton->isChecked());
    QVERIFY(!audio->isMute());
    controls.volumeSlider->setValue(0);
    QCOMPARE(audio->volume(), 0.0);
    QCOMPARE(controls.volumeSlider->toolTip(), QStringLiteral("0"));

    // The stop button acts as a user stop.
    QTest::mouseClick(controls.stopButton, Qt::LeftButton);
    QVERIFY(!player->player()->isPlaying());
    QVERIFY(log.events.contains(QStringLiteral("userStop")));
    QCOMPARE(controls.playButton->toolTip(), QStringLiteral("KZSTRING_PLAY"));
}

// ---- The display while playing -------------------------------------------------------------

void tst_Player::screenSaverFollowsPlayback()
{
    auto player = makePlayer();
    // Until the control bar is handed over only a stop touches the display.
    player->stop();
    QCOMPARE(m_screenSaver.calls, QList<bool>{false});
    m_screenSaver.calls.clear();

    KZControlWidget controls;
    player->setControls(&controls);
    auto item = makeItem(m_avi);
    QVERIFY(loadAndWait(player.get(), item.get()));
    // Pause, then resume.
    player->onPlayOrPause();
    player->onPlayOrPause();
    player->stop();
    // load's stop, start, pause, resume, stop.
    QCOMPARE(m_screenSaver.calls, (QList<bool>{false, true, false, true, false}));
}

void tst_Player::screenSaverCallsReachDesktopService_data()
{
    // Each '1' or '0' sets whether the display is required; each 'w' waits until isInhibiting
    // matches the last setting.
    QTest::addColumn<QString>("steps"); // 1: display required, 0: not, w: let replies arrive
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("holding");
    const QString inhibit = QStringLiteral("Inhibit");
    // The first cookie the fake service returns is 42.
    const QString release = QStringLiteral("UnInhibit 42");
    QTest::newRow("hold, then release") << "1w0" << QStringList{inhibit, release} << false;
    // The release is sent even though it comes before the Inhibit reply.
    QTest::newRow("release before the reply") << "10" << QStringList{inhibit, release} << false;
    // Repeated holds send one Inhibit only.
    QTest::newRow("repeated holds") << "11w1" << QStringList{inhibit} << true;
    // A release without a hold sends nothing.
    QTest::newRow("release without a hold") << "0w0" << QStringList{} << false;
    QTest::newRow("hold, release, hold again")
        << "1w0w1" << QStringList{inhibit, release, inhibit} << true;
}

void tst_Player::screenSaverCallsReachDesktopService()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, calls);
    QFETCH(bool, holding);
    // Skipped where no session bus exists.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus");
    FakeScreenSaverService service;
    QVERIFY(registerFakeService(&service));
    {
        // Scoped so that the client is gone before the fake service leaves the bus.
        LinuxScreenSaver screenSaver;
        bool required = false;
        for (QChar step : steps) {
            if (step == QLatin1Char('w'))
                QTRY_COMPARE(screenSaver.isInhibiting(), required); // the reply is in
            else
                screenSaver.setDisplayRequired(required = step == QLatin1Char('1'));
        }
        // Waits for the expected calls, then 200 ms more to show no further calls arrive.
        QTRY_COMPARE(service.calls, calls);
        QTest::qWait(200);
        QCOMPARE(service.calls, calls);
        QCOMPARE(screenSaver.isInhibiting(), holding);
        if (!calls.isEmpty()) {
            // Any Inhibit must carry a non-empty application name and reason.
            QVERIFY(!service.lastApplication.isEmpty());
            QVERIFY(!service.lastReason.isEmpty());
        }
    }
    unregisterFakeService();
}

void tst_Player::screenSaverQuietWithoutServiceOrBus()
{
    WarningCounter warnings;
    // Reset after construction, since count is shared by every counter.
    WarningCounter::count = 0;
    // A named connection that was never made, so there is no bus at all.
    LinuxScreenSaver noBus(QStringLiteral("kz-no-such-connection"));
    noBus.setDisplayRequired(true);
    QTest::qWait(100);
    QVERIFY(!noBus.isInhibiting());
    noBus.setDisplayRequired(false);

    if (QDBusConnection::sessionBus().isConnected()) {
        // The no-service case needs the name to be free on this bus; the test fails if a real
        // service holds it.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QLatin1String(kServiceName)));
        LinuxScreenSaver noService;
        noService.setDisplayRequired(true);
        QTest::qWait(300);
        QVERIFY(!noService.isInhibiting());
        noService.setDisplayRequired(false);
        noService.setDisplayRequired(true); // tried again, fails again
        QTest::qWait(300);
        QVERIFY(!noService.isInhibiting());
    }
    // Neither case may log a warning or a critical message.
    QCOMPARE(WarningCounter::count, 0);
}

void tst_Player::playbackHoldsDesktopScreenSaver()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus");
    FakeScreenSaverService service;
    QVERIFY(registerFakeService(&service));
    {
        LinuxScreenSaver screenSaver;
        // A real bus client as the current screen saver, so the player's display requests reach
        // the fake service.
        ScreenSaver::setCurrent(&screenSaver);
        auto player = makePlayer();
        KZControlWidget controls;
        player->setControls(&controls);
        auto item = makeItem(m_mp4);
        QVERIFY(loadAndWait(player.get(), item.get()));
        // The start sends Inhibit, answered with cookie 42.
        QTRY_COMPARE(service.calls, QStringList{QStringLiteral("Inhibit")});
        player->onPlayOrPause();
        // The pause releases cookie 42.
        QTRY_COMPARE(service.calls,
                     (QStringList{QStringLiteral("Inhibit"), QStringLiteral("UnInhibit 42")}));
        player->onPlayOrPause();
        // The resume sends a third call, a new Inhibit, answered with 43.
        QTRY_COMPARE(service.calls.size(), 3);
        player->onUserStop();
        // The user stop releases cookie 43.
        QTRY_COMPARE(service.calls,
                     (QStringList{QStringLiteral("Inhibit"), QStringLiteral("UnInhibit 42"),
                                  QStringLiteral("Inhibit"), QStringLiteral("UnInhibit 43")}));
        // Put back before the scope ends, so calls the player may make while it is destroyed go to
        // the fixture's fake, not to the bus client.
        ScreenSaver::setCurrent(&m_screenSaver);
    }
    unregisterFakeService();
}

bool tst_Player::registerFakeService(FakeScreenSaverService* service)
{
    // A private named connection, apart from the default session connection.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QLatin1String(kServiceConnection));
    if (!bus.isConnected())
        return false;
    // Exports the public slots, Inhibit and UnInhibit, at the service path.
    if (!bus.registerObject(QLatin1String(kServicePath), service, QDBusConnection::ExportAllSlots))
        return false;
    // Fails if the name is already taken on the bus.
    return bus.registerService(QLatin1String(kServiceName));
}

void tst_Player::unregisterFakeService()
{
    // Finds the private connection by its name; the registration is undone in reverse before the
    // connection is closed.
    QDBusConnection bus{QLatin1String(kServiceConnection)};
    bus.unregisterService(QLatin1String(kServiceName));
    bus.unregisterObject(QLatin1String(kServicePath));
    QDBusConnection::disconnectFromBus(QLatin1String(kServiceConnection));
}

// Creates the application object and runs every test slot of tst_Player; the moc include is needed
// because Q_OBJECT classes are declared in this file.
QTEST_MAIN(tst_Player)
#include "tst_player.moc"
