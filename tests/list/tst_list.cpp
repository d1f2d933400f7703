#include "FifoGuard.h"
#include "TestFiles.h"
#include "TinyH264.h"
#include "library/GpsTrack.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingNames.h"
#include "library/RecordingType.h"
#include "ui/KZToolButton.h"
#include "ui/MainWindow.h"

#include "AviWriter.h"
#include "DatSidecarWriter.h"
#include "Mp4Writer.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QRunnable>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// What one loading reported to the GUI thread.
struct Loading
{
    QList<int> percents;
    int started = 0;
    int ended = 0;
    bool endFlag = false;
    // Whether listUpdateStarted arrived before the first progress report and
    // listUpdateEnd after the last one.
    bool ordered = true;
};

// A job on a pool thread. Qt's queues hand the model from the GUI thread to
// the worker and back, but Qt is not built for ThreadSanitizer, which cannot see
// their locks; the two atomics state the same hand-over where it can see it.
class PoolJob : public QRunnable
{
public:
    PoolJob(std::function<void()> work, std::atomic<bool>* done)
        : m_work(std::move(work)), m_done(done)
    {
        m_done->store(false);
        m_handedOver.store(true, std::memory_order_release);
    }
    void run() override
    {
        m_handedOver.load(std::memory_order_acquire);
        m_work();
        m_done->store(true, std::memory_order_release);
    }

    // Waits on the GUI thread, handling its events, until the job has run.
    static bool waitForDone(const std::atomic<bool>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done.load(std::memory_order_acquire) && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThreadPool::globalInstance()->waitForDone();
        return done.load(std::memory_order_acquire);
    }

private:
    std::function<void()> m_work;
    std::atomic<bool>* m_done;
    std::atomic<bool> m_handedOver{false};
};

// Qt hands a signal's arguments and its call events from one thread to another
// under locks of its own, which ThreadSanitizer cannot see in a Qt not built for
// it. This states the same hand-over where it can: released on the sending side,
// acquired on the receiving side before the call event is handled.
class Handover : public QObject
{
public:
    void release() { m_sync.fetch_add(1, std::memory_order_release); }
    void acquire() { m_sync.load(std::memory_order_acquire); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            acquire();
        return false;
    }

private:
    std::atomic<int> m_sync{0};
};



QString upper(const QString& path)
{
    return QDir::cleanPath(path.toUpper());
}

QStringList itemPaths(const KZVideoGroup* group)
{
    QStringList paths;
    if (group) {
        for (const KZVideoItem* item : group->items)
            paths << item->path;
    }
    return paths;
}

} // namespace

class TestList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startState();
    void metaObjects();
    void emptyUrlList_data();
    void emptyUrlList();
    void progressReports_data();
    void progressReports();
    void sameFileInTwoLetterCases();
    void refusals_data();
    void refusals();
    void skipsPathsItCannotRead_data();
    void skipsPathsItCannotRead();
    void cancelStopsAfterTheFileInHand();
    void cancelWhileTheWorkerRuns();
    void interruptedAviRepairedWithItsCopy();
    void interruptedAviWithoutCopy();
    void finishedRecordingKeepsItsName_data();
    void finishedRecordingKeepsItsName();
    void shownGroupAfterLoading_data();
    void shownGroupAfterLoading();
    void startTimeOrderAndNewlyAdded();
    void equalStartTimes();
    void navigation_data();
    void navigation();
    void playItemFoundQueued();
    void setShownGroup();
    void recordingTakenOutLivesUntilClear();
    void loadAVIInfoBuildsTrackOnce();
    void loadList_data();
    void loadList();
    void listFileLoading();
    void listFileThatIsNoRegularFile();

private:
    // A written recording below the card; its path.
    QString aviFile(const QString& relative);
    QString mp4File(const QString& relative, const QByteArray& model = QByteArray());
    // An interrupted AVI recording with the sidecar its repaired name will look for.
    QString interruptedAviFile(const QString& relative);
    // bytes under relative, with the sidecar of the recording named sidecarOf.
    QString aviWithSidecar(const QString& relative, const QByteArray& bytes,
                           const QString& sidecarOf);
    static QList<QUrl> urls(const QStringList& paths);

    // Runs addFiles on a thread of the global pool, the progress signal connected
    // blocking-queued as the main window connects it, until listUpdateEnd arrives.
    Loading load(const QList<QUrl>& urls, bool play = false,
                 const std::function<void(int)>& onProgress = {});
    // The normal group holding three recordings, a, b and c in start order.
    KZVideoGroup* threeNormalRecordings();

    std::unique_ptr<QTemporaryDir> m_card;
    QByteArray m_aviBytes;
    QByteArray m_interruptedBytes;
    QByteArray m_mp4Bytes;
    QByteArray m_otherModelMp4Bytes;
};

void TestList::initTestCase()
{
    av_log_set_level(AV_LOG_ERROR);
    // Every probe logs its model text.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    new MainWindow; // becomes mainWindow, never deleted
    // The model alone is under test: the window's reactions to its signals (the
    // list panel playing a found recording, the end of the list) stay out.
    QObject::disconnect(KZVideoFileList::instance(), nullptr, nullptr, nullptr);

    TinyH264 clip;
    QString error;
    QVERIFY2(clip.encode(TinyH264::Shape(), &error), qPrintable(error));

    AviOptions avi = clip.avi();
    avi.sampleRate = 8000;
    m_aviBytes = AviWriter::build(avi, nullptr, &error);
    QVERIFY2(!m_aviBytes.isEmpty(), qPrintable(error));
    // The repair takes a strd chunk for the capture layout; this one has none.
    avi.unfinished = true;
    avi.writeStrd = false;
    m_interruptedBytes = AviWriter::build(avi, nullptr, &error);
    QVERIFY2(!m_interruptedBytes.isEmpty(), qPrintable(error));

    Mp4WriterOptions mp4;
    mp4.width = 64;
    mp4.height = 36;
    mp4.frameCount = 10;
    mp4.fps = 10;
    m_mp4Bytes = Mp4Writer::build(mp4, &error);
    QVERIFY2(!m_mp4Bytes.isEmpty(), qPrintable(error));
    mp4.modelText = "OTHERCAM 1";
    m_otherModelMp4Bytes = Mp4Writer::build(mp4, &error);
    QVERIFY2(!m_otherModelMp4Bytes.isEmpty(), qPrintable(error));
}

