#include "app/Startup.h"
#include "platform/FakeDisplayAdapters.h"
#include "process/AppGlobals.h"
#include "ui/KZMessageBox.h"
#include "ui/QProgressIndicator.h"
#include "StackDump.h"
#include "X11TestDisplay.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kFirstPaintWaitMs = 60000;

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

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
