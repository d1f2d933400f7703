#include "MainWindowProbe.h"
#include "app/Startup.h"
#include "app/TerminationHandler.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingFolders.h"
#include "library/RecordingType.h"
#include "map/KZMapWidget.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "platform/FakeStorageVolumes.h"
#include "platform/PlatformSettings.h"
#include "platform/X11WindowSystem.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZMessageBox.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/KZVideoListWidget.h"
#include "ui/KZVideoSlider.h"
#include "ui/KZWindowWidget.h"
#include "ui/MainWindow.h"
#include "ui/QProgressIndicator.h"

#include "SmallRecording.h"
#include "StackDump.h"
#include "TestFiles.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTranslator>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kWaitMs = 30000;
// How long the program may take to end after its cases.
constexpr int kExitGuardMs = 60000;

// Scratch folder of this run, made by main() before the application exists: the
// list file named on the command line lives there, and so do HOME and the settings.
QString scratchRoot;

QString listFolder()
{
    return scratchRoot + QStringLiteral("/listcard");
}

QString listFilePath()
{
    return listFolder() + QStringLiteral("/recordings.txt");
}

QString documentsFolder()
{
    return scratchRoot + QStringLiteral("/home/Documents");
}

QString democardTool()
{
    return QFileInfo(QStringLiteral(KZ_VIEWER_PATH)).absolutePath()
           + QStringLiteral("/tools/democard/democard");
}

bool runDemoCard(const QString& outDir, QString* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(democardTool(), {outDir});
    const bool finished = process.waitForFinished(120000);
    *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// One short accepted recording, written under every name a test needs.
const QByteArray& recordingBytes()
{
    static const QByteArray bytes = smallRecording(QStringLiteral("opening"), 30); // 3 s
    return bytes;
}

// Writes each relative name below root as a recording, or, for a ".txt" or a name
// starting with "!", as a file that is no recording. Gives the cleaned paths.
QStringList writeTree(const QString& root, const QStringList& names)
{
    if (recordingBytes().isEmpty())
        return {};
    QStringList paths;
    for (QString name : names) {
        bool broken = name.startsWith(QLatin1Char('!'));
        if (broken)
            name.remove(0, 1);
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + name);
        const bool text = name.endsWith(QLatin1String(".txt"));
        const QByteArray bytes =
            broken || text ? QByteArray("not a recording\n") : recordingBytes();
        if (!writeFileBytes(path, bytes))
            return {};
        paths << path;
    }
    return QDir().mkpath(root) ? paths : QStringList();
}

QStringList prefixed(const QString& root, const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names)
        paths << QDir::cleanPath(root + QLatin1Char('/') + name);
    return paths;
}

// Files on disk, in the list's newly-added order per group.
QStringList newlyAddedFiles()
{
    QStringList files;
    for (KZVideoGroup* group : qAsConst(KZVideoFileList::instance()->groups)) {
        for (KZVideoItem* item : qAsConst(group->items)) {
            if (item->newlyAdded)
                files << item->filePath;
        }
    }
    return files;
}

int recordingCount()
{
    int count = 0;
    for (KZVideoGroup* group : qAsConst(KZVideoFileList::instance()->groups))
        count += group->items.size();
    return count;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Acts on the first visible file dialog once it is up: the dialog functions block
// in their own event loop, so the test reaches the dialog from a timer.
class FileDialogDriver : public QObject
{
public:
    explicit FileDialogDriver(std::function<void(QFileDialog*)> act) : action(std::move(act))
    {
        connect(&timer, &QTimer::timeout, this, &FileDialogDriver::poll);
        timer.start(20);
    }

    void poll()
    {
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            auto dialog = qobject_cast<QFileDialog*>(window);
            if (!dialog || !dialog->isVisible())
                continue;
            timer.stop();
            ++seen;
            title = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
            nameFilters = dialog->nameFilters();
            fileMode = dialog->fileMode();
            options = dialog->options();
            parent = dialog->parentWidget();
            auto name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            proposedName = name ? name->text() : QStringLiteral("(no name field)");
            auto buttons = dialog->findChild<QDialogButtonBox*>();
            QPushButton* accept = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            acceptEnabled = accept && accept->isEnabled();
            action(dialog);
            return;
        }
    }

    std::function<void(QFileDialog*)> action;
    QTimer timer;
    int seen = 0;
    QString title;
    QString directory;
    QStringList nameFilters;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::Options options;
    QWidget* parent = nullptr;
    // The name the dialog offers and whether its Open or Choose button can be
    // pressed as it comes up.
    QString proposedName;
    bool acceptEnabled = false;
};

// Closes every plain message box the window shows (the error box after a
// loading runs modally) and keeps what it showed.
class MessageBoxCatcher : public QObject
{
public:
    struct Shown
    {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        Qt::WindowFlags flags;
        QWidget* parent = nullptr;
        bool isKZMessageBox = false;
        // The recording the list had made current when the box came up.
        QString currentFile;
    };

    MessageBoxCatcher()
    {
        connect(&timer, &QTimer::timeout, this, &MessageBoxCatcher::poll);
        timer.start(20);
    }

    void poll()
    {
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            auto box = qobject_cast<QMessageBox*>(window);
            if (!box || !box->isVisible() || qobject_cast<KZMessageBox*>(box))
                continue;
            Shown s;
            s.text = box->text();
            s.title = box->windowTitle();
            s.icon = box->icon();
            for (QAbstractButton* button : box->buttons())
                s.buttons << button->text();
            s.flags = box->windowFlags();
            s.parent = box->parentWidget();
            KZVideoItem* current = KZVideoFileList::instance()->currentItem();
            s.currentFile = current ? current->filePath : QString();
            shown << s;
            box->buttons().value(0)->click();
            return;
        }
    }

    QTimer timer;
    QList<Shown> shown;
};

// Lets go of whatever a close case holds once the window's close begins: its
// close event comes before the close handling.
class CloseWatch : public QObject
{
public:
    explicit CloseWatch(std::atomic<bool>& flag) : closing(flag) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            closing = true;
        return false;
    }
    std::atomic<bool>& closing;
};

// The window geometry and volume a close case leaves before it closes.
const QRect kCloseGeometry(60, 40, 1200, 800);
constexpr int kCloseVolume = 37;

} // namespace

class TestOpening : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listFileAtStartUp();
    void cardAtStartUp_data();
    void cardAtStartUp();
    void openFolder_data();
    void openFolder();
    void dialogStartFolder_data();
    void dialogStartFolder();
    void openFile();
    void drop_data();
    void drop();
    void progressValues();
    void cancelFromDialog();
    void keysAtTheDialog_data();
    void keysAtTheDialog();
    void lastErrorShown_data();
    void lastErrorShown();
    void firstNewlyAddedPlays_data();
    void firstNewlyAddedPlays();
    void secondLoadingRefused();
    void workerWaitsForTheStartHandling();
    void dropDuringHandOff();
    // Close the main window: the last cases.
    void closeDuringLoadingStopsIt();
    void closeWithTheLoadingQueuedStopsIt();
    void closeEndsPromptlyAndStores_data();
    void closeEndsPromptlyAndStores();

public:
    // A viewer of its own (this program, started by closeEndsPromptlyAndStores)
    // brought into one state; it prints "ready <window>" and waits for the close.
    static int closeChild(const QString& state, const QString& way);

private:
    // Reruns the start-up action as on the first show.
    void showAsFirstTime();
    bool waitLoadingHandled();
    bool handOffIdle() const;
    bool panelsEnabled() const;
    bool panelsDisabled() const;
    // The window is idle again and the player plays file.
    bool playing(const QString& file);
    QString playerFile() const;
    void stopAll();
    QString folder(const QString& name) const;

    MainWindow* w = nullptr;
    std::unique_ptr<MessageBoxCatcher> boxes;
    FakeStorageVolumes volumes;
    // Loadings seen by the GUI thread (queued from the worker).
    int started = 0;
    int ended = 0;
    // What the window showed right after each loading started.
    struct StartState
    {
        bool dialogVisible = false;
        QString label;
        Qt::WindowModality modality = Qt::NonModal;
        bool frameless = false;
        int maximum = 0;
        QString cancelText;
        bool panelsDisabled = false;
        bool busy = false;
        bool nothingCurrent = false;
    };
    QList<StartState> starts;
    int testCounter = 0;
};

