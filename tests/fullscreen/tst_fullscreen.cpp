// Full screen, the application-wide keys (Space, Escape, Delete), the double
// click on the picture and the window geometry kept over a close and a restart.
// The main window plays real recordings on a private X server with a window
// manager; pointer and keys go through the server (xdotool), as a user's do.
#include "MainWindowProbe.h"
#include "SmallRecording.h"
#include "StackDump.h"
#include "TestFiles.h"
#include "X11TestDisplay.h"
#include "app/Startup.h"
#include "app/TerminationHandler.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingType.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "platform/PlatformSettings.h"
#include "platform/X11WindowSystem.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZCheckBox.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZFrameLess.h"
#include "ui/KZSlider.h"
#include "ui/KZTableWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/KZVideoListWidget.h"
#include "ui/KZVideoSlider.h"
#include "ui/MainWindow.h"
#include "ui/WindowGeometry.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QOpenGLWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sched.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kWaitMs = 20000;
// How long the program may take to end after its cases.
constexpr int kExitGuardMs = 60000;
const QString kTitle = QStringLiteral("JX_DA_Rodavi");
// The normal geometry each case starts from; the test screen is 1280 x 1024.
const QRect kStart(80, 60, 1150, 850);

QString scratchRoot;

QString configFolder()
{
    return scratchRoot + QStringLiteral("/config");
}

QString emptyListFile()
{
    return scratchRoot + QStringLiteral("/empty-list.txt");
}

bool xdotool(const QStringList& args)
{
    return X11TestDisplay::xdotool(args);
}

QString number(int n)
{
    return QString::number(n);
}

// What the application hands its objects, seen before any of them (and before
// the main window's own filter, installed earlier).
class EventLog : public QObject
{
public:
    EventLog() { qApp->installEventFilter(this); }
    ~EventLog() override { qApp->removeEventFilter(this); }

    QPoint lastMove;
    int presses = 0;
    int releases = 0;
    // Receivers of left double clicks, in delivery order.
    QList<QObject*> doubleClicks;
    // Receivers of key presses, with the key.
    QList<QPair<QObject*, int>> keys;
    // Paints of the region overlay.
    QObject* overlay = nullptr;
    int overlayPaints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
            lastMove = static_cast<QMouseEvent*>(event)->globalPos();
            break;
        case QEvent::MouseButtonPress:
            ++presses;
            break;
        case QEvent::MouseButtonDblClick:
            ++presses;
            doubleClicks << watched;
            break;
        case QEvent::MouseButtonRelease:
            ++releases;
            break;
        case QEvent::KeyPress:
            keys << qMakePair(watched, static_cast<QKeyEvent*>(event)->key());
            break;
        case QEvent::Paint:
            if (watched == overlay)
                ++overlayPaints;
            break;
        default:
            break;
        }
        return false;
    }
};