void TestList::init()
{
    m_card = std::make_unique<QTemporaryDir>();
    QVERIFY(m_card->isValid());
    for (const char* folder : {"DCIM", "EVENT", "PARKING"})
        QVERIFY(QDir(m_card->path()).mkpath(QLatin1String(folder)));
    KZVideoFileList* list = KZVideoFileList::instance();
    list->lastError = KZVideoFileList::ERROR_NONE;
    list->lastErrorFile.clear();
}

void TestList::cleanup()
{
    KZVideoFileList::instance()->clear();
    QCOMPARE(KZVideoFileList::instance()->groups.size(), 0);
}

QString TestList::aviFile(const QString& relative)
{
    const QString path = m_card->filePath(relative);
    return failUnlessWritten(writeFileBytes(path, m_aviBytes), path) ? path : QString();
}

QString TestList::mp4File(const QString& relative, const QByteArray& model)
{
    const QString path = m_card->filePath(relative);
    const bool ok = writeFileBytes(path, model.isEmpty() ? m_mp4Bytes : model);
    return failUnlessWritten(ok, path) ? path : QString();
}

QString TestList::interruptedAviFile(const QString& relative)
{
    return aviWithSidecar(relative, m_interruptedBytes, rcvrPathOf(m_card->filePath(relative)));
}

