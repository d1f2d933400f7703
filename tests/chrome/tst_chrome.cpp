// The window chrome of the frameless main window: the window buttons, the
// language menu with its restart question, the information box, moving and
// resizing the window with the real mouse, and the collapsible map panel.
// The main window runs on a private X server with a window manager; the
// pointer is driven through the server (xdotool), as a user drives it.
#include "MainWindowProbe.h"
#include "MediaFixtures.h"
#include "SmallRecording.h"
#include "TestFiles.h"
#include "StackDump.h"
#include "X11TestDisplay.h"
#include "app/Startup.h"
#include "ui/RecordingOpener.h"
#include "library/KZVideoItem.h"
#include "platform/FakeStorageVolumes.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "map/KZMapWidget.h"
#include "media/AVPlayer.h"
#include "player/KZPlayer.h"
#include "media/RegisterRenderers.h"
#include "platform/PlatformSettings.h"
#include "platform/X11WindowSystem.h"
#include "process/AppGlobals.h"
#include "process/Application.h"
#include "process/LanguageOption.h"
#include "ui/KZControlWidget.h"
#include "ui/KZFrameLess.h"
#include "ui/KZMessageBox.h"
#include "ui/KZSlider.h"
#include "ui/KZToggleWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/KZVideoListWidget.h"
#include "ui/KZVideoSlider.h"
#include "ui/KZWindowWidget.h"
#include "ui/MainWindow.h"
#include "ui/WindowGeometry.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTranslator>
#include <QToolTip>
#include <QTextLayout>
#include <QGlyphRun>
#include <QRawFont>
#include <QHelpEvent>
#include <QMimeData>
#include <QDropEvent>
#include <QFileDialog>
#include <QDirIterator>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sched.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kWaitMs = 15000;
// How long the program may take to end after its cases.
constexpr int kExitGuardMs = 60000;
const QString kTitle = QStringLiteral("JX_DA_Rodavi");
// The normal geometry the window tests start from; the window's minimum size
// is 1088 x 758, the test screen 1280 x 1024.
const QRect kStart(80, 60, 1150, 850);

QString scratchRoot;
// The private X server with its window manager, when there is one.
X11TestDisplay* testDisplay = nullptr;

QString configFolder()
{
    return scratchRoot + QStringLiteral("/config");
}

QString emptyListFile()
{
    return scratchRoot + QStringLiteral("/empty-list.txt");
}

// A window geometry blob in the toolkit's layout, field by field.
QByteArray geometryBlob(quint32 magic, quint16 major, const QRect& frame, const QRect& normal,
                        quint8 maximized, quint8 fullScreen, qint32 screenWidth)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << magic << major << quint16(0) << frame << normal << qint32(0) << maximized << fullScreen
        << screenWidth;
    if (major > 2)
        out << normal;
    return blob;
}

QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool showsIcon(const QAbstractButton* button, const char* path)
{
    return iconImage(button->icon()) == iconImage(QIcon(QString::fromLatin1(path)));
}

// The visible windows titled like the viewer's: those of the process pid, or,
// for pid 0, those of any process but this test.
QList<quint64> viewerWindows(X11WindowSystem& windows, qint64 pid)
{
    QList<quint64> found;
    for (quint64 win : windows.topLevelWindows()) {
        const qint64 owner = windows.processId(win);
        if (windows.isVisible(win) && windows.title(win) == kTitle
            && (pid ? owner == pid : owner != QCoreApplication::applicationPid()))
            found << win;
    }
    return found;
}

// Answers every message box that shows with OK, looking every 20 ms while
// the timer runs.
void answerBoxesWithOk(QTimer* answer)
{
    QObject::connect(answer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible() && box->button(QMessageBox::Ok))
                box->button(QMessageBox::Ok)->click();
        }
    });
    answer->start(20);
}

// Helper mode: a process that holds the single instance like a running viewer,
// shows the window buttons, chooses Russian in the language menu on an English
// system and answers the restart question with OK. argv[0] is the viewer, so
// the restart starts the viewer.
int languageHost(char* viewer)
{
    int argc = 1;
    char* argv[] = {viewer, nullptr};
    Application app(argc, argv);
    if (!app.isFirstInstance())
        return 3;
    if (loadLanguageOption() != kLanguageEnglish)
        return 4;
    KZWindowWidget group;
    group.show();
    QTimer answer;
    answerBoxesWithOk(&answer);
    QTimer::singleShot(0, [&group] {
        for (auto button : group.findChildren<QToolButton*>()) {
            if (!button->menu())
                continue;
            for (QAction* action : button->menu()->actions()) {
                if (action->text() == QObject::tr("KZ_STRING_RUSSIAN"))
                    action->trigger();
            }
        }
    });
    return app.exec();
}

// A viewer on a list file (argv[0] is the real viewer, which a restart starts)
// that switches to Russian and answers every box with OK. With failWrite its
// settings cannot be written. Prints the boxes' texts and, when the switch
// returns without ending the event loop, "kept".
int languageViewer(char* viewer, char* listFile, bool failWrite)
{
    av_log_set_level(AV_LOG_QUIET);
    int argc = 2;
    char* argv[] = {viewer, listFile, nullptr};
    Application app(argc, argv);
    if (!app.isFirstInstance())
        return 3;
    loadLanguageOption();
    if (currentLanguage != kLanguageEnglish)
        return 4;
    media::registerRenderers();
    mainWindow = new MainWindow(nullptr);
    mainWindow->setWindowTitle(kTitle);
    mainWindow->setGeometry(kStart);
    mainWindow->show();
    // The start-up action opens the list file named on the command line.
    const bool listed = failWrite || QTest::qWaitFor([] {
        int recordings = 0;
        for (KZVideoGroup* group : qAsConst(KZVideoFileList::instance()->groups))
            recordings += group->items.size();
        return recordings > 0 && !KZVideoFileListLoader::isLoading();
    }, kWaitMs);
    if (!listed)
        return 5;
    mainWindow->findChild<KZControlWidget*>()->volumeSlider->setValue(73);
    if (failWrite) {
        // The settings file cannot be replaced: a folder stands in its place.
        const QString conf = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))
                             + QStringLiteral("/JX_DA_Rodavi.conf");
        QFile::remove(conf);
        if (!QDir().mkpath(conf))
            return 6;
    }
    QTextStream out(stdout);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&out] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible() && box->button(QMessageBox::Ok)) {
                out << "box " << box->text() << Qt::endl;
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    answer.start(20);
    QTimer::singleShot(0, [&out] {
        windowWidget->setLanguage(kLanguageRussian);
        if (mainWindow->isVisible()) {
            out << "kept " << languageOption << Qt::endl;
            QCoreApplication::quit();
        }
    });
    return app.exec();
}

// The list as it stands, one "type<TAB>path" line a recording, group by group.
QStringList listedRecordings()
{
    QStringList lines;
    for (KZVideoGroup* group : qAsConst(KZVideoFileList::instance()->groups)) {
        for (KZVideoItem* item : qAsConst(group->items))
            lines << QStringLiteral("%1\t%2").arg(group->type).arg(item->filePath);
    }
    return lines;
}

// At least that many loadings have ended and their ends have been taken in.
bool loadingsDone(int ended, int atLeast)
{
    return ended >= atLeast && !KZVideoFileListLoader::isLoading()
           && MainWindowProbe::handOffIdle(mainWindow) && mainWindow->isEnabled()
           && mainWindow->findChild<KZVideoListWidget*>()->isEnabled();
}

bool loadingsHandled(const int& ended, int atLeast)
{
    return QTest::qWaitFor([&] { return loadingsDone(ended, atLeast); }, kWaitMs);
}