void TestOpening::initTestCase()
{
    av_log_set_level(AV_LOG_QUIET);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    QVERIFY(!recordingBytes().isEmpty());
    QCOMPARE(QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0),
             documentsFolder());

    // The list file named on the command line: the demo card's.
    QCOMPARE(QCoreApplication::arguments().value(1), listFilePath());
    QString output;
    QVERIFY2(runDemoCard(listFolder(), &output), qPrintable(output));
    QVERIFY(QFile::exists(listFilePath()));

    currentLanguage = kLanguageEnglish;
    auto translator = new QTranslator(qApp);
    QVERIFY(translator->load(QStringLiteral("lang_en.qm"), QStringLiteral(":/language")));
    QCoreApplication::installTranslator(translator);
    qApp->setStyleSheet(loadStyleSheet());
    media::registerRenderers();
    StorageVolumes::setCurrent(&volumes);
    boxes = std::make_unique<MessageBoxCatcher>();

    w = new MainWindow(nullptr); // never deleted, as in the viewer
    KZVideoFileList* list = KZVideoFileList::instance();
    connect(list, &KZVideoFileList::listUpdateStarted, this, [this] {
        ++started;
        // After the window's own slot: both are queued, the window's was made first.
        StartState s;
        if (QProgressDialog* dialog = w->progressDialog) {
            s.dialogVisible = dialog->isVisible();
            s.label = dialog->labelText();
            s.modality = dialog->windowModality();
            s.frameless = dialog->windowFlags().testFlag(Qt::FramelessWindowHint);
            s.maximum = dialog->maximum();
            if (auto button = dialog->findChild<QPushButton*>())
                s.cancelText = button->text();
        }
        s.panelsDisabled = panelsDisabled();
        s.busy = w->busyIndicator->isVisible() && w->busyIndicator->isAnimated();
        s.nothingCurrent = !KZVideoFileList::instance()->currentItem()
                           && !KZVideoFileList::instance()->currentGroup();
        starts << s;
    }, Qt::QueuedConnection);
    connect(list, &KZVideoFileList::listUpdateEnd, this, [this] { ++ended; },
            Qt::QueuedConnection);
}

void TestOpening::init()
{
    ++testCounter;
    QVERIFY(!KZVideoFileListLoader::isLoading());
    QVERIFY(handOffIdle());
    PlatformSettings::open()->clear();
    KZVideoFileList::instance()->setShownGroupByType(TYPE_NORMAL);
    starts.clear();
    started = ended = 0;
}

void TestOpening::cleanup()
{
    QVERIFY(waitLoadingHandled());
    stopAll();
    boxes->shown.clear();
}

QString TestOpening::folder(const QString& name) const
{
    return scratchRoot + QStringLiteral("/t%1/").arg(testCounter) + name;
}

void TestOpening::showAsFirstTime()
{
    w->hide();
    w->firstShow = true;
    w->show();
}

bool TestOpening::waitLoadingHandled()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs) {
        if (!KZVideoFileListLoader::isLoading() && !w->progressDialog && started == ended)
            return true;
        QTest::qWait(10);
    }
    return false;
}

bool TestOpening::handOffIdle() const
{
    return MainWindowProbe::handOffIdle(w);
}

bool TestOpening::panelsEnabled() const
{
    return MainWindowProbe::panelsEnabled(w);
}

bool TestOpening::panelsDisabled() const
{
    return !w->listWidget->isEnabled() && !w->positionBar->isEnabled()
           && !w->mapWidget->isEnabled() && !w->controlWidget->stopButton->isEnabled()
           && !w->controlWidget->captureButton->isEnabled();
}

QString TestOpening::playerFile() const
{
    return KZPlayer::instance()->player()->file();
}

bool TestOpening::playing(const QString& file)
{
    QElapsedTimer timer;
    timer.start();
    media::AVPlayer* av = KZPlayer::instance()->player();
    while (timer.elapsed() < kWaitMs) {
        if (handOffIdle() && av->isPlaying() && av->file() == file && panelsEnabled()
            && w->busyIndicator->isHidden())
            return true;
        QTest::qWait(10);
    }
    return false;
}

void TestOpening::stopAll()
{
    MainWindowProbe::stopPlayback(w);
}