QString TestList::aviWithSidecar(const QString& relative, const QByteArray& bytes,
                                 const QString& sidecarOf)
{
    const QString path = m_card->filePath(relative);
    if (!failUnlessWritten(writeFileBytes(path, bytes), path))
        return QString();
    DatSidecarWriter::Options dat;
    dat.sentences = QStringList(QStringLiteral(
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"));
    const QString sidecar = QFileInfo(sidecarOf).path() + QLatin1Char('/')
                            + QFileInfo(sidecarOf).baseName() + QStringLiteral(".DAT");
    QString error;
    const bool ok = DatSidecarWriter::write(sidecar, dat, &error);
    return failUnlessWritten(ok, sidecar, error) ? path : QString();
}

QList<QUrl> TestList::urls(const QStringList& paths)
{
    QList<QUrl> result;
    for (const QString& path : paths)
        result << QUrl::fromLocalFile(path);
    return result;
}

Loading TestList::load(const QList<QUrl>& urls, bool play,
                       const std::function<void(int)>& onProgress)
{
    Loading loading;
    Handover handover;
    QObject receiver;
    receiver.installEventFilter(&handover);
    KZVideoFileList* list = KZVideoFileList::instance();
    connect(list, &KZVideoFileList::listUpdateStarted, &receiver, [&] {
        loading.ordered = loading.ordered && loading.percents.isEmpty();
        ++loading.started;
    });
    connect(list, &KZVideoFileList::listUpdateEnd, &receiver, [&](bool flag) {
        loading.ordered = loading.ordered && loading.started == 1;
        ++loading.ended;
        loading.endFlag = flag;
    });
    // On the worker, in connection order: the hand-over of the report, the report
    // itself (waiting until the GUI thread has handled it), and its hand-back.
    connect(
        mainWindow, &MainWindow::updateProgressBar, &receiver,
        [&handover](int) { handover.release(); }, Qt::DirectConnection);
    connect(
        mainWindow, &MainWindow::updateProgressBar, &receiver,
        [&](int percent) {
            loading.ordered = loading.ordered && loading.started == 1 && loading.ended == 0;
            loading.percents << percent;
            if (onProgress)
                onProgress(percent);
            handover.release();
        },
        Qt::BlockingQueuedConnection);
    connect(
        mainWindow, &MainWindow::updateProgressBar, &receiver,
        [&handover](int) { handover.acquire(); }, Qt::DirectConnection);

    // The loader job the main window starts: addFiles on a pool thread, priority 5.
    std::atomic<bool> done{false};
    QThreadPool::globalInstance()->start(
        new PoolJob([urls, play] { KZVideoFileList::instance()->addFiles(urls, play); }, &done),
        5);
    QElapsedTimer timer;
    timer.start();
    while (loading.ended == 0 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // listUpdateEnd is the worker's last word: nothing can block it any more.
    PoolJob::waitForDone(done);
    QCoreApplication::processEvents();
    return loading;
}

KZVideoGroup* TestList::threeNormalRecordings()
{
    const QStringList files = {aviFile("DCIM/20240517_123002.AVI"),
                               aviFile("DCIM/20240517_123000.AVI"),
                               aviFile("DCIM/20240517_123001.AVI")};
    const Loading loading = load(urls(files));
    KZVideoGroup* group = KZVideoFileList::instance()->findGroup(TYPE_NORMAL);
    if (loading.ended != 1 || !group || group->items.size() != 3)
        return nullptr;
    return group;
}

// The groups of the three tab types exist, empty, before anything is added.
void TestList::startState()
{
    KZVideoFileList* list = KZVideoFileList::instance();
    QCOMPARE(groupTypeIds, (QList<int>{TYPE_NORMAL, TYPE_EVENT, TYPE_PARKING}));
    QCOMPARE(list->groups.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(list->groups.at(i)->type, groupTypeIds.at(i));
        QVERIFY(list->groups.at(i)->items.isEmpty());
        QVERIFY(!list->groups.at(i)->parent());
    }
    QVERIFY(!list->parent());
    // The main window's list panel, built first, shows the normal recordings.
    QCOMPARE(list->shownGroup(), list->groups.first());
    QVERIFY(!list->currentGroup());
    QVERIFY(!list->currentItem());
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->lastError, int(KZVideoFileList::ERROR_NONE));
    QCOMPARE(list, KZVideoFileList::instance());
}

// Signal and slot order and parameter names, as other parts connect to them.
void TestList::metaObjects()
{
    KZVideoFileList::instance();
    const QMetaObject& list = KZVideoFileList::staticMetaObject;
    QCOMPARE(list.className(), "KZVideoFileList");
    QCOMPARE(list.superClass(), &QObject::staticMetaObject);
    const QList<QByteArray> expected = {
        "listUpdateStarted()", "listUpdateEnd(bool)",
        "playItemFound(KZVideoGroup*,KZVideoItem*,int)", "noMoreItems()",
        "playNextVideo()", "playPreviousVideo()", "playFirstAdded()", "onCancel()"};
    QCOMPARE(list.methodCount() - list.methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod method = list.method(list.methodOffset() + i);
        QCOMPARE(method.methodSignature(), expected.at(i));
        QCOMPARE(method.methodType(), i < 4 ? QMetaMethod::Signal : QMetaMethod::Slot);
    }
    QCOMPARE(list.method(list.methodOffset() + 1).parameterNames(),
             QList<QByteArray>{"bPlayFirstAdded"});
    QCOMPARE(list.method(list.methodOffset() + 2).parameterNames(),
             (QList<QByteArray>{"group", "item", "old"}));
    QVERIFY(QMetaType::type("KZVideoGroup*") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("KZVideoItem*") != QMetaType::UnknownType);

    const QMetaObject& group = KZVideoGroup::staticMetaObject;
    QCOMPARE(group.className(), "KZVideoGroup");
    QCOMPARE(group.methodCount(), QObject::staticMetaObject.methodCount());

    const QMetaObject& item = KZVideoItem::staticMetaObject;
    QCOMPARE(item.className(), "KZVideoItem");
    QCOMPARE(item.superClass()->className(), "KZVideoItemBase");
    QCOMPARE(item.superClass()->methodCount(), QObject::staticMetaObject.methodCount());
    QCOMPARE(item.methodCount() - item.methodOffset(), 2);
    QCOMPARE(item.method(item.methodOffset()).methodSignature(), QByteArray("loadAVIInfoStarted()"));
    QCOMPARE(item.method(item.methodOffset() + 1).methodSignature(),
             QByteArray("loadAVIInfoEnd()"));

    const QMetaObject& window = MainWindow::staticMetaObject;
    QVERIFY(window.indexOfSignal("updateProgressBar(int)") >= 0);
}

void TestList::emptyUrlList_data()
{
    QTest::addColumn<bool>("play");
    QTest::newRow("play first added") << true;
    QTest::newRow("do not play") << false;
}

// Nothing is marked newly added, so there is nothing to play afterwards.
void TestList::emptyUrlList()
{
    QFETCH(bool, play);
    KZVideoFileList* list = KZVideoFileList::instance();
    const QString first = aviFile("DCIM/20240517_123000.AVI");
    QCOMPARE(load(urls({first})).ended, 1);
    QVERIFY(list->setShownGroupByType(TYPE_NORMAL));

    const Loading loading = load({}, play);
    QCOMPARE(loading.started, 1);
    QCOMPARE(loading.ended, 1);
    QCOMPARE(loading.endFlag, play);
    QVERIFY(loading.percents.isEmpty());
    QVERIFY(!list->findGroup(TYPE_NORMAL)->items.first()->newlyAdded);

    QSignalSpy found(list, &KZVideoFileList::playItemFound);
    list->playFirstAdded();
    QCOMPARE(found.count(), 0);
}

void TestList::progressReports_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("percents");
    QTest::newRow("one file") << 1 << QList<int>{100};
    QTest::newRow("three files") << 3 << QList<int>{33, 66, 100};
    QTest::newRow("seven files") << 7 << QList<int>{14, 28, 42, 57, 71, 85, 100};
    // 29 / 100 * 100 is 28.999..., truncated: 29 and 58 are never reported.
    QList<int> hundred;
    for (int p = 1; p <= 100; ++p) {
        if (p != 29 && p != 58)
            hundred << p;
    }
    QTest::newRow("a hundred files: double arithmetic") << 100 << hundred;
    QList<int> every;
    for (int p = 0; p <= 100; ++p)
        every << p;
    QTest::newRow("more files than percents: 101 reports") << 250 << every;
}

// A report only when the whole percentage changes; duplicates still count.
void TestList::progressReports()
{
    QFETCH(int, count);
    QFETCH(QList<int>, percents);
    const QString file = aviFile("DCIM/20240517_123000.AVI");
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << file;

    const Loading loading = load(urls(files));
    QCOMPARE(loading.percents, percents);
    QVERIFY(loading.ordered);
    QCOMPARE(recordingListLastPercent, 100);
    QCOMPARE(KZVideoFileList::instance()->findGroup(TYPE_NORMAL)->items.size(), 1);
    QCOMPARE(KZVideoFileList::instance()->lastError,
             int(count > 1 ? KZVideoFileList::ERROR_DUPLICATED_FILE
                           : KZVideoFileList::ERROR_NONE));
}

// Paths that differ only in letter case name one recording: the second is
// refused, the error names it as it is on disk, and the refusal is logged.
void TestList::sameFileInTwoLetterCases()
{
    const QString lower = aviFile("DCIM/20240517_123000.avi");
    // The same file under an upper-case name, as a case-blind card shows it.
    const QString upperName = m_card->filePath("DCIM/20240517_123000.AVI");
    QCOMPARE(::link(QFile::encodeName(lower).constData(),
                    QFile::encodeName(upperName).constData()),
             0);

    QLoggingCategory::setFilterRules(QStringLiteral("default.info=true"));
    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("file already exist!! ") + upper(upperName)));
    const Loading loading = load(urls({lower, upperName}));
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));

    QCOMPARE(loading.ended, 1);
    KZVideoFileList* list = KZVideoFileList::instance();
    QCOMPARE(itemPaths(list->findGroup(TYPE_NORMAL)), QStringList{upper(lower)});
    QCOMPARE(list->lastError, int(KZVideoFileList::ERROR_DUPLICATED_FILE));
    QCOMPARE(list->lastErrorFile, upperName);
    // The recording opens its file through the name it was added with.
    QCOMPARE(list->findGroup(TYPE_NORMAL)->items.first()->filePath, lower);
}

