#include "platform/PlatformSettings.h"
#include "ui/WindowGeometry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest>

// What the settings keep of the main window between two runs: the window as it
// is stored when it closes and as the next start shows it again.
class TestWindowGeometry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstStartHasTheDefaultSize();
    void closedWindowComesBack_data();
    void closedWindowComesBack();
    void defaultGeometryKeepsTheMinimumSize();
};

namespace {

const QSize kDefaultSize(800, 600);

// A window that has been shown at the given normal geometry.
std::unique_ptr<QMainWindow> shownWindow(const QRect& geometry)
{
    auto window = std::make_unique<QMainWindow>();
    window->setGeometry(geometry);
    window->show();
    return window;
}

} // namespace

void TestWindowGeometry::init()
{
    PlatformSettings::open()->clear();
}

void TestWindowGeometry::firstStartHasTheDefaultSize()
{
    QMainWindow window;
    WindowGeometry::restoreWindowGeometry(&window);
    QCOMPARE(window.size(), kDefaultSize);
}

void TestWindowGeometry::closedWindowComesBack_data()
{
    QTest::addColumn<bool>("normal");
    QTest::addColumn<bool>("withNormalGeometry");
    QTest::addColumn<bool>("comesBackAsShown");
    // A normal window is stored as it is.
    QTest::newRow("closed as a normal window") << true << false << true;
    // A maximized or full-screen window stores the normal window it came from.
    QTest::newRow("closed maximized, normal window known") << false << true << true;
    // Nothing known of the normal window: the next start has the default size.
    QTest::newRow("closed maximized, normal window unknown") << false << false << false;
}

void TestWindowGeometry::closedWindowComesBack()
{
    QFETCH(bool, normal);
    QFETCH(bool, withNormalGeometry);
    QFETCH(bool, comesBackAsShown);
    const QRect shown(120, 90, 1000, 700);
    QByteArray normalGeometry;
    {
        auto window = shownWindow(shown);
        QTRY_COMPARE(window->geometry().size(), shown.size());
        if (withNormalGeometry)
            normalGeometry = window->saveGeometry();
        if (!normal)
            window->setGeometry(QRect(0, 0, 1200, 900));
        WindowGeometry::store(window.get(), normal, normalGeometry);
    }
    {
        const auto settings = PlatformSettings::open();
        const QByteArray stored = settings->value(QStringLiteral("geometry")).toByteArray();
        // Stored as a normal window on any screen: no maximized or full-screen flag.
        QCOMPARE(stored, WindowGeometry::normalizeGeometry(stored));
        QVERIFY(settings->contains(QStringLiteral("windowState")));
    }

    QMainWindow next;
    WindowGeometry::restoreWindowGeometry(&next);
    QCOMPARE(next.size(), comesBackAsShown ? shown.size() : kDefaultSize);
}

// The default geometry is 800 x 600 as far as the window's minimum size allows
// (the main window's makes it 1088 x 758), and its blob restores that size.
void TestWindowGeometry::defaultGeometryKeepsTheMinimumSize()
{
    auto window = shownWindow(QRect(100, 80, 1200, 900));
    window->setMinimumSize(1088, 758);
    const QByteArray blob = WindowGeometry::defaultGeometry(window.get());
    QCOMPARE(window->size(), QSize(1088, 758));
    QMainWindow next;
    QVERIFY(next.restoreGeometry(blob));
    QCOMPARE(next.size(), QSize(1088, 758));
}

int main(int argc, char** argv)
{
    // The settings file of these tests only.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    QDir().mkpath(scratch.filePath(QStringLiteral("config")));
    QApplication app(argc, argv);
    TestWindowGeometry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowgeometry.moc"