// Started with the demo card's list file: after 100 ms its recordings are listed
// with the loading dialog up meanwhile, and nothing plays.
void TestOpening::listFileAtStartUp()
{
    QFile listFile(listFilePath());
    QVERIFY(listFile.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(listFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listFile.close();
    QCOMPARE(lines.size(), 15);

    QElapsedTimer sinceShow;
    sinceShow.start();
    qint64 startedAfter = -1;
    auto conn = connect(KZVideoFileList::instance(), &KZVideoFileList::listUpdateStarted, this,
                        [&] { startedAfter = sinceShow.elapsed(); }, Qt::QueuedConnection);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE_WITH_TIMEOUT(started, 1, kWaitMs);
    QVERIFY(!w->firstShow);
    disconnect(conn);
    QVERIFY2(startedAfter >= 100, qPrintable(QString::number(startedAfter)));
    QVERIFY(waitLoadingHandled());
    QCOMPARE(ended, 1);

    QCOMPARE(starts.size(), 1);
    const StartState& s = starts.first();
    QVERIFY(s.dialogVisible);
    QCOMPARE(s.label, QStringLiteral("Loading"));
    QCOMPARE(s.modality, Qt::WindowModal);
    QVERIFY(s.frameless);
    QCOMPARE(s.maximum, 100);
    QCOMPARE(s.cancelText, QStringLiteral("Cancel"));
    QVERIFY(s.panelsDisabled);
    QVERIFY(s.busy);
    QVERIFY(s.nothingCurrent);

    // Every line is listed, the unfinished recordings under the name of their
    // repair; nothing is refused, so no box follows the loading.
    QStringList expected;
    for (QString line : lines)
        expected << line.replace(QLatin1String("_EXIT"), QLatin1String("_RCVR"));
    const QStringList added = newlyAddedFiles();
    QCOMPARE(added.size(), expected.size());
    QVERIFY(boxes->shown.isEmpty());
    for (const QString& path : added)
        QVERIFY2(expected.contains(path), qPrintable(path));
    QVERIFY(panelsEnabled());
    QVERIFY(w->busyIndicator->isHidden());
    QCOMPARE(KZVideoFileList::instance()->lastError, int(KZVideoFileList::ERROR_NONE));

    // Not asked to play: nothing is handed to the player (the end handling,
    // which is over, would have chosen it).
    QVERIFY(handOffIdle());
    QVERIFY(!KZVideoFileList::instance()->currentItem());
    QVERIFY(!KZPlayer::instance()->player()->isPlaying());
    // A later show starts nothing: once the window has handled that show, no
    // start-up timer is left to fire.
    bool showHandled = false;
    auto shown = connect(w, &MainWindow::windowLoaded, this, [&] { showHandled = true; },
                         Qt::QueuedConnection);
    w->hide();
    w->show();
    QTRY_VERIFY(showHandled);
    disconnect(shown);
    QVERIFY(!w->firstShow);
    QVERIFY(!KZVideoFileListLoader::isLoading());
    QCOMPARE(started, 1);
}

void TestOpening::cardAtStartUp_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("cardFound");

    QTest::newRow("card labelled with a model name") << QStringLiteral("fenworick") << true;
    QTest::newRow("no card: folder dialog, cancelled") << QStringLiteral("HOLIDAY") << false;
}

// Without a list file the card is looked for after 300 ms: its recognised folders
// are loaded and the first new recording plays; without a card the folder
// dialog is offered instead, and cancelling it loads nothing.
void TestOpening::cardAtStartUp()
{
    QFETCH(QString, label);
    QFETCH(bool, cardFound);

    // The command line still names the list file, which no longer exists: the
    // start-up goes on as without an argument.
    if (QFile::exists(listFilePath()))
        QVERIFY(QFile::rename(listFilePath(), listFilePath() + QStringLiteral(".away")));
    QCOMPARE(QCoreApplication::arguments().size(), 2);

    const QString card = folder(QStringLiteral("card"));
    QString output;
    QVERIFY2(runDemoCard(card, &output), qPrintable(output));
    QList<QUrl> cardUrls;
    scanRecognisedSubfolders(card, &cardUrls);
    QCOMPARE(cardUrls.size(), 15);

    // A fixed drive holding a card comes first and is passed over.
    FakeStorageVolumes::Drive fixed;
    fixed.root = folder(QStringLiteral("fixed"));
    fixed.type = StorageVolumes::DriveType::Fixed;
    fixed.label = QStringLiteral("Fenworick");
    QVERIFY(QDir().mkpath(fixed.root + QStringLiteral("/DCIM")));
    FakeStorageVolumes::Drive removable;
    removable.root = card + QLatin1Char('/');
    removable.label = label;
    volumes.drives = {fixed, removable};

    FileDialogDriver dialogs([](QFileDialog* dialog) { dialog->reject(); });
    QElapsedTimer sinceShow;
    sinceShow.start();
    qint64 actionAfter = -1;
    auto conn = connect(KZVideoFileList::instance(), &KZVideoFileList::listUpdateStarted, this,
                        [&] { actionAfter = sinceShow.elapsed(); }, Qt::QueuedConnection);
    showAsFirstTime();

    if (cardFound) {
        QTRY_COMPARE_WITH_TIMEOUT(started, 1, kWaitMs);
        QVERIFY2(actionAfter >= 300, qPrintable(QString::number(actionAfter)));
        QVERIFY(waitLoadingHandled());
        QCOMPARE(dialogs.seen, 0);
        // As from the list file: every recording, none refused.
        QCOMPARE(newlyAddedFiles().size(), 15);
        QVERIFY(boxes->shown.isEmpty());
        QVERIFY(newlyAddedFiles().contains(card + QStringLiteral("/DCIM/05171430_0001.AVI")));
        // The first new recording of the shown (normal) group plays.
        KZVideoGroup* normal = KZVideoFileList::instance()->findGroup(TYPE_NORMAL);
        QCOMPARE(KZVideoFileList::instance()->shownGroup(), normal);
        QString first;
        for (KZVideoItem* item : qAsConst(normal->items)) {
            if (item->newlyAdded) {
                first = item->filePath;
                break;
            }
        }
        QVERIFY(first.startsWith(card + QStringLiteral("/DCIM/")));
        QVERIFY(playing(first));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen, 1, kWaitMs);
        QVERIFY2(sinceShow.elapsed() >= 300, qPrintable(QString::number(sinceShow.elapsed())));
        QCOMPARE(dialogs.title, QStringLiteral("Select the Folder"));
        QCOMPARE(dialogs.directory, documentsFolder());
        QVERIFY(dialogs.options.testFlag(QFileDialog::ShowDirsOnly));
        // The desktop's dialog where there is one; Qt's own in this session.
        QVERIFY(!dialogs.options.testFlag(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialogs.parent, w->controlWidget);
        // The dialog's answer was handled before the wait above saw it.
        QCOMPARE(started, 0);
        QVERIFY(!KZVideoFileListLoader::isLoading());
        QVERIFY(!PlatformSettings::open()->contains(QStringLiteral("folder")));
    }
    disconnect(conn);
    // The drive was asked for its type, media and label in that order.
    QVERIFY(volumes.calls.contains(QStringLiteral("label ") + removable.root));
    volumes.drives.clear();
    volumes.calls.clear();
}

void TestOpening::openFolder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("recognised sub-folders: only they are read")
        << QStringList{"DCIM/20240518_090000.AVI", "DCIM/20240518_090100.AVI",
                       "Event/20240518_091000.AVI", "20240518_092000.AVI",
                       "misc/20240518_093000.AVI"}
        << QString()
        << QStringList{"DCIM/20240518_090000.AVI", "DCIM/20240518_090100.AVI",
                       "Event/20240518_091000.AVI"};
    QTest::newRow("plain folder: its own recordings")
        << QStringList{"20240518_100000.AVI", "20240518_100100.AVI", "notes.txt",
                       "misc/20240518_101000.AVI"}
        << QString() << QStringList{"20240518_100000.AVI", "20240518_100100.AVI"};
    QTest::newRow("DCIM chosen: its 100MEDIA folder")
        << QStringList{"DCIM/100MEDIA/20240518_110000.AVI"} << QStringLiteral("DCIM")
        << QStringList{"DCIM/100MEDIA/20240518_110000.AVI"};
    QTest::newRow("folder without recordings: an empty loading")
        << QStringList{"notes.txt"} << QString() << QStringList{};
}

// The list panel's open-folder action: the chosen folder is remembered, read by
// the folder rules and loaded; the first new recording plays.
void TestOpening::openFolder()
{
    QFETCH(QStringList, files);
    QFETCH(QString, chosen);
    QFETCH(QStringList, expected);

    const QString root = folder(QStringLiteral("chosen"));
    QVERIFY(!writeTree(root, files).isEmpty());
    const QString choice = QDir::cleanPath(root + QLatin1Char('/') + chosen);

    FileDialogDriver dialogs([choice](QFileDialog* dialog) {
        dialog->setDirectory(choice);
        static_cast<QDialog*>(dialog)->accept();
    });
    w->listWidget->openFolderAction->trigger();
    QCOMPARE(dialogs.seen, 1);
    QCOMPARE(dialogs.title, QStringLiteral("Select the Folder"));
    QVERIFY(dialogs.options.testFlag(QFileDialog::ShowDirsOnly));
    QCOMPARE(PlatformSettings::open()->value(QStringLiteral("folder")).toString(), choice);

    QVERIFY(waitLoadingHandled());
    QCOMPARE(started, 1);
    QCOMPARE(sorted(newlyAddedFiles()), sorted(prefixed(root, expected)));
    if (!expected.isEmpty())
        QVERIFY(playing(prefixed(root, expected).first()));
    else
        QVERIFY(!KZVideoFileList::instance()->currentItem());
}

void TestOpening::dialogStartFolder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("storedExists");
    QTest::addColumn<bool>("documentsExist");

    QTest::newRow("nothing remembered: documents") << QString() << false << true;
    QTest::newRow("remembered folder") << QStringLiteral("remembered") << true << true;
    QTest::newRow("remembered folder gone: documents") << QStringLiteral("gone") << false << true;
    QTest::newRow("nothing remembered, no documents folder: home")
        << QString() << false << false;
    QTest::newRow("remembered folder gone, no documents folder: home")
        << QStringLiteral("gone") << false << false;
    QTest::newRow("remembered folder, no documents folder")
        << QStringLiteral("remembered") << true << false;
}

