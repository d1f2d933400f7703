#include "MainWindowProbe.h"
#include "SmallRecording.h"
#include "TestFiles.h"
#include "app/Startup.h"
#include "library/GpsTrack.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingType.h"
#include "map/KZMapWidget.h"
#include "map/KZSpeedLabel.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZMessageBox.h"
#include "ui/KZSlider.h"
#include "ui/KZToggleWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/KZVideoListWidget.h"
#include "ui/KZVideoSlider.h"
#include "ui/KZWindowWidget.h"
#include "ui/MainWindow.h"
#include "ui/QProgressIndicator.h"

#include "H264Frames.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QMutex>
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

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void widgetTree();
    void styleSheetObjectNames();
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

    m_card = std::make_unique<QTemporaryDir>();
    QVERIFY(m_card->isValid());
    for (const char* folder : {"DCIM", "EVENT"})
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

    KZVideoFileList* list = KZVideoFileList::instance();
    QVERIFY(KZVideoFileListLoader::start(urls, false));
    // Done once the window has taken the end in (panels back, spinner off), not
    // when the worker sent it.
    QTRY_VERIFY_WITH_TIMEOUT(!KZVideoFileListLoader::isLoading(), kWaitMs);
    QVERIFY(w->busyIndicator->isHidden());
    QVERIFY(w->listWidget->isEnabled());
    QCOMPARE(list->findGroup(TYPE_NORMAL)->items.size(), 3);
    QCOMPARE(list->findGroup(TYPE_EVENT)->items.size(), 1);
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
    stopAll();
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
    QCOMPARE(w->centralLayout->contentsMargins(), QMargins(5, 5, 5, 5));
    QCOMPARE(w->centralLayout->spacing(), 0);
    QCOMPARE(w->centralLayout->count(), 2);
    QCOMPARE(w->centralLayout->itemAt(0)->widget(), w->leftPanel);
    QCOMPARE(w->centralLayout->itemAt(1)->widget(), w->rightPanel);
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
    QCOMPARE(w->mapPanel->expandedHeight, 360);
    QCOMPARE(w->mapWidget->parentWidget(), w->mapPanel);
    QCOMPARE(w->listWidget->width(), 320);
    QCOMPARE(w->listWidget->geometry().bottom(), w->rightPanel->rect().bottom());
    QVERIFY(w->mapPanel->findChild<KZWindowWidget*>());
    QCOMPARE(windowWidget, w->mapPanel->findChild<KZWindowWidget*>());
    QCOMPARE(w->mapWidget->speedLabel, w->controlWidget->speedLabel);
}

// The names and classes the application stylesheet selects.
void TestMainWindow::styleSheetObjectNames()
{
    auto named = [this](const QString& name) {
        QList<QWidget*> found;
        const QList<QWidget*> all = w->findChildren<QWidget*>();
        for (QWidget* widget : all) {
            if (widget->objectName() == name)
                found << widget;
        }
        return found;
    };
    QCOMPARE(named(QStringLiteral("controlPanel")), QList<QWidget*>{w->controlWidget});
    QCOMPARE(named(QStringLiteral("toggleWidget")), QList<QWidget*>{w->mapPanel});
    const QList<QWidget*> titleBars = named(QStringLiteral("titleBar"));
    QCOMPARE(titleBars.size(), 1);
    QCOMPARE(titleBars.first()->parentWidget(), w->mapPanel);
    QCOMPARE(titleBars.first()->height(), 26);
    QCOMPARE(named(QStringLiteral("controlButton")).size(), 8);
    QCOMPARE(named(QStringLiteral("timeLabel")).size(), 2);
    QCOMPARE(named(QStringLiteral("timeLabelTotal")).size(), 1);
    QCOMPARE(named(QStringLiteral("speedX")).size(), 1);
    QCOMPARE(w->findChildren<KZVideoSlider*>(), QList<KZVideoSlider*>{w->positionBar});
    QCOMPARE(w->findChildren<KZVideoListWidget*>(), QList<KZVideoListWidget*>{w->listWidget});
    QCOMPARE(QByteArray(w->metaObject()->className()), QByteArray("MainWindow"));

    // The rules take: the window and the panels show the stylesheet's colours.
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
    QVERIFY(!w->controlWidget->playButton->isEnabled());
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
    QCOMPARE(w->loaderItem, first);
    QVERIFY(!w->pendingItem);
    QVERIFY(!w->waitingForPlayer);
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
    QVERIFY(w->waitingForPlayer);
    QVERIFY(!w->loaderItem);
    QCOMPARE(w->pendingItem, second);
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
    QCOMPARE(w->loaderItem, first);

    choose(second);
    // The newer choice waits for the loader; nothing else runs meanwhile.
    QCOMPARE(w->pendingItem, second);
    QCOMPARE(w->loaderItem, first);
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
    QVERIFY(!w->controlWidget->playButton->isEnabled());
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
