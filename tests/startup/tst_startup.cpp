#include "app/Startup.h"
#include "media/Demuxer.h"
#include "media/OpenGLWidgetRenderer.h"
#include "platform/FakeDisplayAdapters.h"
#include "platform/LinuxDisplayAdapters.h"
#include "platform/X11WindowSystem.h"
#include "process/AppGlobals.h"
#include "ui/KZMessageBox.h"
#include "ui/QProgressIndicator.h"
#include "ui/RestartList.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "SmallRecording.h"
#include "TestFiles.h"
#include "StackDump.h"
#include "X11TestDisplay.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kFirstPaintWaitMs = 60000;
constexpr int kDemoCardWaitMs = 120000;
constexpr int kLoadingWaitMs = 120000;
constexpr int kCloseWaitMs = 30000;

// The one line a start on the demo card is asked for here: the main window's
// trace that the loading of the list has been handled.
const char kLoadingHandled[] = "kz.ui.loading: loading handled";

// Writes the demo card into dir; the tool's output when it fails.
QString writeDemoCard(const QString& dir)
{
    QProcess democard;
    democard.setProcessChannelMode(QProcess::MergedChannels);
    democard.start(QFileInfo(QStringLiteral(KZ_VIEWER_PATH)).absolutePath()
                       + QStringLiteral("/tools/democard/democard"),
                   {dir});
    if (democard.waitForFinished(kDemoCardWaitMs) && democard.exitStatus() == QProcess::NormalExit
        && democard.exitCode() == 0)
        return QString();
    return QStringLiteral("democard: ") + QString::fromLocal8Bit(democard.readAll());
}

// What the process writes to its standard error while body runs.
QByteArray standardErrorOf(const std::function<void()>& body)
{
    QTemporaryFile capture;
    if (!capture.open())
        return QByteArrayLiteral("cannot capture standard error");
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

QStringList ffmpegLines;

void catchFFmpegLine(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (qstrcmp(context.category, "kz.media.ffmpeg") == 0)
        ffmpegLines << text;
}

// The top-level window of the process titled as the viewer's main window; 0
// while there is none.
quint64 viewerWindow(WindowSystem& windows, qint64 pid)
{
    for (WindowSystem::WindowId window : windows.topLevelWindows()) {
        if (windows.processId(window) == pid && windows.isVisible(window)
            && windows.title(window) == QLatin1String("JX_DA_Rodavi"))
            return window;
    }
    return 0;
}

// The shared libraries mapped into the process, one path a line of its maps.
QStringList mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList libraries;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const int path = line.indexOf('/');
        if (path >= 0 && line.contains(".so"))
            libraries << QString::fromLocal8Bit(line.mid(path));
    }
    libraries.removeDuplicates();
    return libraries;
}

// Starts the viewer on an empty list with the first-paint trace and waits for
// its first paint; *err gets what it printed on standard error by then,
// *libraries the shared libraries it had mapped. False when there is no X
// display to start it on.
bool startViewerToFirstPaint(QByteArray* err, QStringList* libraries)
{
    X11TestDisplay display;
    if (!display.start())
        return false;
    QTemporaryDir scratch;
    const QString list = scratch.filePath(QStringLiteral("empty-list.txt"));
    QFile empty(list);
    if (!scratch.isValid() || !empty.open(QIODevice::WriteOnly)) {
        *err = "no scratch folder";
        return true;
    }
    empty.close();

    QProcessEnvironment env = display.environment(QProcessEnvironment::systemEnvironment());
    // Settings and the single-instance memory of this viewer's own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    env.insert(QStringLiteral("KZ_TRACE_FIRST_PAINT"), QStringLiteral("1"));
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.setReadChannel(QProcess::StandardError);
    viewer.start(QStringLiteral(KZ_VIEWER_PATH), {list});
    if (!viewer.waitForStarted()) {
        *err = "the viewer did not start";
        return true;
    }
    QElapsedTimer timer;
    timer.start();
    while (!err->contains("first paint\n") && viewer.state() == QProcess::Running
           && timer.elapsed() < kFirstPaintWaitMs) {
        viewer.waitForReadyRead(100);
        *err += viewer.readAllStandardError();
    }
    if (libraries)
        *libraries = mappedLibraries(viewer.processId());
    // A viewer that never paints says where it stands.
    if (!err->contains("first paint\n") && viewer.state() == QProcess::Running)
        qWarning().noquote() << StackDump::of(viewer.processId());
    viewer.kill();
    viewer.waitForFinished();
    return true;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void graphicsChip_data();
    void graphicsChip();
    void noGraphicsAdapter_data();
    void noGraphicsAdapter();
    void softwareOpenGL_data();
    void softwareOpenGL();
    void viewerRendererFollowsOpenGL();
    void messageBoxMinimumWidth();
    void spinnerAdvances();
    void firstPaintWithoutTheWebEngineOrFilters();
    void demoCardStartPrintsNothing();
    void ffmpegReportsOnlyWhenAsked();
    void restartListHandOver_data();
    void restartListHandOver();
};