// Both dialogs start in the folder chosen last while it exists, else in the
// documents folder, else in the home folder: a folder that is not there is
// never proposed as a name. The open-file dialog offers the recording types only.
void TestOpening::dialogStartFolder()
{
    QFETCH(QString, stored);
    QFETCH(bool, storedExists);
    QFETCH(bool, documentsExist);

    const QString remembered = folder(stored);
    if (!stored.isEmpty()) {
        PlatformSettings::open()->setValue(QStringLiteral("folder"), remembered);
        if (storedExists)
            QVERIFY(QDir().mkpath(remembered));
    }
    const QString home = QDir::homePath();
    const QString expected =
        storedExists ? remembered : documentsExist ? documentsFolder() : home;
    // Recordings in any letter case are offered, other files are not.
    const QStringList shown = {"20240518_120000.AVI", "05181201_0001.mp4", "05181202_0002.MOV"};
    const QStringList written =
        writeTree(expected, shown + QStringList{"notes.txt", "track.nmea"});
    auto restore = qScopeGuard([written] {
        for (const QString& path : written)
            QFile::remove(path);
        QDir().mkpath(documentsFolder());
    });
    QVERIFY(!written.isEmpty());
    if (!documentsExist)
        QVERIFY(QDir(documentsFolder()).removeRecursively());

    FileDialogDriver folderDialog([](QFileDialog* dialog) { dialog->reject(); });
    w->controlWidget->onOpenFolder();
    QCOMPARE(folderDialog.seen, 1);
    QCOMPARE(folderDialog.directory, expected);
    QCOMPARE(folderDialog.proposedName, QString());
    QVERIFY(folderDialog.acceptEnabled);

    QStringList listed;
    FileDialogDriver fileDialog([&listed, &shown](QFileDialog* dialog) {
        auto model = dialog->findChild<QFileSystemModel*>();
        if (model) {
            // Listed in the background; whatever happens the dialog is closed, so
            // that the test goes on.
            const QModelIndex dir = model->index(dialog->directory().absolutePath());
            QElapsedTimer listing;
            listing.start();
            while (model->rowCount(dir) < shown.size() && listing.elapsed() < 5000)
                QTest::qWait(10);
            for (int row = 0; row < model->rowCount(dir); ++row)
                listed << model->index(row, 0, dir).data().toString();
        }
        dialog->reject();
    });
    w->controlWidget->onOpenFile();
    QCOMPARE(fileDialog.seen, 1);
    QCOMPARE(fileDialog.title, QStringLiteral("Open File"));
    QCOMPARE(fileDialog.directory, expected);
    QCOMPARE(fileDialog.proposedName, QString());
    QCOMPARE(fileDialog.fileMode, QFileDialog::ExistingFiles);
    QVERIFY(!fileDialog.options.testFlag(QFileDialog::DontUseNativeDialog));
    QCOMPARE(fileDialog.parent, w->controlWidget);
    QCOMPARE(fileDialog.nameFilters, QStringList{"Video File(*.mp4 *.avi *.mov)"});
    QCOMPARE(sorted(listed), sorted(shown));

    // Cancelled: nothing loaded, and the stored folder is as it was.
    QVERIFY(!KZVideoFileListLoader::isLoading());
    QCOMPARE(started, 0);
    QCOMPARE(PlatformSettings::open()->value(QStringLiteral("folder")).toString(),
             stored.isEmpty() ? QString() : remembered);
}

// The open-file action: the chosen files are loaded and the first new one plays;
// the remembered folder is not written.
void TestOpening::openFile()
{
    const QString root = folder(QStringLiteral("files"));
    const QStringList paths =
        writeTree(root, {"20240518_130000.AVI", "20240518_130100.AVI", "20240518_130200.AVI"});
    QVERIFY(!paths.isEmpty());
    PlatformSettings::open()->setValue(QStringLiteral("folder"), root);

    FileDialogDriver dialogs([](QFileDialog* dialog) {
        auto edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            dialog->reject();
            return;
        }
        edit->setText(QStringLiteral("\"20240518_130200.AVI\" \"20240518_130100.AVI\""));
        static_cast<QDialog*>(dialog)->accept();
    });
    w->listWidget->openFileAction->trigger();
    QCOMPARE(dialogs.seen, 1);
    QVERIFY(waitLoadingHandled());
    QCOMPARE(started, 1);
    QCOMPARE(sorted(newlyAddedFiles()), sorted(paths.mid(1)));
    QVERIFY(playing(paths.at(1)));
    QCOMPARE(PlatformSettings::open()->value(QStringLiteral("folder")).toString(), root);
}

void TestOpening::drop_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("plays");

    QTest::newRow("folder with recognised sub-folders")
        << QStringList{"card/DCIM/20240519_080000.AVI", "card/PARKING/20240519_081000.AVI",
                       "card/20240519_082000.AVI"}
        << QStringList{"card"} << true
        << QStringList{"card/DCIM/20240519_080000.AVI", "card/PARKING/20240519_081000.AVI"}
        << QStringLiteral("card/DCIM/20240519_080000.AVI");
    QTest::newRow("two files and a folder in one loading")
        << QStringList{"a/20240519_090000.AVI", "b/20240519_090100.AVI",
                       "card/DCIM/20240519_085900.AVI", "card/DCIM/20240519_090200.AVI"}
        << QStringList{"a/20240519_090000.AVI", "b/20240519_090100.AVI", "card"} << true
        << QStringList{"a/20240519_090000.AVI", "b/20240519_090100.AVI",
                       "card/DCIM/20240519_085900.AVI", "card/DCIM/20240519_090200.AVI"}
        << QStringLiteral("card/DCIM/20240519_085900.AVI");
    QTest::newRow("plain folder")
        << QStringList{"plain/20240519_100000.AVI", "plain/sub/20240519_100100.AVI"}
        << QStringList{"plain"} << true << QStringList{"plain/20240519_100000.AVI"}
        << QStringLiteral("plain/20240519_100000.AVI");
    QTest::newRow("a text file among recordings: refused")
        << QStringList{"20240519_110000.AVI", "notes.txt"}
        << QStringList{"20240519_110000.AVI", "notes.txt"} << false << QStringList{}
        << QString();
    QTest::newRow("a file without suffix: refused")
        << QStringList{"20240519_110000"} << QStringList{"20240519_110000"} << false
        << QStringList{} << QString();
    QTest::newRow("remote URL: refused")
        << QStringList{"20240519_120000.AVI"}
        << QStringList{"20240519_120000.AVI", "http://example.invalid/20240519_120100.AVI"}
        << false << QStringList{} << QString();
    QTest::newRow("folder without recordings: no loading")
        << QStringList{"empty/notes.txt"} << QStringList{"empty"} << true << QStringList{}
        << QString();
}

// Drops on the window: accepted only when every URL is a local folder or a
// recording file; folders are expanded, everything goes in one loading, and the
// first new recording plays.
void TestOpening::drop()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, dropped);
    QFETCH(bool, accepted);
    QFETCH(QStringList, expected);
    QFETCH(QString, plays);

    const QString root = folder(QStringLiteral("drop"));
    QVERIFY(!writeTree(root, files).isEmpty());
    QList<QUrl> urls;
    for (const QString& name : dropped) {
        urls << (name.startsWith(QLatin1String("http:"))
                     ? QUrl(name)
                     : QUrl::fromLocalFile(root + QLatin1Char('/') + name));
    }
    QMimeData mime;
    mime.setUrls(urls);
    const int countBefore = recordingCount();

    const QPoint at = w->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(w, &enter);
    QCOMPARE(enter.isAccepted(), accepted);

    // Sent even when refused: the drop itself checks again.
    QDropEvent dropEvent(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                         Qt::NoModifier);
    QCoreApplication::sendEvent(w, &dropEvent);
    const bool loading = KZVideoFileListLoader::isLoading();
    QCOMPARE(loading, !expected.isEmpty());
    QVERIFY(waitLoadingHandled());
    QCOMPARE(started, loading ? 1 : 0);
    QCOMPARE(recordingCount(), countBefore + expected.size());
    if (loading)
        QCOMPARE(sorted(newlyAddedFiles()), sorted(prefixed(root, expected)));
    if (!plays.isEmpty())
        QVERIFY(playing(root + QLatin1Char('/') + plays));
}

