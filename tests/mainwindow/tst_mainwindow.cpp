#include "MainWindowProbe.h"
#include "SmallRecording.h"
#include "TestFiles.h"
#include "app/Startup.h"
#include "library/GpsTrack.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingType.h"
#include "media/VideoRenderer.h"
#include "platform/FakeFileOpenTest.h"
#include "platform/FileOpenTest.h"
#include "map/KZMapWidget.h"
#include "map/KZSpeedLabel.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZGraphicDialog.h"
#include "ui/KZMessageBox.h"
#include "ui/KZSlider.h"
#include "ui/KZTableWidget.h"
#include "ui/KZToggleWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZCheckBox.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/KZVideoListWidget.h"
#include "ui/KZVideoSlider.h"
#include "ui/KZWindowWidget.h"
#include "ui/MainWindow.h"
#include "ui/QProgressIndicator.h"

#include "H264Frames.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QMetaMethod>
#include <QMutex>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kWaitMs = 30000;

// What happened during a hand-off, in order, from the GUI thread and from the
// GPS loader's pool thread.
class HandOffLog : public QObject
{
public:
    explicit HandOffLog(const QList<KZVideoItem*>& items)
    {
        KZPlayer* player = KZPlayer::instance();
        media::AVPlayer* av = player->player();
        connect(player, &KZPlayer::enabled, this, [this](bool on) {
            add(on ? QStringLiteral("enabled") : QStringLiteral("disabled"));
        });
        connect(player, &KZPlayer::playerClearedDone, this, [this, av] {
            add(av->isPlaying() ? QStringLiteral("cleared while playing")
                                : QStringLiteral("cleared"));
        });
        connect(av, &media::AVPlayer::mediaStatusChanged, this, [this, av](media::MediaStatus s) {
            if (s == media::LoadingMedia) {
                add(QStringLiteral("load ") + QFileInfo(av->file()).baseName());
                ++loads;
            }
        });
        connect(player, &KZPlayer::mediaLoadEnd, this, [this](KZVideoItem* item) {
            add(QStringLiteral("started ") + name(item));
        });
        for (KZVideoItem* item : items) {
            // Direct: these run on the loader's pool thread.
            connect(
                item, &KZVideoItem::loadAVIInfoStarted, this,
                [this, item] {
                    const int now = ++building;
                    int most = maxBuilding.load();
                    while (now > most && !maxBuilding.compare_exchange_weak(most, now)) {
                    }
                    if (QThread::currentThread() == qApp->thread())
                        ++onGuiThread;
                    ++gpsBuilds;
                    add(QStringLiteral("gps ") + name(item));
                    if (holdLoader)
                        holdLoader();
                },
                Qt::DirectConnection);
            connect(
                item, &KZVideoItem::loadAVIInfoEnd, this,
                [this, item] {
                    --building;
                    add(QStringLiteral("gps end ") + name(item));
                },
                Qt::DirectConnection);
        }
    }

    static QString name(const KZVideoItem* item)
    {
        return item ? QFileInfo(item->filePath).baseName() : QStringLiteral("none");
    }
    void add(const QString& event)
    {
        QMutexLocker lock(&mutex);
        events << event;
    }
    QStringList all() const
    {
        QMutexLocker lock(&mutex);
        return events;
    }
    int indexOf(const QString& event, int from = 0) const { return all().indexOf(event, from); }

    mutable QMutex mutex;
    QStringList events; // guarded by mutex
    std::atomic<int> building{0};
    std::atomic<int> maxBuilding{0};
    std::atomic<int> gpsBuilds{0};
    std::atomic<int> onGuiThread{0};
    int loads = 0; // GUI thread only
    // Runs inside the loader, on its pool thread, before the track is built.
    std::function<void()> holdLoader;
};

// Answers every modal box and dialog that comes up while it lives, as the user
// does: the OK of a message box, the close button of the captured-image dialog.
class ModalAnswerer : public QObject
{
public:
    ModalAnswerer()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto box = qobject_cast<QMessageBox*>(modal)) {
                texts << box->text();
                QList<QAbstractButton*> buttons = box->buttons();
                if (!buttons.isEmpty())
                    QTest::mouseClick(buttons.first(), Qt::LeftButton);
                else
                    box->reject();
            } else if (qobject_cast<KZGraphicDialog*>(modal)) {
                texts << QStringLiteral("captured image");
                // Print, save, close: the last one.
                QList<QPushButton*> buttons = modal->findChildren<QPushButton*>(
                    QStringLiteral("normalButton"));
                if (!buttons.isEmpty())
                    QTest::mouseClick(buttons.last(), Qt::LeftButton);
            }
        });
        timer.start(20);
    }

    QStringList texts;

private:
    QTimer timer;
};

QRgb textCellColour(QTableWidget* table, int row)
{
    QTableWidgetItem* cell = table->item(row, 1);
    return cell ? cell->background().color().rgba() : 0;
}

// The rows whose text cells carry the playing colour.
QList<int> playingRows(QTableWidget* table)
{
    QList<int> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (textCellColour(table, r) == KZVideoListWidget::kPlayingRowColour)
            rows << r;
    }
    return rows;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void widgetTree();
    void styleSheetObjectNames_data();
    void styleSheetObjectNames();
    void styleSheetNamesAllInTable();
    void styleSheetRulesTake();
    void metaObject();
    void startState();
    void choiceWhileNothingPlays();
    void choiceWhilePlaying();
    void sameRecordingAgain();
    void secondChoiceWhileLoaderRuns_data();
    void secondChoiceWhileLoaderRuns();
    void naturalEndStepsToNext();
    void endOfList();
    void panelWiring();
    void unplayableRecording_data();
    void unplayableRecording();
    void keysAfterOtherControls_data();
    void keysAfterOtherControls();
    void spaceTypesInATextFieldOfTheWindow();
    void playingRowIsTheOneThatPlays_data();
    void playingRowIsTheOneThatPlays();
    void playAfterPlaybackEnded_data();
    void playAfterPlaybackEnded();
    void screenshotWhilePlaying();

private:
    KZVideoItem* recording(int type, int index) const;
    // Chooses the recording as the list panel does after its open test.
    void choose(KZVideoItem* item);
    // The window is idle again and the player plays item.
    bool playing(KZVideoItem* item);
    bool handOffIdle() const;
    bool panelsEnabled() const;
    KZMessageBox* visibleMessageBox() const;
    // Stops playback and lets the player settle.
    void stopAll();
    KZTableWidget* table() const { return w->listWidget->findChild<KZTableWidget*>(); }
    KZCheckBox* rowBox(int row) const;
    // The user clicks the tab of the type, then double clicks the row, or clicks it.
    void showTab(int type);
    void doubleClickRow(int row);
    void clickRow(int row);
    // A click at the end of the position bar: the playing recording ends soon.
    void clickNearEnd();
    // The key as the window system hands it over: to the widget with the focus.
    void pressKey(int key);
    KZVideoItem* selectedItem() const;

    MainWindow* w = nullptr;
    std::unique_ptr<QTemporaryDir> m_card;
    QList<KZVideoItem*> m_all;
};

