// The viewer as a process: one instance at a time, the second start, the
// uninstall argument, a segment left by a killed instance, the restart and the
// language option. Real viewer processes run on a private X server with a
// window manager.
#include "SmallRecording.h"
#include "StackDump.h"
#include "TestFiles.h"
#include "X11TestDisplay.h"
#include "app/Startup.h"
#include "app/TerminationHandler.h"
#include "platform/X11WindowSystem.h"
#include "process/AppGlobals.h"
#include "process/Application.h"
#include "process/KZUIManager.h"

#include <QMainWindow>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

constexpr int kWindowTimeoutMs = 15000;
const QString kTitle = QStringLiteral("JX_DA_Rodavi");

// Helper modes: the test program runs itself as another process.

// A window titled like the viewer's, from a program that is not the viewer.
// With --hold it also holds the single-instance memory, as a running viewer does.
int foreignWindow(int argc, char** argv, bool hold)
{
    Application app(argc, argv);
    if (hold && !app.isFirstInstance())
        return 3;
    QMainWindow window;
    window.setWindowTitle(kTitle);
    window.resize(300, 200);
    window.show();
    return app.exec();
}

// Holds the instance like a viewer and restarts into the program named as argv[0].
int restartHost(char* viewer)
{
    int argc = 1;
    char* argv[] = {viewer, nullptr};
    Application app(argc, argv);
    if (!app.isFirstInstance())
        return 3;
    QTimer::singleShot(0, [] { KZUIManager::restart(); });
    return app.exec();
}

// Prints the effective language and the translated text of one key.
int languageProbe(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int language = loadLanguageOption();
    QTranslator translator;
    translator.load(translationFileName(language), QStringLiteral(":/language"));
    QCoreApplication::installTranslator(&translator);
    QTextStream(stdout) << language << '|' << QObject::tr("KZSTRING_ALREADY_RUNNING") << '\n';
    return 0;
}

// Stands for a viewer whose exit hangs once its event loop is over (a worker
// that does not finish while the application object waits for it). With
// "keep" the termination handler still exists, else it is gone.
int hangAfterLoop(int argc, char** argv, bool keepHandler)
{
    TerminationHandler::installSignalHandlers();
    QCoreApplication app(argc, argv);
    auto termination = std::make_unique<TerminationHandler>();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    if (!keepHandler)
        termination.reset();
    QTextStream(stdout) << "loop ended" << Qt::endl;
    for (;;)
        ::pause();
}

// How many processes hold the segment under number; -1 when there is none.
int segmentAttachments(key_t number)
{
    const int id = ::shmget(number, 0, 0);
    struct shmid_ds status = {};
    if (id == -1 || ::shmctl(id, IPC_STAT, &status) == -1)
        return -1;
    return int(status.shm_nattch);
}

} // namespace

class TestInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondStartRestoresAndRaisesTheRunningWindow();
    void foreignWindowIsNotActivatedButClosedOnUninstall();
    void restoreIsCarriedOutAfterTheAskerEnds();
    void uninstallClosesTheRunningInstance();
    void uninstallFlag_data();
    void uninstallFlag();
    void segmentOfAKilledInstanceDoesNotBlock();
    void anotherProgramsSegmentUnderTheSameNumberDoesNotBlock();
    void restartLeavesExactlyOneInstance();
    void viewerQuitsCleanlyOnTerminate();
    void terminateDuringLoadingQuits();
    void closeWhileTheOpenTestBoxWaits_data();
    void closeWhileTheOpenTestBoxWaits();
    void signalEndsASecondStartInItsBox_data();
    void signalEndsASecondStartInItsBox();
    void signalEndsAnExitThatHangs_data();
    void signalEndsAnExitThatHangs();
    void languageOption_data();
    void languageOption();