// Reports reach the dialog only once the blocking connection exists; from then on
// each one is shown before the worker goes on, and at 100 the dialog hides.
void TestOpening::progressValues()
{
    const QString root = folder(QStringLiteral("progress"));
    const QStringList paths = writeTree(root, {"20240520_080000.AVI", "20240520_080100.AVI",
                                               "20240520_080200.AVI", "20240520_080300.AVI"});
    QVERIFY(!paths.isEmpty());

    // On the worker, before the window's connection: the first report waits
    // until the dialog is up.
    QSemaphore dialogUp;
    QList<int> reported; // worker thread only until the loading ended
    auto hook = connect(w, &MainWindow::updateProgressBar, this, [&](int percent) {
        reported << percent;
        if (reported.size() == 1)
            dialogUp.acquire();
    }, Qt::DirectConnection);

    QList<int> shown;
    QPointer<QProgressDialog> dialog;
    bool centred = false;
    bool fixedHeight = false;
    bool hiddenAtEnd = false;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    w->addUrls(urls, false);
    QTRY_VERIFY_WITH_TIMEOUT(w->progressDialog, kWaitMs);
    dialog = w->progressDialog;
    auto bar = dialog->findChild<QProgressBar*>();
    QVERIFY(bar);
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        shown << value;
        // Looked at once the dialog's own handling of 100 is over, before the
        // window's end handling (posted later) can delete it.
        if (value == 100)
            QMetaObject::invokeMethod(this, [&] { hiddenAtEnd = dialog && dialog->isHidden(); },
                                      Qt::QueuedConnection);
    });
    auto button = dialog->findChild<QPushButton*>();
    QVERIFY(button);
    centred = qAbs(button->x() - (dialog->width() - button->width()) / 2) <= 1;
    fixedHeight = dialog->minimumHeight() == dialog->maximumHeight();
    QVERIFY(dialog->isVisible());
    dialogUp.release();

    QVERIFY(waitLoadingHandled());
    disconnect(hook);
    QCOMPARE(reported, (QList<int>{25, 50, 75, 100}));
    // The worker goes on only once the window has handled the start, so even
    // the first report finds the dialog and its connection.
    QCOMPARE(shown, (QList<int>{25, 50, 75, 100}));
    // At 100 the dialog hid itself, before the window took in the end.
    QVERIFY(hiddenAtEnd);
    QVERIFY(centred);
    QVERIFY(fixedHeight);
    // The blocking connection is gone and the dialog deleted after the loading.
    QVERIFY(!w->isSignalConnected(QMetaMethod::fromSignal(&MainWindow::updateProgressBar)));
    QTRY_VERIFY(!dialog);
    QCOMPARE(sorted(newlyAddedFiles()), sorted(paths));
    QVERIFY(!KZVideoFileList::instance()->currentItem());
}

// Cancel in the dialog: the loading stops after the recording in hand, what was
// added stays, the dialog goes and the panels come back.
void TestOpening::cancelFromDialog()
{
    const QString root = folder(QStringLiteral("cancel"));
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names << QStringLiteral("20240520_09%1%2.AVI").arg(i, 2, 10, QLatin1Char('0'))
                     .arg(QStringLiteral("00"));
    const QStringList paths = writeTree(root, names);
    QVERIFY(!paths.isEmpty());

    // The worker waits at the report of its tenth recording until the test has
    // pressed cancel.
    QSemaphore cancelled;
    std::atomic<bool> atHalf{false};
    auto hook = connect(w, &MainWindow::updateProgressBar, this, [&](int percent) {
        if (percent == 50) {
            atHalf = true;
            cancelled.acquire();
        }
    }, Qt::DirectConnection);

    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    QVERIFY(KZVideoFileListLoader::start(urls, true));
    QTRY_VERIFY_WITH_TIMEOUT(w->progressDialog, kWaitMs);
    QPointer<QProgressDialog> dialog = w->progressDialog;
    auto button = dialog->findChild<QPushButton*>();
    QVERIFY(button);
    QTRY_VERIFY_WITH_TIMEOUT(atHalf, kWaitMs);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(dialog->isHidden());
    QVERIFY(dialog->wasCanceled());
    // A report after the cancel does not bring the dialog back, even once the
    // dialog's own show delay (4 s) has passed.
    QTest::qWait(4200);
    bool shownAgain = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] { shownAgain |= dialog && dialog->isVisible(); });
    watch.start(5);
    cancelled.release();

    QVERIFY(waitLoadingHandled());
    watch.stop();
    QVERIFY(!shownAgain);
    disconnect(hook);
    QCOMPARE(sorted(newlyAddedFiles()), sorted(paths.mid(0, 10)));
    QTRY_VERIFY(!dialog);
    // Asked to play: the first of what was added.
    QVERIFY(playing(paths.first()));
}

enum class KeyAtDialog { EnterHeld, EnterPressed, SpaceHeld, SpacePressed, EscapeHeld,
                         EscapePressed };
Q_DECLARE_METATYPE(KeyAtDialog)

void TestOpening::keysAtTheDialog_data()
{
    QTest::addColumn<KeyAtDialog>("key");
    QTest::addColumn<bool>("cancels");
    // The Enter that chose the folder, held: its repeats reach the dialog.
    QTest::newRow("Enter held since the folder dialog") << KeyAtDialog::EnterHeld << false;
    QTest::newRow("Enter pressed: no default button") << KeyAtDialog::EnterPressed << false;
    QTest::newRow("Space held since before") << KeyAtDialog::SpaceHeld << false;
    // The user's own press on the focused cancel button.
    QTest::newRow("Space pressed on the cancel button") << KeyAtDialog::SpacePressed << true;
    // The dialog's Escape is a shortcut of its own, tried before the key is delivered.
    QTest::newRow("Escape held since before") << KeyAtDialog::EscapeHeld << false;
    QTest::newRow("Escape pressed") << KeyAtDialog::EscapePressed << true;
}

// Keys that reach the loading dialog: only the user's own press of its cancel
// button cancels; a held key's repeats and Enter do not, and the whole card
// is listed.
void TestOpening::keysAtTheDialog()
{
    QFETCH(KeyAtDialog, key);
    QFETCH(bool, cancels);
    const QString root = folder(QStringLiteral("keys"));
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names << QStringLiteral("20240520_10%1%2.AVI").arg(i, 2, 10, QLatin1Char('0'))
                     .arg(QStringLiteral("00"));
    const QStringList paths = writeTree(root, names);
    QVERIFY(!paths.isEmpty());

    // The worker waits at its tenth recording until the keys have been sent.
    QSemaphore sent;
    std::atomic<bool> atHalf{false};
    auto hook = connect(w, &MainWindow::updateProgressBar, this, [&](int percent) {
        if (percent == 50) {
            atHalf = true;
            sent.acquire();
        }
    }, Qt::DirectConnection);
    // Whatever happens, the worker is let go and the hook, which refers to
    // this case's locals, is gone before they are.
    const auto release = qScopeGuard([&] {
        disconnect(hook);
        sent.release();
    });

    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    QVERIFY(KZVideoFileListLoader::start(urls, false));
    QTRY_VERIFY_WITH_TIMEOUT(w->progressDialog, kWaitMs);
    QPointer<QProgressDialog> dialog = w->progressDialog;
    auto button = dialog->findChild<QPushButton*>();
    QVERIFY(button);
    QTRY_VERIFY_WITH_TIMEOUT(atHalf, kWaitMs);
    // Keys go where the keyboard focus is: the dialog's button.
    button->setFocus();
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : button;
    const bool enter = key == KeyAtDialog::EnterHeld || key == KeyAtDialog::EnterPressed;
    const bool escape = key == KeyAtDialog::EscapeHeld || key == KeyAtDialog::EscapePressed;
    const int code = enter ? Qt::Key_Return : escape ? Qt::Key_Escape : Qt::Key_Space;
    const QString text = enter    ? QStringLiteral("\r")
                         : escape ? QString(QChar(0x1b))
                                  : QStringLiteral(" ");
    const bool held = key == KeyAtDialog::EnterHeld || key == KeyAtDialog::SpaceHeld
                      || key == KeyAtDialog::EscapeHeld;
    // As the window system hands a key over: a press is first offered to the
    // shortcuts, then delivered.
    const auto send = [&](QEvent::Type type, bool repeat) {
        QTest::simulateEvent(target, type == QEvent::KeyPress, code, Qt::NoModifier, text,
                             repeat);
    };
    if (held) {
        // The repeats of a key pressed before the dialog came up, then its release.
        for (int i = 0; i < 5; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
    } else {
        send(QEvent::KeyPress, false);
        send(QEvent::KeyRelease, false);
    }
    QCoreApplication::processEvents();
    QCOMPARE(dialog->wasCanceled(), cancels);
    sent.release();

    QVERIFY(waitLoadingHandled());
    QCOMPARE(sorted(newlyAddedFiles()), sorted(cancels ? QStringList(paths.mid(0, 10)) : paths));
}

void TestOpening::lastErrorShown_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("offending");
    QTest::addColumn<QString>("plays");

    QTest::newRow("duplicate")
        << QStringList{"20240521_080000.AVI", "20240521_080100.AVI"}
        << QStringList{"20240521_080000.AVI"}
        << QStringList{"20240521_080100.AVI", "20240521_080000.AVI"}
        << QStringLiteral("This file is already registered in the playlist")
        << QStringLiteral("20240521_080000.AVI") << QStringLiteral("20240521_080100.AVI");
    QTest::newRow("name without time, met by the folder scan")
        << QStringList{"dir/holiday.avi", "dir/20240521_090000.AVI"} << QStringList{}
        << QStringList{"dir"} << QStringLiteral("Invalid file name")
        << QStringLiteral("dir/holiday.avi") << QStringLiteral("dir/20240521_090000.AVI");
    QTest::newRow("name without time, dropped")
        << QStringList{"holiday.avi"} << QStringList{} << QStringList{"holiday.avi"}
        << QStringLiteral("Invalid file name") << QStringLiteral("holiday.avi") << QString();
    QTest::newRow("refused file")
        << QStringList{"!20240521_100000.AVI", "20240521_100100.AVI"} << QStringList{}
        << QStringList{"20240521_100000.AVI", "20240521_100100.AVI"}
        << QStringLiteral("Invalid file type") << QStringLiteral("20240521_100000.AVI")
        << QStringLiteral("20240521_100100.AVI");
}