void TestMainWindow::initTestCase()
{
    av_log_set_level(AV_LOG_QUIET);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    // As the viewer starts in English: translator, title images, stylesheet.
    currentLanguage = kLanguageEnglish;
    auto translator = new QTranslator(qApp);
    QVERIFY(translator->load(QStringLiteral("lang_en.qm"), QStringLiteral(":/language")));
    QCoreApplication::installTranslator(translator);
    qApp->setStyleSheet(loadStyleSheet());
    media::registerRenderers();
    w = new MainWindow(nullptr); // never deleted, as in the viewer
    QCOMPARE(mainWindow, w);
    // The start-up action (card search, else the folder dialog) is the opening
    // test's; here the window only shows.
    w->firstShow = false;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // As main() does: the window takes the application's keys first.
    qApp->installEventFilter(w);

    m_card = std::make_unique<QTemporaryDir>();
    QVERIFY(m_card->isValid());
    for (const char* folder : {"DCIM", "EVENT", "PARKING/100MEDIA"})
        QVERIFY(QDir(m_card->path()).mkpath(QLatin1String(folder)));

    // Three three-second normal recordings in start order and one event recording,
    // each with a generated GPS track in its strd chunk.
    const QStringList names = {"DCIM/20240517_123000.AVI", "DCIM/20240517_123100.AVI",
                               "DCIM/20240517_123200.AVI", "EVENT/20240517_124000.AVI"};
    QList<QUrl> urls;
    for (const QString& name : names) {
        const QByteArray bytes = smallRecording(QFileInfo(name).baseName(), 30); // 3 s
        QVERIFY(!bytes.isEmpty());
        const QString path = m_card->filePath(name);
        QVERIFY(writeFileBytes(path, bytes));
        urls << QUrl::fromLocalFile(path);
    }
    // Ten twenty-second parking recordings for the flows of keys and rows, which
    // take some of them off the list.
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("PARKING/100MEDIA/20240517_13%1000.AVI")
                                 .arg(i, 2, 10, QLatin1Char('0'));
        const QString path = m_card->filePath(name);
        QVERIFY(writeFileBytes(path, smallRecording(QFileInfo(name).baseName(), 200)));
        urls << QUrl::fromLocalFile(path);
    }

    KZVideoFileList* list = KZVideoFileList::instance();
    QVERIFY(KZVideoFileListLoader::start(urls, false));
    // Done once the window has taken the end in (panels back, spinner off), not
    // when the worker sent it.
    QTRY_VERIFY_WITH_TIMEOUT(!KZVideoFileListLoader::isLoading(), kWaitMs);
    QVERIFY(w->busyIndicator->isHidden());
    QVERIFY(w->listWidget->isEnabled());
    QCOMPARE(list->findGroup(TYPE_NORMAL)->items.size(), 3);
    QCOMPARE(list->findGroup(TYPE_EVENT)->items.size(), 1);
    QCOMPARE(list->findGroup(TYPE_PARKING)->items.size(), 10);
    QCOMPARE(list->shownGroup(), list->findGroup(TYPE_NORMAL));
    m_all = list->findGroup(TYPE_NORMAL)->items;
    m_all << list->findGroup(TYPE_EVENT)->items;
    for (KZVideoItem* item : qAsConst(m_all))
        QVERIFY(!item->track());
    QCOMPARE(list->lastError, int(KZVideoFileList::ERROR_NONE));
}

void TestMainWindow::init()
{
    QVERIFY(handOffIdle());
}

void TestMainWindow::cleanup()
{
    if (KZMessageBox* box = visibleMessageBox())
        box->close();
    FileOpenTest::setCurrent(nullptr);
    stopAll();
    // No tick is left for the next case.
    KZVideoFileList* list = KZVideoFileList::instance();
    for (KZVideoGroup* group : qAsConst(list->groups)) {
        for (KZVideoItem* item : qAsConst(group->items))
            item->checked = false;
    }
    w->listWidget->refreshList(0, nullptr);
}

KZVideoItem* TestMainWindow::recording(int type, int index) const
{
    KZVideoGroup* group = KZVideoFileList::instance()->findGroup(type);
    return group && index < group->items.size() ? group->items.at(index) : nullptr;
}

void TestMainWindow::choose(KZVideoItem* item)
{
    KZVideoFileList* list = KZVideoFileList::instance();
    list->setCurrentGroup(list->findGroup(item == m_all.last() ? TYPE_EVENT : TYPE_NORMAL));
    list->setCurrentItem(item);
    emit w->listWidget->listSelected(item);
}

bool TestMainWindow::handOffIdle() const
{
    return MainWindowProbe::handOffIdle(w);
}

bool TestMainWindow::panelsEnabled() const
{
    return MainWindowProbe::panelsEnabled(w);
}

bool TestMainWindow::playing(KZVideoItem* item)
{
    QElapsedTimer timer;
    timer.start();
    media::AVPlayer* av = KZPlayer::instance()->player();
    while (timer.elapsed() < kWaitMs) {
        const bool itsFile = av->file() == item->filePath || av->file() == item->path;
        if (handOffIdle() && av->isPlaying() && itsFile
            && w->busyIndicator->isHidden() && panelsEnabled())
            return true;
        QTest::qWait(10);
    }
    return false;
}