// Helper mode: a viewer (argv[0] is this program, which the restart starts
// again) that finds the camera card ROOT/card at start-up, then takes the
// steps ("drop A B", "folder F", "remove NAME"; paths below ROOT), prints the
// list as it stands and switches to Russian, answering OK.
int listHost(char* self, const QString& root, const QStringList& steps)
{
    av_log_set_level(AV_LOG_QUIET);
    int argc = 1;
    char* argv[] = {self, nullptr};
    Application app(argc, argv);
    if (!app.isFirstInstance())
        return 3;
    loadLanguageOption();
    if (currentLanguage != kLanguageEnglish)
        return 4;
    FakeStorageVolumes volumes;
    FakeStorageVolumes::Drive card;
    card.root = root + QStringLiteral("/card/");
    card.label = QStringLiteral("Talvirne");
    volumes.drives = {card};
    StorageVolumes::setCurrent(&volumes);
    media::registerRenderers();
    mainWindow = new MainWindow(nullptr);
    app.installEventFilter(mainWindow);
    mainWindow->setWindowTitle(kTitle);
    mainWindow->setGeometry(kStart);
    int ended = 0;
    QObject::connect(KZVideoFileList::instance(), &KZVideoFileList::listUpdateEnd, mainWindow,
                     [&ended] { ++ended; });
    mainWindow->show();
    int loadings = 1;
    if (!loadingsHandled(ended, loadings))
        return 5;
    for (const QString& step : steps) {
        QStringList words = step.split(QLatin1Char(' '));
        const QString verb = words.takeFirst();
        if (verb == QLatin1String("drop")) {
            QList<QUrl> urls;
            for (const QString& word : qAsConst(words))
                urls << QUrl::fromLocalFile(root + QLatin1Char('/') + word);
            QMimeData mime;
            mime.setUrls(urls);
            const QPoint at = mainWindow->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            enter.setAccepted(false);
            QApplication::sendEvent(mainWindow, &enter);
            if (!enter.isAccepted())
                return 7;
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(mainWindow, &drop);
            ++loadings;
        } else if (verb == QLatin1String("folder")) {
            RecordingOpener::openFolder(root + QLatin1Char('/') + words.value(0));
            ++loadings;
        } else if (verb == QLatin1String("remove")) {
            for (KZVideoGroup* group : qAsConst(KZVideoFileList::instance()->groups)) {
                for (KZVideoItem* item : qAsConst(group->items))
                    item->checked = item->filePath.endsWith(QLatin1Char('/') + words.value(0));
            }
            QTest::keyClick(mainWindow, Qt::Key_Delete);
        }
        if (!loadingsHandled(ended, loadings)) {
            qWarning() << "list host: step" << step << "not done:" << ended << "of" << loadings
                       << "loadings ended, loading" << KZVideoFileListLoader::isLoading();
            return 6;
        }
    }
    QTextStream out(stdout);
    for (const QString& line : listedRecordings())
        out << "listed\t" << line << Qt::endl;
    QTimer answer;
    answerBoxesWithOk(&answer);
    QTimer::singleShot(0, [] { windowWidget->setLanguage(kLanguageRussian); });
    return app.exec();
}

// Helper mode: the viewer a restart started, its environment naming REPORT. It
// starts as the viewer does (no card here: the folder dialog is offered and
// cancelled) and writes to REPORT what it listed once its start-up loading is
// taken in, what it plays and whether its folder dialog came up, then "end".
int restartedViewer(int argc, char** argv, const QString& report)
{
    av_log_set_level(AV_LOG_QUIET);
    Application app(argc, argv);
    QFile file(report);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return 2;
    QTextStream out(&file);
    out << "pid\t" << QCoreApplication::applicationPid() << Qt::endl;
    out << "arguments\t" << QCoreApplication::arguments().size() - 1 << Qt::endl;
    if (!app.isFirstInstance()) {
        out << "not the first instance" << Qt::endl << "end" << Qt::endl;
        return 3;
    }
    loadLanguageOption();
    FakeStorageVolumes noCard;
    StorageVolumes::setCurrent(&noCard);
    media::registerRenderers();
    mainWindow = new MainWindow(nullptr);
    app.installEventFilter(mainWindow);
    mainWindow->setWindowTitle(kTitle);
    int ended = 0;
    QObject::connect(KZVideoFileList::instance(), &KZVideoFileList::listUpdateEnd, mainWindow,
                     [&ended] { ++ended; });
    bool folderDialog = false;
    QTimer dialogs;
    QObject::connect(&dialogs, &QTimer::timeout, [&folderDialog] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto dialog = qobject_cast<QFileDialog*>(w);
            if (dialog && dialog->isVisible()) {
                folderDialog = true;
                dialog->reject();
            }
        }
    });
    dialogs.start(20);
    mainWindow->show();
    const bool started =
        QTest::qWaitFor([&] { return folderDialog || loadingsDone(ended, 1); }, kWaitMs);
    out << "started\t" << (started ? "yes" : "no") << Qt::endl;
    for (const QString& line : listedRecordings())
        out << "listed\t" << line << Qt::endl;
    KZVideoItem* current = KZVideoFileList::instance()->currentItem();
    out << "current\t" << (current ? current->filePath : QStringLiteral("none")) << Qt::endl;
    out << "folder dialog\t" << (folderDialog ? "yes" : "no") << Qt::endl;
    out << "end" << Qt::endl;
    file.close();
    mainWindow->close();
    return 0;
}

// Every message box that shows is recorded and answered with the next answer.
class BoxAnswerer : public QObject
{
public:
    struct Seen
    {
        QMessageBox::Icon icon;
        QString text;
        QStringList buttons;
    };

    explicit BoxAnswerer(QList<QMessageBox::StandardButton> replies) : answers(replies)
    {
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer.start(20);
    }

    QList<Seen> seen;

private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            Seen s{box->icon(), box->text(), {}};
            for (QAbstractButton* b : box->buttons())
                s.buttons << b->text();
            seen << s;
            const QMessageBox::StandardButton reply =
                answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
            if (QAbstractButton* b = box->button(reply))
                b->click();
            else
                box->reject();
        }
    }

    QList<QMessageBox::StandardButton> answers;
    QTimer timer;
};

// Clicks a menu entry once the menu has popped up and shows: with the X
// pointer where there is one, else with a synthesised click.
void clickMenuEntryWhenShown(const QString& text)
{
    auto timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text] {
        auto menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->windowHandle() || !menu->windowHandle()->isExposed())
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction* action : menu->actions()) {
            if (action->text() != text)
                continue;
            const QPoint local = menu->actionGeometry(action).center();
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                const QPoint global = menu->mapToGlobal(local);
                QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QString::number(global.x()),
                                   QString::number(global.y()), QStringLiteral("click"),
                                   QStringLiteral("1")});
            } else {
                QTest::mouseClick(menu, Qt::LeftButton, {}, local);
            }
            return;
        }
        menu->close();  // the entry is not there
    });
    timer->start(20);
}

// What the main window's widgets receive from the mouse, as the application
// sees it before any widget does.
class MouseLog : public QObject
{
public:
    explicit MouseLog(QWidget* window) : window(window) { qApp->installEventFilter(this); }
    ~MouseLog() override { qApp->removeEventFilter(this); }

    QPoint lastMove;
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window)
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
            lastMove = static_cast<QMouseEvent*>(event)->globalPos();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            ++presses;
            break;
        case QEvent::MouseButtonRelease:
            ++releases;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* window;
};

} // namespace

class TestChrome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowButtons();
    void languageMenuOnAnEnglishSystem();
    void chooseLanguage_data();
    void chooseLanguage();
    void russianWithOkRestartsIntoOneInstance();
    void restartKeepsListGeometryAndVolume_data();
    void restartKeepsListGeometryAndVolume();
    void restartCarriesTheListAsItStands_data();
    void restartCarriesTheListAsItStands();
    void failedLanguageWriteDoesNotRestart();
    void informationBox_data();
    void informationBox();
    void maximizeAndRestore();
    void maximizedWithNothingStored();
    void minimize();
    void hitTest_data();
    void hitTest();
    void headerBand_data();
    void headerBand();
    void doubleClickOnHeader();
    void dragMovesByTheHeaderBand();
    void dragElsewhereChangesNothing_data();
    void dragElsewhereChangesNothing();
    void dragResizes_data();
    void dragResizes();
    void cursorShapes_data();
    void cursorShapes();
    void noResizeWhileMaximized();
    void mapPanelSwitch();
    void panelSwitchTooltipShowsItsText_data();
    void panelSwitchTooltipShowsItsText();
    void panelWithoutContentOrSwitch();
    void normalizeGeometry_data();
    void normalizeGeometry();
    void storedGeometryRestoresTheNormalWindow_data();
    void storedGeometryRestoresTheNormalWindow();
    void closeWhileMaximizedThenRestart();
    void deleteInADialogReachesItsTextField();
    void fullScreenByDoubleClickOnThePicture();
    void fullScreenFromMaximizedAndEscape();
    void fullScreenControlsHideAndReturn();

private:
    bool onX() const { return QGuiApplication::platformName() == QLatin1String("xcb"); }
    KZToolButton* windowButton(const QString& tooltip);
    // Brings the window back to its normal state at kStart.
    bool resetWindow();
    // Drives the X pointer; each step waits until the window has seen it.
    bool pointer(const QStringList& args);
    bool moveTo(const QPoint& global);
    bool press(int button = 1);
    bool release(int button = 1);
    void useTranslation(int language);

    MainWindow* w = nullptr;
    std::unique_ptr<KZFrameLess> frameLess;
    std::unique_ptr<MouseLog> mouse;
    QTranslator* translator = nullptr;
};

void TestChrome::initTestCase()
{
    av_log_set_level(AV_LOG_QUIET);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    // Each press of these tests is a press of its own, never half of a double click.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(1);
    QCOMPARE(detectSystemLanguage(), kLanguageEnglish);
    QCOMPARE(loadLanguageOption(), kLanguageEnglish);
    QCOMPARE(languageOption, kLanguageAutomatic);
    useTranslation(kLanguageEnglish);
    qApp->setStyleSheet(loadStyleSheet());
    media::registerRenderers();

    // As main() builds it: the window, the frameless handler, the title.
    QSignalSpy loaded(KZVideoFileList::instance(), &KZVideoFileList::listUpdateEnd);
    w = new MainWindow(nullptr); // never deleted, as in the viewer
    qApp->installEventFilter(w);
    frameLess = std::make_unique<KZFrameLess>(w);
    w->setWindowTitle(kTitle);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The start-up action opens the empty list file named on the command line.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kWaitMs);
    QVERIFY(windowWidget);
    mouse = std::make_unique<MouseLog>(w);
}