// The screen as the X server holds it: what the user sees, whoever drew it.
QImage screenShot(QWidget* window)
{
    return window->screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

bool nearColour(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The share of points of a grid over two images of one size whose colours differ.
double differingShare(const QImage& a, const QImage& b)
{
    constexpr int kStep = 6;
    constexpr int kTolerance = 24;
    int points = 0;
    int differing = 0;
    for (int y = kStep / 2; y < a.height(); y += kStep) {
        for (int x = kStep / 2; x < a.width(); x += kStep) {
            ++points;
            if (!nearColour(a.pixel(x, y), b.pixel(x, y), kTolerance))
                ++differing;
        }
    }
    return points ? double(differing) / points : 1.0;
}

// Whether the screen shows in widget's place what its window draws there
// itself (widgets over widget included): at most 5 % of the points differ.
bool screenShowsWhatTheWindowDraws(QWidget* window, QWidget* widget, QString* why)
{
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const QImage own = window->grab(inWindow).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown =
        screenShot(window).copy(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    if (own.size() != shown.size()) {
        *why = QStringLiteral("the window draws %1x%2, the screen holds %3x%4")
                   .arg(own.width())
                   .arg(own.height())
                   .arg(shown.width())
                   .arg(shown.height());
        return false;
    }
    const double share = differingShare(own, shown);
    *why = QStringLiteral("%1 % of %2's place on the screen differ from what the window draws")
               .arg(qRound(share * 100))
               .arg(QLatin1String(widget->metaObject()->className()));
    return share <= 0.05;
}

// A window of its own with a text field, or a dialog of the main window.
struct TextWindow
{
    explicit TextWindow(QWidget* parent)
    {
        window = parent ? new QDialog(parent) : new QWidget;
        field = new QLineEdit(QStringLiteral("abc"), window);
        (new QVBoxLayout(window))->addWidget(field);
        window->setWindowTitle(QStringLiteral("other"));
        window->setGeometry(300, 300, 300, 80);
    }
    ~TextWindow() { delete window; }
    QWidget* window;
    QLineEdit* field;
};

// The window's layout as the user sees it: the margins and spacing of every
// layout in it, and where the title bar and each of its widgets lie in the window.
QStringList layoutSnapshot(QWidget* window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList lines;
    const QList<QLayout*> layouts = window->findChildren<QLayout*>();
    for (QLayout* layout : layouts) {
        const QMargins m = layout->contentsMargins();
        QWidget* owner = layout->parentWidget();
        lines << QStringLiteral("layout of %1 %2: margins %3 %4 %5 %6, spacing %7")
                     .arg(QLatin1String(owner ? owner->metaObject()->className() : "-"),
                          owner ? owner->objectName() : QString())
                     .arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom())
                     .arg(layout->spacing());
    }
    auto titleBar = window->findChild<QWidget*>(QStringLiteral("titleBar"));
    if (!titleBar)
        return lines << QStringLiteral("no title bar");
    QList<QWidget*> parts{titleBar};
    parts += titleBar->findChildren<QWidget*>();
    for (QWidget* part : qAsConst(parts)) {
        if (!part->isVisibleTo(window))
            continue;
        const QRect r(part->mapTo(window, QPoint(0, 0)), part->size());
        lines << QStringLiteral("%1 %2 at %3,%4 size %5x%6")
                     .arg(QLatin1String(part->metaObject()->className()), part->objectName())
                     .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    return lines;
}

} // namespace

class TestFullScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void doubleClickOnThePicture();
    void leavingGivesBackTheBorderAndTitleBar_data();
    void leavingGivesBackTheBorderAndTitleBar();
    void escapeLeavesFullScreenAndClearsZoom();
    void screenShowsWhatLiesOverThePicture();
    void spaceOnlyWhenItReachesTheMainWindow_data();
    void spaceOnlyWhenItReachesTheMainWindow();
    void deleteRemovesTheCheckedRecordings();
    void captureMenuKeepsTheBar();
    void pressesOnTheBarStayOnTheBar_data();
    void pressesOnTheBarStayOnTheBar();
    // Closes the window: runs last.
    void terminateInFullScreenThenRestart();

private:
    bool resetWindow();
    bool isFullScreenMode() const { return listWidget->parentWidget()->isHidden(); }
    // Plays the recording of the normal group's row as the list panel does.
    bool play(int row);
    bool moveTo(const QPoint& global);
    bool doubleClick(const QPoint& global);
    // Types a key into target (the main window when none) through the X server.
    bool key(const char* name, QWidget* target = nullptr);
    // Drags a region over the picture with the left button: the zoom.
    bool dragRegion(const QPoint& from, const QPoint& to);
    QPoint pictureCentre() const;

    MainWindow* w = nullptr;
    KZVideoListWidget* listWidget = nullptr;
    KZControlWidget* controlWidget = nullptr;
    QWidget* controlBar = nullptr;
    std::unique_ptr<KZFrameLess> frameLess;
    std::unique_ptr<TerminationHandler> termination;
    std::unique_ptr<EventLog> log;
    std::unique_ptr<X11WindowSystem> windows;
    QTemporaryDir recordings;
};

void TestFullScreen::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Xvfb and openbox are needed for real input and full screen");
    av_log_set_level(AV_LOG_QUIET);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    currentLanguage = kLanguageEnglish;
    auto translator = new QTranslator(qApp);
    QVERIFY(translator->load(translationFileName(kLanguageEnglish), QStringLiteral(":/language")));
    QCoreApplication::installTranslator(translator);
    qApp->setStyleSheet(loadStyleSheet());
    media::registerRenderers();

    // As main() builds it: the window and its filter, the frameless handler,
    // the title, the signal handling.
    QSignalSpy loaded(KZVideoFileList::instance(), &KZVideoFileList::listUpdateEnd);
    w = new MainWindow(nullptr); // never deleted, as in the viewer
    termination = std::make_unique<TerminationHandler>();
    qApp->installEventFilter(w);
    frameLess = std::make_unique<KZFrameLess>(w);
    w->setWindowTitle(kTitle);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The start-up action opens the empty list file named on the command line.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kWaitMs);
    listWidget = w->findChild<KZVideoListWidget*>();
    controlWidget = w->findChild<KZControlWidget*>();
    QVERIFY(listWidget && controlWidget);
    controlBar = controlWidget->parentWidget();
    log = std::make_unique<EventLog>();
    log->overlay = w->findChild<KZDrawRectWidget*>();
    windows = std::make_unique<X11WindowSystem>();

    // Four one-minute normal recordings.
    QVERIFY(recordings.isValid());
    QList<QUrl> urls;
    for (int i = 0; i < 4; ++i) {
        const QString path =
            recordings.filePath(QStringLiteral("DCIM/20240517_12%1000.AVI").arg(30 + i));
        QVERIFY(writeFileBytes(path, smallRecording(QFileInfo(path).baseName(), 600)));
        urls << QUrl::fromLocalFile(path);
    }
    // The start-up loading has ended on the worker; its end is handled here.
    QTRY_VERIFY_WITH_TIMEOUT(!KZVideoFileListLoader::isLoading(), kWaitMs);
    QVERIFY(KZVideoFileListLoader::start(urls, false));
    QTRY_VERIFY_WITH_TIMEOUT(!KZVideoFileListLoader::isLoading(), kWaitMs);
    QCOMPARE(KZVideoFileList::instance()->findGroup(TYPE_NORMAL)->items.size(), 4);
}