// After a loading with errors one warning box names the last of them with its
// path; the accepted recordings are listed and the first new one is prepared
// behind the box.
void TestOpening::lastErrorShown()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QString, text);
    QFETCH(QString, offending);
    QFETCH(QString, plays);

    const QString root = folder(QStringLiteral("errors"));
    QVERIFY(!writeTree(root, files).isEmpty());
    auto urlsOf = [&root](const QStringList& names) {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(root + QLatin1Char('/') + name);
        return urls;
    };
    if (!first.isEmpty()) {
        w->addUrls(urlsOf(first), false);
        QVERIFY(waitLoadingHandled());
        QVERIFY(boxes->shown.isEmpty());
    }
    w->addUrls(urlsOf(second), true);
    QVERIFY(waitLoadingHandled());

    QCOMPARE(boxes->shown.size(), 1);
    const MessageBoxCatcher::Shown& box = boxes->shown.first();
    // The file as it is on disk, which the user can look for.
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + offending);
    QCOMPARE(box.text, text + QStringLiteral("\n(") + path + QLatin1Char(')'));
    QVERIFY(QFileInfo::exists(box.text.section(QLatin1String("\n("), 1).chopped(1)));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QString());
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(box.parent, w);
    // Qt adds the system menu to a window with a maximise button; no close button.
    const Qt::WindowFlags wanted = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                   | Qt::WindowMaximizeButtonHint;
    QCOMPARE(box.flags & wanted, wanted);
    QCOMPARE(box.flags & ~(wanted | Qt::WindowSystemMenuHint), Qt::WindowFlags());
    KZVideoFileList* list = KZVideoFileList::instance();
    QCOMPARE(list->lastError, int(KZVideoFileList::ERROR_NONE));
    // The path stays; it is only shown together with a code.
    QCOMPARE(list->lastErrorFile, path);

    if (plays.isEmpty()) {
        QVERIFY(newlyAddedFiles().isEmpty());
        QVERIFY(box.currentFile.isEmpty());
    } else {
        const QString played = root + QLatin1Char('/') + plays;
        QCOMPARE(newlyAddedFiles(), QStringList{played});
        QCOMPARE(box.currentFile, played);
        QVERIFY(playing(played));
    }
}

void TestOpening::firstNewlyAddedPlays_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("play");
    QTest::addColumn<int>("shownType");
    QTest::addColumn<QString>("plays");

    QTest::newRow("new recordings between older ones")
        << QStringList{"DCIM/20240101_090000.AVI", "DCIM/20240101_110000.AVI"}
        << QStringList{"DCIM/20240101_120000.AVI", "DCIM/20240101_100000.AVI"} << true
        << int(TYPE_NORMAL) << QStringLiteral("DCIM/20240101_100000.AVI");
    QTest::newRow("event recordings only: their group is shown")
        << QStringList{"DCIM/20240101_090000.AVI"}
        << QStringList{"EVENT/20240101_093000.AVI", "EVENT/20240101_091500.AVI"} << true
        << int(TYPE_EVENT) << QStringLiteral("EVENT/20240101_091500.AVI");
    QTest::newRow("not asked: nothing plays")
        << QStringList{"DCIM/20240101_090000.AVI"} << QStringList{"DCIM/20240101_080000.AVI"}
        << false << int(TYPE_NORMAL) << QString();
}

// When asked, the first newly added recording of the shown group plays, not the
// first of the group.
void TestOpening::firstNewlyAddedPlays()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, added);
    QFETCH(bool, play);
    QFETCH(int, shownType);
    QFETCH(QString, plays);

    const QString root = folder(QStringLiteral("first"));
    QVERIFY(!writeTree(root, before + added).isEmpty());
    auto urlsOf = [&root](const QStringList& names) {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(root + QLatin1Char('/') + name);
        return urls;
    };
    QVERIFY(KZVideoFileListLoader::start(urlsOf(before), false));
    QVERIFY(waitLoadingHandled());
    KZVideoFileList* list = KZVideoFileList::instance();
    QVERIFY(list->setShownGroupByType(TYPE_NORMAL));
    QVERIFY(KZVideoFileListLoader::start(urlsOf(added), play));
    QVERIFY(waitLoadingHandled());
    QCOMPARE(list->shownGroup(), list->findGroup(shownType));
    QCOMPARE(sorted(newlyAddedFiles()), sorted(prefixed(root, added)));
    if (play) {
        QVERIFY(playing(root + QLatin1Char('/') + plays));
        QCOMPARE(list->currentGroup(), list->findGroup(shownType));
    } else {
        // The end handling, over now, would have chosen the recording.
        QVERIFY(handOffIdle());
        QVERIFY(!list->currentItem());
        QVERIFY(!KZPlayer::instance()->player()->isPlaying());
    }
}

// Only one loading at a time: while one runs, a drop is refused and a second
// start does nothing.
void TestOpening::secondLoadingRefused()
{
    const QString root = folder(QStringLiteral("busy"));
    const QStringList paths = writeTree(root, {"20240522_080000.AVI", "20240522_080100.AVI"});
    QVERIFY(!paths.isEmpty());
    QSemaphore hold;
    auto hook = connect(w, &MainWindow::updateProgressBar, this, [&](int) { hold.acquire(); },
                        Qt::DirectConnection);
    QVERIFY(KZVideoFileListLoader::start({QUrl::fromLocalFile(paths.at(0))}, false));
    QVERIFY(!KZVideoFileListLoader::start({QUrl::fromLocalFile(paths.at(1))}, false));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(paths.at(1))});
    QDragEnterEvent enter(w->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(w, &enter);
    QVERIFY(!enter.isAccepted());
    hold.release(100);
    QVERIFY(waitLoadingHandled());
    disconnect(hook);
    QCOMPARE(started, 1);
    QCOMPARE(newlyAddedFiles(), QStringList{paths.at(0)});
    // Afterwards the next loading may start.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(w, &enter);
    QVERIFY(enter.isAccepted());
}