void TestChrome::init()
{
    QVERIFY(resetWindow());
}

void TestChrome::cleanup()
{
    // A failed case may leave a button of the X pointer down.
    if (onX()) {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("3")});
    }
}

void TestChrome::useTranslation(int language)
{
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    currentLanguage = language;
    translator = new QTranslator(qApp);
    QVERIFY(translator->load(translationFileName(language), QStringLiteral(":/language")));
    QCoreApplication::installTranslator(translator);
    // Now, not inside a message box's loop: there the change would give its
    // standard buttons Qt's own labels back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

KZToolButton* TestChrome::windowButton(const QString& tooltip)
{
    for (KZToolButton* b : windowWidget->findChildren<KZToolButton*>()) {
        if (b->toolTip() == tooltip)
            return b;
    }
    return nullptr;
}

bool TestChrome::resetWindow()
{
    // Out of full screen first: the right panel is hidden only there.
    auto list = w->findChild<KZVideoListWidget*>();
    if (list && list->parentWidget()->isHidden())
        QMetaObject::invokeMethod(w, "onFullScreen", Qt::DirectConnection,
                                  Q_ARG(QWidget*, nullptr), Q_ARG(bool, true));
    if (w->isMinimized() || w->isMaximized() || w->isFullScreen())
        w->showNormal();
    w->setGeometry(kStart);
    w->activateWindow();
    if (!QTest::qWaitFor([this] { return !w->isMaximized() && w->geometry() == kStart; }, kWaitMs)) {
        qWarning() << "window at" << w->geometry() << w->windowState();
        return false;
    }
    windowWidget->refreshMaximizeButton();
    return true;
}

bool TestChrome::pointer(const QStringList& args)
{
    return X11TestDisplay::xdotool(args);
}

bool TestChrome::moveTo(const QPoint& global)
{
    if (QCursor::pos() == global)
        return true;
    if (!pointer({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}))
        return false;
    return QTest::qWaitFor([&] { return mouse->lastMove == global; }, kWaitMs);
}

bool TestChrome::press(int button)
{
    const int before = mouse->presses;
    return pointer({QStringLiteral("mousedown"), QString::number(button)})
           && QTest::qWaitFor([&] { return mouse->presses > before; }, kWaitMs);
}

bool TestChrome::release(int button)
{
    const int before = mouse->releases;
    return pointer({QStringLiteral("mouseup"), QString::number(button)})
           && QTest::qWaitFor([&] { return mouse->releases > before; }, kWaitMs);
}

void TestChrome::windowButtons()
{
    // Five buttons at the right end of the map panel's title bar, left to right.
    const QStringList tooltips = {"Language", "Information", "Minimize", "Maximize", "Exit"};
    const char* icons[] = {":/icons/icon_language.png", ":/icons/icon_info.png",
                           ":/icons/icon_minimize.png", ":/icons/icon_maximize.png",
                           ":/icons/icon_close.png"};
    int lastX = -1;
    for (int i = 0; i < tooltips.size(); ++i) {
        KZToolButton* b = windowButton(tooltips[i]);
        QVERIFY2(b, qPrintable(tooltips[i]));
        QVERIFY(b->isVisible());
        QCOMPARE(b->size(), QSize(26, 26));
        QVERIFY(showsIcon(b, icons[i]));
        const int x = b->mapTo(w, QPoint(0, 0)).x();
        QVERIFY(x > lastX);
        lastX = x;
    }
    auto panel = w->findChild<KZToggleWidget*>();
    QVERIFY(panel);
    QCOMPARE(windowWidget->mapTo(panel, QPoint(windowWidget->width(), 0)),
             QPoint(panel->width(), 0));
}

void TestChrome::languageMenuOnAnEnglishSystem()
{
    // The automatic option is in force: its entry names the detected language.
    const QList<QAction*> entries = windowButton("Language")->menu()->actions();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0]->text(), QStringLiteral("Auto(English)"));
    QCOMPARE(entries[1]->text(), QStringLiteral("русский"));
    QCOMPARE(entries[2]->text(), QStringLiteral("English"));
    QVERIFY(entries[0]->isChecked());
    QVERIFY(!entries[0]->isEnabled());
    for (int i : {1, 2}) {
        QVERIFY(!entries[i]->isChecked());
        QVERIFY(entries[i]->isEnabled());
    }
}

void TestChrome::chooseLanguage_data()
{
    QTest::addColumn<int>("startOption");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<int>("stored");  // 0: the option as it was
    QTest::addColumn<QString>("checked");

    QTest::newRow("English from automatic, no question")
        << 99 << "English" << false << 2 << "English";
    QTest::newRow("automatic from English, no question")
        << 2 << "Auto(English)" << false << 99 << "Auto(English)";
    QTest::newRow("Russian from automatic, cancelled")
        << 99 << QString::fromUtf8("русский") << true << 0 << "Auto(English)";
    QTest::newRow("Russian from English, cancelled")
        << 2 << QString::fromUtf8("русский") << true << 0 << "English";
}

void TestChrome::chooseLanguage()
{
    QFETCH(int, startOption);
    QFETCH(QString, entry);
    QFETCH(bool, asks);
    QFETCH(int, stored);
    QFETCH(QString, checked);

    languageOption = startOption;
    PlatformSettings::open()->setValue(QStringLiteral("language_option"), startOption);
    PlatformSettings::open()->setValue(QStringLiteral("mph_option"), true);
    windowWidget->updateLanguageMenu();

    // The user opens the language menu, chooses the entry and answers Cancel.
    BoxAnswerer answerer({QMessageBox::Cancel});
    clickMenuEntryWhenShown(entry);
    QTest::mouseClick(windowButton("Language"), Qt::LeftButton);

    if (asks) {
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Question);
        QCOMPARE(answerer.seen[0].text,
                 QStringLiteral("Changing the language will require restarting application."));
        QCOMPARE(answerer.seen[0].buttons.size(), 2);
        QVERIFY(answerer.seen[0].buttons.contains("OK"));
        QVERIFY(answerer.seen[0].buttons.contains("Cancel"));
    } else {
        QCOMPARE(answerer.seen.size(), 0);
    }
    const int expected = stored ? stored : startOption;
    QCOMPARE(languageOption, expected);
    QCOMPARE(PlatformSettings::open()->value(QStringLiteral("language_option")).toInt(), expected);
    QVERIFY(PlatformSettings::open()->contains(QStringLiteral("mph_option")));
    QCOMPARE(currentLanguage, kLanguageEnglish);

    // The entry in force is checked and cannot be chosen again; the others can.
    // The automatic entry keeps naming the detected language.
    const QList<QAction*> entries = windowButton("Language")->menu()->actions();
    QCOMPARE(entries[0]->text(), QStringLiteral("Auto(English)"));
    for (QAction* a : entries) {
        QCOMPARE(a->isChecked(), a->text() == checked);
        QCOMPARE(a->isEnabled(), a->text() != checked);
    }

    PlatformSettings::open()->remove(QStringLiteral("language_option"));
    languageOption = kLanguageAutomatic;
    windowWidget->updateLanguageMenu();
}

void TestChrome::russianWithOkRestartsIntoOneInstance()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed to see the restarted viewer's window");
    // A settings folder and single-instance namespace of this case's own.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString conf = scratch.filePath(QStringLiteral("config/JX_DA_Rodavi.conf"));
    {
        QSettings settings(conf, QSettings::IniFormat);
        settings.setValue(QStringLiteral("mph_option"), true);
        settings.setValue(QStringLiteral("volume"), 40);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    QProcess host;
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--language-host"), QStringLiteral(KZ_VIEWER_PATH)});
    QVERIFY(host.waitForFinished(kWaitMs));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);

    {
        QSettings settings(conf, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("language_option")).toInt(), kLanguageRussian);
        QVERIFY(!settings.contains(QStringLiteral("mph_option")));
        QCOMPARE(settings.value(QStringLiteral("volume")).toInt(), 40);
    }

    // The new process runs as the one instance: a viewer window (besides this
    // test's own window) and no "Already running" notice (an untitled box).
    X11WindowSystem windows;
    const qint64 self = QCoreApplication::applicationPid();
    QList<quint64> viewers;
    const bool found = QTest::qWaitFor([&] {
        viewers = viewerWindows(windows, 0);
        return !viewers.isEmpty();
    }, kWaitMs);
    const qint64 pid = found ? windows.processId(viewers.first()) : 0;
    auto killViewer = qScopeGuard([pid, self] {
        if (pid > 0 && pid != self)
            ::kill(pid_t(pid), SIGKILL);
    });
    QVERIFY2(found, "the restarted viewer shows its window");
    QVERIFY(pid > 0);
    QCOMPARE(viewers.size(), 1);
    bool notice = false;
    for (quint64 win : windows.topLevelWindows()) {
        if (windows.processId(win) == pid && windows.isVisible(win) && windows.title(win).isEmpty())
            notice = true;
    }
    QVERIFY(!notice);
}