void TestFullScreen::init()
{
    QVERIFY(resetWindow());
}

void TestFullScreen::cleanup()
{
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    for (QWidget* popup = QApplication::activePopupWidget(); popup;
         popup = QApplication::activePopupWidget())
        popup->close();
    KZPlayer::instance()->onClearROI(false);
    MainWindowProbe::stopPlayback(w);
    QThreadPool::globalInstance()->waitForDone();
}

bool TestFullScreen::resetWindow()
{
    if (isFullScreenMode())
        QMetaObject::invokeMethod(w, "onFullScreen", Qt::DirectConnection,
                                  Q_ARG(QWidget*, nullptr), Q_ARG(bool, true));
    if (w->isMinimized() || w->isMaximized() || w->isFullScreen())
        w->showNormal();
    w->setGeometry(kStart);
    w->activateWindow();
    if (!QTest::qWaitFor([this] {
            return !w->isMaximized() && w->geometry() == kStart && w->isActiveWindow()
                   && windows->isVisible(w->winId());
        }, kWaitMs)) {
        qWarning() << "window at" << w->geometry() << w->windowState() << w->isActiveWindow();
        return false;
    }
    return true;
}

bool TestFullScreen::play(int row)
{
    auto table = listWidget->findChild<KZTableWidget*>();
    if (!table)
        return false;
    emit table->cellDoubleClicked(row, 1);
    media::AVPlayer* player = KZPlayer::instance()->player();
    KZVideoItem* item = KZVideoFileList::instance()->findGroup(TYPE_NORMAL)->items.value(row);
    return item && QTest::qWaitFor([&] {
               return MainWindowProbe::handOffIdle(w) && player->isPlaying()
                      && player->file() == item->filePath && player->position() > 0;
           }, kWaitMs);
}

bool TestFullScreen::moveTo(const QPoint& global)
{
    if (QCursor::pos() == global && log->lastMove == global)
        return true;
    return xdotool({QStringLiteral("mousemove"), number(global.x()), number(global.y())})
           && QTest::qWaitFor([&] { return log->lastMove == global; }, kWaitMs);
}

bool TestFullScreen::doubleClick(const QPoint& global)
{
    const int before = log->doubleClicks.size();
    return moveTo(global)
           && xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                       QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")})
           && QTest::qWaitFor([&] { return log->doubleClicks.size() > before; }, kWaitMs);
}

bool TestFullScreen::key(const char* name, QWidget* target)
{
    const int before = log->keys.size();
    // Qt may call the window active before the server sends it the keys.
    return X11TestDisplay::waitForKeyboardFocus((target ? target : w)->winId(), kWaitMs)
           && xdotool({QStringLiteral("key"), QLatin1String(name)})
           && QTest::qWaitFor([&] { return log->keys.size() > before; }, kWaitMs);
}

bool TestFullScreen::dragRegion(const QPoint& from, const QPoint& to)
{
    if (!moveTo(from))
        return false;
    const int presses = log->presses;
    const int releases = log->releases;
    if (!xdotool({QStringLiteral("mousedown"), QStringLiteral("1")})
        || !QTest::qWaitFor([&] { return log->presses > presses; }, kWaitMs))
        return false;
    if (!moveTo((from + to) / 2) || !moveTo(to))
        return false;
    // The user lets go once the frame around the region shows.
    const int paints = log->overlayPaints;
    if (!QTest::qWaitFor([&] { return log->overlayPaints > paints; }, kWaitMs))
        return false;
    return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")})
           && QTest::qWaitFor([&] { return log->releases > releases; }, kWaitMs);
}