private:
    QProcess* start(const QString& program, const QStringList& args,
                    const QProcessEnvironment& extra = QProcessEnvironment(),
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels);
    // Without arguments a viewer would look for a camera card and, finding none,
    // offer the folder dialog; an empty list file keeps its start to its window.
    QProcess* startViewer() { return startViewer({emptyListFile()}); }
    QProcess* startViewer(const QStringList& args) { return start(QStringLiteral(KZ_VIEWER_PATH), args); }
    QString emptyListFile();
    // The visible windows of a process (optionally only those with a title).
    QList<quint64> windowsOf(qint64 pid, const QString& title = QString());
    quint64 waitForWindow(qint64 pid, const QString& title = QString());
    bool waitForExit(QProcess* process, int* exitCode);
    // Minimises through the window manager, asking again while it is busy.
    bool minimize(quint64 window);

    X11TestDisplay m_display;
    std::unique_ptr<X11WindowSystem> m_windows;
    std::unique_ptr<QTemporaryDir> m_scratch;
    // The instance memory's key file in this test's namespace.
    QString instanceKeyFile() const;

    QTemporaryDir m_instanceNamespace;
    QList<QProcess*> m_processes;
};

void TestInstance::initTestCase()
{
    if (!m_display.start())
        QSKIP("Xvfb and openbox are needed for the window tests");
    qputenv("DISPLAY", m_display.display().toLatin1());
    m_windows = std::make_unique<X11WindowSystem>();
}

void TestInstance::init()
{
    // Each case gets its own settings. The processes of this test share one
    // single-instance namespace of their own: the segment's key file lives in
    // TMPDIR, and a steady key file keeps the key steady, as on a real machine.
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid());
    QDir(m_scratch->path()).mkpath(QStringLiteral("config"));
}

void TestInstance::cleanup()
{
    for (QProcess* p : qAsConst(m_processes)) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    m_processes.clear();
    // A restarted viewer is not our child: end it through its window's process.
    if (m_windows) {
        for (quint64 w : m_windows->topLevelWindows()) {
            const qint64 pid = m_windows->processId(w);
            if (pid > 0 && m_windows->title(w) == kTitle)
                ::kill(pid_t(pid), SIGKILL);
        }
    }
}

QProcess* TestInstance::start(const QString& program, const QStringList& args,
                              const QProcessEnvironment& extra, QProcess::ProcessChannelMode channels)
{
    QProcessEnvironment env = m_display.environment(QProcessEnvironment::systemEnvironment());
    env.insert(QStringLiteral("TMPDIR"), m_instanceNamespace.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_scratch->filePath(QStringLiteral("config")));
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    auto* process = new QProcess;
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(channels);
    process->start(program, args);
    m_processes << process;
    if (!process->waitForStarted(kWindowTimeoutMs))
        qWarning() << "could not start" << program;
    return process;
}

QString TestInstance::emptyListFile()
{
    const QString path = m_scratch->filePath(QStringLiteral("empty-list.txt"));
    failUnlessWritten(writeFileBytes(path, QByteArray()), path);
    return path;
}

QList<quint64> TestInstance::windowsOf(qint64 pid, const QString& title)
{
    QList<quint64> found;
    for (quint64 w : m_windows->topLevelWindows()) {
        if (pid > 0 && m_windows->processId(w) == pid && m_windows->isVisible(w)
            && (title.isNull() || m_windows->title(w) == title))
            found << w;
    }
    return found;
}

quint64 TestInstance::waitForWindow(qint64 pid, const QString& title)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWindowTimeoutMs) {
        const QList<quint64> found = windowsOf(pid, title);
        if (!found.isEmpty())
            return found.first();
        QThread::msleep(50);
    }
    for (QProcess* p : qAsConst(m_processes)) {
        if (p->processId() == pid && p->waitForFinished(0))
            qWarning() << "no window;" << p->arguments() << "ended with" << qint8(p->exitCode());
    }
    return 0;
}