void TestChrome::restartKeepsListGeometryAndVolume_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("list file") << false;
    QTest::newRow("folder") << true;
}

// The restart, after what the user had opened (a list file, or a folder), finds
// the volume and the window geometry of the old process stored.
void TestChrome::restartKeepsListGeometryAndVolume()
{
    QFETCH(bool, folder);
    if (!onX())
        QSKIP("Xvfb and openbox are needed to see the restarted viewer's window");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString recording = scratch.filePath(QStringLiteral("card/DCIM/20240523_080000.AVI"));
    QVERIFY(writeFileBytes(recording, smallRecording(QStringLiteral("restart"), 20)));
    QString listFile = scratch.filePath(QStringLiteral("trip.txt"));
    QVERIFY(writeFileBytes(listFile, recording.toUtf8() + '\n'));
    if (folder)
        listFile = scratch.filePath(QStringLiteral("card/DCIM"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    QProcess host;
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--language-viewer"), QStringLiteral(KZ_VIEWER_PATH), listFile,
                QStringLiteral("store")});
    QVERIFY(host.waitForFinished(60000));
    const QString said = QString::fromUtf8(host.readAllStandardOutput());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);

    const QString conf = scratch.filePath(QStringLiteral("config/JX_DA_Rodavi.conf"));
    QByteArray geometry;
    {
        QSettings settings(conf, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("language_option")).toInt(), kLanguageRussian);
        QCOMPARE(settings.value(QStringLiteral("volume")).toInt(), 73);
        geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    }
    QDataStream in(geometry);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal;
    in >> magic >> major >> minor >> frame >> normal;
    QCOMPARE(magic, WindowGeometry::kMagic);
    QCOMPARE(normal.size(), kStart.size());
    QVERIFY2(!said.contains(QLatin1String("kept")), qPrintable(said));

    // The new viewer runs, at the stored geometry.
    X11WindowSystem windows;
    QList<quint64> viewers;
    const bool found = QTest::qWaitFor([&] {
        viewers = viewerWindows(windows, 0);
        return !viewers.isEmpty();
    }, kWaitMs);
    const qint64 self = QCoreApplication::applicationPid();
    const qint64 pid = found ? windows.processId(viewers.first()) : 0;
    auto killViewer = qScopeGuard([pid, self] {
        if (pid > 0 && pid != self)
            ::kill(pid_t(pid), SIGKILL);
    });
    QVERIFY2(found, "the restarted viewer shows its window");
    // Started without arguments: what it lists comes carried over (see
    // restartCarriesTheListAsItStands).
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    QCOMPARE(arguments.size(), 2); // the program and the end
}

void TestChrome::restartCarriesTheListAsItStands_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("folderDialog");

    const QStringList card = {"card/DCIM/20240601_090000.AVI", "card/DCIM/20240601_090100.AVI",
                              "card/Event/20240601_091000.AVI"};
    QTest::newRow("card, dropped files and a removed row")
        << QStringList{"drop loose/20240601_100000.AVI loose/20240601_100100.AVI",
                       "remove 20240601_090100.AVI"}
        << QStringList{"card/DCIM/20240601_090000.AVI", "loose/20240601_100000.AVI",
                       "loose/20240601_100100.AVI", "card/Event/20240601_091000.AVI"}
        << false;
    QTest::newRow("card, then two folders")
        << QStringList{"folder other", "folder third"}
        << QStringList{"card/DCIM/20240601_090000.AVI", "card/DCIM/20240601_090100.AVI",
                       "other/20240601_110000.AVI", "third/20240601_120000.AVI",
                       "card/Event/20240601_091000.AVI"}
        << false;
    QTest::newRow("every row removed: the card search again")
        << QStringList{"remove 20240601_090000.AVI", "remove 20240601_090100.AVI",
                       "remove 20240601_091000.AVI"}
        << QStringList{} << true;
}

// A restart for a change of language lists what the old process listed: the
// card's recordings, files dropped and folders opened one after another, with
// the rows the user removed left out, each once and none playing; the list it
// was handed over in is gone afterwards. With nothing listed the new process
// looks for the card as any start does.
void TestChrome::restartCarriesTheListAsItStands()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, listed);
    QFETCH(bool, folderDialog);
    if (!onX())
        QSKIP("Xvfb and openbox are needed for the restarted viewer's window");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString root = QDir(scratch.path()).canonicalPath();
    const QStringList names = {"card/DCIM/20240601_090000.AVI", "card/DCIM/20240601_090100.AVI",
                               "card/Event/20240601_091000.AVI", "loose/20240601_100000.AVI",
                               "loose/20240601_100100.AVI", "other/20240601_110000.AVI",
                               "third/20240601_120000.AVI"};
    for (const QString& name : names) {
        const QString path = root + QLatin1Char('/') + name;
        QVERIFY(writeFileBytes(path, smallRecording(QFileInfo(path).baseName(), 20)));
    }
    const QString report = root + QStringLiteral("/report.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("TMPDIR"), root);
    env.insert(QStringLiteral("KZ_TEST_RESTARTED_REPORT"), report);
    QProcess host;
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--list-host"), root, steps.join(QLatin1Char('|'))});
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QStringList before;
    for (const QString& line : QString::fromUtf8(host.readAllStandardOutput()).split('\n')) {
        if (line.startsWith(QLatin1String("listed\t")))
            before << line.mid(7);
    }
    QStringList expected;
    for (const QString& name : listed)
        expected << root + QLatin1Char('/') + name;
    QStringList beforePaths;
    for (const QString& line : qAsConst(before))
        beforePaths << line.section(QLatin1Char('\t'), 1);
    QCOMPARE(beforePaths, expected);

    // The restarted viewer reports and ends by itself.
    QStringList lines;
    const bool reported = QTest::qWaitFor([&] {
        QFile file(report);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.contains(QStringLiteral("end"));
    }, 60000);
    const qint64 pid = lines.value(0).section(QLatin1Char('\t'), 1).toLongLong();
    auto killViewer = qScopeGuard([pid, reported] {
        if (pid > 0 && !reported)
            ::kill(pid_t(pid), SIGKILL);
    });
    QVERIFY2(reported, qPrintable(lines.join(QLatin1Char('\n'))));
    // It writes its settings as it closes: the folder goes once it has ended.
    QVERIFY(QTest::qWaitFor([pid] { return ::kill(pid_t(pid), 0) != 0; }, kWaitMs));
    QStringList after;
    for (const QString& line : qAsConst(lines)) {
        if (line.startsWith(QLatin1String("listed\t")))
            after << line.mid(7);
    }
    // The same recordings in the same groups and order, each once.
    QCOMPARE(after, before);
    QCOMPARE(after.removeDuplicates(), 0);
    // Started as the restart starts the viewer: without arguments.
    QCOMPARE(lines.value(1), QStringLiteral("arguments\t0"));
    QVERIFY(lines.contains(QStringLiteral("started\tyes")));
    QVERIFY(lines.contains(QStringLiteral("current\tnone")));
    QVERIFY(lines.contains(QStringLiteral("folder dialog\t") + (folderDialog ? "yes" : "no")));
    // Nothing of the hand-over is left: the settings files lie in the
    // configuration folder itself, and nothing else is there.
    const QString config = root + QStringLiteral("/config");
    QDirIterator files(config, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList left;
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        if (file.absolutePath() != config || file.suffix() != QLatin1String("conf"))
            left << file.filePath();
    }
    QCOMPARE(left, QStringList());
}

// A language option that cannot be stored tells the user and does not restart:
// the viewer would come back in the old language as if the choice had worked.
void TestChrome::failedLanguageWriteDoesNotRestart()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString listFile = scratch.filePath(QStringLiteral("empty.txt"));
    QVERIFY(writeFileBytes(listFile, QByteArray()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    // No real viewer to restart into: a restart would run /bin/true.
    QProcess host;
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--language-viewer"), QStringLiteral("/bin/true"), listFile,
                QStringLiteral("fail")});
    QVERIFY(host.waitForFinished(60000));
    const QString said = QString::fromUtf8(host.readAllStandardOutput());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QVERIFY2(said.contains(QLatin1String("box KZSTRING_LANGUAGE_REQUIRE_RESTART")),
             qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("box KZSTRING_LANGUAGE_NOT_STORED")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("kept %1").arg(kLanguageAutomatic)), qPrintable(said));
}