QPoint TestFullScreen::pictureCentre() const
{
    // Beside the middle column, which the (hidden) spinner's row covers.
    QWidget* picture = KZPlayer::instance()->rendererWidget();
    return picture->mapToGlobal(picture->rect().center() + QPoint(picture->width() / 5, 0));
}

// The double click reaches the picture through the region overlay above it:
// nothing without a recording; with one, full screen on top of other windows
// and back to the former window.
void TestFullScreen::doubleClickOnThePicture()
{
    QWidget* picture = KZPlayer::instance()->rendererWidget();
    auto overlay = w->findChild<KZDrawRectWidget*>();
    QVERIFY(picture && overlay);
    QVERIFY(!KZPlayer::instance()->player()->isLoaded());
    const QMargins border = w->centralWidget()->layout()->contentsMargins();
    log->doubleClicks.clear();
    QVERIFY(doubleClick(pictureCentre()));
    // First the overlay (under the pointer), then the picture it passes it to.
    QTRY_VERIFY_WITH_TIMEOUT(log->doubleClicks.contains(picture), kWaitMs);
    QCOMPARE(log->doubleClicks.first(), static_cast<QObject*>(overlay));
    QVERIFY(!isFullScreenMode());
    QVERIFY(!w->isFullScreen());
    QCOMPARE(w->geometry(), kStart);
    QVERIFY(!windows->isTopmost(w->winId()));

    QVERIFY(play(0));
    log->doubleClicks.clear();
    QVERIFY(doubleClick(pictureCentre()));
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen() && isFullScreenMode(), kWaitMs);
    QCOMPARE(log->doubleClicks.first(), static_cast<QObject*>(overlay));
    QVERIFY(log->doubleClicks.contains(picture));
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), w->screen()->geometry(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(windows->isTopmost(w->winId()), kWaitMs);
    // The control bar floats over the bottom of the picture.
    QCOMPARE(controlBar->parentWidget(), static_cast<QWidget*>(overlay));
    QTRY_COMPARE_WITH_TIMEOUT(controlBar->mapTo(w, QPoint(0, controlBar->height())).y(),
                              w->height(), kWaitMs);

    QVERIFY(doubleClick(pictureCentre()));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen() && !isFullScreenMode(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), kStart, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!windows->isTopmost(w->winId()), kWaitMs);
    QVERIFY(controlBar->isVisible());
    QVERIFY(controlBar->parentWidget() != overlay);
    QCOMPARE(w->centralWidget()->layout()->contentsMargins(), border);
}

void TestFullScreen::leavingGivesBackTheBorderAndTitleBar_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QString>("leaveBy");
    QTest::newRow("double click") << false << QStringLiteral("double click");
    QTest::newRow("Escape") << false << QStringLiteral("Escape");
    QTest::newRow("player's cancel request") << false << QStringLiteral("cancel");
    QTest::newRow("maximized, double click") << true << QStringLiteral("double click");
}

// Full screen takes the window's border and the title bar away; leaving it,
// however it is left, gives back every margin and spacing and puts the title
// bar and its icons where they were.
void TestFullScreen::leavingGivesBackTheBorderAndTitleBar()
{
    QFETCH(bool, maximized);
    QFETCH(QString, leaveBy);
    QVERIFY(play(2));
    if (maximized) {
        w->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized() && w->geometry() != kStart, kWaitMs);
    }
    const QRect windowed = w->geometry();
    const QStringList before = layoutSnapshot(w);
    QCOMPARE(w->centralWidget()->layout()->contentsMargins(), QMargins(5, 5, 5, 5));

    QVERIFY(doubleClick(pictureCentre()));
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen() && isFullScreenMode(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), w->screen()->geometry(), kWaitMs);
    QVERIFY(layoutSnapshot(w) != before);

    if (leaveBy == QLatin1String("double click"))
        QVERIFY(doubleClick(pictureCentre()));
    else if (leaveBy == QLatin1String("Escape"))
        QVERIFY(key("Escape"));
    else
        emit KZPlayer::instance()->cancelFullScreen();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen() && !isFullScreenMode(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), windowed, kWaitMs);
    QCOMPARE(w->isMaximized(), maximized);
    QTRY_COMPARE_WITH_TIMEOUT(layoutSnapshot(w), before, kWaitMs);
}