void TestList::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("error");

    // Filled in refusals(): the test data cannot reach the fixtures' bytes here.
    QTest::newRow("interrupted MP4") << "DCIM/12121530_EXIT.MP4" << QByteArray("mp4") << 3;
    QTest::newRow("interrupted MOV, tag in lower case")
        << "DCIM/12121530_exit.mov" << QByteArray("mp4") << 3;
    QTest::newRow("MP4 of an unsupported model")
        << "DCIM/12121530_0001.MP4" << QByteArray("other") << 3;
    QTest::newRow("interrupted AVI that is no RIFF file")
        << "DCIM/12121530_EXIT.AVI" << QByteArray(4096, 'x') << 3;
    QTest::newRow("other suffix") << "DCIM/12121530.TXT" << QByteArray("text") << 3;
    QTest::newRow("name without start time")
        << "DCIM/Clip_A.mp4" << QByteArray("mp4") << 2;
}

// A refused file adds nothing, leaves the last error and is not changed.
void TestList::refusals()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, error);
    if (bytes == "mp4")
        bytes = m_mp4Bytes;
    else if (bytes == "other")
        bytes = m_otherModelMp4Bytes;
    const QString path = m_card->filePath(name);
    QVERIFY(writeFileBytes(path, bytes));
    const QString accepted = aviFile("DCIM/20240517_123000.AVI");

    const Loading loading = load(urls({path, accepted}));
    QCOMPARE(loading.ended, 1);
    KZVideoFileList* list = KZVideoFileList::instance();
    QCOMPARE(itemPaths(list->findGroup(TYPE_NORMAL)), QStringList{upper(accepted)});
    QCOMPARE(list->lastError, error);
    // The file as it is on disk, never the upper-cased key.
    QCOMPARE(list->lastErrorFile, path);
    QCOMPARE(readFileBytes(path), bytes);
    QVERIFY(!QFile::exists(rcvrPathOf(path)) || rcvrPathOf(path) == path);
}

// The loading stops at a file that is gone; the end is still reported.
void TestList::skipsPathsItCannotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("path that does not exist") << "missing";
    QTest::newRow("FIFO named like a recording") << "fifo";
    QTest::newRow("file removed while the list loads") << "removed";
}

// A path the loading cannot read is passed over, and the recordings after it
// are still loaded; a FIFO neither blocks the worker nor enters the list.
void TestList::skipsPathsItCannotRead()
{
    QFETCH(QString, kind);
    const QString first = aviFile("DCIM/20240517_123000.AVI");
    const QString second = m_card->filePath("DCIM/20240517_123001.AVI");
    const QString third = aviFile("DCIM/20240517_123002.AVI");
    std::unique_ptr<FifoGuard> fifo;
    if (kind == QLatin1String("fifo")) {
        fifo = std::make_unique<FifoGuard>(second);
        QVERIFY(fifo->isValid());
    } else if (kind == QLatin1String("removed")) {
        QVERIFY(!aviFile("DCIM/20240517_123001.AVI").isEmpty());
    }

    // The second report comes before the second file is looked at.
    const Loading loading = load(urls({first, second, third}), true, [&](int percent) {
        if (kind == QLatin1String("removed") && percent == 66)
            QFile::remove(second);
    });
    if (fifo)
        QVERIFY2(!fifo->released(), "the loading waited in the open of a FIFO");
    QCOMPARE(loading.percents, (QList<int>{33, 66, 100}));
    QCOMPARE(loading.ended, 1);
    QCOMPARE(loading.endFlag, true);
    KZVideoFileList* list = KZVideoFileList::instance();
    QCOMPARE(itemPaths(list->findGroup(TYPE_NORMAL)), (QStringList{upper(first), upper(third)}));
}

// A cancel during the first report lets that file through and stops there; the
// next loading clears the flag.
void TestList::cancelStopsAfterTheFileInHand()
{
    QStringList files;
    for (int i = 0; i < 6; ++i)
        files << aviFile(QStringLiteral("DCIM/20240517_12300%1.AVI").arg(i));
    KZVideoFileList* list = KZVideoFileList::instance();

    const Loading cancelled = load(urls(files), false, [list](int percent) {
        if (percent == 16)
            list->onCancel();
    });
    QCOMPARE(cancelled.percents, QList<int>{16});
    QCOMPARE(cancelled.ended, 1);
    QCOMPARE(itemPaths(list->findGroup(TYPE_NORMAL)), QStringList{upper(files.first())});
    QVERIFY(recordingListCancelFlag);

    const Loading again = load(urls(files));
    QCOMPARE(again.percents.last(), 100);
    QVERIFY(!recordingListCancelFlag);
    QCOMPARE(list->findGroup(TYPE_NORMAL)->items.size(), 6);
    // The first one was there already.
    QCOMPARE(list->lastError, int(KZVideoFileList::ERROR_DUPLICATED_FILE));
}

// The cancel of the loading dialog comes from the GUI thread while the worker
// goes on by itself (under ThreadSanitizer: the flag is shared safely).
void TestList::cancelWhileTheWorkerRuns()
{
    const QString file = aviFile("DCIM/20240517_123000.AVI");
    QStringList files;
    for (int i = 0; i < 250; ++i)
        files << file;
    KZVideoFileList* list = KZVideoFileList::instance();
    const Loading loading = load(urls(files), false, [list](int percent) {
        if (percent == 0)
            QTimer::singleShot(0, list, &KZVideoFileList::onCancel);
    });
    QCOMPARE(loading.ended, 1);
    QVERIFY(!loading.percents.isEmpty());
    QVERIFY2(loading.percents.last() < 100, qPrintable(QString::number(loading.percents.last())));
    QCOMPARE(list->findGroup(TYPE_NORMAL)->items.size(), 1);
}