void TestChrome::informationBox_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ok");
    // The model lines after the first are indented by one tab under the English
    // label and by three under the wider Russian one.
    QTest::newRow("English") << int(kLanguageEnglish)
                             << QStringLiteral("Version:1.0.4 \nModel:\tVELM, Dorvel, Teskan\n"
                                               "\tBLOR, DorvelS, TeskanS\n"
                                               "\tBlor-S, BLOR-SE, BLOR-SEQ\n"
                                               "\tFenworick, Golbert\n"
                                               "\tWirtus Pelmarine oxa\n"
                                               "\tTovK, PrenO, QuilaN, Vosk\n"
                                               "\tMirdon, JuvoS, KelmaS, VantE")
                             << "OK";
    QTest::newRow("Russian") << int(kLanguageRussian)
                             << QString::fromUtf8("Версия:1.0.4 \nМодель:\tVELM, Dorvel, Teskan\n"
                                                  "\t\t\tBLOR, DorvelS, TeskanS\n"
                                                  "\t\t\tBlor-S, BLOR-SE, BLOR-SEQ\n"
                                                  "\t\t\tFenworick, Golbert\n"
                                                  "\t\t\tWirtus Pelmarine oxa\n"
                                                  "\t\t\tTovK, PrenO, QuilaN, Vosk\n"
                                                  "\t\t\tMirdon, JuvoS, KelmaS, VantE")
                             << QString::fromUtf8("ОК");
}

void TestChrome::informationBox()
{
    QFETCH(int, language);
    QFETCH(QString, text);
    QFETCH(QString, ok);
    KZToolButton* info = windowButton("Information");
    QVERIFY(info);
    useTranslation(language);
    auto back = qScopeGuard([this] { useTranslation(kLanguageEnglish); });

    BoxAnswerer answerer({QMessageBox::Ok});
    QTest::mouseClick(info, Qt::LeftButton);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Information);
    QCOMPARE(answerer.seen[0].text, text);
    QCOMPARE(answerer.seen[0].buttons, QStringList{ok});
}

void TestChrome::maximizeAndRestore()
{
    KZToolButton* maximize = windowButton("Maximize");
    QVERIFY(maximize);
    savedWindowGeometry.clear();

    QTest::mouseClick(maximize, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), kWaitMs);
    QVERIFY(!savedWindowGeometry.isEmpty());
    QCOMPARE(maximize->toolTip(), QStringLiteral("Restore"));
    QVERIFY(showsIcon(maximize, ":/icons/icon_normal.png"));
    if (onX())
        QTRY_COMPARE_WITH_TIMEOUT(w->geometry().size(), w->screen()->size(), kWaitMs);

    QTest::mouseClick(maximize, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isMaximized(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), kStart, kWaitMs);
    QCOMPARE(maximize->toolTip(), QStringLiteral("Maximize"));
    QVERIFY(showsIcon(maximize, ":/icons/icon_maximize.png"));
}

void TestChrome::maximizedWithNothingStored()
{
    KZToolButton* maximize = windowButton("Maximize");
    QVERIFY(maximize);
    w->showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), kWaitMs);
    savedWindowGeometry.clear();
    QTest::mouseClick(maximize, Qt::LeftButton);
    QCOMPARE(maximize->toolTip(), QStringLiteral("Restore"));
    QVERIFY(w->isMaximized());
    QVERIFY(savedWindowGeometry.isEmpty());
}

void TestChrome::minimize()
{
    KZToolButton* minimize = windowButton("Minimize");
    QVERIFY(minimize);
    QTest::mouseClick(minimize, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized(), kWaitMs);
}

void TestChrome::hitTest_data()
{
    // A frame at (100, 200), 400 x 300: right 499, bottom 499; border 5.
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("edge");
    using F = KZFrameLess;
    QTest::newRow("left, outer line") << QPoint(95, 205) << int(F::EdgeLeft);
    QTest::newRow("left, inner corner point") << QPoint(105, 205) << int(F::EdgeLeft);
    QTest::newRow("left, lowest row") << QPoint(105, 495) << int(F::EdgeLeft);
    QTest::newRow("beyond left") << QPoint(94, 300) << int(F::EdgeNone);
    QTest::newRow("inside left") << QPoint(106, 300) << int(F::EdgeNone);
    QTest::newRow("right, inner line") << QPoint(495, 300) << int(F::EdgeRight);
    QTest::newRow("right, outer line") << QPoint(500, 300) << int(F::EdgeRight);
    QTest::newRow("inside right") << QPoint(494, 300) << int(F::EdgeNone);
    QTest::newRow("beyond right") << QPoint(501, 300) << int(F::EdgeNone);
    QTest::newRow("bottom, inner line") << QPoint(300, 495) << int(F::EdgeBottom);
    QTest::newRow("bottom, outer line") << QPoint(300, 500) << int(F::EdgeBottom);
    QTest::newRow("bottom, left end") << QPoint(105, 496) << int(F::EdgeBottom);
    QTest::newRow("bottom, right end") << QPoint(495, 496) << int(F::EdgeBottom);
    QTest::newRow("inside bottom") << QPoint(300, 494) << int(F::EdgeNone);
    QTest::newRow("beyond bottom") << QPoint(300, 501) << int(F::EdgeNone);
    QTest::newRow("top, frame line") << QPoint(300, 200) << int(F::EdgeTop);
    QTest::newRow("top, inner line") << QPoint(300, 205) << int(F::EdgeTop);
    QTest::newRow("top, left end") << QPoint(105, 200) << int(F::EdgeTop);
    QTest::newRow("above top") << QPoint(300, 199) << int(F::EdgeNone);
    QTest::newRow("inside top") << QPoint(300, 206) << int(F::EdgeNone);
    QTest::newRow("top-left corner") << QPoint(100, 200) << int(F::EdgeTopLeft);
    QTest::newRow("top-left inner") << QPoint(104, 204) << int(F::EdgeTopLeft);
    QTest::newRow("left of top-left") << QPoint(99, 200) << int(F::EdgeNone);
    QTest::newRow("top-right corner") << QPoint(499, 200) << int(F::EdgeTopRight);
    QTest::newRow("top-right outer") << QPoint(500, 204) << int(F::EdgeTopRight);
    QTest::newRow("top-right inner") << QPoint(496, 204) << int(F::EdgeTopRight);
    QTest::newRow("bottom-left corner") << QPoint(100, 500) << int(F::EdgeBottomLeft);
    QTest::newRow("bottom-left inner") << QPoint(104, 496) << int(F::EdgeBottomLeft);
    QTest::newRow("left of bottom-left") << QPoint(99, 500) << int(F::EdgeNone);
    QTest::newRow("bottom-right corner") << QPoint(500, 500) << int(F::EdgeBottomRight);
    QTest::newRow("bottom-right inner") << QPoint(496, 496) << int(F::EdgeBottomRight);
    QTest::newRow("middle") << QPoint(300, 350) << int(F::EdgeNone);
}

void TestChrome::hitTest()
{
    QFETCH(QPoint, point);
    QFETCH(int, edge);
    QCOMPARE(int(KZFrameLess::hitTestEdges(point, QRect(100, 200, 400, 300), 5)), edge);
}

void TestChrome::headerBand_data()
{
    // A window 1150 wide: the band spans x 27 to 1123 and y 6 to 25.
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inBand");
    QTest::newRow("top-left of the band") << QPoint(27, 6) << true;
    QTest::newRow("bottom-right of the band") << QPoint(1123, 25) << true;
    QTest::newRow("left corner columns") << QPoint(26, 10) << false;
    QTest::newRow("right corner columns") << QPoint(1124, 10) << false;
    QTest::newRow("top border") << QPoint(500, 5) << false;
    QTest::newRow("below the band") << QPoint(500, 26) << false;
}

void TestChrome::headerBand()
{
    QFETCH(QPoint, point);
    QFETCH(bool, inBand);
    QCOMPARE(KZFrameLess::isInHeaderBand(point, QRect(0, 0, 1150, 850), 5), inBand);
}

void TestChrome::doubleClickOnHeader()
{
    QSignalSpy spy(frameLess.get(), &KZFrameLess::dblClickOnHeader);
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(200, 15));
    QCOMPARE(spy.count(), 1);
    QTest::mouseDClick(w, Qt::RightButton, {}, QPoint(200, 15));
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(15, 15));
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(200, 30));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(w->geometry(), kStart);
    QVERIFY(!w->isMaximized());
}

void TestChrome::dragMovesByTheHeaderBand()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed for real mouse drags");
    const QPoint grab(200, 15);
    QVERIFY(moveTo(kStart.topLeft() + grab));
    QVERIFY(press());
    QVERIFY(moveTo(kStart.topLeft() + grab + QPoint(-40, 30)));
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), kStart.translated(-40, 30), kWaitMs);
    // The grabbed point stays under the pointer.
    QCOMPARE(QCursor::pos() - w->geometry().topLeft(), grab);
    QVERIFY(moveTo(kStart.topLeft() + grab + QPoint(60, 90)));
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), kStart.translated(60, 90), kWaitMs);
    QVERIFY(release());
    // After the release the window stays where it was left.
    QVERIFY(moveTo(kStart.topLeft() + grab + QPoint(100, 120)));
    QCOMPARE(w->geometry(), kStart.translated(60, 90));
}

void TestChrome::dragElsewhereChangesNothing_data()
{
    QTest::addColumn<QPoint>("local");
    QTest::addColumn<int>("button");
    QTest::newRow("band row, left corner columns") << QPoint(15, 15) << 1;
    QTest::newRow("middle of the window") << QPoint(kStart.width() / 2, kStart.height() / 2) << 1;
    QTest::newRow("header band, right button") << QPoint(200, 15) << 3;
    QTest::newRow("left border, right button") << QPoint(2, 400) << 3;
}