// The worker adds nothing before the window has taken the start of the loading
// in: that handling stops the playing recording, which reads the current group
// the worker would be appending to. The GUI thread here does not look at its
// events for a while after the start; the worker's first report must still come
// after the window's handling.
void TestOpening::workerWaitsForTheStartHandling()
{
    const QString root = folder(QStringLiteral("order"));
    const QStringList paths = writeTree(root, {"20240523_070000.AVI", "20240523_070100.AVI"});
    QVERIFY(!paths.isEmpty());

    std::atomic<bool> startHandled{false};
    auto stopHook = connect(KZPlayer::instance(), &KZPlayer::userStop, this,
                            [&] { startHandled = true; }, Qt::DirectConnection);
    std::atomic<int> firstReportAfterStart{-1};
    QSemaphore reported;
    auto reportHook = connect(w, &MainWindow::updateProgressBar, this, [&](int) {
        if (firstReportAfterStart.load() < 0) {
            firstReportAfterStart = startHandled.load() ? 1 : 0;
            reported.release();
        }
    }, Qt::DirectConnection);

    QVERIFY(KZVideoFileListLoader::start(
        {QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(paths.at(1))}, false));
    // Busy without events: a worker that does not wait reports meanwhile; one that
    // waits is let go once the time is up and the events run.
    reported.tryAcquire(1, 2000);
    QVERIFY(waitLoadingHandled());
    disconnect(stopHook);
    disconnect(reportHook);
    QCOMPARE(firstReportAfterStart.load(), 1);
    QCOMPARE(sorted(newlyAddedFiles()), sorted(paths));
}

// A folder dropped while a hand-off builds its recording's GPS track: the
// loading ends the hand-off, so the player never gets that recording; the
// panels stay off and the spinner turns until the loading ends, and play
// requests meanwhile leave the model alone; then the dropped recording plays.
void TestOpening::dropDuringHandOff()
{
    const QString root = folder(QStringLiteral("handoff"));
    const QStringList paths =
        writeTree(root, {"DCIM/20240523_080000.AVI", "drop/20240523_090000.AVI"});
    QVERIFY(!paths.isEmpty());
    QVERIFY(KZVideoFileListLoader::start({QUrl::fromLocalFile(paths.at(0))}, false));
    QVERIFY(waitLoadingHandled());
    KZVideoFileList* list = KZVideoFileList::instance();
    KZVideoGroup* group = list->findGroup(TYPE_NORMAL);
    KZVideoItem* chosen = nullptr;
    for (KZVideoItem* item : qAsConst(group->items)) {
        if (item->filePath == paths.at(0))
            chosen = item;
    }
    QVERIFY(chosen);

    QStringList opened;
    media::AVPlayer* av = KZPlayer::instance()->player();
    auto loads = connect(av, &media::AVPlayer::mediaStatusChanged, this,
                         [&](media::MediaStatus status) {
                             if (status == media::LoadingMedia)
                                 opened << av->file();
                         });
    std::atomic<bool> held{false};
    std::atomic<bool> releaseLoader{false};
    QSemaphore workerGo;
    auto letGo = qScopeGuard([&] {
        releaseLoader = true;
        workerGo.release(100);
    });
    // Runs on the GPS loader's pool thread.
    auto gpsHook = connect(chosen, &KZVideoItem::loadAVIInfoStarted, this, [&] {
        held = true;
        while (!releaseLoader.load())
            QThread::msleep(2);
    }, Qt::DirectConnection);
    list->setCurrentGroup(group);
    list->setCurrentItem(chosen);
    emit w->listWidget->listSelected(chosen);
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), kWaitMs);

    // The loading's worker waits at its first report until the test lets it go.
    auto reportHook = connect(w, &MainWindow::updateProgressBar, this,
                              [&](int) { workerGo.acquire(); }, Qt::DirectConnection);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(root + QStringLiteral("/drop"))});
    QDragEnterEvent enter(w->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropEvent(w->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                         Qt::NoModifier);
    QCoreApplication::sendEvent(w, &dropEvent);
    QTRY_VERIFY_WITH_TIMEOUT(w->progressDialog && w->progressDialog->isVisible(), kWaitMs);

    // The track is built; the window takes the loader's end in.
    releaseLoader = true;
    QTRY_VERIFY_WITH_TIMEOUT(!w->handOff.loaderItem(), kWaitMs);
    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QLatin1Char(','))));
    QVERIFY(handOffIdle());
    QVERIFY(panelsDisabled());
    QVERIFY(w->busyIndicator->isVisible());
    QVERIFY(w->progressDialog && w->progressDialog->isVisible());
    // A play request (as from the keyboard) while the worker owns the model.
    QSignalSpy selected(w->listWidget, &KZVideoListWidget::listSelected);
    emit KZPlayer::instance()->tryToPlaySelected();
    QCOMPARE(selected.count(), 0);
    QVERIFY(handOffIdle());

    workerGo.release(100);
    QVERIFY(waitLoadingHandled());
    disconnect(reportHook);
    disconnect(gpsHook);
    const QString dropped = paths.at(1);
    QVERIFY(playing(dropped));
    disconnect(loads);
    QCOMPARE(opened, QStringList{dropped});
}

// A close while a loading runs (the window's close button, or SIGTERM) frees
// the list: the loading worker must be stopped before, never append to the
// freed list afterwards.
void TestOpening::closeDuringLoadingStopsIt()
{
    const QString root = folder(QStringLiteral("close"));
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("20240521_09%1%2.AVI").arg(i, 2, 10, QLatin1Char('0'))
                     .arg(QStringLiteral("00"));
    const QStringList paths = writeTree(root, names);
    QVERIFY(!paths.isEmpty());

    // The worker waits at its first report until the test is about to close.
    QSemaphore closing;
    std::atomic<bool> reported{false};
    auto hook = connect(w, &MainWindow::updateProgressBar, this, [&](int) {
        if (!reported.exchange(true))
            closing.acquire();
    }, Qt::DirectConnection);
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    QVERIFY(KZVideoFileListLoader::start(urls, false));
    QTRY_VERIFY_WITH_TIMEOUT(reported, kWaitMs);
    closing.release();
    w->close();
    QVERIFY(waitLoadingHandled());
    disconnect(hook);
    for (KZVideoGroup* group : KZVideoFileList::instance()->groups)
        QVERIFY2(group->items.isEmpty(), "nothing is added to the list after the close");
}

// A close while the loading worker still waits for a thread of the pool: the
// worker clears the cancel as it begins, and the close must stop it all the
// same instead of waiting while it reads the whole list.
void TestOpening::closeWithTheLoadingQueuedStopsIt()
{
    // The window closed by the case before still handles a close.
    QVERIFY(waitLoadingHandled());
    QThreadPool* pool = QThreadPool::globalInstance();
    QVERIFY(pool->waitForDone(kWaitMs));

    // Every thread of the pool is busy until the close cancels: the loading
    // stays queued behind them. (The case before left its cancel set.)
    recordingListCancelFlag = false;
    std::atomic<int> busy{0};
    std::atomic<bool> failed{false};
    for (int i = 0; i < pool->maxThreadCount(); ++i) {
        pool->start([&busy, &failed] {
            ++busy;
            while (!recordingListCancelFlag && !failed)
                QThread::msleep(1);
        });
    }
    auto release = qScopeGuard([&] {
        failed = true;
        pool->waitForDone();
    });
    QTRY_COMPARE_WITH_TIMEOUT(busy.load(), pool->maxThreadCount(), kWaitMs);
    // Paths that are gone cost the worker only its reports, one a percent.
    constexpr int kUrls = 400;
    QList<QUrl> urls;
    for (int i = 0; i < kUrls; ++i)
        urls << QUrl::fromLocalFile(folder(QStringLiteral("queued/gone%1.AVI").arg(i)));
    std::atomic<int> reports{0};
    auto hook = connect(w, &MainWindow::updateProgressBar, this, [&](int) { ++reports; },
                        Qt::DirectConnection);
    QVERIFY(KZVideoFileListLoader::start(urls, false));
    w->close();
    disconnect(hook);
    QVERIFY2(pool->waitForDone(0), "the close waited for the worker");
    QVERIFY2(reports < 100, qPrintable(QStringLiteral("the worker went on for %1 reports after "
                                                      "the close").arg(reports.load())));
}