bool TestInstance::minimize(quint64 window)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 pid = m_windows->processId(window);
    // The request goes to a window the window manager has taken in and offers
    // to minimise.
    while (timer.elapsed() < kWindowTimeoutMs && !m_display.isManagedAndNormal(window))
        QThread::msleep(20);
    timer.restart();
    while (timer.elapsed() < kWindowTimeoutMs) {
        m_display.minimize(window);
        for (int i = 0; i < 10; ++i) {
            if (m_windows->isMinimized(window))
                return true;
            QThread::msleep(50);
        }
    }
    // What stood in the way: the window's state and what else its process shows.
    qWarning() << "window" << window << "of" << pid << "not minimised; visible"
               << m_windows->isVisible(window) << "active" << m_display.activeWindow();
    qWarning().noquote() << "  " << m_display.describe(window);
    for (quint64 w : windowsOf(pid)) {
        if (w != window)
            qWarning() << "  also window" << w << m_windows->title(w);
    }
    return false;
}

bool TestInstance::waitForExit(QProcess* process, int* exitCode)
{
    if (!StackDump::waitForExit(process, kWindowTimeoutMs))
        return false;
    *exitCode = process->exitStatus() == QProcess::NormalExit ? qint8(process->exitCode()) : 999;
    return true;
}

void TestInstance::secondStartRestoresAndRaisesTheRunningWindow()
{
    QProcess* first = startViewer();
    const quint64 window = waitForWindow(first->processId(), kTitle);
    QVERIFY(window);
    QVERIFY(minimize(window));

    QProcess* second = startViewer();
    const quint64 box = waitForWindow(second->processId());
    QVERIFY2(box, "the second start shows its notice");
    QVERIFY2(m_windows->isMinimized(window), "nothing happens before the notice is answered");
    QVERIFY(m_windows->requestClose(box, 5000));

    int code = 0;
    QVERIFY(waitForExit(second, &code));
    QCOMPARE(code, -42);
    QTRY_VERIFY_WITH_TIMEOUT(!m_windows->isMinimized(window), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_display.activeWindow(), window, 5000);
    QCOMPARE(first->state(), QProcess::Running);
}

// A second start restores the running window and ends straight away. On a busy
// machine the X server may read its requests only after the connection has
// closed, and a server that sees the close first drops what it has not read:
// the window stayed minimised. The server is held still here to make that
// order certain.
void TestInstance::restoreIsCarriedOutAfterTheAskerEnds()
{
    QProcess* other = start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--foreign-window")});
    const quint64 window = waitForWindow(other->processId(), kTitle);
    QVERIFY(window);
    // Connected, and the names the restore uses known, before the server stops.
    auto asker = std::make_unique<X11WindowSystem>();
    QVERIFY(!asker->isMinimized(window));
    QVERIFY(minimize(window));
    QVERIFY(m_display.pauseServer(true));
    std::atomic<bool> asked{false};
    std::thread ending([&] {
        asker->showNormal(window);
        asker.reset();
        asked = true;
    });
    // The asker either waits for the server or has closed its connection already.
    const bool closedFirst = QTest::qWaitFor([&] { return asked.load(); }, 1000);
    const bool resumed = m_display.pauseServer(false);
    ending.join();
    QVERIFY(resumed);
    QTRY_VERIFY2_WITH_TIMEOUT(!m_windows->isMinimized(window),
                              closedFirst ? "the asker closed before its requests were read"
                                          : "the restore was read and not carried out",
                              kWindowTimeoutMs);
}