void TestChrome::dragElsewhereChangesNothing()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed for real mouse drags");
    QFETCH(QPoint, local);
    QFETCH(int, button);
    QVERIFY(moveTo(kStart.center()));
    QTRY_VERIFY_WITH_TIMEOUT(w->cursor().shape() == Qt::ArrowCursor, kWaitMs);
    QVERIFY(moveTo(kStart.topLeft() + local));
    const Qt::CursorShape before = w->cursor().shape();
    QVERIFY(press(button));
    // Into the border: the cursor does not change while the button is down.
    QVERIFY(moveTo(kStart.topLeft() + local + QPoint(60, 40)));
    QVERIFY(moveTo(kStart.topLeft() + QPoint(2, 300)));
    if (button == 1)
        QCOMPARE(w->cursor().shape(), before);
    QVERIFY(release(button));
    QCOMPARE(w->geometry(), kStart);
}

void TestChrome::dragResizes_data()
{
    // From kStart: left 80, top 60, right 1229, bottom 909; minimum 1088 x 758.
    QTest::addColumn<QPoint>("local");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("left, wider") << QPoint(2, 400) << QPoint(-30, 0)
                                 << QRect(QPoint(52, 60), QPoint(1229, 909));
    QTest::newRow("left, past the minimum") << QPoint(2, 400) << QPoint(200, 0)
                                            << QRect(QPoint(142, 60), QPoint(1229, 909));
    QTest::newRow("right, wider") << QPoint(1148, 400) << QPoint(20, 0)
                                  << QRect(QPoint(80, 60), QPoint(1248, 909));
    QTest::newRow("right, past the minimum") << QPoint(1148, 400) << QPoint(-200, 0)
                                             << QRect(QPoint(80, 60), QPoint(1167, 909));
    QTest::newRow("top, taller") << QPoint(500, 2) << QPoint(0, -30)
                                 << QRect(QPoint(80, 32), QPoint(1229, 909));
    QTest::newRow("top, past the minimum") << QPoint(500, 2) << QPoint(0, 200)
                                           << QRect(QPoint(80, 152), QPoint(1229, 909));
    QTest::newRow("bottom, taller") << QPoint(500, 848) << QPoint(0, 40)
                                    << QRect(QPoint(80, 60), QPoint(1229, 948));
    QTest::newRow("bottom, past the minimum") << QPoint(500, 848) << QPoint(0, -200)
                                              << QRect(QPoint(80, 60), QPoint(1229, 817));
    QTest::newRow("top-left, larger") << QPoint(2, 2) << QPoint(-20, -20)
                                      << QRect(QPoint(62, 42), QPoint(1229, 909));
    QTest::newRow("top-left, past the minimum") << QPoint(2, 2) << QPoint(300, 300)
                                                << QRect(QPoint(142, 152), QPoint(1229, 909));
    QTest::newRow("top-right, past the minimum") << QPoint(1148, 2) << QPoint(-300, 300)
                                                 << QRect(QPoint(80, 152), QPoint(1167, 909));
    QTest::newRow("bottom-left, past the minimum") << QPoint(2, 848) << QPoint(300, -300)
                                                   << QRect(QPoint(142, 60), QPoint(1229, 817));
    QTest::newRow("bottom-right, larger") << QPoint(1148, 848) << QPoint(20, 30)
                                          << QRect(QPoint(80, 60), QPoint(1248, 938));
    QTest::newRow("bottom-right, past the minimum") << QPoint(1148, 848) << QPoint(-300, -300)
                                                    << QRect(QPoint(80, 60), QPoint(1167, 817));
}

void TestChrome::dragResizes()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed for real mouse drags");
    QFETCH(QPoint, local);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);
    const QPoint start = kStart.topLeft() + local;
    QVERIFY(moveTo(start));
    QVERIFY(press());
    // Halfway first, then the whole way: the resize follows each move.
    QVERIFY(moveTo(start + delta / 2));
    QVERIFY(moveTo(start + delta));
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), expected, kWaitMs);
    QCOMPARE(w->size().expandedTo(w->minimumSize()), w->size());
    QVERIFY(release());
    QCOMPARE(w->geometry(), expected);
    // Moved over the middle after the release, the pointer loses the resize cursor.
    QVERIFY(moveTo(expected.center()));
    QTRY_VERIFY_WITH_TIMEOUT(w->cursor().shape() == Qt::ArrowCursor, kWaitMs);
}

void TestChrome::cursorShapes_data()
{
    QTest::addColumn<QPoint>("local");
    QTest::addColumn<int>("shape");  // -1: no cursor of the window's own, the arrow
    QTest::newRow("left") << QPoint(2, 400) << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(1148, 400) << int(Qt::SizeHorCursor);
    QTest::newRow("top") << QPoint(500, 2) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << QPoint(500, 848) << int(Qt::SizeVerCursor);
    QTest::newRow("top-left") << QPoint(2, 2) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right") << QPoint(1148, 848) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << QPoint(1148, 2) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left") << QPoint(2, 848) << int(Qt::SizeBDiagCursor);
    QTest::newRow("header band") << QPoint(200, 15) << -1;
    QTest::newRow("over the picture") << QPoint(400, 400) << -1;
    QTest::newRow("over the recording list") << QPoint(1000, 600) << -1;
}

void TestChrome::cursorShapes()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed for the real pointer");
    QFETCH(QPoint, local);
    QFETCH(int, shape);
    // From a resize cursor for the rows without one, from none for the others.
    QVERIFY(moveTo(kStart.topLeft() + (shape < 0 ? QPoint(2, 300) : QPoint(400, 300))));
    QVERIFY(moveTo(kStart.topLeft() + local));
    QTRY_COMPARE_WITH_TIMEOUT(int(w->cursor().shape()), shape < 0 ? int(Qt::ArrowCursor) : shape,
                              kWaitMs);
}

void TestChrome::noResizeWhileMaximized()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed for real mouse drags");
    QVERIFY(moveTo(kStart.topLeft() + QPoint(2, 400)));
    QTRY_COMPARE_WITH_TIMEOUT(w->cursor().shape(), Qt::SizeHorCursor, kWaitMs);
    QTest::mouseClick(windowButton("Maximize"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry().size(), w->screen()->size(), kWaitMs);
    const QRect maximized = w->geometry();

    // Over the border of the maximized window the resize cursor goes away.
    const QPoint edge = maximized.topLeft() + QPoint(2, 400);
    QVERIFY(moveTo(edge + QPoint(1, 0)));
    QVERIFY(moveTo(edge));
    QTRY_VERIFY_WITH_TIMEOUT(w->cursor().shape() == Qt::ArrowCursor, kWaitMs);
    // Neither the border nor the header band takes a drag.
    for (const QPoint& local : {QPoint(2, 400), QPoint(200, 15)}) {
        QVERIFY(moveTo(maximized.topLeft() + local));
        QVERIFY(press());
        QVERIFY(moveTo(maximized.topLeft() + local + QPoint(150, 100)));
        QVERIFY(release());
        QCOMPARE(w->geometry(), maximized);
        QVERIFY(w->isMaximized());
        QVERIFY(w->cursor().shape() == Qt::ArrowCursor);
    }
}