// Escape leaves full screen first and keeps the zoom; outside full screen it
// takes the zoom away.
void TestFullScreen::escapeLeavesFullScreenAndClearsZoom()
{
    KZPlayer* player = KZPlayer::instance();
    QVERIFY(play(1));
    const QPoint c = pictureCentre();
    QVERIFY(dragRegion(c - QPoint(120, 70), c + QPoint(120, 70)));
    QTRY_VERIFY_WITH_TIMEOUT(player->isZoomed(), kWaitMs);
    QVERIFY(key("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(!player->isZoomed(), kWaitMs);
    QVERIFY(!isFullScreenMode());
    QCOMPARE(w->geometry(), kStart);

    // A region chosen in full screen (a click on a zoomed picture would end the zoom).
    QVERIFY(doubleClick(pictureCentre()));
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen() && isFullScreenMode(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), w->screen()->geometry(), kWaitMs);
    const QPoint f = pictureCentre();
    QVERIFY(dragRegion(f - QPoint(150, 100), f + QPoint(150, 100)));
    QTRY_VERIFY_WITH_TIMEOUT(player->isZoomed(), kWaitMs);
    QVERIFY(key("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen() && !isFullScreenMode(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), kStart, kWaitMs);
    QVERIFY(player->isZoomed());
    QVERIFY(key("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(!player->isZoomed(), kWaitMs);
    QVERIFY(!isFullScreenMode());
    QVERIFY(player->player()->isPlaying());
}

// What the X server shows, its own pixels rather than a widget's grab: the
// paused picture in its place, the red frame of a region being chosen over it,
// and in full screen the control bar over the picture. (The OpenGL picture has
// a native window of its own; the widgets over it are composed into it.)
void TestFullScreen::screenShowsWhatLiesOverThePicture()
{
    KZPlayer* player = KZPlayer::instance();
    QWidget* picture = player->rendererWidget();
    auto* overlay = w->findChild<KZDrawRectWidget*>();
    QVERIFY(picture && overlay);
    QVERIFY(play(2));
    QVERIFY(moveTo(pictureCentre()));
    QVERIFY(key("space"));
    QTRY_VERIFY_WITH_TIMEOUT(player->player()->isPaused(), kWaitMs);

    // The paused picture, which is no single colour.
    QString why;
    QVERIFY2(QTest::qWaitFor([&] { return screenShowsWhatTheWindowDraws(w, picture, &why); },
                             kWaitMs),
             qPrintable(why));
    const QImage still = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb middle = still.pixel(still.rect().center());
    QImage flat(still.size(), QImage::Format_RGB32);
    flat.fill(middle);
    QVERIFY(!nearColour(middle, qRgb(0, 0, 0), 24));
    QVERIFY(differingShare(still, flat) > 0.02);

    // A region being chosen: its red frame shows over the picture, along its top edge.
    const QPoint c = pictureCentre();
    const QPoint from = c - QPoint(120, 70);
    const QPoint to = c + QPoint(120, 70);
    QVERIFY(moveTo(from));
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    QVERIFY(moveTo((from + to) / 2));
    QVERIFY(moveTo(to));
    const auto framedInRed = [&] {
        const QImage shot = screenShot(w);
        int red = 0;
        int points = 0;
        for (int x = from.x() + 8; x < to.x() - 8; x += 8) {
            ++points;
            for (int y = from.y() - 1; y <= from.y() + 1; ++y) {
                if (nearColour(shot.pixel(x, y), qRgb(255, 0, 0), 40)) {
                    ++red;
                    break;
                }
            }
        }
        why = QStringLiteral("%1 of %2 points of the frame's top edge are red")
                  .arg(red)
                  .arg(points);
        return red == points;
    };
    QVERIFY2(QTest::qWaitFor(framedInRed, kWaitMs), qPrintable(why));
    const int releases = log->releases;
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(log->releases > releases, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(player->isZoomed(), kWaitMs);
    QVERIFY(key("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(!player->isZoomed(), kWaitMs);

    // Full screen: the control bar over the bottom of the picture, kept there
    // by the pointer in its band.
    QVERIFY(doubleClick(pictureCentre()));
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen() && isFullScreenMode(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), w->screen()->geometry(), kWaitMs);
    QVERIFY(moveTo(QPoint(w->width() / 2, w->height() - 10)));
    QTRY_VERIFY_WITH_TIMEOUT(controlBar->isVisible(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(controlBar->mapTo(w, QPoint(0, controlBar->height())).y(),
                              w->height(), kWaitMs);
    QVERIFY2(QTest::qWaitFor([&] { return screenShowsWhatTheWindowDraws(w, controlBar, &why); },
                             kWaitMs),
             qPrintable(why));
    // ... which is not the picture underneath.
    if (auto* gl = qobject_cast<QOpenGLWidget*>(picture)) {
        const QRect underBar(controlBar->mapTo(picture, QPoint(0, 0)), controlBar->size());
        const QImage beneath =
            gl->grabFramebuffer().copy(underBar).convertToFormat(QImage::Format_RGB32);
        const QImage bar = w->grab(QRect(controlBar->mapTo(w, QPoint(0, 0)), controlBar->size()))
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
        QVERIFY(differingShare(bar, beneath) > 0.1);
    }
}

void TestFullScreen::pressesOnTheBarStayOnTheBar_data()
{
    QTest::addColumn<bool>("onLabel"); // else on a gap of the control panel
    QTest::addColumn<bool>("zoomed");
    QTest::addColumn<bool>("drag"); // else a click
    QTest::newRow("click on the elapsed time, zoomed") << true << true << false;
    QTest::newRow("click on a gap of the panel, zoomed") << false << true << false;
    QTest::newRow("drag from the elapsed time into the picture") << true << false << true;
    QTest::newRow("drag from a gap of the panel into the picture") << false << false << true;
}

// In full screen the control bar lies over the picture's region overlay: a click
// on its labels or gaps removes no zoom, a drag starting there draws no region.
void TestFullScreen::pressesOnTheBarStayOnTheBar()
{
    QFETCH(bool, onLabel);
    QFETCH(bool, zoomed);
    QFETCH(bool, drag);
    KZPlayer* player = KZPlayer::instance();
    auto* overlay = w->findChild<KZDrawRectWidget*>();
    auto* positionBar = controlBar->findChild<KZVideoSlider*>();
    QVERIFY(overlay && positionBar);
    QVERIFY(play(1));
    QVERIFY(doubleClick(pictureCentre()));
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen() && isFullScreenMode(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), w->screen()->geometry(), kWaitMs);
    if (zoomed) {
        const QPoint f = pictureCentre();
        QVERIFY(dragRegion(f - QPoint(150, 100), f + QPoint(150, 100)));
        QTRY_VERIFY_WITH_TIMEOUT(player->isZoomed(), kWaitMs);
    }
    QVERIFY(!player->isZoomed() || zoomed);

    // The pointer in the bar's band shows the bar.
    const auto target = [&] {
        QLabel* label = positionBar->elapsedLabel;
        if (onLabel)
            return label->mapToGlobal(label->rect().center());
        const int y = controlWidget->height() / 2;
        for (int x = 2; x < controlWidget->width(); x += 2) {
            if (!controlWidget->childAt(x, y))
                return controlWidget->mapToGlobal(QPoint(x, y));
        }
        return QPoint();
    };
    QVERIFY(moveTo(controlWidget->mapToGlobal(controlWidget->rect().center())));
    QTRY_VERIFY_WITH_TIMEOUT(controlBar->isVisible(), kWaitMs);
    const QPoint at = target();
    QVERIFY(!at.isNull());
    QVERIFY(controlBar->geometry().contains(controlBar->parentWidget()->mapFromGlobal(at)));
    QSignalSpy selected(overlay, &KZDrawRectWidget::ROISelected);
    QSignalSpy cleared(overlay, &KZDrawRectWidget::ROICleared);

    if (drag) {
        QVERIFY(dragRegion(at, pictureCentre() - QPoint(100, 100)));
    } else {
        const int releases = log->releases;
        QVERIFY(moveTo(at));
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(log->releases > releases, kWaitMs);
    }
    QCoreApplication::processEvents();
    QCOMPARE(selected.count(), 0);
    QCOMPARE(cleared.count(), 0);
    QCOMPARE(player->isZoomed(), zoomed);
    QVERIFY(isFullScreenMode());
}

void TestFullScreen::spaceOnlyWhenItReachesTheMainWindow_data()
{
    QTest::addColumn<bool>("dialogOfTheWindow");
    QTest::newRow("another top-level window") << false;
    QTest::newRow("a dialog of the main window") << true;
}

// Space pauses and plays again when the main window gets it; typed into
// another window it goes there and playback goes on.
void TestFullScreen::spaceOnlyWhenItReachesTheMainWindow()
{
    QFETCH(bool, dialogOfTheWindow);
    media::AVPlayer* player = KZPlayer::instance()->player();
    QVERIFY(play(2));
    QVERIFY(moveTo(pictureCentre()));
    QVERIFY(key("space"));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPaused(), kWaitMs);
    QVERIFY(key("space"));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && !player->isPaused(), kWaitMs);

    TextWindow other(dialogOfTheWindow ? w : nullptr);
    other.window->show();
    other.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(other.window));
    other.field->setFocus();
    other.field->setCursorPosition(3);
    QVERIFY(key("space", other.window));
    QTRY_COMPARE_WITH_TIMEOUT(other.field->text(), QStringLiteral("abc "), kWaitMs);
    QVERIFY(player->isPlaying() && !player->isPaused());
    QVERIFY(w->isEnabled());
}

// Delete in the main window takes the checked recordings off the list; typed
// into a dialog's text field it edits the field and the list stays.
void TestFullScreen::deleteRemovesTheCheckedRecordings()
{
    KZVideoGroup* group = KZVideoFileList::instance()->findGroup(TYPE_NORMAL);
    const QList<KZVideoItem*> before = group->items;
    QCOMPARE(before.size(), 4);
    auto table = listWidget->findChild<KZTableWidget*>();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 4);
    // The user ticks the first and the third recording.
    for (int row : {0, 2}) {
        auto box = table->cellWidget(row, 0)->findChild<KZCheckBox*>();
        QVERIFY(box);
        QVERIFY(moveTo(box->mapToGlobal(box->rect().center())));
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(before.at(row)->checked, kWaitMs);
    }

    {
        TextWindow dialog(w);
        static_cast<QDialog*>(dialog.window)->setModal(true);
        dialog.window->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog.window));
        dialog.field->setFocus();
        dialog.field->setCursorPosition(0);
        QVERIFY(key("Delete", dialog.window));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.field->text(), QStringLiteral("bc"), kWaitMs);
        QCOMPARE(group->items, before);
        QCOMPARE(table->rowCount(), 4);
    }

    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QVERIFY(key("Delete"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, kWaitMs);
    QCOMPARE(group->items, (QList<KZVideoItem*>{before.at(1), before.at(3)}));
}

// In full screen the bar hides once the pointer has rested above its band for
// the countdown, except while the capture menu is open under the pointer.
void TestFullScreen::captureMenuKeepsTheBar()
{
    QVERIFY(play(1)); // two rows are left after the Delete case
    QVERIFY(doubleClick(pictureCentre()));
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen() && isFullScreenMode(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), w->screen()->geometry(), kWaitMs);
    QVERIFY(controlBar->isVisible());

    // A real click on the capture button opens its menu, which runs its own
    // event loop until it closes: the steps with the menu open run in there.
    // The pointer goes onto the menu's first entry, above the band, which
    // starts the countdown; when it has run out the bar is still there.
    QMenu* menu = controlWidget->captureMenu;
    QWidget* button = controlWidget->captureButton;
    bool menuStepsRan = false;
    bool aboveBand = false;
    bool countdownStarted = false;
    bool countdownRanOut = false;
    bool barKept = false;
    auto withMenuOpen = connect(menu, &QMenu::aboutToShow, this, [&] {
        QTimer::singleShot(0, this, [&] {
            const QPoint onMenu = menu->mapToGlobal(
                menu->actionGeometry(menu->actions().value(0)).topLeft() + QPoint(8, 2));
            aboveBand = onMenu.y() < w->height() - 90;
            countdownStarted = moveTo(onMenu) && QTest::qWaitFor([this] {
                return MainWindowProbe::hideTimerRunning(w);
            }, kWaitMs);
            countdownRanOut = countdownStarted && QTest::qWaitFor([this] {
                return !MainWindowProbe::hideTimerRunning(w);
            }, kWaitMs);
            barKept = controlBar->isVisible() && menu->isVisible();
            menuStepsRan = true;
            menu->close();
        });
    });
    QVERIFY(moveTo(button->mapToGlobal(button->rect().center())));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(menuStepsRan, 3 * kWaitMs);
    disconnect(withMenuOpen);
    QVERIFY2(aboveBand, "the menu's first entry lies above the bar's band");
    QVERIFY(countdownStarted);
    QVERIFY(countdownRanOut);
    QVERIFY(barKept);

    // With the menu closed the same rest above the band hides the bar, and the
    // pointer entering the band brings it back.
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), kWaitMs);
    QVERIFY(moveTo(pictureCentre()));
    QTRY_VERIFY_WITH_TIMEOUT(controlBar->isHidden(), kWaitMs);
    QVERIFY(moveTo(QPoint(w->width() / 2, w->height() - 10)));
    QTRY_VERIFY_WITH_TIMEOUT(controlBar->isVisible(), kWaitMs);
}