void TestStartup::graphicsChip_data()
{
    QTest::addColumn<QStringList>("adapters");
    QTest::addColumn<bool>("compatible");
    QTest::newRow("none") << QStringList() << false;
    QTest::newRow("modern") << QStringList{"Intel(R) UHD Graphics 620", "NVIDIA GeForce"} << false;
    QTest::newRow("blank inside") << QStringList{"Mobile Intel(R) GM 45 Express"} << true;
    QTest::newRow("lower case") << QStringList{"intel gl40 chipset"} << true;
    QTest::newRow("second adapter") << QStringList{"VGA", "Intel G41 Express"} << true;
}

void TestStartup::graphicsChip()
{
    QFETCH(QStringList, adapters);
    QFETCH(bool, compatible);
    FakeDisplayAdapters fake;
    fake.adapterDescriptions = adapters;
    DisplayAdapters::setCurrent(&fake);
    compatibleGraphicsMode = false;
    QCOMPARE(isCompatibleGraphicsChip(), compatible);
    QCOMPARE(compatibleGraphicsMode, compatible);
    DisplayAdapters::setCurrent(nullptr);
}

void TestStartup::noGraphicsAdapter_data()
{
    QTest::addColumn<QStringList>("adapters");
    QTest::addColumn<bool>("compatible");
    QTest::newRow("none") << QStringList() << true;
    QTest::newRow("one") << QStringList{"Intel(R) UHD Graphics 620"} << false;
    QTest::newRow("only a driver's name") << QStringList{"virtio-pci [1af4:1050]"} << false;
}

void TestStartup::noGraphicsAdapter()
{
    QFETCH(QStringList, adapters);
    QFETCH(bool, compatible);
    compatibleGraphicsMode = false;
    QCOMPARE(isWithoutGraphicsAdapter(adapters), compatible);
    QCOMPARE(compatibleGraphicsMode, compatible);
    compatibleGraphicsMode = false;
}

void TestStartup::softwareOpenGL_data()
{
    QTest::addColumn<QByteArray>("glRenderer");
    QTest::addColumn<bool>("widgetRenderer");
    QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
    QTest::newRow("softpipe") << QByteArray("softpipe") << true;
    QTest::newRow("swrast") << QByteArray("Software Rasterizer") << true;
    QTest::newRow("swrast dri") << QByteArray("Mesa swrast") << true;
    QTest::newRow("intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
    // Mesa's hardware drivers name the LLVM that compiles their shaders.
    QTest::newRow("radeon") << QByteArray("AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, "
                                          "DRM 3.49, 6.1.0-13-amd64)")
                            << false;
    QTest::newRow("nvidia") << QByteArray("NVIDIA GeForce GTX 1080/PCIe/SSE2") << false;
    QTest::newRow("virtual gpu") << QByteArray("virgl (AMD Radeon RX 580)") << false;
    QTest::newRow("no context") << QByteArray() << false;
}

void TestStartup::softwareOpenGL()
{
    QFETCH(QByteArray, glRenderer);
    QFETCH(bool, widgetRenderer);
    compatibleGraphicsMode = false;
    QCOMPARE(isSoftwareOpenGL(glRenderer), widgetRenderer);
    QCOMPARE(compatibleGraphicsMode, widgetRenderer);
    // Never cleared: an old chip keeps the widget renderer on any implementation.
    compatibleGraphicsMode = true;
    isSoftwareOpenGL(glRenderer);
    QVERIFY(compatibleGraphicsMode);
    compatibleGraphicsMode = false;
}

void TestStartup::messageBoxMinimumWidth()
{
    KZMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("OK"), QMessageBox::Ok, nullptr,
                     Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QLabel* textLabel = nullptr;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == box.text())
            textLabel = label;
        else
            QVERIFY(label->styleSheet().isEmpty());
    }
    QVERIFY(textLabel);
    QVERIFY(textLabel->width() >= KZMessageBox::kMinimumTextWidth);
}