KZMessageBox* TestMainWindow::visibleMessageBox() const
{
    const QList<KZMessageBox*> boxes = w->findChildren<KZMessageBox*>();
    for (KZMessageBox* box : boxes) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

void TestMainWindow::stopAll()
{
    MainWindowProbe::stopPlayback(w);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// Left: title image, the player's picture with the overlay and the spinner,
// the control bar; right: the map panel over the recording list.
void TestMainWindow::widgetTree()
{
    QWidget* central = w->centralWidget();
    QVERIFY(central);
    QCOMPARE(central->layout(), w->centralLayout);
    QCOMPARE(w->centralLayout->count(), 2);
    QCOMPARE(w->centralLayout->itemAt(0)->widget(), w->leftPanel);
    QCOMPARE(w->centralLayout->itemAt(1)->widget(), w->rightPanel);
    // A 5 px frame around the two panels, nothing between them.
    QCOMPARE(w->leftPanel->geometry().topLeft(), QPoint(5, 5));
    QCOMPARE(w->rightPanel->x(), w->leftPanel->geometry().right() + 1);
    QCOMPARE(w->rightPanel->geometry().right(), central->width() - 1 - 5);
    QCOMPARE(w->leftPanel->geometry().bottom(), central->height() - 1 - 5);
    QCOMPARE(w->minimumSize(), QSize(1088, 758));
    QVERIFY(w->acceptDrops());

    QWidget* picture = KZPlayer::instance()->rendererWidget();
    QCOMPARE(w->leftLayout->count(), 3);
    QCOMPARE(w->leftLayout->itemAt(0)->widget(), w->titleImageLabel);
    QCOMPARE(w->leftLayout->itemAt(1)->widget(), picture);
    QCOMPARE(w->leftLayout->itemAt(2)->widget(), w->controlBar);
    QCOMPARE(w->titleImageLabel->height(), 26);
    QVERIFY(!w->titleImageLabel->pixmap(Qt::ReturnByValue).isNull());

    QCOMPARE(w->roiOverlay->parentWidget(), picture);
    QCOMPARE(picture->layout()->count(), 1);
    QCOMPARE(picture->layout()->itemAt(0)->widget(), w->roiOverlay);
    QCOMPARE(w->roiOverlay->geometry(), picture->rect());
    QCOMPARE(w->roiOverlay->layout(), w->overlayLayout);
    QCOMPARE(w->overlayLayout->count(), 1);
    QWidget* spinnerRow = w->overlayLayout->itemAt(0)->widget();
    QCOMPARE(w->busyIndicator->parentWidget(), spinnerRow);
    QCOMPARE(w->busyIndicator->size(), QSize(50, 50));
    QVERIFY(w->busyIndicator->isHidden());

    QCOMPARE(w->controlBar->height(), 90);
    QCOMPARE(w->controlBar->layout()->count(), 2);
    QCOMPARE(w->controlBar->layout()->itemAt(0)->widget(), w->positionBar);
    QCOMPARE(w->controlBar->layout()->itemAt(1)->widget(), w->controlWidget);
    QCOMPARE(w->positionBar->height(), 20);
    QCOMPARE(w->controlBar->geometry().bottom(), w->leftPanel->rect().bottom());

    QCOMPARE(w->rightPanel->width(), 320);
    QCOMPARE(w->rightPanel->layout()->count(), 2);
    QCOMPARE(w->rightPanel->layout()->itemAt(0)->widget(), w->mapPanel);
    QCOMPARE(w->rightPanel->layout()->itemAt(1)->widget(), w->listWidget);
    QCOMPARE(w->mapPanel->size(), QSize(320, 360));
    QCOMPARE(w->mapWidget->parentWidget(), w->mapPanel);
    QCOMPARE(w->listWidget->width(), 320);
    QCOMPARE(w->listWidget->geometry().bottom(), w->rightPanel->rect().bottom());
    QVERIFY(w->mapPanel->findChild<KZWindowWidget*>());
    QCOMPARE(windowWidget, w->mapPanel->findChild<KZWindowWidget*>());
    QCOMPARE(w->mapWidget->speedLabel, w->controlWidget->speedLabel);
}

// The object names the application stylesheet selects on, and the widgets that
// must carry them: one row a name, counted in the composed window (the list
// showing its three normal recordings, no GPS yet) or in a picture dialog.
struct StyledName
{
    const char* row;
    const char* name;
    bool inDialog; // counted in a KZGraphicDialog, else in the window
    const char* owner; // class of the panel each one belongs to
    const char* widgetClass;
    int count;
};

const StyledName kStyledNames[] = {
    {"control panel", "controlPanel", false, "KZControlWidget", "KZControlWidget", 1},
    {"its buttons", "controlButton", false, "KZControlWidget", "KZToolButton", 8},
    {"speed badge", "speedX", false, "KZControlWidget", "QLabel", 1},
    {"elapsed time and the slash", "timeLabel", false, "KZVideoSlider", "QLabel", 2},
    {"total time", "timeLabelTotal", false, "KZVideoSlider", "QLabel", 1},
    {"position slider", "videoSlider", false, "KZVideoSlider", "KZSlider", 1},
    // Without GPS the figure takes the unit's name, so the dashes look like the unit.
    {"speed unit, and the figure without GPS", "kmhLabel", false, "KZSpeedLabel", "QLabel", 2},
    {"speed figure with GPS", "speedLabel", false, "KZSpeedLabel", "QLabel", 0},
    {"map panel", "toggleWidget", false, "KZToggleWidget", "KZToggleWidget", 1},
    {"map panel title", "titleBar", false, "KZToggleWidget", "QWidget", 1},
    {"map fold button, list add and remove", "expandButton", false, "QWidget", "KZToolButton", 3},
    {"map window buttons", "closeButton", false, "KZWindowWidget", "KZToolButton", 5},
    {"select-all box", "listAll", false, "KZVideoListWidget", "QCheckBox", 1},
    {"normal, event and parking tabs", "titleButton", false, "KZVideoListWidget", "QPushButton",
     3},
    {"row check boxes", "list", false, "KZVideoListWidget", "KZCheckBox", 3},
    {"picture dialog zoom in, fit, zoom out", "expandButton", true, "KZGraphicDialog",
     "KZToolButton", 3},
    {"picture dialog print, save, close", "normalButton", true, "KZGraphicDialog", "QPushButton",
     3},
};

void TestMainWindow::styleSheetObjectNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inDialog");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("widgetClass");
    QTest::addColumn<int>("count");
    for (const StyledName& n : kStyledNames) {
        QTest::newRow(n.row) << QString::fromLatin1(n.name) << n.inDialog
                             << QString::fromLatin1(n.owner) << QString::fromLatin1(n.widgetClass)
                             << n.count;
    }
}

void TestMainWindow::styleSheetObjectNames()
{
    QFETCH(QString, name);
    QFETCH(bool, inDialog);
    QFETCH(QString, owner);
    QFETCH(QString, widgetClass);
    QFETCH(int, count);

    std::unique_ptr<KZGraphicDialog> dialog;
    QWidget* scope = w;
    if (inDialog) {
        dialog = std::make_unique<KZGraphicDialog>(nullptr);
        scope = dialog.get();
    }
    QList<QWidget*> named;
    for (QWidget* widget : scope->findChildren<QWidget*>()) {
        if (widget->objectName() == name)
            named << widget;
    }
    QCOMPARE(named.size(), count);
    for (QWidget* widget : qAsConst(named)) {
        QVERIFY2(widget->inherits(qPrintable(widgetClass)), widget->metaObject()->className());
        QWidget* panel = widget;
        while (panel && !panel->inherits(qPrintable(owner)))
            panel = panel->parentWidget();
        QVERIFY2(panel, qPrintable(QStringLiteral("not inside a ") + owner));
    }
}

// Every object name the stylesheet selects on has its row above, so a rule for a
// renamed widget cannot go unnoticed.
void TestMainWindow::styleSheetNamesAllInTable()
{
    QString selectors = loadStyleSheet();
    selectors.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"),
                                        QRegularExpression::DotMatchesEverythingOption));
    // Colours such as #FFFFFF stand only inside the rules' braces.
    selectors.remove(QRegularExpression(QStringLiteral("\\{[^}]*\\}")));
    QSet<QString> selected;
    const QRegularExpression name(QStringLiteral("#([A-Za-z_][A-Za-z0-9_]*)"));
    for (auto it = name.globalMatch(selectors); it.hasNext();)
        selected << it.next().captured(1);
    QSet<QString> tabled;
    for (const StyledName& n : kStyledNames)
        tabled << QString::fromLatin1(n.name);
    // The position slider's name belongs to the control bar's interface, though
    // no rule of the sheet selects it yet.
    tabled.remove(QStringLiteral("videoSlider"));
    QStringList missing = (selected - tabled).values();
    QStringList unused = (tabled - selected).values();
    missing.sort();
    unused.sort();
    QCOMPARE(missing, QStringList());
    QCOMPARE(unused, QStringList());
}