// The first URL's repair also repairs and renames its copy in the event folder;
// the second URL names that copy by its old name and goes on with the new one.
void TestList::interruptedAviRepairedWithItsCopy()
{
    const QString normal = interruptedAviFile("DCIM/12121530_EXIT.AVI");
    const QString event = interruptedAviFile("EVENT/12121530_EXIT.AVI");
    QVERIFY(!normal.isEmpty() && !event.isEmpty());

    const Loading loading = load(urls({normal, event}));
    QCOMPARE(loading.ended, 1);
    QCOMPARE(loading.percents, (QList<int>{50, 100}));

    KZVideoFileList* list = KZVideoFileList::instance();
    QCOMPARE(list->lastError, int(KZVideoFileList::ERROR_NONE));
    const QString normalRepaired = rcvrPathOf(normal);
    const QString eventRepaired = rcvrPathOf(event);
    QCOMPARE(itemPaths(list->findGroup(TYPE_NORMAL)), QStringList{upper(normalRepaired)});
    QCOMPARE(itemPaths(list->findGroup(TYPE_EVENT)), QStringList{upper(eventRepaired)});
    QVERIFY(!QFile::exists(normal));
    QVERIFY(!QFile::exists(event));

    const KZVideoItem* item = list->findGroup(TYPE_NORMAL)->items.first();
    QCOMPARE(item->filePath, normalRepaired);
    QCOMPARE(item->durationMs, 1000u);
    QCOMPARE(item->startTime(), QDateTime(QDate(1900, 12, 12), QTime(15, 30)));
    // The copy carries the repaired head.
    const QByteArray repaired = readFileBytes(normalRepaired);
    QVERIFY(repaired != m_interruptedBytes);
    const int head = int(qMin<qint64>(repaired.size(), 51200));
    QCOMPARE(readFileBytes(eventRepaired).left(head), repaired.left(head));
    QCOMPARE(list->findGroup(TYPE_EVENT)->items.first()->durationMs, 1000u);
}

// Added again later, a repaired recording is found under its new name.
void TestList::interruptedAviWithoutCopy()
{
    const QString path = interruptedAviFile("DCIM/12121530_exit.avi");
    QVERIFY(!path.isEmpty());
    QCOMPARE(load(urls({path})).ended, 1);
    KZVideoFileList* list = KZVideoFileList::instance();
    QCOMPARE(itemPaths(list->findGroup(TYPE_NORMAL)), QStringList{upper(rcvrPathOf(path))});
    QVERIFY(QFile::exists(rcvrPathOf(path)));
    QCOMPARE(list->lastError, int(KZVideoFileList::ERROR_NONE));

    QCOMPARE(load(urls({path})).ended, 1);
    QCOMPARE(list->findGroup(TYPE_NORMAL)->items.size(), 1);
    QCOMPARE(list->lastError, int(KZVideoFileList::ERROR_DUPLICATED_FILE));
    QCOMPARE(list->lastErrorFile, rcvrPathOf(path));

    // The recording built directly from the old name takes the repaired file.
    const QDateTime start(QDate(1900, 12, 12), QTime(15, 30));
    KZVideoItem direct(path, &start);
    QCOMPARE(direct.filePath, rcvrPathOf(path));
    QVERIFY(direct.isValid());
    QVERIFY(direct.newlyAdded);
    QVERIFY(!direct.checked);
    QVERIFY(!direct.track());
}

void TestList::finishedRecordingKeepsItsName_data()
{
    QTest::addColumn<QString>("copyName");
    QTest::addColumn<bool>("copyAdded");
    QTest::addColumn<QString>("copyNameAfter");
    QTest::newRow("identical copy in the event folder")
        << "EVENT/12121530_EXIT.AVI" << true << "EVENT/12121530_RCVR.AVI";
    QTest::newRow("only a _RCVR copy in the event folder")
        << "EVENT/12121530_RCVR.AVI" << false << "EVENT/12121530_RCVR.AVI";
}

// A recording the camera finished under its "_EXIT" name needs no repair and
// keeps that name, whatever its copy in the sibling folder is called; only a
// copy still named "_EXIT" gets the "_RCVR" name. Nothing changes a byte.
void TestList::finishedRecordingKeepsItsName()
{
    QFETCH(QString, copyName);
    QFETCH(bool, copyAdded);
    QFETCH(QString, copyNameAfter);
    const QString normal = aviWithSidecar("DCIM/12121530_EXIT.AVI", m_aviBytes,
                                          m_card->filePath("DCIM/12121530_EXIT.AVI"));
    const QString copy = aviWithSidecar(copyName, m_aviBytes,
                                        m_card->filePath("EVENT/12121530_EXIT.AVI"));
    QVERIFY(!normal.isEmpty() && !copy.isEmpty());
    QStringList added{normal};
    if (copyAdded)
        added << copy;

    QCOMPARE(load(urls(added)).ended, 1);

    KZVideoFileList* list = KZVideoFileList::instance();
    QCOMPARE(list->lastError, int(KZVideoFileList::ERROR_NONE));
    QCOMPARE(itemPaths(list->findGroup(TYPE_NORMAL)), QStringList{upper(normal)});
    QCOMPARE(list->findGroup(TYPE_NORMAL)->items.first()->durationMs, 1000u);
    const QString copyAfter = m_card->filePath(copyNameAfter);
    QCOMPARE(itemPaths(list->findGroup(TYPE_EVENT)),
             copyAdded ? QStringList{upper(copyAfter)} : QStringList());
    // The names and bytes on the card.
    QVERIFY(readFileBytes(normal) == m_aviBytes);
    QVERIFY(!QFile::exists(rcvrPathOf(normal)));
    QVERIFY(readFileBytes(copyAfter) == m_aviBytes);
    QCOMPARE(QFile::exists(copy), copy == copyAfter);
    const QStringList onCard = QDir(m_card->filePath("DCIM")).entryList({"*.AVI"}, QDir::Files)
                               + QDir(m_card->filePath("EVENT")).entryList({"*.AVI"}, QDir::Files);
    QCOMPARE(onCard, (QStringList{"12121530_EXIT.AVI", QFileInfo(copyAfter).fileName()}));
}