void TestStartup::spinnerAdvances()
{
    QProgressIndicator spinner;
    spinner.startAnimation();
    QVERIFY(spinner.isAnimated());
    QTRY_VERIFY_WITH_TIMEOUT(spinner.currentAngle() == 30, 2000);
    spinner.stopAnimation();
    QVERIFY(!spinner.isAnimated());
}

// The map's web engine is loaded with the first map and libavfilter with the
// first zoom, not at the start: the viewer's window is painted on the screen
// while none of them is mapped.
void TestStartup::firstPaintWithoutTheWebEngineOrFilters()
{
    QByteArray err;
    QStringList libraries;
    if (!startViewerToFirstPaint(&err, &libraries))
        QSKIP("Xvfb and openbox are needed to start the viewer");
    QVERIFY2(err.contains("first paint\n"), err.constData());
    // The maps were read: the viewer's Qt is there.
    QVERIFY2(!libraries.filter(QStringLiteral("/libQt5Widgets.so")).isEmpty(),
             qPrintable(libraries.join(QLatin1Char('\n'))));
    QStringList unwanted{"/libQt5WebKit.so", "/libQt5WebKitWidgets.so", "/kzmapview.so",
                         "/libavfilter.so"};
    // On a machine without a display adapter (as under this test session, where
    // the OpenGL could only be Mesa's llvmpipe) no OpenGL driver is loaded either.
    if (LinuxDisplayAdapters().descriptions().isEmpty())
        unwanted << "/libGLX_mesa.so" << "_dri.so" << "/libLLVM" << "/libxcb-glx.so";
    for (const QString& library : qAsConst(unwanted)) {
        const QStringList found = libraries.filter(library);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char(' '))));
    }
}

// The viewer on this machine holds the widget renderer when its OpenGL draws
// on the CPU (here Mesa's llvmpipe under Xvfb) or is missing, and the OpenGL
// renderer on hardware; this test process asks the same implementation.
void TestStartup::viewerRendererFollowsOpenGL()
{
    const QByteArray glRenderer = media::OpenGLWidgetRenderer::contextRenderer();
    const bool hardware = media::OpenGLWidgetRenderer::canCreateContext()
                          && !media::OpenGLWidgetRenderer::isSoftwareRasterizer(glRenderer);
    qInfo("OpenGL here: %s", glRenderer.isEmpty() ? "none" : glRenderer.constData());
    QByteArray err;
    if (!startViewerToFirstPaint(&err, nullptr))
        QSKIP("Xvfb and openbox are needed to start the viewer");
    QVERIFY2(err.contains("first paint\n"), err.constData());
    const QByteArray expected = hardware ? "video renderer: OpenGL\n" : "video renderer: widget\n";
    QVERIFY2(err.contains(expected), err.constData());
}