// The class selectors find their one widget each, and the rules take: the window
// and the panels show the stylesheet's colours.
void TestMainWindow::styleSheetRulesTake()
{
    QCOMPARE(w->findChildren<KZVideoSlider*>(), QList<KZVideoSlider*>{w->positionBar});
    QCOMPARE(w->findChildren<KZVideoListWidget*>(), QList<KZVideoListWidget*>{w->listWidget});
    QCOMPARE(QByteArray(w->metaObject()->className()), QByteArray("MainWindow"));

    const QImage image = w->grab().toImage();
    QCOMPARE(image.pixelColor(2, 2), QColor(0x31, 0x33, 0x4A));
    const QPoint inMapPanel = w->mapPanel->mapTo(w, QPoint(w->mapPanel->width() - 2,
                                                            w->mapPanel->height() - 2));
    QCOMPARE(image.pixelColor(inMapPanel), QColor(0x4C, 0x4F, 0x70));
}

// Signals and slots in the order other parts of the viewer rely on.
void TestMainWindow::metaObject()
{
    const QMetaObject& mo = MainWindow::staticMetaObject;
    QCOMPARE(mo.superClass(), &QMainWindow::staticMetaObject);
    const QList<QByteArray> expected = {
        "windowLoaded()", "updateProgressBar(int)", "onEnable(bool)", "onHideControl()",
        "onWindowLoaded()", "onVideoLoad(KZVideoItem*)", "onPlayerClearDone()",
        "onVideoLoadingEnd()", "onUpdateProgressBar(int)",
        "onVideoPlayerLoadingEnd(KZVideoItem*)", "onLoadingListStart()",
        "onLoadingListEnd(bool)", "onLoadingListEnd()", "onNaturalEnd()", "onListPlayEnd()",
        "onFullScreen(QWidget*,bool)", "onFullScreen(QWidget*)", "onCancelFullScreen()",
        "onOpenFiles()", "onOpenList()", "onNextVideo()"};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(mo.method(mo.methodOffset() + i).methodSignature(), expected.at(i));
    QCOMPARE(mo.method(mo.methodOffset() + 2).access(), QMetaMethod::Public);
    QCOMPARE(mo.method(mo.methodOffset() + 4).access(), QMetaMethod::Private);
    QCOMPARE(mo.method(mo.methodOffset() + 1).parameterNames(), QList<QByteArray>{"percent"});
}

// Before the first recording nothing is playable; every show emits windowLoaded.
void TestMainWindow::startState()
{
    // Play is offered for the selected row, as loading the list selected the
    // first recording added.
    QVERIFY(selectedItem());
    QVERIFY(w->controlWidget->playButton->isEnabled());
    QVERIFY(!w->controlWidget->nextFileButton->isEnabled());
    QVERIFY(!w->positionBar->videoSlider->isEnabled());
    QVERIFY(!w->firstShow);
    QVERIFY(!w->progressDialog);
    QVERIFY(!w->hideTimer);

    QSignalSpy loaded(w, &MainWindow::windowLoaded);
    w->hide();
    w->show();
    QCOMPARE(loaded.count(), 1);
}

// Nothing plays: the player is clear inside stop(), so the loader is on its way
// before the choice returns; the file is loaded only after the track is built.
void TestMainWindow::choiceWhileNothingPlays()
{
    KZVideoItem* first = recording(TYPE_NORMAL, 0);
    HandOffLog log(m_all);
    choose(first);
    QCOMPARE(w->handOff.loaderItem(), first);
    QVERIFY(!w->handOff.pendingItem());
    QCOMPARE(w->handOff.state(), PlaybackHandOff::State::LoadingTrack);
    QVERIFY(w->busyIndicator->isVisible());
    QVERIFY(w->busyIndicator->isAnimated());
    // The spinner stands in the middle of the picture.
    QWidget* picture = KZPlayer::instance()->rendererWidget();
    QTRY_VERIFY((w->busyIndicator->mapTo(picture, w->busyIndicator->rect().center())
                 - picture->rect().center())
                    .manhattanLength()
                <= 2);
    QVERIFY(!w->listWidget->isEnabled());
    QVERIFY(!w->positionBar->isEnabled());
    QVERIFY(!w->mapWidget->isEnabled());
    QVERIFY(!w->controlWidget->stopButton->isEnabled());

    QVERIFY(playing(first));
    const QString name = HandOffLog::name(first);
    const QStringList events = log.all();
    QCOMPARE(events.mid(0, 2), (QStringList{"disabled", "cleared"}));
    QVERIFY2(log.indexOf("gps " + name) > 0, qPrintable(events.join(", ")));
    QVERIFY2(log.indexOf("gps " + name) < log.indexOf("gps end " + name), qPrintable(events.join(", ")));
    QVERIFY2(log.indexOf("gps end " + name) < log.indexOf("load " + name), qPrintable(events.join(", ")));
    QVERIFY2(log.indexOf("load " + name) < log.indexOf("started " + name), qPrintable(events.join(", ")));
    QCOMPARE(log.onGuiThread.load(), 0);
    QCOMPARE(log.loads, 1);
    QVERIFY(first->track());
    QVERIFY(first->track()->pointCount() > 0);
    QVERIFY(w->controlWidget->playButton->isEnabled());
    QVERIFY(w->positionBar->videoSlider->isEnabled());
}

// Something plays: it is stopped first, the loader starts only once the player
// reports itself clear, and the new file only after its track.
void TestMainWindow::choiceWhilePlaying()
{
    KZVideoItem* first = recording(TYPE_NORMAL, 0);
    KZVideoItem* second = recording(TYPE_NORMAL, 1);
    choose(first);
    QVERIFY(playing(first));

    HandOffLog log(m_all);
    choose(second);
    QCOMPARE(w->handOff.state(), PlaybackHandOff::State::WaitingForPlayer);
    QVERIFY(!w->handOff.loaderItem());
    QCOMPARE(w->handOff.pendingItem(), second);
    QVERIFY(!w->listWidget->isEnabled());
    QVERIFY(playing(second));

    const QString name = HandOffLog::name(second);
    const QStringList events = log.all();
    const QString text = events.join(", ");
    QCOMPARE(events.mid(0, 3), (QStringList{"disabled", "cleared", "gps " + name}));
    QVERIFY2(!events.contains("cleared while playing"), qPrintable(text));
    QVERIFY2(log.indexOf("gps end " + name) < log.indexOf("load " + name), qPrintable(text));
    QCOMPARE(log.loads, 1);
    QCOMPARE(log.gpsBuilds.load(), 1);
}