void TestList::shownGroupAfterLoading_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("shown");

    const QString normal = "DCIM/20240517_123000.AVI";
    const QString event = "EVENT/20240517_123001.AVI";
    const QString parking = "PARKING/20240517_123002.AVI";
    const QString refusedEvent = "EVENT/12121530_0001.MP4";
    QTest::newRow("normal and event keep the shown group")
        << QStringList{parking} << QStringList{normal, event} << int(TYPE_PARKING);
    QTest::newRow("parking alone switches to it")
        << QStringList{normal} << QStringList{parking} << int(TYPE_PARKING);
    QTest::newRow("event alone switches to it")
        << QStringList{parking} << QStringList{event} << int(TYPE_EVENT);
    QTest::newRow("a refused file counts for nothing")
        << QStringList{parking} << QStringList{refusedEvent} << int(TYPE_PARKING);
    QTest::newRow("accepted normal beside a refused event switches to normal")
        << QStringList{parking} << QStringList{normal, refusedEvent} << int(TYPE_NORMAL);
}

void TestList::shownGroupAfterLoading()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, files);
    QFETCH(int, shown);
    const auto write = [this](const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            paths << (name.endsWith(".MP4") ? mp4File(name, m_otherModelMp4Bytes)
                                            : aviFile(name));
        }
        return paths;
    };
    KZVideoFileList* list = KZVideoFileList::instance();
    QCOMPARE(load(urls(write(before))).ended, 1);
    QVERIFY(list->shownGroup());
    QCOMPARE(load(urls(write(files))).ended, 1);
    QVERIFY(list->shownGroup());
    QCOMPARE(list->shownGroup()->type, shown);
    QCOMPARE(list->shownGroup(), list->findGroup(shown));
}

// Each loading leaves its groups in start order and marks exactly what it added.
void TestList::startTimeOrderAndNewlyAdded()
{
    KZVideoFileList* list = KZVideoFileList::instance();
    const QString a = mp4File("DCIM/12121530_0001.MP4");
    const QString b = aviFile("DCIM/20240517_123000.AVI");
    const QString c = mp4File("DCIM/01011200_0001.MP4");
    // a and c have no year (1900): both come before b.
    QCOMPARE(load(urls({a, c})).ended, 1);
    KZVideoGroup* group = list->findGroup(TYPE_NORMAL);
    QCOMPARE(itemPaths(group), (QStringList{upper(c), upper(a)}));
    QCOMPARE(list->shownGroup(), group);

    QCOMPARE(load(urls({b})).ended, 1);
    QCOMPARE(itemPaths(group), (QStringList{upper(c), upper(a), upper(b)}));
    QVERIFY(!group->items.at(0)->newlyAdded);
    QVERIFY(!group->items.at(1)->newlyAdded);
    QVERIFY(group->items.at(2)->newlyAdded);

    KZVideoGroup* foundGroup = nullptr;
    KZVideoItem* foundItem = nullptr;
    QVERIFY(list->findFirstAdded(&foundGroup, &foundItem));
    QCOMPARE(foundGroup, group);
    QCOMPARE(foundItem, group->items.at(2));

    list->setCurrentGroup(group);
    list->setCurrentItem(group->items.at(0));
    QSignalSpy found(list, &KZVideoFileList::playItemFound);
    list->playFirstAdded();
    QCOMPARE(found.count(), 1);
    QCOMPARE(found.first().at(0).value<KZVideoGroup*>(), group);
    QCOMPARE(found.first().at(1).value<KZVideoItem*>(), group->items.at(2));
    QCOMPARE(found.first().at(2).toInt(), 0);

    // Without a shown group nothing is found.
    list->clearNewlyAdded();
    QVERIFY(!list->findFirstAdded(&foundGroup, &foundItem));
    QVERIFY(!foundGroup && !foundItem);
}

void TestList::equalStartTimes()
{
    const QString first = mp4File("DCIM/12121530_0001.MP4");
    const QString second = mp4File("DCIM/12121530_0002.MP4");
    const QString earlier = mp4File("DCIM/12121529_0001.MP4");
    QCOMPARE(load(urls({first, earlier, second})).ended, 1);
    const KZVideoGroup* group = KZVideoFileList::instance()->findGroup(TYPE_NORMAL);
    QCOMPARE(group->items.size(), 3);
    QCOMPARE(group->items.first()->path, upper(earlier));
    const QStringList rest = itemPaths(group).mid(1);
    QVERIFY2(rest == (QStringList{upper(first), upper(second)})
                 || rest == (QStringList{upper(second), upper(first)}),
             qPrintable(rest.join(", ")));
    QCOMPARE(group->items.at(1)->startTime(), group->items.at(2)->startTime());
}

enum class Caller { Direct, Timer, ToolButton };
Q_DECLARE_METATYPE(Caller)