void TestInstance::foreignWindowIsNotActivatedButClosedOnUninstall()
{
    QProcess* foreign = start(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--foreign-window"), QStringLiteral("--hold")});
    const quint64 window = waitForWindow(foreign->processId(), kTitle);
    QVERIFY(window);
    QVERIFY(minimize(window));

    // Its program is not the viewer, so a second start leaves it alone ...
    QProcess* second = startViewer();
    quint64 box = waitForWindow(second->processId());
    QVERIFY(box);
    QVERIFY(m_windows->requestClose(box, 5000));
    int code = 0;
    QVERIFY(waitForExit(second, &code));
    QCOMPARE(code, -42);
    // Whatever the second start does to windows it does before it ends.
    QVERIFY(m_windows->isMinimized(window));

    // ... but the uninstall path asks every window with the title to close.
    QProcess* uninstall = startViewer({QStringLiteral("uninstall")});
    box = waitForWindow(uninstall->processId());
    QVERIFY(box);
    QVERIFY(m_windows->requestClose(box, 5000));
    QVERIFY(waitForExit(uninstall, &code));
    QCOMPARE(code, -42);
    QVERIFY(waitForExit(foreign, &code));
    QCOMPARE(code, 0);
}

void TestInstance::uninstallClosesTheRunningInstance()
{
    QProcess* first = startViewer();
    QVERIFY(waitForWindow(first->processId(), kTitle));
    QProcess* uninstall = startViewer({QStringLiteral("uninstall")});
    const quint64 box = waitForWindow(uninstall->processId());
    QVERIFY(box);
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(m_windows->requestClose(box, 5000));
    int code = 0;
    QVERIFY(waitForExit(uninstall, &code));
    QCOMPARE(code, -42);
    // The running viewer went through its own close handling and quit normally.
    QVERIFY(waitForExit(first, &code));
    QCOMPARE(code, 0);
}

void TestInstance::uninstallFlag_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("isFlag");
    QTest::newRow("uninstall alone") << QStringList{"uninstall"} << true;
    QTest::newRow("other letter case") << QStringList{"Uninstall"} << false;
    QTest::newRow("second argument") << QStringList{"list.txt", "uninstall"} << false;
}

void TestInstance::uninstallFlag()
{
    QFETCH(QStringList, args);
    QFETCH(bool, isFlag);
    QProcess* viewer = startViewer(args);
    if (isFlag) {
        int code = 1;
        QVERIFY(waitForExit(viewer, &code));
        QCOMPARE(code, 0);
        QVERIFY(windowsOf(viewer->processId()).isEmpty());
    } else {
        QVERIFY2(waitForWindow(viewer->processId(), kTitle), "starts as without the flag");
    }
}

QString TestInstance::instanceKeyFile() const
{
    // Where the viewer's key file lies: its temporary folder is the namespace.
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_instanceNamespace.path()));
    const QSharedMemory instance(QString::fromLatin1(Application::kInstanceKey));
    qputenv("TMPDIR", tmpdir);
    return instance.nativeKey();
}

void TestInstance::segmentOfAKilledInstanceDoesNotBlock()
{
    QProcess* first = startViewer();
    QVERIFY(waitForWindow(first->processId(), kTitle));
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(kWindowTimeoutMs));
    // Its segment stays; the system lets go of the killed process's hold on it
    // a little after its exit can be reported.
    const QByteArray keyFile = QFile::encodeName(instanceKeyFile());
    QTRY_VERIFY_WITH_TIMEOUT(segmentAttachments(::ftok(keyFile.constData(), 'Q')) == 0,
                             kWindowTimeoutMs);

    QProcess* next = startViewer();
    QVERIFY2(waitForWindow(next->processId(), kTitle), "the next start runs as the instance");
}

// The system finds the instance memory by a number made from its key file's
// place on the disk, which another file can share: a viewer under another
// temporary folder (as in these tests, run side by side) or another program.
// Its live segment under that number is not a running viewer.
void TestInstance::anotherProgramsSegmentUnderTheSameNumberDoesNotBlock()
{
    const QString keyFile = instanceKeyFile();
    QVERIFY(keyFile.startsWith(m_instanceNamespace.path()));
    QSharedMemory instance;
    instance.setNativeKey(keyFile);
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Qt's own number for the key file.
    const key_t number = ::ftok(QFile::encodeName(keyFile).constData(), 'Q');
    QVERIFY(number != -1);
    // A viewer killed by an earlier case leaves its segment; it goes as it does
    // when a viewer starts, once the system has let go of the killed process's
    // memory (which can come a little after its exit has been reported).
    QTRY_VERIFY_WITH_TIMEOUT((instance.attach() && instance.detach(), ::shmget(number, 0, 0) == -1),
                             kWindowTimeoutMs);
    struct Segment
    {
        int id = -1;
        void* data = reinterpret_cast<void*>(-1);
        ~Segment()
        {
            if (data != reinterpret_cast<void*>(-1))
                ::shmdt(data);
            if (id != -1)
                ::shmctl(id, IPC_RMID, nullptr);
        }
    } other;
    other.id = ::shmget(number, 64, IPC_CREAT | IPC_EXCL | 0600);
    QVERIFY2(other.id != -1, "a segment under that number is there already");
    other.data = ::shmat(other.id, nullptr, 0);
    QVERIFY(other.data != reinterpret_cast<void*>(-1));
    std::strcpy(static_cast<char*>(other.data), "another program's data");

    QProcess* viewer = startViewer();
    QVERIFY2(waitForWindow(viewer->processId(), kTitle), "the viewer runs");
    QVERIFY(windowsOf(viewer->processId(), QStringLiteral("")).isEmpty());
}