// Its track is not read again, yet the hand-off passes the loader and the
// player loads the file anew.
void TestMainWindow::sameRecordingAgain()
{
    KZVideoItem* first = recording(TYPE_NORMAL, 0);
    choose(first);
    QVERIFY(playing(first));
    const GpsTrack* track = first->track();
    QVERIFY(track);

    HandOffLog log(m_all);
    choose(first);
    QVERIFY(playing(first));
    QCOMPARE(first->track(), track);
    QCOMPARE(log.gpsBuilds.load(), 1);
    QCOMPARE(log.loads, 1);
    QVERIFY(log.indexOf("gps end " + HandOffLog::name(first))
            < log.indexOf("load " + HandOffLog::name(first)));
}

void TestMainWindow::secondChoiceWhileLoaderRuns_data()
{
    QTest::addColumn<bool>("playingBefore");
    QTest::addColumn<bool>("sameAgain");
    QTest::newRow("nothing played, other recording") << false << false;
    QTest::newRow("one played, other recording") << true << false;
    QTest::newRow("nothing played, same recording") << false << true;
}

// The newest choice wins: one GPS build at a time, one player load, and the
// window usable again at the end.
void TestMainWindow::secondChoiceWhileLoaderRuns()
{
    QFETCH(bool, playingBefore);
    QFETCH(bool, sameAgain);
    KZVideoItem* before = recording(TYPE_NORMAL, 0);
    KZVideoItem* first = recording(TYPE_NORMAL, 1);
    KZVideoItem* second = sameAgain ? first : recording(TYPE_NORMAL, 2);
    if (playingBefore) {
        choose(before);
        QVERIFY(playing(before));
    }

    HandOffLog log(m_all);
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    log.holdLoader = [&] {
        held = true;
        while (!release.load())
            QThread::msleep(2);
    };
    choose(first);
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), kWaitMs);
    QCOMPARE(w->handOff.loaderItem(), first);

    choose(second);
    // The newer choice waits for the loader; nothing else runs meanwhile.
    QCOMPARE(w->handOff.pendingItem(), second);
    QCOMPARE(w->handOff.loaderItem(), first);
    QVERIFY(!w->listWidget->isEnabled());
    QVERIFY(w->busyIndicator->isVisible());
    // Loaders start only through the window, which has kept the first one.
    QCOMPARE(log.gpsBuilds.load(), 1);
    QCOMPARE(log.loads, 0);
    release = true;

    QVERIFY(playing(second));
    // Nothing else arrives late: no loader is left, and what they sent is in.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    QCoreApplication::processEvents();
    const QString text = log.all().join(", ");
    QCOMPARE(log.maxBuilding.load(), 1);
    QVERIFY2(log.loads == 1, qPrintable(text));
    QVERIFY2(log.indexOf("load " + HandOffLog::name(second)) >= 0, qPrintable(text));
    if (!sameAgain)
        QVERIFY2(log.indexOf("load " + HandOffLog::name(first)) < 0, qPrintable(text));
    QVERIFY(panelsEnabled());
    QVERIFY(w->busyIndicator->isHidden());
}

// At the end of a recording the position bar shows zero at once and the next
// recording of the group is chosen 300 ms later.
void TestMainWindow::naturalEndStepsToNext()
{
    KZVideoItem* first = recording(TYPE_NORMAL, 0);
    KZVideoItem* second = recording(TYPE_NORMAL, 1);
    choose(first);
    QVERIFY(playing(first));

    QElapsedTimer sinceEnd;
    QString elapsedAtEnd;
    int sliderAtEnd = -1;
    KZPlayer* player = KZPlayer::instance();
    QSignalSpy ends(player, &KZPlayer::onNatualEnd);
    // Connected after the window's own two receivers, so it runs after them.
    connect(player, &KZPlayer::onNatualEnd, this, [&] {
        sinceEnd.start();
        elapsedAtEnd = w->positionBar->elapsedLabel->text();
        sliderAtEnd = w->positionBar->videoSlider->value();
    });
    qint64 chosenAfter = -1;
    KZVideoFileList* list = KZVideoFileList::instance();
    QSignalSpy found(list, &KZVideoFileList::playItemFound);
    auto stepping = connect(list, &KZVideoFileList::playItemFound, this, [&] {
        chosenAfter = sinceEnd.isValid() ? sinceEnd.elapsed() : -1;
    });
    QSignalSpy noMore(list, &KZVideoFileList::noMoreItems);

    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kWaitMs);
    QCOMPARE(elapsedAtEnd, QStringLiteral("00:00"));
    QCOMPARE(sliderAtEnd, 0);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, kWaitMs);
    disconnect(stepping);
    QVERIFY2(chosenAfter >= 290, qPrintable(QString::number(chosenAfter)));
    QCOMPARE(found.first().at(1).value<KZVideoItem*>(), second);
    QVERIFY(playing(second));
    QCOMPARE(list->currentItem(), second);
    QCOMPARE(noMore.count(), 0);
    disconnect(player, &KZPlayer::onNatualEnd, this, nullptr);
}

// The last recording of the group ends: the list reports its end, the player
// stops, nothing is current and playback controls are off; no message.
void TestMainWindow::endOfList()
{
    KZVideoItem* last = recording(TYPE_NORMAL, 2);
    choose(last);
    QVERIFY(playing(last));
    KZVideoFileList* list = KZVideoFileList::instance();
    QSignalSpy noMore(list, &KZVideoFileList::noMoreItems);
    QSignalSpy found(list, &KZVideoFileList::playItemFound);

    // The next-file button at the last recording does nothing.
    QTest::mouseClick(w->controlWidget->nextFileButton, Qt::LeftButton);
    QCOMPARE(noMore.count(), 0);
    QCOMPARE(found.count(), 0);
    QVERIFY(KZPlayer::instance()->player()->isPlaying());

    QTRY_COMPARE_WITH_TIMEOUT(noMore.count(), 1, kWaitMs);
    QCOMPARE(found.count(), 0);
    QVERIFY(!KZPlayer::instance()->player()->isPlaying());
    QVERIFY(!list->currentGroup());
    QVERIFY(!list->currentItem());
    // Play plays the selected row now, if there is one.
    QCOMPARE(w->controlWidget->playButton->isEnabled(), selectedItem() != nullptr);
    QVERIFY(!w->controlWidget->nextFileButton->isEnabled());
    QVERIFY(!w->positionBar->videoSlider->isEnabled());
    QCOMPARE(w->positionBar->elapsedLabel->text(), QStringLiteral("00:00"));
    QVERIFY(w->listWidget->isEnabled());
    QVERIFY(!visibleMessageBox());
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(handOffIdle());
    QTest::qWait(400);
    QCOMPARE(noMore.count(), 1);
    QCOMPARE(found.count(), 0);
}