void TestList::navigation_data()
{
    QTest::addColumn<int>("current"); // -1: none; -2: the middle one, taken out
    QTest::addColumn<bool>("forward");
    QTest::addColumn<Caller>("caller");
    QTest::addColumn<int>("found"); // index of the recording found, -1 none
    QTest::addColumn<int>("old");
    QTest::addColumn<bool>("noMore");

    QTest::newRow("next in the middle") << 1 << true << Caller::Direct << 2 << 1 << false;
    QTest::newRow("next in the middle from the button")
        << 1 << true << Caller::ToolButton << 2 << 1 << false;
    QTest::newRow("next at the last, called directly")
        << 2 << true << Caller::Direct << -1 << 0 << true;
    QTest::newRow("next at the last, from the end-of-recording timer")
        << 2 << true << Caller::Timer << -1 << 0 << true;
    QTest::newRow("next at the last, from the button") << 2 << true << Caller::ToolButton << -1
                                                       << 0 << false;
    QTest::newRow("previous in the middle") << 1 << false << Caller::Direct << 0 << 1 << false;
    QTest::newRow("previous at the first") << 0 << false << Caller::Direct << -1 << 0 << false;
    QTest::newRow("previous at the first from the button")
        << 0 << false << Caller::ToolButton << -1 << 0 << false;
    QTest::newRow("next without current recording")
        << -1 << true << Caller::Direct << -1 << 0 << false;
    QTest::newRow("previous without current recording")
        << -1 << false << Caller::Direct << -1 << 0 << false;
    QTest::newRow("next with the current recording taken out")
        << -2 << true << Caller::Direct << 0 << -1 << false;
    QTest::newRow("previous with the current recording taken out")
        << -2 << false << Caller::Timer << -1 << 0 << false;
}

void TestList::navigation()
{
    QFETCH(int, current);
    QFETCH(bool, forward);
    QFETCH(Caller, caller);
    QFETCH(int, found);
    QFETCH(int, old);
    QFETCH(bool, noMore);

    KZVideoFileList* list = KZVideoFileList::instance();
    KZVideoGroup* group = threeNormalRecordings();
    QVERIFY(group);
    if (current >= 0) {
        list->setCurrentGroup(group);
        list->setCurrentItem(group->items.at(current));
        QCOMPARE(list->currentIndex(), current);
    } else if (current == -2) {
        list->setCurrentGroup(group);
        list->setCurrentItem(group->items.at(1));
        QVERIFY(group->takeItem(group->items.at(1)));
        QCOMPARE(list->currentIndex(), -1);
    }
    const QList<KZVideoItem*> items = group->items;

    QSignalSpy foundSpy(list, &KZVideoFileList::playItemFound);
    QSignalSpy noMoreSpy(list, &KZVideoFileList::noMoreItems);
    const auto slot = forward ? &KZVideoFileList::playNextVideo
                              : &KZVideoFileList::playPreviousVideo;
    switch (caller) {
    case Caller::Direct:
        (list->*slot)();
        break;
    case Caller::Timer: {
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, list, slot);
        timer.start(0);
        QTRY_VERIFY(!timer.isActive());
        break;
    }
    case Caller::ToolButton: {
        KZToolButton button;
        QCOMPARE(button.focusPolicy(), Qt::NoFocus);
        connect(&button, &KZToolButton::clicked, list, slot);
        button.click();
        break;
    }
    }

    QCOMPARE(noMoreSpy.count(), noMore ? 1 : 0);
    QCOMPARE(foundSpy.count(), found >= 0 ? 1 : 0);
    if (found >= 0) {
        QCOMPARE(foundSpy.first().at(0).value<KZVideoGroup*>(), group);
        QCOMPARE(foundSpy.first().at(1).value<KZVideoItem*>(), items.at(found));
        QCOMPARE(foundSpy.first().at(2).toInt(), old);
    }
    // Navigation only reports; the list panel moves the current recording.
    QCOMPARE(list->currentGroup(), current == -1 ? nullptr : group);
}

// playItemFound carries its pointers through a queued connection.
void TestList::playItemFoundQueued()
{
    KZVideoFileList* list = KZVideoFileList::instance();
    KZVideoGroup* group = threeNormalRecordings();
    QVERIFY(group);
    QVERIFY(list->setShownGroup(group));
    KZVideoGroup* gotGroup = nullptr;
    KZVideoItem* gotItem = nullptr;
    int gotOld = -5;
    QObject receiver;
    connect(
        list, &KZVideoFileList::playItemFound, &receiver,
        [&](KZVideoGroup* g, KZVideoItem* i, int o) {
            gotGroup = g;
            gotItem = i;
            gotOld = o;
        },
        Qt::QueuedConnection);
    list->playFirstAdded();
    QVERIFY(!gotItem);
    QTRY_VERIFY(gotItem);
    QCOMPARE(gotGroup, group);
    QCOMPARE(gotItem, group->items.first());
    QCOMPARE(gotOld, -1);
}

void TestList::setShownGroup()
{
    KZVideoFileList* list = KZVideoFileList::instance();
    QCOMPARE(load(urls({aviFile("EVENT/20240517_123000.AVI")})).ended, 1);
    KZVideoGroup* event = list->findGroup(TYPE_EVENT);
    QCOMPARE(list->shownGroup(), event);

    KZVideoGroup none(TYPE_NONE);
    QVERIFY(!list->setShownGroup(&none));
    QVERIFY(!list->setShownGroup(nullptr));
    QVERIFY(!list->setShownGroupByType(TYPE_MANUAL));
    QCOMPARE(list->shownGroup(), event);

    KZVideoGroup* normal = list->findGroup(TYPE_NORMAL);
    QVERIFY(!normal);
    QVERIFY(list->setShownGroupByType(TYPE_EVENT));
    QCOMPARE(list->shownGroup(), event);
}