// A start on the demo card, its loading and a close print nothing on standard
// error: the readers' model texts, the sound libraries' device probes and every
// other trace of the viewer stay off unless a logging rule asks for them. The
// test asks for the loading's own trace only, to know when the loading is over.
void TestStartup::demoCardStartPrintsNothing()
{
    X11TestDisplay display;
    if (!display.start())
        QSKIP("Xvfb and openbox are needed to start the viewer");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString card = scratch.filePath(QStringLiteral("card"));
    const QString written = writeDemoCard(card);
    QVERIFY2(written.isEmpty(), qPrintable(written));

    QProcessEnvironment env = display.environment(QProcessEnvironment::systemEnvironment());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kz.ui.loading.debug=true"));
    for (const char* name : {"QT_MESSAGE_PATTERN", "KZ_TRACE_FIRST_PAINT", "QT_DEBUG_PLUGINS"})
        env.remove(QLatin1String(name));
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.setReadChannel(QProcess::StandardError);
    viewer.start(QStringLiteral(KZ_VIEWER_PATH), {card + QStringLiteral("/recordings.txt")});
    QVERIFY(viewer.waitForStarted());
    QByteArray err;
    QElapsedTimer timer;
    timer.start();
    while (!err.contains(kLoadingHandled) && viewer.state() == QProcess::Running
           && timer.elapsed() < kLoadingWaitMs) {
        viewer.waitForReadyRead(100);
        err += viewer.readAllStandardError();
    }
    if (!err.contains(kLoadingHandled) && viewer.state() == QProcess::Running)
        qWarning().noquote() << StackDump::of(viewer.processId());

    // The main window closes as the user closes it, through its own handling.
    qputenv("DISPLAY", display.display().toLatin1());
    X11WindowSystem windows;
    const quint64 window = viewerWindow(windows, viewer.processId());
    const bool closed = window && windows.requestClose(window, kCloseWaitMs)
                        && viewer.waitForFinished(kCloseWaitMs);
    if (!closed) {
        viewer.kill();
        viewer.waitForFinished();
    }
    err += viewer.readAllStandardError();
    QVERIFY2(err.contains(kLoadingHandled), err.constData());
    QVERIFY(closed);
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);

    // Qt's own report of a race with the window manager, not the viewer's: the
    // frame that openbox puts round the loading dialog goes when the dialog hides,
    // and Qt may still ask where that frame stands.
    static const QRegularExpression frameGone(QStringLiteral(
        "^qt\\.qpa\\.xcb: QXcbConnection: XCB error: 3 \\(BadWindow\\), .* major code: 40 "
        "\\(TranslateCoords\\), minor code: 0$"));
    QList<QByteArray> printed = err.split('\n');
    if (!printed.isEmpty() && printed.constLast().isEmpty())
        printed.removeLast(); // after the last line break
    QList<QByteArray> lines;
    for (const QByteArray& line : qAsConst(printed)) {
        if (line != kLoadingHandled && !frameGone.match(QString::fromLocal8Bit(line)).hasMatch())
            lines << line;
    }
    QVERIFY2(lines.isEmpty(), QByteArray(QByteArray::number(lines.size()) + " lines:\n"
                                         + lines.mid(0, 40).join('\n')).constData());
}

// Playing a camera's AVI recording: FFmpeg reports the camera's data stream,
// which it cannot decode, at warning level. The report stays off standard
// error, and comes as a line of its category when a rule asks for it.
void TestStartup::ffmpegReportsOnlyWhenAsked()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString card = scratch.filePath(QStringLiteral("card"));
    const QString written = writeDemoCard(card);
    QVERIFY2(written.isEmpty(), qPrintable(written));
    const QStringList avis = QDir(card + QStringLiteral("/DCIM"))
                                 .entryList({QStringLiteral("*_0001.AVI")}, QDir::Files);
    QCOMPARE(avis.size(), 1);
    const QString path = card + QStringLiteral("/DCIM/") + avis.first();

    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_WARNING);
    auto open = [&path] {
        media::Demuxer demuxer;
        QVERIFY(demuxer.open(path, nullptr, nullptr));
    };
    const QByteArray quiet = standardErrorOf(open);
    QLoggingCategory::setFilterRules(QStringLiteral("kz.media.ffmpeg.debug=true"));
    ffmpegLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(catchFFmpegLine);
    const QByteArray asked = standardErrorOf(open);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    av_log_set_level(level);

    QVERIFY2(quiet.isEmpty(), quiet.constData());
    QVERIFY2(asked.isEmpty(), asked.constData());
    QVERIFY2(!ffmpegLines.filter(QStringLiteral("codec parameters for stream")).isEmpty(),
             qPrintable(ffmpegLines.join(QLatin1Char('\n'))));
}

void TestStartup::restartListHandOver_data()
{
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<bool>("stored");
    QTest::newRow("nothing carried yet") << QString() << true;
    QTest::newRow("private folder open to others") << QStringLiteral("open folder") << true;
    QTest::newRow("a list left from before") << QStringLiteral("old list") << true;
    QTest::newRow("a link in the list's place") << QStringLiteral("link") << true;
    QTest::newRow("a folder in the list's place") << QStringLiteral("folder") << false;
    QTest::newRow("a file in the private folder's place") << QStringLiteral("file") << false;
}