// The connections between the panels, the player and the list that the other
// tests do not pass through.
void TestMainWindow::panelWiring()
{
    KZVideoItem* first = recording(TYPE_NORMAL, 0);
    KZVideoItem* second = recording(TYPE_NORMAL, 1);
    choose(second);
    QVERIFY(playing(second));

    // Previous-file button to the list, whose choice reaches the list panel.
    QTest::mouseClick(w->controlWidget->previousButton, Qt::LeftButton);
    QVERIFY(playing(first));
    QCOMPARE(KZVideoFileList::instance()->currentItem(), first);

    // Position reports reach the position bar.
    QTRY_VERIFY_WITH_TIMEOUT(w->positionBar->totalLabel->text() != QStringLiteral("00:00"),
                             kWaitMs);

    // The map panel's speed reaches the control bar's read-out.
    w->controlWidget->speedLabel->setGpsAvailable(true);
    emit w->mapWidget->updateSpeed(57);
    QCOMPARE(w->controlWidget->speedLabel->numberLabel->text(), QStringLiteral("57"));

    // A recording leaving the list stops it when it plays.
    emit w->listWidget->itemDeleted(second);
    QVERIFY(KZPlayer::instance()->player()->isPlaying());
    emit w->listWidget->itemDeleted(first);
    QTRY_VERIFY_WITH_TIMEOUT(!KZPlayer::instance()->player()->isPlaying(), kWaitMs);
    QTRY_VERIFY(w->isEnabled());

    // A user stop clears the list's current recording through the list panel.
    choose(first);
    QVERIFY(playing(first));
    KZPlayer::instance()->onUserStop();
    QVERIFY(!KZVideoFileList::instance()->currentItem());
    QVERIFY(!KZVideoFileList::instance()->currentGroup());
}

void TestMainWindow::unplayableRecording_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated to its first bytes") << QStringLiteral("truncate");
    QTest::newRow("overwritten with zeros") << QStringLiteral("zeros");
    QTest::newRow("vanished") << QStringLiteral("remove");
}

// The player cannot open the file: the hand-off ends with the spinner off, the
// panels back and the list panel's message naming the file; the next choice plays.
void TestMainWindow::unplayableRecording()
{
    QFETCH(QString, damage);
    KZVideoItem* event = recording(TYPE_EVENT, 0);
    QFile file(event->filePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    if (damage == QLatin1String("truncate"))
        QVERIFY(writeFileBytes(event->filePath, original.left(200)));
    else if (damage == QLatin1String("zeros"))
        QVERIFY(writeFileBytes(event->filePath, QByteArray(original.size(), '\0')));
    else
        QVERIFY(QFile::remove(event->filePath));

    KZVideoItem* other = recording(TYPE_NORMAL, 0);
    choose(other);
    QVERIFY(playing(other));
    HandOffLog log(m_all);
    choose(event);
    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(), kWaitMs);
    KZMessageBox* box = visibleMessageBox();
    QVERIFY2(box->text().contains(QDir::toNativeSeparators(event->filePath)),
             qPrintable(box->text()));
    QVERIFY(box->text().startsWith(QObject::tr("KZSTRING_FAIL_TO_OPEN")));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->parentWidget(), w->listWidget);
    QVERIFY(w->busyIndicator->isHidden());
    QVERIFY(!w->busyIndicator->isAnimated());
    QVERIFY(panelsEnabled());
    QVERIFY(handOffIdle());
    QCOMPARE(log.loads, 1);
    QVERIFY(!KZPlayer::instance()->player()->isPlaying());
    QCOMPARE(KZPlayer::instance()->player()->mediaStatus(), media::InvalidMedia);
    box->close();
    QTRY_VERIFY(!visibleMessageBox());

    QVERIFY(writeFileBytes(event->filePath, original));
    choose(other);
    QVERIFY(playing(other));
    choose(event);
    QVERIFY(playing(event));
}

KZCheckBox* TestMainWindow::rowBox(int row) const
{
    QWidget* cell = table()->cellWidget(row, 0);
    return cell ? cell->findChild<KZCheckBox*>() : nullptr;
}

void TestMainWindow::showTab(int type)
{
    for (QPushButton* tab : w->listWidget->findChildren<QPushButton*>()) {
        if (tab->property("groupType").toInt() == type && tab->isEnabled())
            QTest::mouseClick(tab, Qt::LeftButton);
    }
    QCOMPARE(KZVideoFileList::instance()->shownGroup(),
             KZVideoFileList::instance()->findGroup(type));
}

void TestMainWindow::doubleClickRow(int row)
{
    KZTableWidget* t = table();
    t->scrollTo(t->model()->index(row, 1));
    const QPoint pos = t->visualRect(t->model()->index(row, 1)).center();
    // As the window system delivers it: press, release, double click, release.
    QTest::mousePress(t->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseRelease(t->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseRelease(t->viewport(), Qt::LeftButton, {}, pos);
}

void TestMainWindow::clickRow(int row)
{
    KZTableWidget* t = table();
    t->scrollTo(t->model()->index(row, 1));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                      t->visualRect(t->model()->index(row, 1)).center());
}

void TestMainWindow::clickNearEnd()
{
    KZSlider* slider = w->positionBar->videoSlider;
    const QPoint nearEnd(slider->width() - 4, slider->height() / 2);
    QTest::mouseClick(slider, Qt::LeftButton, {}, nearEnd);
}

void TestMainWindow::pressKey(int key)
{
    // A closed dialog's window manager gives the activation back to the window;
    // the offscreen platform leaves that to the application.
    if (!w->isActiveWindow())
        w->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), kWaitMs);
    QTest::keyClick(w->windowHandle(), Qt::Key(key));
}

KZVideoItem* TestMainWindow::selectedItem() const
{
    const QModelIndexList rows = table()->selectionModel()->selectedRows();
    KZVideoGroup* shown = KZVideoFileList::instance()->shownGroup();
    return rows.size() == 1 && shown ? shown->items.value(rows.first().row()) : nullptr;
}

void TestMainWindow::keysAfterOtherControls_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    const QStringList befores = {"captured-image dialog closed", "message box answered",
                                 "control bar button clicked", "row ticked, picture clicked"};
    const QList<QPair<const char*, int>> keys = {
        {"Space", Qt::Key_Space}, {"Escape", Qt::Key_Escape}, {"Delete", Qt::Key_Delete}};
    // The one Delete that takes a recording off the list comes last.
    for (const QString& before : befores) {
        for (const auto& key : keys)
            QTest::addRow("%s, then %s", qPrintable(before), key.first) << before << key.second;
    }
}