void TestInstance::restartLeavesExactlyOneInstance()
{
    QProcess* host = start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--restart-host"), QStringLiteral(KZ_VIEWER_PATH)});
    int code = 1;
    QVERIFY(waitForExit(host, &code));
    QCOMPARE(code, 0);

    QElapsedTimer timer;
    timer.start();
    QList<quint64> instances;
    while (timer.elapsed() < kWindowTimeoutMs && instances.isEmpty()) {
        for (quint64 w : m_windows->topLevelWindows()) {
            if (m_windows->isVisible(w) && m_windows->title(w) == kTitle)
                instances << w;
        }
        QThread::msleep(50);
    }
    QCOMPARE(instances.size(), 1);
    // No "Already running" notice either (an untitled box): the new process holds
    // the instance. Started without arguments and without a camera card it may
    // offer its folder dialog meanwhile, which has a title.
    const qint64 pid = m_windows->processId(instances.first());
    QTest::qWait(500);
    QCOMPARE(windowsOf(pid, kTitle).size(), 1);
    QVERIFY(windowsOf(pid, QStringLiteral("")).isEmpty());
}

// Once its window is up, SIGTERM closes the viewer through its normal close.
void TestInstance::viewerQuitsCleanlyOnTerminate()
{
    QProcess* viewer = startViewer();
    QVERIFY(waitForWindow(viewer->processId(), kTitle));
    ::kill(pid_t(viewer->processId()), SIGTERM);
    int code = 1;
    QVERIFY(waitForExit(viewer, &code));
    QCOMPARE(viewer->exitStatus(), QProcess::NormalExit);
    QCOMPARE(code, 0);
}

// SIGTERM while a long loading shows its dialog: the viewer still closes and
// ends; the loading worker, which waits for the GUI at each report, does not
// hold the process up once the event loop is over.
void TestInstance::terminateDuringLoadingQuits()
{
    const QByteArray bytes = smallRecording(QStringLiteral("terminate"), 2);
    QVERIFY(!bytes.isEmpty());
    QStringList lines;
    for (int i = 0; i < 1500; ++i) {
        const QString path = m_scratch->filePath(
            QStringLiteral("DCIM/20240601_%1%2.AVI")
                .arg(i / 60, 4, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));
        QVERIFY(writeFileBytes(path, bytes));
        lines << path;
    }
    const QString listFile = m_scratch->filePath(QStringLiteral("long-list.txt"));
    QVERIFY(writeFileBytes(listFile, lines.join(QLatin1Char('\n')).toUtf8()));

    QProcess* viewer = startViewer({listFile});
    QVERIFY(waitForWindow(viewer->processId(), kTitle));
    // The loading dialog: a second, untitled window of the viewer.
    QElapsedTimer timer;
    timer.start();
    while (windowsOf(viewer->processId()).size() < 2 && timer.elapsed() < kWindowTimeoutMs)
        QThread::msleep(5);
    QCOMPARE(windowsOf(viewer->processId()).size(), 2);
    ::kill(pid_t(viewer->processId()), SIGTERM);
    int code = 1;
    QVERIFY2(waitForExit(viewer, &code), "the viewer ends");
    QCOMPARE(viewer->exitStatus(), QProcess::NormalExit);
    QCOMPARE(code, 0);
}

void TestInstance::closeWhileTheOpenTestBoxWaits_data()
{
    QTest::addColumn<bool>("uninstall");
    QTest::newRow("SIGTERM") << false;
    QTest::newRow("uninstall request") << true;
}