// A recording taken out of its group stays usable for whoever still holds it
// (player, map, main window) through later loadings and navigation, and is
// freed by clear with everything else. Run under AddressSanitizer in CI.
void TestList::recordingTakenOutLivesUntilClear()
{
    KZVideoFileList* list = KZVideoFileList::instance();
    KZVideoGroup* group = threeNormalRecordings();
    QVERIFY(group);
    int destroyed = 0;
    for (KZVideoItem* item : group->items)
        connect(item, &QObject::destroyed, this, [&destroyed] { ++destroyed; });

    KZVideoItem* held = group->items.at(1);
    const QString heldPath = held->path;
    list->setCurrentGroup(group);
    list->setCurrentItem(held);
    QCOMPARE(group->takeAt(1), held);
    QVERIFY(!group->takeAt(5));
    QVERIFY(!group->takeItem(held));
    QCOMPARE(group->items.size(), 2);

    // The file is added again: a new recording, the held one untouched.
    QCOMPARE(load(urls({m_card->filePath("DCIM/20240517_123001.AVI")})).ended, 1);
    QCOMPARE(group->items.size(), 3);
    QVERIFY(group->items.at(1) != held);
    connect(group->items.at(1), &QObject::destroyed, this, [&destroyed] { ++destroyed; });
    QCOMPARE(destroyed, 0);

    QCOMPARE(held->path, heldPath);
    QVERIFY(held->isValid());
    held->loadAVIInfo();
    QVERIFY(held->track());
    QVERIFY(held->track()->pointCount() > 0);
    list->playNextVideo();
    QCOMPARE(destroyed, 0);

    list->clear();
    QCOMPARE(destroyed, 4);
    QVERIFY(list->groups.isEmpty());
    QVERIFY(!list->shownGroup());
    QVERIFY(!list->currentGroup());
    QVERIFY(!list->currentItem());

    // The groups come back as recordings are added.
    QCOMPARE(load(urls({m_card->filePath("DCIM/20240517_123001.AVI")})).ended, 1);
    QCOMPARE(list->groups.size(), 1);
    QCOMPARE(list->groups.first()->type, int(TYPE_NORMAL));
}

// The track is built on a pool thread between the two signals, and only once.
void TestList::loadAVIInfoBuildsTrackOnce()
{
    KZVideoGroup* group = threeNormalRecordings();
    QVERIFY(group);
    KZVideoItem* item = group->items.first();
    QStringList order;
    QObject receiver;
    connect(item, &KZVideoItem::loadAVIInfoStarted, &receiver, [&] { order << "started"; });
    connect(item, &KZVideoItem::loadAVIInfoEnd, &receiver, [&] { order << "end"; });

    std::atomic<bool> done{false};
    QThreadPool::globalInstance()->start(new PoolJob([item] { item->loadAVIInfo(); }, &done));
    QTRY_COMPARE(order, (QStringList{"started", "end"}));
    QVERIFY(PoolJob::waitForDone(done));
    GpsTrack* track = item->track();
    QVERIFY(track);
    QVERIFY(track->pointCount() > 0);

    item->loadAVIInfo();
    QCOMPARE(item->track(), track);
    QTRY_COMPARE(order.size(), 4);
}

void TestList::loadList_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("paths");

    QTest::newRow("CR LF with an empty line")
        << QByteArray("/a/1.AVI\r\n\r\n/b/2.MP4\r\n") << QStringList{"/a/1.AVI", "/b/2.MP4"};
    QTest::newRow("LF, no line end at the end")
        << QByteArray("/a/1.AVI\n/b/2.MP4") << QStringList{"/a/1.AVI", "/b/2.MP4"};
    QTest::newRow("lines are not trimmed")
        << QByteArray("/a/1.AVI \n\n\n") << QStringList{"/a/1.AVI "};
    QTest::newRow("empty file") << QByteArray() << QStringList();
}

// The list file is read in file order and left as it was.
void TestList::loadList()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, paths);
    const QString listFile = m_card->filePath("list.txt");
    QVERIFY(writeFileBytes(listFile, text));
    const QDateTime modified = QFileInfo(listFile).lastModified();

    QList<QUrl> result{QUrl::fromLocalFile("/stale")};
    QVERIFY(KZVideoFileList::instance()->loadList(listFile, &result));
    QStringList got;
    for (const QUrl& url : result)
        got << url.toLocalFile();
    QCOMPARE(got, paths);
    QCOMPARE(readFileBytes(listFile), text);
    QCOMPARE(QFileInfo(listFile).lastModified(), modified);

    QList<QUrl> untouched{QUrl::fromLocalFile("/kept")};
    QVERIFY(!KZVideoFileList::instance()->loadList(m_card->filePath("missing.txt"), &untouched));
    QCOMPARE(untouched, QList<QUrl>{QUrl::fromLocalFile("/kept")});
}

// A list file's recordings are added in file order and not played; a recording
// named as list file is read and left as it was.
void TestList::listFileLoading()
{
    KZVideoFileList* list = KZVideoFileList::instance();
    const QString first = aviFile("DCIM/20240517_123001.AVI");
    const QString second = aviFile("EVENT/20240517_123000.AVI");
    const QString listFile = m_card->filePath("list.txt");
    QVERIFY(writeFileBytes(listFile, (first + "\r\n\r\n" + second + "\r\n").toUtf8()));

    QList<QUrl> fromList;
    QVERIFY(list->loadList(listFile, &fromList));
    QCOMPARE(fromList, urls({first, second}));
    const Loading loading = load(fromList, false);
    QCOMPARE(loading.endFlag, false);
    QCOMPARE(itemPaths(list->findGroup(TYPE_NORMAL)), QStringList{upper(first)});
    QCOMPARE(itemPaths(list->findGroup(TYPE_EVENT)), QStringList{upper(second)});
    QVERIFY(QFile::exists(listFile));

    QList<QUrl> fromRecording;
    QVERIFY(list->loadList(first, &fromRecording));
    QCOMPARE(readFileBytes(first), m_aviBytes);
}

// A list file that is a FIFO is refused at once instead of waiting for a writer.
void TestList::listFileThatIsNoRegularFile()
{
    const QString listFile = m_card->filePath("list.txt");
    FifoGuard fifo(listFile);
    QVERIFY(fifo.isValid());
    QList<QUrl> fromList;
    QVERIFY(!KZVideoFileList::instance()->loadList(listFile, &fromList));
    QVERIFY2(!fifo.released(), "loadList waited in the open of a FIFO");
    QVERIFY(fromList.isEmpty());
    QVERIFY(!KZVideoFileList::instance()->loadList(m_card->filePath("DCIM"), &fromList));
}

QTEST_MAIN(TestList)
#include "tst_list.moc"