// SIGTERM while in full screen closes the window through its close handling:
// the normal window from before full screen, the window state and the volume
// are stored, and the next start shows that window.
void TestFullScreen::terminateInFullScreenThenRestart()
{
    const QRect former(120, 90, 1100, 800);
    {
        auto settings = PlatformSettings::open();
        for (const char* key : {"geometry", "windowState", "volume"})
            settings->remove(QLatin1String(key));
    }
    w->setGeometry(former);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), former, kWaitMs);
    controlWidget->volumeSlider->setValue(7);
    QVERIFY(play(0));
    QVERIFY(doubleClick(pictureCentre()));
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen() && isFullScreenMode(), kWaitMs);
    const QByteArray state = w->saveState(0);

    ::kill(::getpid(), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), kWaitMs);
    QVERIFY(!KZPlayer::instance()->player()->isPlaying());
    {
        auto settings = PlatformSettings::open();
        const QByteArray geometry = settings->value(QStringLiteral("geometry")).toByteArray();
        QCOMPARE(geometry.size(), WindowGeometry::kStoredSize);
        QDataStream in(geometry);
        in.setVersion(QDataStream::Qt_4_0);
        quint32 magic = 0;
        quint16 major = 0, minor = 0;
        QRect frame, normal;
        qint32 screen = -1, screenWidth = -1;
        quint8 maximized = 1, fullScreen = 1;
        in >> magic >> major >> minor >> frame >> normal >> screen >> maximized >> fullScreen
            >> screenWidth;
        QCOMPARE(magic, WindowGeometry::kMagic);
        QCOMPARE(frame, former);
        QCOMPARE(normal, former);
        QCOMPARE(int(maximized), 0);
        QCOMPARE(int(fullScreen), 0);
        QCOMPARE(screenWidth, 0);
        QCOMPARE(settings->value(QStringLiteral("windowState")).toByteArray(), state);
        QCOMPARE(settings->value(QStringLiteral("volume")).toInt(), 7);
    }

    // The viewer started again with these settings shows the former window.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder());
    env.insert(QStringLiteral("TMPDIR"), scratchRoot);
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    viewer.start(QStringLiteral(KZ_VIEWER_PATH), {emptyListFile()});
    auto stopViewer = qScopeGuard([&viewer] {
        if (viewer.state() != QProcess::NotRunning) {
            viewer.kill();
            viewer.waitForFinished(5000);
        }
    });
    quint64 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (quint64 win : windows->topLevelWindows()) {
                if (windows->processId(win) == viewer.processId() && windows->isVisible(win)
                    && windows->title(win) == kTitle)
                    window = win;
            }
            return window != 0;
        }(),
        kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(X11TestDisplay::windowGeometry(window), former, kWaitMs);
    QVERIFY(!windows->isTopmost(window));
    ::kill(pid_t(viewer.processId()), SIGTERM);
    QVERIFY(StackDump::waitForExit(&viewer, kWaitMs));
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
}