// The recording to play is locked by another program: the viewer's open test
// shows "File opend" and waits for an answer while it holds the recording's
// group. A logout's SIGTERM, or another start's uninstall request, closes the
// viewer all the same: the box goes, the close runs once the slot behind it
// has returned, the settings are stored and the process ends normally.
void TestInstance::closeWhileTheOpenTestBoxWaits()
{
    QFETCH(bool, uninstall);
    const QString recording = m_scratch->filePath(QStringLiteral("card/DCIM/20240601_120000.AVI"));
    QVERIFY(writeFileBytes(recording, smallRecording(QStringLiteral("locked"), 20)));
    const int fd = ::open(QFile::encodeName(recording).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    QVERIFY(::fcntl(fd, F_SETLK, &lock) == 0);

    // A folder in place of the list file: its first recording plays when listed.
    QProcess* viewer = startViewer({m_scratch->filePath(QStringLiteral("card"))});
    const qint64 pid = viewer->processId();
    QVERIFY(waitForWindow(pid, kTitle));
    // The box has a frame; the loading dialog before it has none.
    QElapsedTimer timer;
    timer.start();
    quint64 box = 0;
    while (!box && timer.elapsed() < kWindowTimeoutMs) {
        for (quint64 w : windowsOf(pid)) {
            if (m_windows->title(w) != kTitle && m_display.isFramed(w))
                box = w;
        }
        QThread::msleep(20);
    }
    QVERIFY2(box, "the open test's box comes up");

    if (uninstall) {
        QProcess* asker = startViewer({QStringLiteral("uninstall")});
        const quint64 notice = waitForWindow(asker->processId());
        QVERIFY(notice);
        QVERIFY(m_windows->requestClose(notice, 5000));
        int askerCode = 0;
        QVERIFY(waitForExit(asker, &askerCode));
        QCOMPARE(askerCode, -42);
    } else {
        ::kill(pid_t(pid), SIGTERM);
    }
    int code = 1;
    QVERIFY2(waitForExit(viewer, &code), "the viewer ends without an answer to its box");
    QCOMPARE(viewer->exitStatus(), QProcess::NormalExit);
    QCOMPARE(code, 0);
    QSettings settings(m_scratch->filePath(QStringLiteral("config/JX_DA_Rodavi.conf")),
                       QSettings::IniFormat);
    QVERIFY(settings.contains(QStringLiteral("volume")));
    QVERIFY(!settings.value(QStringLiteral("geometry")).toByteArray().isEmpty());
    QVERIFY(settings.contains(QStringLiteral("windowState")));
}

void TestInstance::signalEndsASecondStartInItsBox_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("SIGTERM at \"Already running\"") << int(SIGTERM) << QStringList();
    QTest::newRow("SIGINT at \"Already running\"") << int(SIGINT) << QStringList();
    QTest::newRow("SIGHUP at \"Already running\"") << int(SIGHUP) << QStringList();
    QTest::newRow("SIGTERM at the uninstall notice")
        << int(SIGTERM) << QStringList{QStringLiteral("uninstall")};
}

// A second start waits in its notice before any main window exists; the
// termination signals end it there as they would without the viewer's handlers,
// and the running instance is left alone.
void TestInstance::signalEndsASecondStartInItsBox()
{
    QFETCH(int, signal);
    QFETCH(QStringList, args);
    QProcess* first = startViewer();
    QVERIFY(waitForWindow(first->processId(), kTitle));
    QProcess* second = startViewer(args);
    QVERIFY2(waitForWindow(second->processId()), "the second start shows its notice");

    ::kill(pid_t(second->processId()), signal);
    QVERIFY2(second->waitForFinished(kWindowTimeoutMs), "the signal ends the second start");
    QCOMPARE(second->exitStatus(), QProcess::CrashExit);
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(windowsOf(first->processId(), kTitle).size(), 1);
}