void TestChrome::mapPanelSwitch()
{
    auto panel = w->findChild<KZToggleWidget*>();
    QVERIFY(panel);
    auto map = panel->findChild<KZMapWidget*>();
    auto list = w->findChild<KZVideoListWidget*>();
    auto button = panel->findChild<KZToolButton*>(QStringLiteral("expandButton"));
    QVERIFY(map && list && button);
    QCOMPARE(panel->expandedHeight, 360);
    QCOMPARE(panel->height(), panel->expandedHeight);
    QVERIFY(map->isVisible());
    QCOMPARE(button->toolTip(), QString::fromUtf8("非表示"));
    QVERIFY(showsIcon(button, ":/icons/switch_on.png"));
    const int listHeight = list->height();
    QSignalSpy toggled(panel, &KZToggleWidget::toggled);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
    QVERIFY(!map->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(panel->height(), 26, kWaitMs);
    QCOMPARE(button->toolTip(), QString::fromUtf8("表示"));
    QVERIFY(showsIcon(button, ":/icons/switch_off.png"));
    // The recording list takes the room the map gave up.
    QTRY_COMPARE_WITH_TIMEOUT(list->height(), listHeight + 360 - 26, kWaitMs);
    // The window buttons stay in the title bar.
    QVERIFY(windowWidget->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.at(1).at(0).toBool(), true);
    QVERIFY(map->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(panel->height(), panel->expandedHeight, kWaitMs);
    QCOMPARE(button->toolTip(), QString::fromUtf8("非表示"));
    QVERIFY(showsIcon(button, ":/icons/switch_on.png"));
    QTRY_COMPARE_WITH_TIMEOUT(list->height(), listHeight, kWaitMs);
}

void TestChrome::panelSwitchTooltipShowsItsText_data()
{
    QTest::addColumn<bool>("collapsed");
    QTest::addColumn<QString>("text");
    QTest::newRow("expanded: hide") << false << QString::fromUtf8("非表示");
    QTest::newRow("collapsed: show") << true << QString::fromUtf8("表示");
}

// The switch's tooltip, as the tooltip shows it: every character of its text
// has a glyph in the fonts the tooltip's font falls back to, none the empty box.
void TestChrome::panelSwitchTooltipShowsItsText()
{
    QFETCH(bool, collapsed);
    QFETCH(QString, text);
    auto panel = w->findChild<KZToggleWidget*>();
    auto button = panel ? panel->findChild<KZToolButton*>(QStringLiteral("expandButton")) : nullptr;
    QVERIFY(button);
    auto expandAgain = qScopeGuard([panel] {
        if (panel->content->isHidden())
            panel->onExpandCollapse();
        QToolTip::hideText();
    });
    if (collapsed)
        QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->toolTip(), text);

    const QPoint local = button->rect().center();
    QHelpEvent help(QEvent::ToolTip, local, button->mapToGlobal(local));
    QApplication::sendEvent(button, &help);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), kWaitMs);
    QLabel* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible())
            tip = qobject_cast<QLabel*>(top);
    }
    QVERIFY(tip);
    QCOMPARE(tip->text(), text);

    QTextLayout layout(text, tip->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun& run : runs) {
        for (quint32 index : run.glyphIndexes()) {
            ++glyphs;
            QVERIFY2(index != 0, qPrintable(QStringLiteral("no glyph in %1 (%2)")
                                                .arg(run.rawFont().familyName(), text)));
        }
    }
    QCOMPARE(glyphs, text.size());
}

void TestChrome::panelWithoutContentOrSwitch()
{
    KZToggleWidget panel(nullptr, QString(), nullptr, false, true);
    panel.expandedHeight = 200;
    panel.setFixedHeight(200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(!panel.findChild<KZToolButton*>());
    QSignalSpy toggled(&panel, &KZToggleWidget::toggled);
    panel.onExpandCollapse();
    QCOMPARE(toggled.count(), 0);
    QCOMPARE(panel.height(), 200);
    // The content area is there and empty.
    QVERIFY(panel.content);
    QVERIFY(panel.content->isVisible());
    QVERIFY(panel.content->children().isEmpty());
}

void TestChrome::normalizeGeometry_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QByteArray>("expected");
    const QRect frame(100, 80, 1100, 800);
    const QRect normal(100, 80, 1100, 800);
    const quint32 magic = WindowGeometry::kMagic;
    const QByteArray normalized = geometryBlob(magic, 2, frame, normal, 0, 0, 0);
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("short") << QByteArray("\x01\xD9\xD0", 3) << QByteArray();
    QTest::newRow("wrong magic") << geometryBlob(0x1D9D0CC, 2, frame, normal, 0, 0, 1280)
                                 << QByteArray();
    QTest::newRow("major 3") << geometryBlob(magic, 3, frame, normal, 0, 0, 1280) << QByteArray();
    QTest::newRow("normal window") << geometryBlob(magic, 2, frame, normal, 0, 0, 1280)
                                   << normalized;
    QTest::newRow("maximized, full screen")
        << geometryBlob(magic, 2, QRect(0, 0, 1280, 1024), normal, 1, 1, 1280)
        << geometryBlob(magic, 2, QRect(0, 0, 1280, 1024), normal, 0, 0, 0);
    QTest::newRow("version 1") << geometryBlob(magic, 1, frame, normal, 0, 0, 1280)
                               << geometryBlob(magic, 1, frame, normal, 0, 0, 0);
    QTest::newRow("trailing bytes") << geometryBlob(magic, 2, frame, normal, 0, 0, 1280) + "tail"
                                    << normalized;
}

void TestChrome::normalizeGeometry()
{
    QFETCH(QByteArray, blob);
    QFETCH(QByteArray, expected);
    const QByteArray result = WindowGeometry::normalizeGeometry(blob);
    QCOMPARE(result, expected);
    if (!expected.isEmpty())
        QCOMPARE(result.size(), WindowGeometry::kStoredSize);
}

void TestChrome::storedGeometryRestoresTheNormalWindow_data()
{
    QTest::addColumn<bool>("fromMaximized");
    QTest::newRow("from a normal window") << false;
    QTest::newRow("from a maximized window") << true;
}

void TestChrome::storedGeometryRestoresTheNormalWindow()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed for real window geometry");
    QFETCH(bool, fromMaximized);
    // What this toolkit writes, stored the way the close handling stores it.
    const QByteArray stored =
        WindowGeometry::normalizeGeometry(WindowGeometry::asVersion2(w->saveGeometry()));
    QCOMPARE(stored.size(), WindowGeometry::kStoredSize);
    if (fromMaximized) {
        w->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), kWaitMs);
    } else {
        w->setGeometry(kStart.translated(40, 30).adjusted(0, 0, 30, 20));
        QTRY_COMPARE_WITH_TIMEOUT(w->geometry().topLeft(), kStart.topLeft() + QPoint(40, 30), kWaitMs);
    }
    w->restoreGeometry(stored);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isMaximized(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), kStart, kWaitMs);
}

void TestChrome::closeWhileMaximizedThenRestart()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed to see the viewer's window");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString conf = scratch.filePath(QStringLiteral("config/JX_DA_Rodavi.conf"));
    const QRect former(100, 80, 1100, 800);
    {
        QSettings settings(conf, QSettings::IniFormat);
        settings.setValue(QStringLiteral("geometry"),
                          geometryBlob(WindowGeometry::kMagic, 2, former, former, 0, 0, 0));
        settings.setValue(QStringLiteral("volume"), 37);
    }
    // The viewer opens the list named at start-up behind a window-modal progress
    // dialog, which swallows clicks while it shows. A list naming a file that is
    // no recording ends that loading with a notice (framed, unlike the progress
    // dialog): once the notice has been answered, the start-up loading is over
    // and the window takes clicks.
    const QString notARecording = scratch.filePath(QStringLiteral("holiday.AVI"));
    const QString listFile = scratch.filePath(QStringLiteral("list.txt"));
    for (const auto& [path, bytes] : {std::make_pair(notARecording, QByteArray(1000, 'x')),
                                      std::make_pair(listFile, QFile::encodeName(notARecording))}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    // This test's own window would be in the way of the clicks.
    w->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized(), kWaitMs);
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    viewer.start(QStringLiteral(KZ_VIEWER_PATH), {listFile});
    auto stopViewer = qScopeGuard([&viewer] {
        if (viewer.state() != QProcess::NotRunning) {
            viewer.kill();
            viewer.waitForFinished(5000);
        }
    });

    // The viewer's window where it was stored, read from the X server.
    X11WindowSystem windows;
    quint64 window = 0;
    auto waitForWindow = [&] {
        return QTest::qWaitFor([&] {
            window = viewerWindows(windows, viewer.processId()).value(0);
            return window != 0;
        }, kWaitMs);
    };
    QVERIFY(waitForWindow());
    auto geometryOf = [&window] { return X11TestDisplay::windowGeometry(window); };
    QTRY_COMPARE_WITH_TIMEOUT(geometryOf(), former, kWaitMs);
    quint64 notice = 0;
    QVERIFY2(QTest::qWaitFor([&] {
                 for (quint64 other : windows.topLevelWindows()) {
                     if (other != window && windows.processId(other) == viewer.processId()
                         && windows.isVisible(other) && testDisplay->isFramed(other))
                         notice = other;
                 }
                 return notice != 0;
             }, kWaitMs), "the start-up loading ends with its notice");
    QVERIFY(windows.requestClose(notice, kWaitMs));
    windows.bringToFront(window);
    QTRY_COMPARE_WITH_TIMEOUT(testDisplay->activeWindow(), window, kWaitMs);

    // Maximise and exit with the title-bar buttons, as a user does. A click
    // right after the window reached its place may come before the viewer has
    // laid out its widgets there: each click waits until the viewer shows the
    // button where the click goes (as this test's own window draws it).
    auto showsButton = [&](const QRect& button, const QString& tooltip) {
        const QImage shown = testDisplay->screenArea(button);
        return !shown.isNull()
               && shown == windowButton(tooltip)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The buttons are 26 pixels square, 5 pixels in from the window's corner.
    const QRect maximizeButton(former.right() - 5 - 2 * 26 + 1, former.top() + 5, 26, 26);
    const QPoint maximize = maximizeButton.center();
    QTRY_VERIFY2_WITH_TIMEOUT(showsButton(maximizeButton, QStringLiteral("Maximize")),
                              "the viewer shows its maximise button", kWaitMs);
    QVERIFY(pointer({QStringLiteral("mousemove"), QString::number(maximize.x()),
                     QString::number(maximize.y()), QStringLiteral("click"), QStringLiteral("1")}));
    const QSize screen = w->screen()->size();
    QTRY_COMPARE_WITH_TIMEOUT(geometryOf(), QRect(QPoint(0, 0), screen), kWaitMs);
    const QRect exitButton(screen.width() - 5 - 26, 5, 26, 26);
    const QPoint exit = exitButton.center();
    QTRY_VERIFY2_WITH_TIMEOUT(showsButton(exitButton, QStringLiteral("Exit")),
                              "the maximised viewer shows its exit button", kWaitMs);
    QVERIFY(pointer({QStringLiteral("mousemove"), QString::number(exit.x()),
                     QString::number(exit.y()), QStringLiteral("click"), QStringLiteral("1")}));
    // Apart: a click that missed leaves the window, a hang on the way out does not.
    QTRY_VERIFY2_WITH_TIMEOUT(!windows.isVisible(window), "the exit button closes the window", kWaitMs);
    QVERIFY2(StackDump::waitForExit(&viewer, kWaitMs),
             "the viewer ends once its window has closed");
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);

    // The normal window before maximising was stored, without the flags.
    QByteArray stored;
    {
        QSettings settings(conf, QSettings::IniFormat);
        stored = settings.value(QStringLiteral("geometry")).toByteArray();
        QCOMPARE(settings.value(QStringLiteral("volume")).toInt(), 37);
        QVERIFY(settings.contains(QStringLiteral("windowState")));
    }
    QCOMPARE(stored, geometryBlob(WindowGeometry::kMagic, 2, former, former, 0, 0, 0));

    // The next start shows that normal window again.
    viewer.start(QStringLiteral(KZ_VIEWER_PATH), {emptyListFile()});
    QVERIFY(waitForWindow());
    QTRY_COMPARE_WITH_TIMEOUT(geometryOf(), former, kWaitMs);
}