void TestOpening::closeEndsPromptlyAndStores_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("way");
    const QStringList states = {"idle", "playing", "loading", "gps loading",
                                "loading dropped during gps loading"};
    for (const QString& state : states) {
        for (const char* way : {"exit button", "SIGTERM", "uninstall request"})
            QTest::addRow("%s, %s", qPrintable(state), way) << state << QString::fromLatin1(way);
    }
}

// Whatever runs, a close ends the viewer promptly and stores the volume and the
// window geometry: from the exit button, on SIGTERM, and on the close request
// that another start with "uninstall" sends. A loading worker waits for the GUI
// thread at each report, so nothing of the close may wait for the pool before
// that worker is let go.
void TestOpening::closeEndsPromptlyAndStores()
{
    QFETCH(QString, state);
    QFETCH(QString, way);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), scratch.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    // A window of the X server, which the uninstall request is sent to.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--close-child"), state, way});
    auto kill = qScopeGuard([&child] {
        child.kill();
        child.waitForFinished(5000);
    });
    QByteArray ready;
    QElapsedTimer timer;
    timer.start();
    while (!ready.endsWith('\n') && timer.elapsed() < 120000
           && child.state() != QProcess::NotRunning)
        ready += child.waitForReadyRead(100) ? child.readAll() : QByteArray();
    QVERIFY2(ready.startsWith("ready "), ready.constData());
    const quint64 window = ready.mid(6).trimmed().toULongLong();

    timer.restart();
    if (way == QLatin1String("SIGTERM")) {
        ::kill(pid_t(child.processId()), SIGTERM);
    } else if (way == QLatin1String("uninstall request")) {
        X11WindowSystem windows;
        windows.requestClose(window, 10000);
    }
    // The exit button is pressed by the viewer itself once it is ready.
    QVERIFY2(child.waitForFinished(20000),
             qPrintable(QStringLiteral("the viewer still runs %1 ms after the close")
                            .arg(timer.elapsed())));
    kill.dismiss();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    QSettings stored(scratch.filePath(QStringLiteral("config/JX_DA_Rodavi.conf")),
                     QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("volume")).toInt(), kCloseVolume);
    QDataStream geometry(stored.value(QStringLiteral("geometry")).toByteArray());
    geometry.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect normal;
    geometry >> magic >> major >> minor >> frame >> normal;
    QCOMPARE(geometry.status(), QDataStream::Ok);
    QCOMPARE(normal.size(), kCloseGeometry.size());
}

int TestOpening::closeChild(const QString& state, const QString& way)
{
    av_log_set_level(AV_LOG_QUIET);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    const QStringList paths = writeTree(home, {"card/DCIM/20240523_080000.AVI",
                                               "card/DCIM/20240523_080100.AVI",
                                               "drop/DCIM/20240523_090000.AVI"});
    if (paths.isEmpty())
        return 2;
    media::registerRenderers();
    auto w = new MainWindow(nullptr);
    w->firstShow = false; // no card search, no folder dialog
    TerminationHandler termination;
    qApp->installEventFilter(w);
    w->setWindowTitle(QString::fromLatin1(kMainWindowTitle));
    w->setGeometry(kCloseGeometry);
    w->controlWidget->volumeSlider->setValue(kCloseVolume);
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return 3;

    std::atomic<bool> closing{false};
    CloseWatch watch(closing);
    w->installEventFilter(&watch);
    const auto holdUntilClose = [&closing] {
        while (!closing)
            QThread::msleep(2);
    };
    const auto waitFor = [](const std::function<bool()>& done) {
        return QTest::qWaitFor(done, kWaitMs);
    };
    KZVideoFileList* list = KZVideoFileList::instance();
    std::atomic<bool> held{false};
    bool ok = true;
    if (state != QLatin1String("idle")) {
        const bool play = state == QLatin1String("playing");
        // The loading case holds its worker at the first report.
        QMetaObject::Connection hold;
        if (state == QLatin1String("loading"))
            hold = connect(w, &MainWindow::updateProgressBar, w, holdUntilClose,
                           Qt::DirectConnection);
        ok = KZVideoFileListLoader::start(
            {QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(paths.at(1))}, play);
        if (state == QLatin1String("loading"))
            ok = ok && waitFor([w] { return w->progressDialog != nullptr; });
        else
            ok = ok && waitFor([] { return !KZVideoFileListLoader::isLoading(); });
        if (play)
            ok = ok && waitFor([] { return KZPlayer::instance()->player()->isPlaying(); });
    }
    if (ok && (state.startsWith(QLatin1String("gps")) || state.contains(QLatin1String("during")))) {
        KZVideoItem* chosen = list->findGroup(TYPE_NORMAL)->items.value(0);
        // The GPS loader, on its pool thread, builds until the close begins.
        connect(chosen, &KZVideoItem::loadAVIInfoStarted, w, [&held, holdUntilClose] {
            held = true;
            holdUntilClose();
        }, Qt::DirectConnection);
        list->setCurrentGroup(list->findGroup(TYPE_NORMAL));
        list->setCurrentItem(chosen);
        emit w->listWidget->listSelected(chosen);
        ok = waitFor([&held] { return held.load(); });
    }
    if (ok && state.contains(QLatin1String("during"))) {
        // A drop starts a loading meanwhile; its worker waits at its first
        // report until the close begins.
        connect(w, &MainWindow::updateProgressBar, w, holdUntilClose, Qt::DirectConnection);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(home + QStringLiteral("/drop"))});
        QDragEnterEvent enter(w->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(w, &enter);
        QDropEvent drop(w->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(w, &drop);
        ok = waitFor([w] { return w->progressDialog && w->progressDialog->isVisible(); });
    }
    if (!ok)
        return 4;

    QTextStream(stdout) << "ready " << w->winId() << Qt::endl;
    if (way == QLatin1String("exit button")) {
        for (KZToolButton* button : windowWidget->findChildren<KZToolButton*>()) {
            if (button->toolTip() == QLatin1String("KZSTRING_QUIT"))
                QTimer::singleShot(0, button, &KZToolButton::click);
        }
    }
    return qApp->exec();
}

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--close-child") {
        TerminationHandler::installSignalHandlers();
        QApplication app(argc, argv);
        return TestOpening::closeChild(QString::fromLocal8Bit(argv[2]),
                                       QString::fromLocal8Bit(argv[3]));
    }

    // The settings, the documents folder and the list file named on the command
    // line live in a scratch folder; the window reads the list file's path from
    // the application's arguments, so it is decided before the application exists.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    scratchRoot = QDir(scratch.path()).canonicalPath();
    qputenv("HOME", QFile::encodeName(scratchRoot + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratchRoot + QStringLiteral("/config")));
    if (!QDir().mkpath(documentsFolder()) || !QDir().mkpath(listFolder()))
        return 1;

    QByteArray program(argv[0]);
    QByteArray listArgument = QFile::encodeName(listFilePath());
    int appArgc = 2;
    char* appArgv[] = {program.data(), listArgument.data(), nullptr};
    QApplication app(appArgc, appArgv);
    TestOpening test;
    const int failed = QTest::qExec(&test, argc, argv);
    // The windows, the players and the X server go down next; a hang there
    // shows its stacks instead of running into the test runner's time-out.
    StackDump::guardOwnExit(kExitGuardMs);
    return failed;
}

#include "tst_opening.moc"