void TestInstance::signalEndsAnExitThatHangs_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("keepHandler");
    QTest::newRow("SIGTERM, handler gone") << int(SIGTERM) << false;
    QTest::newRow("SIGTERM, handler still there") << int(SIGTERM) << true;
    QTest::newRow("SIGINT, handler gone") << int(SIGINT) << false;
    QTest::newRow("SIGHUP, handler still there") << int(SIGHUP) << true;
}

// Once the event loop is over nothing reads the signals any more: a viewer that
// hangs on its way out must still obey them, not swallow them.
void TestInstance::signalEndsAnExitThatHangs()
{
    QFETCH(int, signal);
    QFETCH(bool, keepHandler);
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess* process = start(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--hang-after-loop"),
                               keepHandler ? QStringLiteral("keep") : QStringLiteral("drop")},
                              env, QProcess::SeparateChannels);
    QTRY_VERIFY_WITH_TIMEOUT(process->canReadLine() || process->state() == QProcess::NotRunning,
                             kWindowTimeoutMs);
    QCOMPARE(process->readLine().trimmed(), QByteArray("loop ended"));

    ::kill(pid_t(process->processId()), signal);
    QVERIFY2(process->waitForFinished(kWindowTimeoutMs), "the signal ends the process");
    QCOMPARE(process->exitStatus(), QProcess::CrashExit);
    QCOMPARE(process->exitCode(), signal);
}

void TestInstance::languageOption_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("systemLanguage");
    QTest::addColumn<int>("effective");
    QTest::addColumn<QString>("text");
    const QString russian = QStringLiteral("ru_RU.UTF-8");
    const QString english = QStringLiteral("en_GB.UTF-8");
    const QString german = QStringLiteral("de_DE.UTF-8");
    QTest::newRow("absent, Russian system") << QString() << russian << 1 << QString();
    QTest::newRow("absent, German system") << QString() << german << 2 << "Already running";
    QTest::newRow("stored Russian") << "1" << english << 1 << QString();
    QTest::newRow("stored English") << "2" << russian << 2 << "Already running";
    QTest::newRow("stored automatic") << "99" << russian << 1 << QString();
    QTest::newRow("stored unknown") << "7" << english << 7 << QString();
}

void TestInstance::languageOption()
{
    QFETCH(QString, stored);
    QFETCH(QString, systemLanguage);
    QFETCH(int, effective);
    QFETCH(QString, text);
    if (!stored.isEmpty()) {
        QSettings settings(m_scratch->filePath(QStringLiteral("config/JX_DA_Rodavi.conf")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("language_option"), stored.toInt());
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("LANG"), systemLanguage);
    env.insert(QStringLiteral("LC_ALL"), systemLanguage);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess* probe = start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--language-probe")}, env, QProcess::SeparateChannels);
    QVERIFY(probe->waitForFinished(10000));
    const QStringList out = QString::fromUtf8(probe->readAllStandardOutput()).trimmed().split('|');
    QCOMPARE(out.size(), 2);
    QCOMPARE(out[0].toInt(), effective);
    if (!text.isEmpty()) {
        QCOMPARE(out[1], text);
    } else {
        // The Russian file: neither the key nor the English text.
        QVERIFY(out[1] != QLatin1String("KZSTRING_ALREADY_RUNNING"));
        QVERIFY(out[1] != QLatin1String("Already running"));
    }
}

int main(int argc, char** argv)
{
    const QString mode = argc >= 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("--foreign-window"))
        return foreignWindow(argc, argv, argc >= 3);
    if (mode == QLatin1String("--restart-host") && argc >= 3)
        return restartHost(argv[2]);
    if (mode == QLatin1String("--hang-after-loop") && argc >= 3)
        return hangAfterLoop(argc, argv, QByteArray(argv[2]) == "keep");
    if (mode == QLatin1String("--language-probe"))
        return languageProbe(argc, argv);

    // The single-instance memory is a System V segment found by a key that
    // ftok() makes from a file's inode: runs of this test side by side (other
    // checkouts on the machine) could meet in one key. A private IPC namespace,
    // where the system allows it, keeps each run and its viewers to themselves.
    ::unshare(CLONE_NEWIPC);

    QCoreApplication app(argc, argv);
    TestInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_instance.moc"