void TestChrome::deleteInADialogReachesItsTextField()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed for real key presses");
    // A modal dialog leaves the main window enabled; its text field still
    // gets Delete (and the list is not asked to remove anything).
    QDialog dialog(w);
    auto field = new QLineEdit(QStringLiteral("abc"), &dialog);
    (new QVBoxLayout(&dialog))->addWidget(field);
    dialog.setModal(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    field->setCursorPosition(0);
    QVERIFY(w->isEnabled());
    QVERIFY(X11TestDisplay::waitForKeyboardFocus(dialog.winId(), kWaitMs));
    QVERIFY(pointer({QStringLiteral("key"), QStringLiteral("Delete")}));
    QTRY_COMPARE_WITH_TIMEOUT(field->text(), QStringLiteral("bc"), kWaitMs);
    QVERIFY(pointer({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kWaitMs);
}

namespace {

// Loads a long clip into the media player, so that the picture counts as
// showing a recording.
bool loadClip(const QString& dir)
{
    MediaFixtures::Clip clip;
    clip.seconds = 60;
    clip.audioCodec.clear();
    QString error;
    const QString path = MediaFixtures::makeClip(dir, QStringLiteral("clip"), clip, &error);
    if (path.isEmpty()) {
        qWarning() << error;
        return false;
    }
    media::AVPlayer* player = KZPlayer::instance()->player();
    player->setFile(path);
    player->load();
    return QTest::qWaitFor([player] { return player->isLoaded(); }, kWaitMs);
}

} // namespace

void TestChrome::fullScreenByDoubleClickOnThePicture()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed for full screen");
    QWidget* picture = KZPlayer::instance()->rendererWidget();
    QVERIFY(picture);
    auto list = w->findChild<KZVideoListWidget*>();
    QVERIFY(list);
    X11WindowSystem windows;

    const QMargins border = w->centralWidget()->layout()->contentsMargins();

    // Nothing loaded: nothing happens.
    QVERIFY(!KZPlayer::instance()->player()->isLoaded());
    QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QTest::qWait(0);
    QVERIFY(!w->isFullScreen());
    QVERIFY(list->isVisible());

    QTemporaryDir dir;
    QVERIFY(loadClip(dir.path()));
    auto unload = qScopeGuard([] { KZPlayer::instance()->player()->stop(); });
    QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry().size(), w->screen()->size(), kWaitMs);
    QVERIFY(!list->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(windows.isTopmost(w->winId()), kWaitMs);
    // The control bar floats at the bottom of the picture.
    auto bar = w->findChild<KZVideoSlider*>();
    QVERIFY(bar && bar->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(bar->mapTo(w, QPoint(0, 0)).y() >= w->height() - 90, kWaitMs);

    QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), kStart, kWaitMs);
    QVERIFY(list->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!windows.isTopmost(w->winId()), kWaitMs);
    // The border around the panels is what it was.
    QCOMPARE(w->centralWidget()->layout()->contentsMargins(), border);
}

void TestChrome::fullScreenFromMaximizedAndEscape()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed for full screen");
    QTemporaryDir dir;
    QVERIFY(loadClip(dir.path()));
    auto unload = qScopeGuard([] { KZPlayer::instance()->player()->stop(); });
    QTest::mouseClick(windowButton("Maximize"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), kWaitMs);
    QWidget* picture = KZPlayer::instance()->rendererWidget();
    QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), kWaitMs);
    QVERIFY(moveTo(QPoint(400, 300)));
    QVERIFY(X11TestDisplay::waitForKeyboardFocus(w->winId(), kWaitMs));
    QVERIFY(pointer({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen() && w->isMaximized(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry().size(), w->screen()->size(), kWaitMs);
    QCOMPARE(windowButton("Restore"), windowWidget->maximizeButton);
}

void TestChrome::fullScreenControlsHideAndReturn()
{
    if (!onX())
        QSKIP("Xvfb and openbox are needed for full screen");
    QTemporaryDir dir;
    QVERIFY(loadClip(dir.path()));
    auto unload = qScopeGuard([] { KZPlayer::instance()->player()->stop(); });
    QWidget* picture = KZPlayer::instance()->rendererWidget();
    QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry().size(), w->screen()->size(), kWaitMs);
    auto bar = w->findChild<KZVideoSlider*>();
    QVERIFY(bar);
    const int bottom = w->height();

    // The mouse still above the bottom band: the bar goes after 5000 ms.
    QVERIFY(moveTo(QPoint(400, bottom / 2)));
    QElapsedTimer shown;
    shown.start();
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), kWaitMs + 5000);
    QVERIFY(shown.elapsed() >= 4000);
    // Into the bottom band: back at once, and it stays while the mouse does.
    QVERIFY(moveTo(QPoint(400, bottom - 40)));
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWaitMs);
    QVERIFY(moveTo(QPoint(420, bottom - 30)));
    QVERIFY(!QTest::qWaitFor([bar] { return !bar->isVisible(); }, 6000));

    QVERIFY(X11TestDisplay::waitForKeyboardFocus(w->winId(), kWaitMs));
    QVERIFY(pointer({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), kStart, kWaitMs);
    QVERIFY(bar->isVisible());
}

int main(int argc, char** argv)
{
    // The single-instance memory of the restart case: see tests/instance.
    ::unshare(CLONE_NEWIPC);
    // An English system: the automatic language is English.
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_ALL", "en_US.UTF-8");
    if (argc >= 3 && qstrcmp(argv[1], "--language-host") == 0)
        return languageHost(argv[2]);
    if (argc >= 5 && qstrcmp(argv[1], "--language-viewer") == 0)
        return languageViewer(argv[2], argv[3], qstrcmp(argv[4], "fail") == 0);
    if (argc >= 4 && qstrcmp(argv[1], "--list-host") == 0) {
        return listHost(argv[0], QString::fromLocal8Bit(argv[2]),
                        QString::fromLocal8Bit(argv[3]).split(QLatin1Char('|')));
    }
    // Started again by a list host's restart (without the arguments it was given).
    const QString restartedReport = qEnvironmentVariable("KZ_TEST_RESTARTED_REPORT");
    if (!restartedReport.isEmpty())
        return restartedViewer(argc, argv, restartedReport);

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    scratchRoot = QDir(scratch.path()).canonicalPath();
    qputenv("HOME", QFile::encodeName(scratchRoot + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder()));
    QDir().mkpath(configFolder());
    QFile list(emptyListFile());
    if (!list.open(QIODevice::WriteOnly))
        return 1;
    list.close();

    // The window tests need a window manager; without one they are skipped.
    X11TestDisplay display;
    if (display.start()) {
        testDisplay = &display;
        qputenv("DISPLAY", display.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    // The window opens the list file named on its command line at start-up
    // instead of looking for a camera card.
    QByteArray program(argv[0]);
    QByteArray listArgument = QFile::encodeName(emptyListFile());
    int appArgc = 2;
    char* appArgv[] = {program.data(), listArgument.data(), nullptr};
    QApplication app(appArgc, appArgv);
    TestChrome test;
    const int failed = QTest::qExec(&test, argc, argv);
    // The windows, the players and the X server go down next; a hang there
    // shows its stacks instead of running into the test runner's time-out.
    StackDump::guardOwnExit(kExitGuardMs);
    return failed;
}

#include "tst_chrome.moc"