// Whatever the user did before (a dialog, a box, a click on the bar, a tick and a
// click on the picture), Space plays or pauses and ticks no box, Escape changes
// nothing, and Delete takes off the list only what the user ticked.
void TestMainWindow::keysAfterOtherControls()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    media::AVPlayer* av = KZPlayer::instance()->player();
    showTab(TYPE_PARKING);
    KZVideoGroup* parking = KZVideoFileList::instance()->findGroup(TYPE_PARKING);
    QVERIFY(parking->items.size() >= 3);
    doubleClickRow(0);
    KZVideoItem* played = parking->items.at(0);
    QVERIFY(playing(played));
    const QList<KZVideoItem*> listed = parking->items;
    QList<KZVideoItem*> ticked;
    auto selectAll = w->listWidget->findChild<QCheckBox*>(QStringLiteral("listAll"));
    QVERIFY(selectAll);

    ModalAnswerer answers;
    FakeFileOpenTest opens;
    if (before.startsWith(QLatin1String("captured-image"))) {
        // The brightness button captures the frame (pausing) and shows it.
        QTest::mouseClick(w->controlWidget->contrastButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(answers.texts, QStringList{"captured image"}, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->isEnabled() && !QApplication::activeModalWidget(), kWaitMs);
    } else if (before.startsWith(QLatin1String("message box"))) {
        // Another recording that cannot be opened: "File opend", then OK.
        opens.errors.insert(listed.at(1)->filePath, EACCES);
        FileOpenTest::setCurrent(&opens);
        doubleClickRow(1);
        QCOMPARE(answers.texts.size(), 1);
        QVERIFY(answers.texts.first().contains(QStringLiteral("ERROR CODE")));
    } else if (before.startsWith(QLatin1String("control bar"))) {
        QTest::mouseClick(w->controlWidget->muteButton, Qt::LeftButton);
        QTest::mouseClick(w->controlWidget->muteButton, Qt::LeftButton);
    } else {
        QTest::mouseClick(rowBox(2), Qt::LeftButton);
        QVERIFY(listed.at(2)->checked);
        ticked << listed.at(2);
        QWidget* picture = KZPlayer::instance()->rendererWidget();
        QTest::mouseClick(w->roiOverlay, Qt::LeftButton, {}, picture->rect().center());
    }
    QVERIFY(av->isPlaying());
    QCOMPARE(av->file(), played->filePath);
    const bool pausedBefore = av->isPaused();

    pressKey(key);
    QCoreApplication::processEvents();
    QList<KZVideoItem*> left = listed;
    if (key == Qt::Key_Delete) {
        for (KZVideoItem* item : qAsConst(ticked))
            left.removeOne(item);
    }
    QCOMPARE(parking->items, left);
    QCOMPARE(table()->rowCount(), left.size());
    // The ticks are the user's, in the recordings and on screen.
    for (int r = 0; r < left.size(); ++r) {
        QCOMPARE(left.at(r)->checked, ticked.contains(left.at(r)));
        QVERIFY(rowBox(r));
        QCOMPARE(rowBox(r)->isChecked(), left.at(r)->checked);
    }
    const bool anyTicked = key != Qt::Key_Delete && !ticked.isEmpty();
    QCOMPARE(selectAll->checkState(), anyTicked ? Qt::PartiallyChecked : Qt::Unchecked);
    // The same recording plays on, toggled by Space alone; a second Space toggles back.
    QVERIFY(av->isPlaying());
    QCOMPARE(av->file(), played->filePath);
    QCOMPARE(av->isPaused(), key == Qt::Key_Space ? !pausedBefore : pausedBefore);
    if (key == Qt::Key_Space) {
        pressKey(Qt::Key_Space);
        QCOMPARE(av->isPaused(), pausedBefore);
        QCOMPARE(selectAll->checkState(), anyTicked ? Qt::PartiallyChecked : Qt::Unchecked);
    }
    QCOMPARE(playingRows(table()), QList<int>{0});
}

// A text field in the window takes the Space as a character; playback goes on.
void TestMainWindow::spaceTypesInATextFieldOfTheWindow()
{
    media::AVPlayer* av = KZPlayer::instance()->player();
    showTab(TYPE_PARKING);
    doubleClickRow(0);
    QVERIFY(playing(KZVideoFileList::instance()->findGroup(TYPE_PARKING)->items.at(0)));
    QLineEdit field(QStringLiteral("abc"), w->mapWidget);
    field.show();
    w->activateWindow();
    QTRY_VERIFY(w->isActiveWindow());
    field.setFocus();
    field.setCursorPosition(3);
    QTRY_VERIFY(field.hasFocus());
    pressKey(Qt::Key_Space);
    QCOMPARE(field.text(), QStringLiteral("abc "));
    QVERIFY(av->isPlaying() && !av->isPaused());
}

void TestMainWindow::playingRowIsTheOneThatPlays_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("target");
    for (const char* how : {"double click", "next button", "automatic step"}) {
        for (const char* target : {"playable", "locked", "missing"})
            QTest::addRow("%s onto a %s recording", how, target) << how << target;
    }
}