// The list a restart carries over: written whole into a folder of the user's
// alone, or not at all; read once by the new start, which removes it. What
// stands in its place is never written through, and a list that is not the
// viewer's own (a link, or in a folder open to others) is not read.
void TestStartup::restartListHandOver()
{
    QFETCH(QString, inPlace);
    QFETCH(bool, stored);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    auto restoreConfig = qScopeGuard([oldConfig] {
        qputenv("XDG_CONFIG_HOME", oldConfig);
        KZVideoFileList::instance()->clear();
    });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    const QString list = RestartList::filePath();
    const QString folder = QFileInfo(list).absolutePath();
    QVERIFY(folder.startsWith(scratch.path()));

    // Two recordings, and one whose path the list file cannot hold.
    QStringList names = {"DCIM/20240601_090000.AVI", "DCIM/20240601_090100.AVI",
                         "line\nbreak/20240601_090200.AVI"};
    QList<QUrl> urls;
    QStringList carried;
    for (const QString& name : qAsConst(names)) {
        const QString path = scratch.filePath(QStringLiteral("card/") + name);
        QVERIFY(writeFileBytes(path, smallRecording(QStringLiteral("carried"), 10)));
        urls << QUrl::fromLocalFile(path);
        if (!name.contains(QLatin1Char('\n')))
            carried << path;
    }
    KZVideoFileList::instance()->addFiles(urls, false);
    QCOMPARE(KZVideoFileList::instance()->groups.value(0)->items.size(), 3);

    const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere.txt"));
    const QByteArray elsewhereBytes = "/not/a/recording\n";
    QVERIFY(writeFileBytes(elsewhere, elsewhereBytes));
    if (inPlace == QLatin1String("open folder")) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    } else if (inPlace == QLatin1String("old list")) {
        QVERIFY(writeFileBytes(list, "/an/old/list/20240101_000000.AVI\n"));
    } else if (inPlace == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(elsewhere, list));
    } else if (inPlace == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(list));
    } else if (inPlace == QLatin1String("file")) {
        QVERIFY(writeFileBytes(folder, "settings of another program\n"));
    }

    QCOMPARE(RestartList::store(), stored);
    // Whatever stood there: nothing was written through it.
    QCOMPARE(readFileBytes(elsewhere), elsewhereBytes);
    if (inPlace == QLatin1String("file"))
        QCOMPARE(readFileBytes(folder), QByteArray("settings of another program\n"));
    if (!stored) {
        // Nothing half-written beside it either.
        QVERIFY(!QFileInfo(list).isFile());
        if (QFileInfo(folder).isDir())
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QList<QUrl> none;
        QVERIFY(!RestartList::take(&none));
        QVERIFY(none.isEmpty());
        return;
    }
    const QFileInfo folderInfo(folder);
    QVERIFY(folderInfo.isDir() && !folderInfo.isSymLink());
    QCOMPARE(int(folderInfo.permissions() & QFileDevice::Permissions(0x0077)), 0);
    QVERIFY(QFileInfo(list).isFile() && !QFileInfo(list).isSymLink());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(list).fileName()});
    QCOMPARE(readFileBytes(list), (carried.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());

    // Read once, as the start-up reads list files, and gone.
    QList<QUrl> taken;
    QVERIFY(RestartList::take(&taken));
    QList<QUrl> expected;
    for (const QString& path : qAsConst(carried))
        expected << QUrl::fromLocalFile(path);
    QCOMPARE(taken, expected);
    QVERIFY(!QFileInfo::exists(list));
    QVERIFY(!RestartList::take(&taken));

    // A list that is not the viewer's own is removed unread.
    QVERIFY(RestartList::store());
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    taken.clear();
    QVERIFY(!RestartList::take(&taken));
    QVERIFY(taken.isEmpty());
    QVERIFY(!QFileInfo::exists(list));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7700)));
    QVERIFY(QFile::link(elsewhere, list));
    QVERIFY(!RestartList::take(&taken));
    QVERIFY(taken.isEmpty());
    QVERIFY(!QFileInfo(list).isSymLink());
    QCOMPARE(readFileBytes(elsewhere), elsewhereBytes);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
