#include "app/Startup.h"
#include "platform/FakeDisplayAdapters.h"
#include "platform/X11WindowSystem.h"
#include "process/AppGlobals.h"
#include "ui/KZMessageBox.h"
#include "ui/QProgressIndicator.h"
#include "StackDump.h"
#include "X11TestDisplay.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kFirstPaintWaitMs = 60000;
constexpr int kDemoCardWaitMs = 120000;
constexpr int kLoadingWaitMs = 120000;
constexpr int kCloseWaitMs = 30000;

// The one line a start on the demo card is asked for here: the main window's
// trace that the loading of the list has been handled.
const char kLoadingHandled[] = "kz.ui.loading: loading handled";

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

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void graphicsChip_data();
    void graphicsChip();
    void messageBoxMinimumWidth();
    void spinnerAdvances();
    void firstPaintWithoutTheWebEngineOrFilters();
    void demoCardStartPrintsNothing();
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
    X11TestDisplay display;
    if (!display.start())
        QSKIP("Xvfb and openbox are needed to start the viewer");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString list = scratch.filePath(QStringLiteral("empty-list.txt"));
    QFile empty(list);
    QVERIFY(empty.open(QIODevice::WriteOnly));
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
    QVERIFY(viewer.waitForStarted());
    QByteArray err;
    QElapsedTimer timer;
    timer.start();
    while (!err.contains("first paint\n") && viewer.state() == QProcess::Running
           && timer.elapsed() < kFirstPaintWaitMs) {
        viewer.waitForReadyRead(100);
        err += viewer.readAllStandardError();
    }
    const QStringList libraries = mappedLibraries(viewer.processId());
    // A viewer that never paints says where it stands.
    if (!err.contains("first paint\n") && viewer.state() == QProcess::Running)
        qWarning().noquote() << StackDump::of(viewer.processId());
    viewer.kill();
    viewer.waitForFinished();
    QVERIFY2(err.contains("first paint\n"), err.constData());
    // The maps were read: the viewer's Qt is there.
    QVERIFY2(!libraries.filter(QStringLiteral("/libQt5Widgets.so")).isEmpty(),
             qPrintable(libraries.join(QLatin1Char('\n'))));
    for (const char* library :
         {"/libQt5WebKit.so", "/libQt5WebKitWidgets.so", "/kzmapview.so", "/libavfilter.so"}) {
        const QStringList found = libraries.filter(QLatin1String(library));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char(' '))));
    }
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
    QProcess democard;
    democard.setProcessChannelMode(QProcess::MergedChannels);
    democard.start(QFileInfo(QStringLiteral(KZ_VIEWER_PATH)).absolutePath()
                       + QStringLiteral("/tools/democard/democard"),
                   {card});
    QVERIFY2(democard.waitForFinished(kDemoCardWaitMs) && democard.exitCode() == 0,
             democard.readAll().constData());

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

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