// From the first recording onto the second, by a double click, the next-file
// button or the step after the end: the row marked as playing is the recording
// that plays, or none when nothing plays; and nothing plays that nobody chose.
void TestMainWindow::playingRowIsTheOneThatPlays()
{
    QFETCH(QString, how);
    QFETCH(QString, target);
    media::AVPlayer* av = KZPlayer::instance()->player();
    KZVideoFileList* list = KZVideoFileList::instance();
    showTab(TYPE_PARKING);
    KZVideoGroup* parking = list->findGroup(TYPE_PARKING);
    QVERIFY(parking->items.size() >= 3);
    doubleClickRow(0);
    KZVideoItem* first = parking->items.at(0);
    KZVideoItem* second = parking->items.at(1);
    QVERIFY(playing(first));

    FakeFileOpenTest opens;
    const QString away = second->filePath + QStringLiteral(".away");
    if (target == QLatin1String("locked")) {
        opens.errors.insert(second->filePath, EACCES);
        FileOpenTest::setCurrent(&opens);
    } else if (target == QLatin1String("missing")) {
        QVERIFY(QFile::rename(second->filePath, away));
    }
    auto putBack = qScopeGuard([&] {
        if (QFile::exists(away))
            QFile::rename(away, second->filePath);
    });
    ModalAnswerer answers;
    QSignalSpy ends(KZPlayer::instance(), &KZPlayer::onNatualEnd);
    if (how == QLatin1String("double click")) {
        doubleClickRow(1);
    } else if (how == QLatin1String("next button")) {
        QTest::mouseClick(w->controlWidget->nextFileButton, Qt::LeftButton);
    } else {
        clickNearEnd();
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kWaitMs);
    }

    KZTableWidget* t = table();
    if (target == QLatin1String("playable")) {
        QVERIFY(playing(second));
        QCOMPARE(list->currentItem(), second);
        QCOMPARE(playingRows(t), QList<int>{1});
        QVERIFY(answers.texts.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(answers.texts.size(), 1, kWaitMs);
    QVERIFY(handOffIdle());
    QCOMPARE(parking->items.contains(second), target == QLatin1String("locked"));
    if (how != QLatin1String("automatic step")) {
        // The recording that played plays on and keeps the mark.
        QVERIFY(av->isPlaying());
        QCOMPARE(av->file(), first->filePath);
        QCOMPARE(list->currentItem(), first);
        QCOMPARE(playingRows(t), QList<int>{parking->items.indexOf(first)});
        return;
    }
    // The first recording has ended and the second cannot play: no row is marked.
    QTRY_VERIFY_WITH_TIMEOUT(handOffIdle() && !av->isPlaying(), kWaitMs);
    QVERIFY(playingRows(t).isEmpty());
    QVERIFY(!list->currentItem());
    // Play now plays the selected row, if any, and never the ended recording.
    KZVideoItem* selected = selectedItem();
    QCOMPARE(selected, target == QLatin1String("locked") ? second : nullptr);
    QCOMPARE(w->controlWidget->playButton->isEnabled(), selected != nullptr);
    pressKey(Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(answers.texts.size(), selected ? 2 : 1, kWaitMs);
    QTest::qWait(100);
    QVERIFY(handOffIdle());
    QVERIFY(!av->isPlaying());
    QVERIFY(playingRows(t).isEmpty());
}

void TestMainWindow::playAfterPlaybackEnded_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("press");
    for (const char* after : {"stop button", "end of the list", "removal of the playing recording",
                              "hand-off loading the track"}) {
        for (const char* press : {"play button", "space"})
            QTest::addRow("%s, then %s", after, press) << after << press;
    }
}

// After a stop, the end of the list or the removal of the playing recording,
// Play and Space play the selected row; during a hand-off they start nothing.
// Nothing plays that was not chosen, and the play button is offered only when
// it plays something.
void TestMainWindow::playAfterPlaybackEnded()
{
    QFETCH(QString, after);
    QFETCH(QString, press);
    media::AVPlayer* av = KZPlayer::instance()->player();
    KZVideoFileList* list = KZVideoFileList::instance();
    showTab(TYPE_PARKING);
    KZVideoGroup* parking = list->findGroup(TYPE_PARKING);
    const int count = parking->items.size();
    QVERIFY(count >= 4);
    const int playedRow = after == QLatin1String("end of the list") ? count - 1 : 0;
    KZVideoItem* played = parking->items.at(playedRow);
    KZVideoItem* chosen = parking->items.at(2);
    doubleClickRow(playedRow);
    QVERIFY(playing(played));
    clickRow(2);
    QCOMPARE(selectedItem(), chosen);
    KZControlWidget* controls = w->controlWidget;

    HandOffLog log(parking->items);
    std::atomic<bool> release{true};
    auto letGo = qScopeGuard([&] { release = true; });
    if (after == QLatin1String("stop button")) {
        QTest::mouseClick(controls->stopButton, Qt::LeftButton);
    } else if (after == QLatin1String("end of the list")) {
        QSignalSpy noMore(list, &KZVideoFileList::noMoreItems);
        clickNearEnd();
        QTRY_COMPARE_WITH_TIMEOUT(noMore.count(), 1, kWaitMs);
    } else if (after == QLatin1String("removal of the playing recording")) {
        QTest::mouseClick(rowBox(playedRow), Qt::LeftButton);
        QTest::mouseClick(w->listWidget->findChildren<KZToolButton*>().at(1), Qt::LeftButton);
        QVERIFY(!parking->items.contains(played));
    } else {
        // Another recording is chosen; its track is being built.
        release = false;
        log.holdLoader = [&] {
            while (!release.load())
                QThread::msleep(2);
        };
        chosen = parking->items.at(3);
        doubleClickRow(3);
        QTRY_VERIFY_WITH_TIMEOUT(log.gpsBuilds.load() == 1, kWaitMs);
        QCOMPARE(w->handOff.state(), PlaybackHandOff::State::LoadingTrack);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!av->isPlaying(), kWaitMs);
    QCoreApplication::processEvents();
    QVERIFY(playingRows(table()).isEmpty() || after.startsWith(QLatin1String("hand-off")));
    if (after.startsWith(QLatin1String("removal"))) {
        // The removed recording's picture is gone too.
        QTRY_VERIFY_WITH_TIMEOUT(!av->renderer()->currentFrame().isValid(), kWaitMs);
        QWidget* picture = KZPlayer::instance()->rendererWidget();
        const QImage shown = picture->grab().toImage();
        QCOMPARE(shown.pixelColor(shown.rect().center()), QColor(Qt::black));
    }

    const int loadsBefore = log.loads;
    if (after.startsWith(QLatin1String("hand-off"))) {
        // Nothing takes a play request while the chosen recording is on its way.
        QVERIFY(!controls->playButton->isEnabled());
        if (press == QLatin1String("space"))
            pressKey(Qt::Key_Space);
        else
            QTest::mouseClick(controls->playButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(!av->isPlaying());
        QCOMPARE(log.loads, loadsBefore);
        QCOMPARE(w->handOff.choice(), chosen);
        release = true;
        QVERIFY(playing(chosen));
    } else {
        QCOMPARE(selectedItem(), chosen);
        QVERIFY(controls->playButton->isEnabled());
        if (press == QLatin1String("space"))
            pressKey(Qt::Key_Space);
        else
            QTest::mouseClick(controls->playButton, Qt::LeftButton);
        QVERIFY(playing(chosen));
    }
    QCOMPARE(list->currentItem(), chosen);
    QCOMPARE(playingRows(table()), QList<int>{parking->items.indexOf(chosen)});
    // One file opened after the request: the chosen one.
    QVERIFY2(log.loads == loadsBefore + 1, qPrintable(log.all().join(", ")));
    QVERIFY(log.indexOf("load " + HandOffLog::name(played)) < 0);
}

// The window playing a recording, under the application stylesheet, kept as
// a picture for a look (KZ_MAINWINDOW_SCREENSHOT names the file).
void TestMainWindow::screenshotWhilePlaying()
{
    KZVideoItem* first = recording(TYPE_NORMAL, 0);
    choose(first);
    QVERIFY(playing(first));
    emit w->mapWidget->updateSpeed(42);
    // Past the first position reports, so the bar shows the times.
    QTRY_VERIFY_WITH_TIMEOUT(w->positionBar->videoSlider->value() >= 1000, kWaitMs);
    const QImage image = w->grab().toImage();
    QVERIFY(!image.isNull());
    const QString path = qEnvironmentVariable("KZ_MAINWINDOW_SCREENSHOT",
                                              QDir::temp().filePath("kzviewer-mainwindow.png"));
    QVERIFY(image.save(path));

    // The picture shows the recording: more than the background's few colours.
    QWidget* picture = KZPlayer::instance()->rendererWidget();
    const QRect area(picture->mapTo(w, QPoint(0, 0)), picture->size());
    QSet<QRgb> colours;
    for (int y = area.top(); y < area.bottom(); y += 4) {
        for (int x = area.left(); x < area.right(); x += 4)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 16, qPrintable(QString::number(colours.size())));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
