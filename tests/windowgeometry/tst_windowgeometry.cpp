#include "platform/PlatformSettings.h"
#include "ui/WindowGeometry.h"

#include "X11TestDisplay.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QScreen>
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
    void restoredWindowLiesOnScreen_data();
    void restoredWindowLiesOnScreen();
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

// A stored geometry as the settings keep it: the same rectangle as frame and
// normal geometry, on the given screen number.
QByteArray storedGeometry(const QRect& rect, qint32 screen)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << WindowGeometry::kMagic << quint16(2) << quint16(0) << rect << rect << screen
        << quint8(0) << quint8(0) << qint32(0);
    return blob;
}

// Stored geometries relative to the screen's available area (its size w x h):
// where the window may be found, whether it must come back exactly as stored.
void TestWindowGeometry::restoredWindowLiesOnScreen_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<int>("screen");
    QTest::addColumn<bool>("exactly");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int right = area.right();
    const int bottom = area.bottom();
    QTest::newRow("on screen: kept") << QRect(area.left() + 60, area.top() + 40, 1100, 800) << 0
                                     << true;
    QTest::newRow("tiny in the bottom-right corner")
        << QRect(right - 9, bottom - 9, 10, 10) << 0 << false;
    QTest::newRow("huge coordinates") << QRect(1000000, 1000000, 1088, 758) << 0 << false;
    QTest::newRow("a screen that no longer exists, right of this one")
        << QRect(right + 200, area.top() + 100, 1088, 758) << 3 << false;
    QTest::newRow("negative position") << QRect(-5000, -3000, 1088, 758) << 0 << false;
    QTest::newRow("partly off the left edge") << QRect(-500, area.top() + 100, 1088, 758) << 0
                                              << false;
    QTest::newRow("larger than the screen") << QRect(0, 0, 4000, 3000) << 0 << false;
}

// Whatever geometry was stored, the main window (minimum size 1088 x 758,
// frameless) shows its whole frame on the screen, as the X server places it,
// and closes storing a geometry that also lies on screen.
void TestWindowGeometry::restoredWindowLiesOnScreen()
{
    QFETCH(QRect, stored);
    QFETCH(int, screen);
    QFETCH(bool, exactly);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test session's X server");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(area.width() >= 1088 && area.height() >= 758);
    PlatformSettings::open()->setValue(QStringLiteral("geometry"),
                                       storedGeometry(stored, screen));
    for (int pass = 0; pass < 2; ++pass) {
        QMainWindow window(nullptr, Qt::FramelessWindowHint);
        window.setMinimumSize(1088, 758);
        WindowGeometry::restoreWindowGeometry(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QRect onX;
        QTRY_VERIFY_WITH_TIMEOUT(
            (onX = X11TestDisplay::windowGeometry(window.winId())).isValid()
                && onX.size() == window.frameGeometry().size() && area.contains(onX),
            10000);
        QVERIFY2(area.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(onX.x()).arg(onX.y()).arg(onX.width()).arg(onX.height())));
        if (exactly)
            QCOMPARE(onX, stored);
        // Closed as a normal window: the next start finds it on screen too.
        WindowGeometry::store(&window, true, QByteArray());
    }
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
    // On the test session's X server, where windows stand where Qt puts them.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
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