int main(int argc, char** argv)
{
    // The restarted viewer's single-instance memory is this test's own.
    ::unshare(CLONE_NEWIPC);
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_ALL", "en_US.UTF-8");
    TerminationHandler::installSignalHandlers();

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    scratchRoot = QDir(scratch.path()).canonicalPath();
    qputenv("HOME", QFile::encodeName(scratchRoot + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder()));
    QDir().mkpath(configFolder());
    if (!writeFileBytes(emptyListFile(), QByteArray()))
        return 1;

    X11TestDisplay display;
    if (display.start()) {
        qputenv("DISPLAY", display.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    // The window opens the list file named on its command line at start-up
    // instead of looking for a camera card.
    QByteArray program(argv[0]);
    QByteArray listArgument = QFile::encodeName(emptyListFile());
    int appArgc = 2;
    char* appArgv[] = {program.data(), listArgument.data(), nullptr};
    // As main() starts the viewer.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QApplication app(appArgc, appArgv);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // The last case closes the main window; the test goes on after it.
    app.setQuitOnLastWindowClosed(false);
    TestFullScreen test;
    const int failed = QTest::qExec(&test, argc, argv);
    // The windows, the players and the X server go down next; a hang there
    // shows its stacks instead of running into the test runner's time-out.
    StackDump::guardOwnExit(kExitGuardMs);
    return failed;
}

#include "tst_fullscreen.moc"
