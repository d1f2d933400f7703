/*
 * Tests the recording list panel against the shared KZVideoFileList and KZPlayer singletons.
 * Before each test slot, init gives it a fresh temporary directory, a list reset to one empty
 * group per type, and a new, shown panel wired to the player the way buildPanel does it. After
 * each slot, cleanup stops the player, drops the panel and clears the list. Recordings come either
 * from the external democard tool, loaded on a pool thread through load(), or from fillLongList's
 * file-less items; the tests then drive the panel with synthetic mouse and key events and check
 * rows, colours, tabs, signals and playback. Open failures are produced by a forked LockHolder
 * child, a FakeFileOpenTest error table or a FIFO, and BoxAnswerer dismisses the modal boxes they
 * cause.
 */
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingType.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "platform/FakeFileOpenTest.h"
#include "platform/FakeScreenSaver.h"
#include "platform/FileOpenTest.h"
#include "platform/LinuxFileOpenTest.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZCheckBox.h"
#include "ui/KZTableWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoListWidget.h"

#include "FifoGuard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Upper bound for load(): a whole list loading must signal listUpdateEnd within 60 s, or load()
// returns false instead of the test hanging.
constexpr int kLoadTimeoutMs = 60000;
// Upper bound for waitPlaying and for cleanup's wait on playerClearedDone; past it the check
// fails.
constexpr int kPlayTimeoutMs = 20000;

// The democard tool sits under the directory of the KZ_VIEWER_PATH build path; initTestCase
// refuses to run any test unless this file is executable.
QString democardPath()
{
    // absolutePath() drops the last path component, so the tool is looked up beside it, in
    // tools/democard.
    return QFileInfo(QStringLiteral(KZ_VIEWER_PATH)).absolutePath()
           + QStringLiteral("/tools/democard/democard");
}

// Reads the check-box cell's colour through its palette and background role, since column 0 holds
// a cell widget, not an item.
QRgb checkCellColour(KZTableWidget* table, int row)
{
    QWidget* cell = table->cellWidget(row, 0);
    // 0 stands for "no cell widget"; in long lists, rows out of sight have none.
    return cell ? cell->palette().color(cell->backgroundRole()).rgba() : 0;
}

// Column 1 is a plain item, so its colour comes from the item's background brush; 0 when the row
// has no item.
QRgb textCellColour(KZTableWidget* table, int row)
{
    QTableWidgetItem* cell = table->item(row, 1);
    return cell ? cell->background().color().rgba() : 0;
}

// The rows whose text cells carry the playing colour.
QList<int> playingRows(KZTableWidget* table)
{
    QList<int> rows;
    // Every row is scanned, so a result with more than one row means a stale playing colour was
    // left behind, and the tests compare the whole list.
    for (int r = 0; r < table->rowCount(); ++r) {
        if (textCellColour(table, r) == KZVideoListWidget::kPlayingRowColour)
            rows << r;
    }
    return rows;
}

// Only whole-row selection counts.
int selectedRow(KZTableWidget* table)
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    // -1 for both no selection and several selected rows, so a comparison with a row number fails
    // in either case.
    return rows.size() == 1 ? rows.first().row() : -1;
}

// Scrolls first: visualRect of a row out of sight lies outside the viewport, and a click there
// would hit nothing; it also makes the long-list cell widgets exist for that row.
QPoint cellCentre(KZTableWidget* table, int row, int column)
{
    table->scrollTo(table->model()->index(row, column));
    return table->visualRect(table->model()->index(row, column)).center();
}

// A double click as the window system delivers it: press, release, double
// click, release (QTest's own double click sends the third event alone).
void doubleClickAt(QWidget* widget, Qt::MouseButton button, const QPoint& pos)
{
    QTest::mousePress(widget, button, {}, pos);
    QTest::mouseRelease(widget, button, {}, pos);
    QTest::mouseDClick(widget, button, {}, pos);
    QTest::mouseRelease(widget, button, {}, pos);
}

// Answers every modal message box that comes up while it lives, noting its text.
class BoxAnswerer : public QObject
{
public:
    // A modal box runs its own event loop, and this timer fires inside it, so the box is answered
    // while the code that opened it is still waiting on exec().
    BoxAnswerer()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            // Only a visible QMessageBox is handled; other modal widgets are left alone and the
            // poll tries again after 20 ms.
            auto box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // The three lists grow together, one entry per answered box, so index 0 of each
            // describes the first box.
            texts << box->text();
            icons << box->icon();
            // The tests expect the box's Cancel-role button to carry the OK text. An empty string
            // keeps the lists aligned when no such button exists, and reject() closes the box
            // instead.
            QAbstractButton* button = box->button(QMessageBox::Cancel);
            buttonTexts << (button ? button->text() : QString());
            if (button)
                button->click();
            else
                box->reject();
        });
        // Polls every 20 ms for as long as the object lives. timer is declared last, so it is
        // destroyed first and its lambda can never touch the lists after they are gone.
        timer.start(20);
    }

    // The tests compare the whole list, so an expected box must come up exactly once and no other
    // box may appear.
    QStringList texts;
    QList<QMessageBox::Icon> icons;
    QStringList buttonTexts;

private:
    QTimer timer;
};

// Another process holding a lock on a file until this object goes.
// Not a lock: the recording's file replaced by a FIFO.
constexpr int kFifoInPlace = -1;

// Holds its lock in a forked child because a process's own fcntl record locks never conflict with
// its own opens; only a lock owned by another process makes the open test see EWOULDBLOCK.
class LockHolder
{
public:
    // NoLock only opens the file; the two Fcntl kinds take whole-file record locks, and the two
    // Flock kinds take flock locks.
    enum Kind { NoLock, FcntlRead, FcntlWrite, FlockShared, FlockExclusive };

    // Returns once the child has reported, true only when it opened the file and got its lock. The
    // lock then stays held until the destructor runs.
    bool start(const QString& path, Kind kind)
    {
        // ready carries the child's one-byte answer to the parent; the child blocks reading hold
        // until the parent closes its write end.
        int ready[2];
        int hold[2];
        // O_CLOEXEC keeps these ends out of processes the tests later start, such as the democard
        // tool. An inherited write end of hold would keep the child from ever seeing end of file,
        // and the destructor's waitpid would not return.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            return false;
        // Encoded before fork, because the child may only make async-signal-safe calls and QString
        // conversion allocates.
        const QByteArray name = QFile::encodeName(path);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and _exit. The parent's
            // ends go, or the hold pipe would never read its end.
            ::close(ready[0]);
            ::close(hold[1]);
            // A write record lock needs a descriptor open for writing; the read lock and both
            // flock kinds work on a read-only descriptor.
            const bool write = kind == FcntlWrite;
            const int fd = ::open(name.constData(), write ? O_RDWR : O_RDONLY);
            int ok = fd >= 0;
            if (ok && (kind == FcntlRead || kind == FcntlWrite)) {
                // A zeroed struct leaves l_start and l_len at 0, which locks the whole file
                // whatever its length.
                struct flock lock = {};
                lock.l_type = write ? F_WRLCK : F_RDLCK;
                lock.l_whence = SEEK_SET;
                // F_SETLK does not wait: it fails at once when another process holds a conflicting
                // lock.
                ok = ::fcntl(fd, F_SETLK, &lock) == 0;
            } else if (ok && kind != NoLock) {
                ok = ::flock(fd, kind == FlockExclusive ? LOCK_EX : LOCK_SH) == 0;
            }
            // For NoLock the answer is only whether the open succeeded.
            const char answer = ok ? '1' : '0';
            // If the answer cannot be written, the child exits at once; the parent's read then
            // sees end of file and start() returns false.
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(2);
            char byte;
            // Returns 0 once the parent closes m_hold. The lock goes with the descriptors when the
            // child exits.
            while (::read(hold[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        // Kept even when start() fails, so the destructor still closes it and reaps the child.
        m_hold = hold[1];
        char answer = '0';
        // When fork fails (m_pid is -1) nothing is read. Otherwise the read blocks until the child
        // answers or exits.
        const bool read = m_pid > 0 && ::read(ready[0], &answer, 1) == 1;
        ::close(ready[0]);
        return read && answer == '1';
    }

    // The order matters: closing m_hold first lets the child leave its read loop. Waiting first
    // would block forever on a child that waits for this close.
    ~LockHolder()
    {
        if (m_hold >= 0)
            ::close(m_hold);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
    int m_hold = -1;
};

} // namespace

// QtTest runs the private slots in declaration order. Each one runs between init and cleanup, and
// each foo_data slot supplies the rows that foo runs once per row.
class tst_ListPanel : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any test slot; its settings and its connection to the player last for the
    // whole run.
    void initTestCase();
    void init();
    void cleanup();

    void buildsHeaderTabsAndEmptyTable();
    void tabsAndCountsFollowLoadings();
    void doubleClickPlays();
    void missingFileLeavesListUnplayed();
    void lockedFileIsNotPlayed_data();
    void lockedFileIsNotPlayed();
    void openTestSeesLocks_data();
    void openTestSeesLocks();
    void removesCheckedRowsOfEveryType_data();
    void removesCheckedRowsOfEveryType();
    void selectAllFollowsRowChecks_data();
    void selectAllFollowsRowChecks();
    void tableIgnoresStrayInput_data();
    void tableIgnoresStrayInput();
    void tabSwitchStopsAndRemembersSelection();
    void nextAndPreviousMoveSelectionAndPlayingRow();
    void playerAsksForSelectedRow();
    void longListKeepsRowsOutOfSight_data();
    void longListKeepsRowsOutOfSight();
    void rebuildsKeepNoStaleCells();
    void screenshot();

private:
    // Writes a demo card into dir and loads its list file as the open-list
    // action does: on a pool thread, the panel disabled, refreshed on the end.
    bool writeCard(const QString& dir);
    // Loads paths on a pool thread the way the open-list action does. Returns whether
    // listUpdateEnd came within kLoadTimeoutMs.
    bool load(const QStringList& paths);
    // Writes the demo card and loads its list file; its paths, empty on failure.
    QStringList loadDemoCard();
    // The demo card's first four normal AVI recordings, by name (the drive's first).
    QStringList firstNormalAvis() const;
    // The list as at start-up: one empty group per tab type, the normal shown.
    void resetList();
    void buildPanel();
    // Looks the group up by type in the list singleton's groups.
    KZVideoGroup* group(int type) const { return KZVideoFileList::instance()->findGroup(type); }
    // The index is the position among all QPushButton children. buildsHeaderTabsAndEmptyTable
    // checks that this position equals each tab's buttonIndex, and that there is exactly one such
    // button per group type.
    QPushButton* tab(int index) const { return m_panel->findChildren<QPushButton*>().at(index); }
    // The panel's first KZTableWidget child.
    KZTableWidget* table() const { return m_panel->findChild<KZTableWidget*>(); }
    void doubleClickRow(int row, int column = 1);
    KZCheckBox* rowBox(int row) const;
    // True only when the player reported loading this very item and is playing. A previous item
    // still playing does not count.
    bool waitPlaying(KZVideoItem* item);
    // Fills the normal and event groups with count recordings each, without
    // files (the table shows only their texts and flags), every fifth checked.
    void fillLongList(int count);
    // Every row in sight shows the check box of its recording with its flag,
    // in the colour the row should have, and no row out of sight has one.
    bool rowsInSightMatch(KZVideoGroup* shown) const;
    // Scrolls column 1 of the row into sight, which makes the long-list table create that row's
    // check-box cell.
    void scrollToRow(int row);
    // The remove button is the second KZToolButton of the panel.
    void clickRemove();

    // Replaced in each init; the previous QTemporaryDir removes its directory, with any card
    // written there, when it is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Where the democard tool writes the card of the current test; loadDemoCard reads
    // recordings.txt from it.
    QString m_card;
    QStringList m_listed;
    // Owned here so that cleanup and screenshot can destroy the panel and build a new one.
    std::unique_ptr<KZVideoListWidget> m_panel;
    // Installed as the current screen saver for the whole run; as a member it outlives every test
    // slot.
    FakeScreenSaver m_screenSaver;
    // The last item the player reported through mediaLoadEnd. init resets it to nullptr so a
    // previous test's item cannot satisfy waitPlaying.
    KZVideoItem* m_loaded = nullptr;
    // Every item the panel asked to play through listSelected, in order. Rows that fail the open
    // test never reach it.
    QList<KZVideoItem*> m_selected;
    // Every item the panel announced through itemDeleted, in order.
    QList<KZVideoItem*> m_deleted;
    // Whether each deleted recording was still in its group when itemDeleted came.
    QList<bool> m_deletedWhileListed;
};

void tst_ListPanel::initTestCase()
{
    // Lets libavutil print errors only.
    av_log_set_level(AV_LOG_ERROR);
    // The readers log every recording they accept; the test needs none of it.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    // Stops the whole run at once with the tool's path, instead of failing every card test later.
    QVERIFY2(QFileInfo(democardPath()).isExecutable(),
             qPrintable(QStringLiteral("build the democard tool: ") + democardPath()));
    media::registerRenderers();
    // The fake screen saver replaces the platform one for the whole run.
    ScreenSaver::setCurrent(&m_screenSaver);
    // The plain widget renderer: no OpenGL context is needed offscreen.
    compatibleGraphicsMode = true;
    // This first instance() call creates the player while compatibleGraphicsMode is set. The flag
    // is restored right after, so only the player's creation sees it.
    KZPlayer* player = KZPlayer::instance();
    compatibleGraphicsMode = false;
    // The connection lives as long as the test object, and init resets m_loaded before each test.
    connect(player, &KZPlayer::mediaLoadEnd, this, [this](KZVideoItem* item) { m_loaded = item; });
    // Gives the renderer a fixed size.
    player->rendererWidget()->resize(320, 180);
}

void tst_ListPanel::init()
{
    // A fresh directory per test, so one test's card never serves another.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_card = m_dir->filePath(QStringLiteral("card"));
    // resetList comes before buildPanel, so the new panel is built over one empty group per type.
    resetList();
    buildPanel();
    // Cleared after buildPanel, so nothing recorded during the build survives into the test.
    m_loaded = nullptr;
    m_selected.clear();
    m_deleted.clear();
    m_deletedWhileListed.clear();
}

void tst_ListPanel::cleanup()
{
    KZPlayer* player = KZPlayer::instance();
    // The spy exists before stop(), so a playerClearedDone emitted inside stop() is counted. The
    // wait then covers only the case where it comes later.
    QSignalSpy cleared(player, &KZPlayer::playerClearedDone);
    player->stop();
    QVERIFY(cleared.count() > 0 || cleared.wait(kPlayTimeoutMs));
    // The panel goes before the list is cleared, so none of its rows outlives the list's contents.
    m_panel.reset();
    KZVideoFileList::instance()->clear();
    // Tests install FakeFileOpenTest objects that live on their stack; the current pointer is
    // dropped before they are gone.
    FileOpenTest::setCurrent(nullptr);
    // Undoes the style sheet that screenshot installs.
    qApp->setStyleSheet(QString());
}

void tst_ListPanel::resetList()
{
    KZVideoFileList* list = KZVideoFileList::instance();
    // Cleared first, then one group per entry of groupTypeIds, in that order, which is also the
    // order of the tabs.
    list->clear();
    for (int type : groupTypeIds)
        list->groups.append(new KZVideoGroup(type));
}

void tst_ListPanel::buildPanel()
{
    m_panel = std::make_unique<KZVideoListWidget>();
    KZVideoListWidget* panel = m_panel.get();
    KZPlayer* player = KZPlayer::instance();
    KZVideoFileList* list = KZVideoFileList::instance();
    // The main window's wiring of the panel; its hand-off of a chosen recording
    // ends in load(), which is all the panel needs of it.
    connect(list, SIGNAL(playItemFound(KZVideoGroup*, KZVideoItem*, int)), panel,
            SLOT(onPlayItemFound(KZVideoGroup*, KZVideoItem*, int)));
    // Stands in for the main window: it records the item, then hands it to the player as the main
    // window's hand-off ends.
    connect(panel, &KZVideoListWidget::listSelected, player, [this, player](KZVideoItem* item) {
        m_selected << item;
        player->load(item);
    });
    // Connected before the player's onItemDeleted, so it runs first. It notes whether the item was
    // still in any group when the signal came; removesCheckedRowsOfEveryType expects every entry
    // to be true.
    connect(panel, &KZVideoListWidget::itemDeleted, this, [this](KZVideoItem* item) {
        m_deleted << item;
        bool listed = false;
        for (KZVideoGroup* g : qAsConst(KZVideoFileList::instance()->groups))
            listed = listed || g->items.contains(item);
        m_deletedWhileListed << listed;
    });
    // Lets the player stop when its playing item is removed; removesCheckedRowsOfEveryType waits
    // for that stop.
    connect(panel, SIGNAL(itemDeleted(KZVideoItem*)), player, SLOT(onItemDeleted(KZVideoItem*)));
    // Used by playerAsksForSelectedRow: the player asks the panel to play its selection.
    connect(player, SIGNAL(tryToPlaySelected()), panel, SLOT(onTryToPlaySelected()));
    connect(player, SIGNAL(userStop()), panel, SLOT(onUserStop()));
    // Fixed width, and a height of 600, which decides how many rows of a long list are in sight.
    panel->resize(KZVideoListWidget::kPanelWidth, 600);
    panel->show();
    // Clicks and visualRect need a laid-out, exposed window.
    QVERIFY(QTest::qWaitForWindowExposed(panel));
}

bool tst_ListPanel::writeCard(const QString& dir)
{
    // Merged channels, so the warning below shows both the tool's output and its errors.
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // A fixture writer: under a sanitizer build its leaks at exit are not ours
    // to judge here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only leak detection is turned off for the tool; the rest of the environment is passed on
    // unchanged.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    tool.setProcessEnvironment(environment);
    // The tool gets the target directory as its only argument.
    tool.start(democardPath(), {dir});
    // Fails if the tool does not start, takes over 120 s, or exits nonzero; its output goes to the
    // test log.
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
        qWarning("democard: %s", tool.readAll().constData());
        return false;
    }
    return true;
}

bool tst_ListPanel::load(const QStringList& paths)
{
    KZVideoFileList* list = KZVideoFileList::instance();
    QList<QUrl> urls;
    // addFiles takes URLs, so each local path is converted first.
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    bool ended = false;
    // The connection is tied to this local object and dies when load returns, so a later
    // listUpdateEnd cannot write to the gone ended flag.
    QObject receiver;
    connect(list, &KZVideoFileList::listUpdateEnd, &receiver, [&] { ended = true; });
    m_panel->setEnabled(false);
    // addFiles runs on a pool thread; the list's signals then reach the GUI thread queued, which
    // is why the wait below must run the event loop.
    QThreadPool::globalInstance()->start([list, urls] { list->addFiles(urls, false); });
    // qWaitFor keeps processing events until listUpdateEnd has arrived or the timeout passes.
    const bool done = QTest::qWaitFor([&] { return ended; }, kLoadTimeoutMs);
    // Even after a timeout, the worker is finished before the panel is enabled and the table
    // rebuilt, so the refresh never races the loading.
    QThreadPool::globalInstance()->waitForDone();
    m_panel->setEnabled(true);
    // Rebuilds the table once the loading is over, as the end of the open-list action does.
    m_panel->refreshList(1, nullptr);
    return done;
}

QStringList tst_ListPanel::loadDemoCard()
{
    QList<QUrl> urls;
    // loadList fills urls from the card's recordings.txt. A failure of the tool, of the list file
    // or of the loading returns an empty list, which callers test for.
    if (!writeCard(m_card)
        || !KZVideoFileList::instance()->loadList(m_card + "/recordings.txt", &urls))
        return {};
    QStringList paths;
    for (const QUrl& url : urls)
        paths << url.toLocalFile();
    return load(paths) ? paths : QStringList();
}

// Takes DCIM files whose names end in an underscore, a 0 and three more characters before .AVI,
// sorted by name. Of those it keeps the first four, or fewer if fewer exist, so callers check the
// group's size.
QStringList tst_ListPanel::firstNormalAvis() const
{
    // Each "?" stands for exactly one character in the name filter.
    return QDir(m_card + "/DCIM")
        .entryList({"*_0???.AVI"}, QDir::Files, QDir::Name)
        .mid(0, 4)
        .replaceInStrings(QRegularExpression("^"), m_card + "/DCIM/");
}

// Column 1 by default, the start time text. tableIgnoresStrayInput shows that a double click in
// column 0 only selects.
void tst_ListPanel::doubleClickRow(int row, int column)
{
    KZTableWidget* t = table();
    doubleClickAt(t->viewport(), Qt::LeftButton, cellCentre(t, row, column));
}

// Null when the row has no cell widget, as for long-list rows out of sight.
KZCheckBox* tst_ListPanel::rowBox(int row) const
{
    QWidget* cell = table()->cellWidget(row, 0);
    return cell ? cell->findChild<KZCheckBox*>() : nullptr;
}

bool tst_ListPanel::waitPlaying(KZVideoItem* item)
{
    // Polls while processing events, so the player's queued signals can set m_loaded.
    return QTest::qWaitFor(
        [&] { return m_loaded == item && KZPlayer::instance()->player()->isPlaying(); },
        kPlayTimeoutMs);
}

// ---- Construction -------------------------------------------------------------

void tst_ListPanel::buildsHeaderTabsAndEmptyTable()
{
    // Checks the panel against a fresh, empty list.
    KZVideoListWidget* panel = m_panel.get();
    QCOMPARE(panel->width(), KZVideoListWidget::kPanelWidth);
    // Equal minimum and maximum widths pin the panel at kPanelWidth.
    QCOMPARE(panel->minimumWidth(), panel->maximumWidth());

    auto selectAll = panel->findChild<QCheckBox*>(QStringLiteral("listAll"));
    QVERIFY(selectAll);
    QCOMPARE(selectAll->size(), QSize(22, 26));
    // No translator is installed here, so texts appear as their untranslated KZSTRING keys;
    // screenshot installs the English one.
    QCOMPARE(selectAll->toolTip(), QStringLiteral("KZSTRING_SELECT_ALL"));

    const QList<KZToolButton*> buttons = panel->findChildren<KZToolButton*>();
    QCOMPARE(buttons.size(), 2);
    for (KZToolButton* button : buttons) {
        QCOMPARE(button->size(), QSize(26, 26));
        QVERIFY(!button->icon().isNull());
    }
    // The add button comes first among the tool buttons; its menu opens at once with the open-file
    // and open-folder actions.
    KZToolButton* add = buttons.at(0);
    QCOMPARE(add->toolTip(), QStringLiteral("KZSTRING_ADD"));
    QCOMPARE(add->popupMode(), QToolButton::InstantPopup);
    QVERIFY(add->menu());
    QCOMPARE(add->menu()->actions(),
             (QList<QAction*>{panel->openFileAction, panel->openFolderAction}));
    QCOMPARE(panel->openFileAction->text(), QStringLiteral("KZSTRING_OPEN_FILE"));
    QCOMPARE(panel->openFolderAction->text(), QStringLiteral("KZSTRING_OPEN_FOLDER"));
    QCOMPARE(buttons.at(1)->toolTip(), QStringLiteral("KZSTRING_REMOVE"));

    // The title image follows the interface language.
    auto title = panel->findChild<QLabel*>();
    QVERIFY(title && !title->pixmap(Qt::ReturnByValue).isNull());
    // currentLanguage is saved and restored, since a changed value would reach every panel built
    // later.
    const int language = currentLanguage;
    for (int lang : {kLanguageRussian, kLanguageEnglish, 0}) {
        currentLanguage = lang;
        // The title is checked on a new panel built under each language, not on the existing
        // panel.
        KZVideoListWidget other;
        // The third case, 0, expects the plain title_list image.
        const QString file = lang == kLanguageEnglish ? QStringLiteral("title_list_en")
                             : lang == kLanguageRussian ? QStringLiteral("title_list_ru")
                                                        : QStringLiteral("title_list");
        const QImage expected(QStringLiteral(":/icons/%1.png").arg(file));
        QVERIFY(!expected.isNull());
        // Converting to the resource image's format makes the comparison one of pixels, not of
        // storage format.
        QCOMPARE(other.findChild<QLabel*>()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(expected.format()),
                 expected);
    }
    currentLanguage = language;

    // One tab per group type: only the first is checked, and it is disabled so the shown tab
    // cannot be pressed again. Each text is the type's name with its count, here [0].
    const QList<QPushButton*> tabs = panel->findChildren<QPushButton*>();
    QCOMPARE(tabs.size(), groupTypeIds.size());
    for (int i = 0; i < tabs.size(); ++i) {
        QCOMPARE(tabs.at(i)->property("buttonIndex").toInt(), i);
        QCOMPARE(tabs.at(i)->property("groupType").toInt(), groupTypeIds.at(i));
        QCOMPARE(tabs.at(i)->text(), recordingTypeDisplayName(groupTypeIds.at(i)) + "[0]");
        QCOMPARE(tabs.at(i)->isChecked(), i == 0);
        QCOMPARE(tabs.at(i)->isEnabled(), i != 0);
    }
    // The normal group is the shown one after start-up.
    QCOMPARE(KZVideoFileList::instance()->shownGroup(), group(TYPE_NORMAL));

    KZTableWidget* t = table();
    QCOMPARE(t->rowCount(), 0);
    QVERIFY(!t->horizontalHeader()->isEnabled());
    // The time column is 112 wide even before the table is refreshed.
    QCOMPARE(t->horizontalHeader()->sectionSize(1), 112);

    // An empty shown group: header present, no rows, select-all unchecked.
    selectAll->setCheckState(Qt::Checked);
    panel->refreshList(1, nullptr);
    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->rowCount(), 0);
    QCOMPARE(selectAll->checkState(), Qt::Unchecked);
    QCOMPARE(t->horizontalHeaderItem(1)->text(), QStringLiteral("KZSTRING_START_TIME"));
    QCOMPARE(t->horizontalHeaderItem(2)->text(), QStringLiteral("KZSTRING_FILE_NAME"));
    // All three columns keep fixed widths of 22, 112 and 168, together 302.
    for (int section = 0; section < 3; ++section)
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(section), QHeaderView::Fixed);
    QCOMPARE(t->horizontalHeader()->sectionSize(0), 22);
    QCOMPARE(t->horizontalHeader()->sectionSize(2), 168);
}

// ---- Loading ------------------------------------------------------------------

void tst_ListPanel::tabsAndCountsFollowLoadings()
{
    // The whole demo card is loaded.
    const QStringList paths = loadDemoCard();
    QVERIFY(!paths.isEmpty());
    KZVideoFileList* list = KZVideoFileList::instance();

    KZTableWidget* t = table();
    // Every type has recordings, each from its own folder, and its tab counts them.
    const QStringList folders{"/DCIM/", "/EVENT/", "/PARKING/100MEDIA/"};
    QMap<int, int> expected;
    int total = 0;
    for (int i = 0; i < groupTypeIds.size(); ++i) {
        const int type = groupTypeIds.at(i);
        KZVideoGroup* g = group(type);
        QVERIFY(g && !g->items.isEmpty());
        // The file's path is shown when an item comes from the wrong folder.
        for (const KZVideoItem* item : g->items)
            QVERIFY2(item->filePath.startsWith(m_card + folders.at(i)), qPrintable(item->filePath));
        expected[type] = g->items.size();
        total += g->items.size();
        // For example, a group holding 5 recordings gives the text of its type's name followed by
        // [5].
        QCOMPARE(tab(i)->text(),
                 recordingTypeDisplayName(type) + QStringLiteral("[%1]").arg(expected.value(type)));
        QCOMPARE(tab(i)->isChecked(), i == 0);
        QCOMPARE(tab(i)->isEnabled(), i != 0);
    }
    // Every recording, the unfinished one and its event copy repaired.
    QCOMPARE(total, paths.size());
    // The shown group's recordings, row by row, the first newly added selected.
    KZVideoGroup* normal = group(TYPE_NORMAL);
    // The table shows the normal group, one row per recording in the group's order.
    QCOMPARE(t->rowCount(), normal->items.size());
    for (int r = 0; r < t->rowCount(); ++r) {
        QCOMPARE(rowBox(r)->item, normal->items.at(r));
        QCOMPARE(t->item(r, 1)->text(), normal->items.at(r)->startListText());
        QCOMPARE(t->item(r, 2)->text(), normal->items.at(r)->baseNameWithoutExit());
        QCOMPARE(t->item(r, 1)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(t->item(r, 2)->textAlignment(), int(Qt::AlignCenter));
        // Only row 0, the selected one, has the selection colour on its check cell.
        QCOMPARE(checkCellColour(t, r),
                 r == 0 ? KZVideoListWidget::kSelectedRowColour : KZVideoListWidget::kNormalRowColour);
    }
    QCOMPARE(selectedRow(t), 0);
    QVERIFY(playingRows(t).isEmpty());

    // A second loading of parking recordings only shows the parking group with
    // its first new recording selected; the tabs follow, the new one stays pressable.
    const QString second = m_dir->filePath(QStringLiteral("second"));
    QVERIFY(writeCard(second));
    // Both MP4 and AVI parking files are loaded, and nothing else.
    const QStringList parking = QDir(second + "/PARKING/100MEDIA")
                                    .entryList({"*.MP4", "*.AVI"}, QDir::Files, QDir::Name);
    QVERIFY(!parking.isEmpty());
    QStringList parkingPaths;
    for (const QString& name : parking)
        parkingPaths << second + "/PARKING/100MEDIA/" + name;
    // Loading only one type moves the shown group to that type.
    QVERIFY(load(parkingPaths));
    KZVideoGroup* parkingGroup = group(TYPE_PARKING);
    QCOMPARE(list->shownGroup(), parkingGroup);
    // The group grows by the new files: with 4 parking recordings before and 3 new, it holds 7.
    QCOMPARE(parkingGroup->items.size(), expected.value(TYPE_PARKING) + parking.size());
    QCOMPARE(tab(2)->text(), recordingTypeDisplayName(TYPE_PARKING)
                                 + QStringLiteral("[%1]").arg(parkingGroup->items.size()));
    QVERIFY(tab(2)->isChecked());
    QVERIFY(!tab(0)->isChecked());
    QVERIFY(tab(0)->isEnabled());
    QCOMPARE(t->rowCount(), parkingGroup->items.size());
    // The selection lands on the first newly added recording; every row before it is an older one.
    const int firstNew = selectedRow(t);
    QVERIFY(firstNew >= 0);
    QVERIFY(parkingGroup->items.at(firstNew)->newlyAdded);
    for (int r = 0; r < firstNew; ++r)
        QVERIFY(!parkingGroup->items.at(r)->newlyAdded);

    // Pressing the tab already shown keeps playback and the table as they are.
    doubleClickRow(firstNew);
    QVERIFY(waitPlaying(parkingGroup->items.at(firstNew)));
    // Counts any stop the tab press below might emit.
    QSignalSpy stops(KZPlayer::instance(), &KZPlayer::userStop);
    // Tab 2 is disabled while shown, so the click does nothing: no stop, no rebuild, and the
    // playing row keeps its colour.
    QTest::mouseClick(tab(2), Qt::LeftButton);
    QVERIFY(tab(2)->isChecked());
    QVERIFY(!tab(2)->isEnabled());
    QCOMPARE(stops.count(), 0);
    QVERIFY(KZPlayer::instance()->player()->isPlaying());
    QCOMPARE(playingRows(t), QList<int>{firstNew});
}

// ---- Playing ------------------------------------------------------------------

void tst_ListPanel::doubleClickPlays()
{
    const QStringList paths = loadDemoCard();
    QVERIFY(!paths.isEmpty());

    KZVideoFileList* list = KZVideoFileList::instance();
    KZVideoGroup* normal = group(TYPE_NORMAL);
    KZTableWidget* t = table();
    // The fake records each path the panel checks before playing.
    FakeFileOpenTest opens;
    FileOpenTest::setCurrent(&opens);
    // Row 2 first, then row 0, so the playing row also moves upward.
    for (int row : {2, 0}) {
        KZVideoItem* item = normal->items.at(row);
        doubleClickRow(row);
        QCOMPARE(m_selected.last(), item);
        // The open test ran on the recording's own file.
        QCOMPARE(opens.calls.last(), item->filePath);
        QCOMPARE(list->currentItem(), item);
        QCOMPARE(list->currentGroup(), normal);
        QVERIFY(waitPlaying(item));
        QCOMPARE(selectedRow(t), row);
        QCOMPARE(playingRows(t), QList<int>{row});
        // The selected playing row: highlight on its check cell, playing colour
        // under the selection of its text cells.
        QCOMPARE(checkCellColour(t, row), KZVideoListWidget::kSelectedRowColour);
    }
    // One listSelected per double click, no more.
    QCOMPARE(m_selected.size(), 2);
    // Row 2, no longer playing or selected, is back to the normal colour.
    QCOMPARE(checkCellColour(t, 2), KZVideoListWidget::kNormalRowColour);

    // Selecting another row gives the playing row its own colour on both parts.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellCentre(t, 3, 2));
    QCOMPARE(selectedRow(t), 3);
    // Once no longer selected, the playing row shows the playing colour on its check cell as well.
    QCOMPARE(checkCellColour(t, 0), KZVideoListWidget::kPlayingRowColour);
    QCOMPARE(checkCellColour(t, 3), KZVideoListWidget::kSelectedRowColour);

    // The user's stop clears the playing row.
    KZPlayer::instance()->onUserStop();
    QVERIFY(!list->currentItem());
    QVERIFY(playingRows(t).isEmpty());
    QCOMPARE(checkCellColour(t, 0), KZVideoListWidget::kNormalRowColour);
}

void tst_ListPanel::missingFileLeavesListUnplayed()
{
    const QStringList paths = loadDemoCard();
    QVERIFY(!paths.isEmpty());
    KZVideoFileList* list = KZVideoFileList::instance();

    KZVideoGroup* normal = group(TYPE_NORMAL);
    KZTableWidget* t = table();
    const int before = normal->items.size();
    // Row 3 plays first, so the failure below has a playing recording to leave alone.
    doubleClickRow(3);
    KZVideoItem* playing = normal->items.at(3);
    QVERIFY(waitPlaying(playing));

    KZVideoItem* gone = normal->items.at(1);
    KZVideoItem* below = normal->items.at(2);
    // Deleting the file of row 1 makes its double click fail.
    QVERIFY(QFile::remove(gone->filePath));
    BoxAnswerer answers;
    doubleClickRow(1);
    // Exactly one box, a warning with the fail-to-open text.
    QCOMPARE(answers.texts, QStringList{QStringLiteral("KZSTRING_FAIL_TO_OPEN")});
    QCOMPARE(answers.icons.value(0), QMessageBox::Warning);
    QCOMPARE(answers.buttonTexts.value(0), QStringLiteral("KZSTRING_OK"));
    // The missing recording never reached the player.
    QCOMPARE(m_selected.size(), 1);
    QVERIFY(!normal->items.contains(gone));
    QCOMPARE(normal->items.size(), before - 1);
    QCOMPARE(t->rowCount(), before - 1);
    QCOMPARE(rowBox(1)->item, below);
    QCOMPARE(tab(0)->text(),
             recordingTypeDisplayName(TYPE_NORMAL) + QStringLiteral("[%1]").arg(before - 1));
    // The row goes without itemDeleted, so the player is not told of it.
    QVERIFY(m_deleted.isEmpty());
    // The recording that played goes on, and its row, moved up, keeps its colour.
    QCOMPARE(list->currentItem(), playing);
    QCOMPARE(m_loaded, playing);
    QVERIFY(KZPlayer::instance()->player()->isPlaying());
    // Removing row 1 moves the playing recording from row 3 to row 2, and its colour goes with it.
    QCOMPARE(playingRows(t), QList<int>{2});
    // The recording taken out stays readable until the list is cleared.
    QCOMPARE(gone->baseNameWithoutExit(), QFileInfo(gone->filePath).completeBaseName());
}

void tst_ListPanel::lockedFileIsNotPlayed_data()
{
    // lock is a LockHolder::Kind or kFifoInPlace; fakeError, when not 0, is returned by the fake
    // open test for the file; expectedError is the code the box must show.
    QTest::addColumn<int>("lock");
    QTest::addColumn<int>("fakeError");
    QTest::addColumn<int>("expectedError");
    // Record and flock locks held by the child make the open test report EWOULDBLOCK.
    QTest::newRow("write record lock of another process")
        << int(LockHolder::FcntlWrite) << 0 << int(EWOULDBLOCK);
    QTest::newRow("exclusive flock of another process")
        << int(LockHolder::FlockExclusive) << 0 << int(EWOULDBLOCK);
    // No lock here: the fake open test returns EACCES for the file.
    QTest::newRow("no read permission") << int(LockHolder::NoLock) << int(EACCES) << int(EACCES);
    // A FIFO swapped in for the listed recording: refused at once, the GUI
    // thread never waits in its open for a writer.
    QTest::newRow("FIFO in the recording's place") << kFifoInPlace << 0 << int(EINVAL);
}

void tst_ListPanel::lockedFileIsNotPlayed()
{
    QFETCH(int, lock);
    QFETCH(int, fakeError);
    QFETCH(int, expectedError);
    QVERIFY(writeCard(m_card));
    // Loads every DCIM AVI, so the normal group holds at least the three recordings used below.
    QVERIFY(load(QDir(m_card + "/DCIM").entryList({"*.AVI"}, QDir::Files, QDir::Name)
                     .replaceInStrings(QRegularExpression("^"), m_card + "/DCIM/")));
    KZVideoFileList* list = KZVideoFileList::instance();
    KZVideoGroup* normal = group(TYPE_NORMAL);
    KZTableWidget* t = table();
    QVERIFY(normal->items.size() >= 3);
    doubleClickRow(0);
    // Row 0 plays, so the test can check that the failed row leaves it playing.
    QVERIFY(waitPlaying(normal->items.at(0)));

    // Row 2's file is the one made unopenable.
    KZVideoItem* locked = normal->items.at(2);
    LockHolder holder;
    FakeFileOpenTest opens;
    std::unique_ptr<FifoGuard> fifo;
    if (lock == kFifoInPlace) {
        // The recording's file is deleted so the FIFO can take its path.
        QVERIFY(QFile::remove(locked->filePath));
        // Should the open wait after all, the guard lets it go after 5 s and
        // says so; the test then fails instead of hanging.
        fifo = std::make_unique<FifoGuard>(locked->filePath, 5000);
        QVERIFY(fifo->isValid());
    } else if (fakeError) {
        // The error applies to this path only; the fake is installed as the current open test
        // until cleanup drops it.
        opens.errors.insert(locked->filePath, fakeError);
        FileOpenTest::setCurrent(&opens);
    } else {
        // Fails the test when the child cannot take its lock.
        QVERIFY(holder.start(locked->filePath, LockHolder::Kind(lock)));
    }
    const int count = normal->items.size();
    BoxAnswerer answers;
    // A double click on the unopenable row brings up one box.
    doubleClickRow(2);
    // The box shows the file-opened text with the code on a new line, for example ERROR CODE:13
    // for EACCES on Linux.
    QCOMPARE(answers.texts, QStringList{QStringLiteral("KZSTRING_FILE_OPENED\nERROR CODE:%1")
                                            .arg(expectedError)});
    QCOMPARE(answers.buttonTexts.value(0), QStringLiteral("KZSTRING_OK"));
    // No listSelected for the failed row, and the list keeps all its rows.
    QCOMPARE(m_selected.size(), 1);
    QCOMPARE(list->currentItem(), normal->items.at(0));
    QCOMPARE(normal->items.size(), count);
    QCOMPARE(t->rowCount(), count);
    QVERIFY(KZPlayer::instance()->player()->isPlaying());
    QCOMPARE(m_loaded, normal->items.at(0));
    // The playing colour stays with the recording that plays on.
    QCOMPARE(playingRows(t), QList<int>{0});
    // released() is true if the guard had to let a waiting open go, which means the open test
    // blocked on the FIFO.
    if (fifo)
        QVERIFY2(!fifo->released(), "the open test waited for a writer of the FIFO");
}

void tst_ListPanel::openTestSeesLocks_data()
{
    // lock is a LockHolder::Kind; expected is what openForReading returns, 0 for success or an
    // errno.
    QTest::addColumn<int>("lock");
    QTest::addColumn<int>("expected");
    QTest::newRow("unlocked") << int(LockHolder::NoLock) << 0;
    // Shared locks do not stop a reader; only exclusive ones do.
    QTest::newRow("read record lock shares") << int(LockHolder::FcntlRead) << 0;
    QTest::newRow("shared flock shares") << int(LockHolder::FlockShared) << 0;
    QTest::newRow("write record lock") << int(LockHolder::FcntlWrite) << int(EWOULDBLOCK);
    QTest::newRow("exclusive flock") << int(LockHolder::FlockExclusive) << int(EWOULDBLOCK);
}

void tst_ListPanel::openTestSeesLocks()
{
    QFETCH(int, lock);
    QFETCH(int, expected);
    // A file of its own in the test directory, not a recording.
    const QString path = m_dir->filePath(QStringLiteral("file.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Nine bytes, so the file opens with real content.
    QCOMPARE(file.write("recording"), qint64(9));
    file.close();
    LockHolder holder;
    // The lock belongs to the child until holder goes at the end of this function.
    QVERIFY(holder.start(path, LockHolder::Kind(lock)));
    LinuxFileOpenTest test;
    // openForReading returns 0 when the file can be read and the errno otherwise.
    QCOMPARE(test.openForReading(path), expected);
    // A path that does not exist and an empty path both give ENOENT.
    QCOMPARE(test.openForReading(m_dir->filePath(QStringLiteral("none.bin"))), int(ENOENT));
    QCOMPARE(test.openForReading(QString()), int(ENOENT));
    // The test itself leaves no lock behind.
    QCOMPARE(test.openForReading(path), expected);
}

// ---- Removal --------------------------------------------------------------------

void tst_ListPanel::removesCheckedRowsOfEveryType_data()
{
    // Whether the row that plays is among the checked rows.
    QTest::addColumn<bool>("playingChecked");
    QTest::newRow("playing recording among the checked") << true;
    QTest::newRow("playing recording left") << false;
}

void tst_ListPanel::removesCheckedRowsOfEveryType()
{
    QFETCH(bool, playingChecked);
    const QStringList paths = loadDemoCard();
    QVERIFY(!paths.isEmpty());
    KZVideoFileList* list = KZVideoFileList::instance();

    KZTableWidget* t = table();
    KZVideoGroup* normal = group(TYPE_NORMAL);
    KZVideoGroup* event = group(TYPE_EVENT);
    // Counts taken before any check, to measure the removal.
    const int normalCount = normal->items.size();
    const int eventCount = event->items.size();

    // Two event recordings checked on their tab, then back to the normal tab.
    QTest::mouseClick(tab(1), Qt::LeftButton);
    QCOMPARE(list->shownGroup(), event);
    QList<KZVideoItem*> checked{event->items.at(0), event->items.at(2)};
    QTest::mouseClick(rowBox(0), Qt::LeftButton);
    QTest::mouseClick(rowBox(2), Qt::LeftButton);
    QTest::mouseClick(tab(0), Qt::LeftButton);
    QCOMPARE(list->shownGroup(), normal);

    // Row 1 plays.
    doubleClickRow(1);
    KZVideoItem* playing = normal->items.at(1);
    QVERIFY(waitPlaying(playing));
    // Selecting row 4 lets the test follow that selection through the removal.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellCentre(t, 4, 1));
    KZVideoItem* selected = normal->items.at(4);
    // Normal rows 0 and 3 are always checked, and row 1 only when the playing recording is to go
    // as well.
    for (int row : {0, 1, 3}) {
        if (row == 1 && !playingChecked)
            continue;
        QTest::mouseClick(rowBox(row), Qt::LeftButton);
        checked.prepend(normal->items.at(row));
    }
    // Sorting by pointer makes the comparison independent of the order of the itemDeleted signals.
    std::sort(checked.begin(), checked.end());

    // The second tool button is the remove button.
    auto removeButton = m_panel->findChildren<KZToolButton*>().at(1);
    QTest::mouseClick(removeButton, Qt::LeftButton);

    QList<KZVideoItem*> deleted = m_deleted;
    std::sort(deleted.begin(), deleted.end());
    QCOMPARE(deleted, checked);
    // Every itemDeleted came while its item was still in a group.
    QCOMPARE(m_deletedWhileListed, QVector<bool>(checked.size(), true).toList());
    for (KZVideoItem* item : checked)
        QVERIFY(!normal->items.contains(item) && !event->items.contains(item));
    // Rows 0, 1 and 3, or only 0 and 3.
    const int normalRemoved = playingChecked ? 3 : 2;
    QCOMPARE(normal->items.size(), normalCount - normalRemoved);
    QCOMPARE(event->items.size(), eventCount - 2);
    QCOMPARE(t->rowCount(), normal->items.size());
    // The event tab's count follows although that group is not shown.
    QCOMPARE(tab(1)->text(),
             recordingTypeDisplayName(TYPE_EVENT) + QStringLiteral("[%1]").arg(eventCount - 2));
    // The recording selected before stays selected wherever it moved.
    QCOMPARE(normal->items.at(selectedRow(t)), selected);

    KZPlayer* player = KZPlayer::instance();
    if (playingChecked) {
        // The player, told through onItemDeleted, stops; the stop may come after the click.
        QVERIFY(QTest::qWaitFor([&] { return !player->player()->isPlaying(); }, kPlayTimeoutMs));
        QVERIFY(playingRows(t).isEmpty());
    } else {
        QVERIFY(player->player()->isPlaying());
        // With row 0 gone, the playing recording moves from row 1 to row 0 and keeps its colour.
        QCOMPARE(playingRows(t), QList<int>{normal->items.indexOf(playing)});
    }
    // The removed recordings are kept, not freed: a later step and a refresh
    // only meet live objects (AddressSanitizer watches this).
    for (KZVideoItem* item : checked)
        QVERIFY(!item->path.isEmpty());
    // Stepping and a rebuild right after the removal must only meet items still in the list.
    list->playNextVideo();
    m_panel->refreshList(0, nullptr);
    QCOMPARE(t->rowCount(), normal->items.size());
    // Nothing checked is left, so a second removal changes nothing.
    m_deleted.clear();
    QTest::mouseClick(removeButton, Qt::LeftButton);
    QVERIFY(m_deleted.isEmpty());
    QCOMPARE(normal->items.size(), normalCount - normalRemoved);
}

// ---- Check boxes ----------------------------------------------------------------

void tst_ListPanel::selectAllFollowsRowChecks_data()
{
    // rowsToCheck are the rows clicked, expected is the select-all state that follows, and
    // flagsAfterBoxClick is every row's flag after select-all is clicked.
    QTest::addColumn<QList<int>>("rowsToCheck");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("flagsAfterBoxClick");
    QTest::newRow("none checked") << QList<int>{} << int(Qt::Unchecked) << true;
    QTest::newRow("one of several") << QList<int>{1} << int(Qt::PartiallyChecked) << true;
    QTest::newRow("all but the first") << QList<int>{1, 2, 3} << int(Qt::PartiallyChecked) << true;
    // Clicking select-all when every row is checked clears them all; from unchecked or partial, it
    // checks them all.
    QTest::newRow("all") << QList<int>{0, 1, 2, 3} << int(Qt::Checked) << false;
}

void tst_ListPanel::selectAllFollowsRowChecks()
{
    QFETCH(QList<int>, rowsToCheck);
    QFETCH(int, expected);
    QFETCH(bool, flagsAfterBoxClick);
    QVERIFY(writeCard(m_card));
    // Exactly four recordings, so "all" means rows 0 to 3.
    QVERIFY(load(firstNormalAvis()));
    KZVideoGroup* normal = group(TYPE_NORMAL);
    QCOMPARE(normal->items.size(), 4);
    auto selectAll = m_panel->findChild<QCheckBox*>(QStringLiteral("listAll"));

    for (int row : rowsToCheck) {
        QTest::mouseClick(rowBox(row), Qt::LeftButton);
        // Clicking a row's box sets the recording's flag, not only the box.
        QVERIFY(normal->items.at(row)->checked);
    }
    QCOMPARE(int(selectAll->checkState()), expected);
    // The flags survive a rebuild of the table.
    m_panel->refreshList(0, nullptr);
    QCOMPARE(int(selectAll->checkState()), expected);
    for (int r = 0; r < 4; ++r)
        QCOMPARE(rowBox(r)->isChecked(), rowsToCheck.contains(r));

    // Select-all acts on the shown group's rows and flags.
    QTest::mouseClick(selectAll, Qt::LeftButton);
    for (int r = 0; r < 4; ++r) {
        QCOMPARE(normal->items.at(r)->checked, flagsAfterBoxClick);
        QCOMPARE(rowBox(r)->isChecked(), flagsAfterBoxClick);
    }
    QCOMPARE(selectAll->checkState(), flagsAfterBoxClick ? Qt::Checked : Qt::Unchecked);

    // Unchecking one row of a fully checked group makes the box partial again.
    if (flagsAfterBoxClick) {
        QTest::mouseClick(rowBox(2), Qt::LeftButton);
        QVERIFY(!normal->items.at(2)->checked);
        QCOMPARE(selectAll->checkState(), Qt::PartiallyChecked);
    }
}

// ---- Stray input ----------------------------------------------------------------

void tst_ListPanel::tableIgnoresStrayInput_data()
{
    // Each row names one kind of input, matched in the branches below.
    QTest::addColumn<QString>("input");
    QTest::newRow("double click on the check-box column") << "dclick-column0";
    QTest::newRow("right click") << "right-click";
    QTest::newRow("left press on the check boxes' strip") << "press-strip";
    QTest::newRow("arrow and enter keys") << "keys";
}

void tst_ListPanel::tableIgnoresStrayInput()
{
    QFETCH(QString, input);
    QVERIFY(writeCard(m_card));
    // Four normal recordings; row 0 starts selected.
    QVERIFY(load(firstNormalAvis()));
    KZTableWidget* t = table();
    QCOMPARE(selectedRow(t), 0);
    QWidget* viewport = t->viewport();
    // The centre of row 2's time cell; its y coordinate serves the column 0 clicks as well.
    const QPoint text = cellCentre(t, 2, 1);
    if (input == "dclick-column0") {
        // A double click between the strip and the box, still in the first column.
        doubleClickAt(viewport, Qt::LeftButton, QPoint(21, text.y()));
        // The double click selects row 2 but plays nothing; the checks after the branches confirm
        // it.
        QCOMPARE(selectedRow(t), 2);
    } else if (input == "right-click") {
        // A right click and a right double click neither select nor play.
        QTest::mouseClick(viewport, Qt::RightButton, {}, text);
        doubleClickAt(viewport, Qt::RightButton, text);
        QCOMPARE(selectedRow(t), 0);
    } else if (input == "press-strip") {
        // x = 5 is on the strip left of the box; a press there leaves the selection at row 0.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, text.y()));
        QCOMPARE(selectedRow(t), 0);
    } else {
        // Keys neither move the selection nor play.
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_Return, Qt::Key_Space})
            QTest::keyClick(t, key);
        QCOMPARE(selectedRow(t), 0);
    }
    // Whatever the input, nothing was asked to play and no row has the playing colour.
    QVERIFY(m_selected.isEmpty());
    QVERIFY(!KZVideoFileList::instance()->currentItem());
    QVERIFY(playingRows(t).isEmpty());
}

// ---- Tabs and stepping ----------------------------------------------------------

void tst_ListPanel::tabSwitchStopsAndRemembersSelection()
{
    const QStringList paths = loadDemoCard();
    QVERIFY(!paths.isEmpty());
    KZVideoFileList* list = KZVideoFileList::instance();
    KZTableWidget* t = table();
    KZVideoGroup* normal = group(TYPE_NORMAL);
    KZVideoGroup* event = group(TYPE_EVENT);

    // Row 1 plays and row 3 is then selected, so the return to this tab can check both.
    doubleClickRow(1);
    QVERIFY(waitPlaying(normal->items.at(1)));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellCentre(t, 3, 1));

    // Counts the stops the tab presses emit.
    QSignalSpy stops(KZPlayer::instance(), &KZPlayer::userStop);
    // Leaving the tab of the playing recording stops it and clears the list's current item and
    // group.
    QTest::mouseClick(tab(1), Qt::LeftButton);
    QCOMPARE(stops.count(), 1);
    QVERIFY(!KZPlayer::instance()->player()->isPlaying());
    QVERIFY(!list->currentItem() && !list->currentGroup());
    QCOMPARE(list->shownGroup(), event);
    QVERIFY(tab(1)->isChecked() && !tab(1)->isEnabled());
    QVERIFY(!tab(0)->isChecked() && tab(0)->isEnabled());
    QCOMPARE(t->rowCount(), event->items.size());
    // Nothing remembered here yet: the first newly added recording.
    QCOMPARE(selectedRow(t), 0);
    QVERIFY(playingRows(t).isEmpty());
    // Selects row 2 on the event tab for the second return.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellCentre(t, 2, 1));

    QTest::mouseClick(tab(0), Qt::LeftButton);
    QCOMPARE(list->shownGroup(), normal);
    // The normal tab comes back with its own selection, row 3, and nothing playing.
    QCOMPARE(selectedRow(t), 3);
    QVERIFY(playingRows(t).isEmpty());
    QTest::mouseClick(tab(1), Qt::LeftButton);
    QCOMPARE(selectedRow(t), 2);
    // Three tab presses, three userStop signals, even when nothing was playing.
    QCOMPARE(stops.count(), 3);
}

void tst_ListPanel::nextAndPreviousMoveSelectionAndPlayingRow()
{
    const QStringList paths = loadDemoCard();
    QVERIFY(!paths.isEmpty());
    KZVideoFileList* list = KZVideoFileList::instance();
    KZTableWidget* t = table();
    KZVideoGroup* event = group(TYPE_EVENT);

    // On the event tab: play its second recording, step forward twice and back.
    QTest::mouseClick(tab(1), Qt::LeftButton);
    doubleClickRow(1);
    QVERIFY(waitPlaying(event->items.at(1)));
    struct Step {
        bool forward;
        int row;
    };
    // From row 1: next to 2, next to 3, then back to 2.
    for (const Step& step : {Step{true, 2}, Step{true, 3}, Step{false, 2}}) {
        if (step.forward)
            list->playNextVideo();
        else
            list->playPreviousVideo();
        QCOMPARE(list->currentItem(), event->items.at(step.row));
        QCOMPARE(selectedRow(t), step.row);
        QCOMPARE(playingRows(t), QList<int>{step.row});
        // The row the step moved to is also the selected one, so its check cell has the selection
        // colour.
        QCOMPARE(checkCellColour(t, step.row), KZVideoListWidget::kSelectedRowColour);
        QVERIFY(waitPlaying(event->items.at(step.row)));
    }

    // The list shows another type while the event recording plays (a loading of
    // one type does that): the next step brings the event tab back.
    list->setShownGroupByType(TYPE_PARKING);
    m_panel->refreshList(1, nullptr);
    // The panel follows the shown group, and the playing event row is not in sight on this tab.
    QVERIFY(tab(2)->isChecked() && !tab(1)->isChecked());
    QVERIFY(playingRows(t).isEmpty());
    // From row 2, the step plays row 3 and brings the event tab back.
    list->playNextVideo();
    QCOMPARE(list->shownGroup(), event);
    QVERIFY(tab(1)->isChecked() && !tab(2)->isChecked());
    QCOMPARE(t->rowCount(), event->items.size());
    QCOMPARE(selectedRow(t), 3);
    QCOMPARE(playingRows(t), QList<int>{3});
    QVERIFY(waitPlaying(event->items.at(3)));
    // Back to row 2, which leaves row 3 with the normal colour.
    list->playPreviousVideo();
    QCOMPARE(selectedRow(t), 2);
    QCOMPARE(playingRows(t), QList<int>{2});
    QCOMPARE(checkCellColour(t, 3), KZVideoListWidget::kNormalRowColour);
}

void tst_ListPanel::playerAsksForSelectedRow()
{
    QVERIFY(writeCard(m_card));
    QVERIFY(load(firstNormalAvis()));
    KZTableWidget* t = table();
    // A single click on column 2 selects row 2 without playing it.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellCentre(t, 2, 2));
    // Play with nothing loaded: the player asks the panel, which plays its selection.
    emit KZPlayer::instance()->tryToPlaySelected();
    KZVideoItem* item = group(TYPE_NORMAL)->items.at(2);
    // The panel answered with exactly one request, for the selected row.
    QCOMPARE(m_selected, QList<KZVideoItem*>{item});
    QVERIFY(waitPlaying(item));
    QCOMPARE(playingRows(t), QList<int>{2});
}

// ---- Long lists -----------------------------------------------------------------

void tst_ListPanel::fillLongList(int count)
{
    const QDateTime base(QDate(2024, 5, 17), QTime(8, 0));
    // The normal and event groups get the same number of items.
    for (int type : {TYPE_NORMAL, TYPE_EVENT}) {
        KZVideoGroup* g = group(type);
        for (int i = 0; i < count; ++i) {
            // No file behind the item: the table only needs its texts and flags.
            auto item = new KZVideoItem(QString(), nullptr);
            // One minute apart, event items 30 s later than normal ones; for example, event item 2
            // starts 150 s after base.
            item->start = base.addSecs(60 * i + (type == TYPE_EVENT ? 30 : 0));
            // The path holds the type number and the start time in yyyyMMdd_HHmmss, so every item
            // has a distinct name.
            item->path = QStringLiteral("/CARD/%1/%2.AVI")
                             .arg(type)
                             .arg(item->start.toString(QStringLiteral("yyyyMMdd_HHmmss")));
            item->filePath = item->path;
            // Items 0, 5, 10 and so on are checked, 80 of every 400.
            item->checked = i % 5 == 0;
            // Not newly added, so no item is picked out by that flag when the table is built.
            item->newlyAdded = false;
            g->items.append(item);
        }
    }
    // One rebuild after both groups are filled.
    m_panel->refreshList(1, nullptr);
}

bool tst_ListPanel::rowsInSightMatch(KZVideoGroup* shown) const
{
    KZTableWidget* t = table();
    // A row count unlike the group's size fails at once.
    if (t->rowCount() != shown->items.size())
        return false;
    // rowAt(0) is the first row in sight, and -1 when the table has no rows.
    const int first = t->rowAt(0);
    // The row under the viewport's last pixel; -1 when the rows end above it, in which case the
    // last row is the last in sight.
    int last = t->rowAt(t->viewport()->height() - 1);
    if (last < 0)
        last = t->rowCount() - 1;
    // -1 when there is no single selected row, so no row takes the selection colour.
    const int sel = selectedRow(t);
    for (int r = 0; r < t->rowCount(); ++r) {
        KZCheckBox* box = rowBox(r);
        // An empty table (first is -1) has no row in sight.
        const bool inSight = first >= 0 && r >= first && r <= last;
        if (!inSight) {
            // A box out of sight may exist only while hidden.
            if (box && box->isVisible())
                return false;
            continue;
        }
        // A row in sight must show its own recording's box, flag and file name.
        if (!box || !box->isVisible() || box->item != shown->items.at(r)
            || box->isChecked() != shown->items.at(r)->checked
            || t->item(r, 2)->text() != shown->items.at(r)->baseNameWithoutExit())
            return false;
        // The selection's colour, else the colour the row's text cells were given.
        QRgb expected = KZVideoListWidget::kNormalRowColour;
        if (r == sel)
            expected = KZVideoListWidget::kSelectedRowColour;
        else if (textCellColour(t, r) == KZVideoListWidget::kPlayingRowColour)
            expected = KZVideoListWidget::kPlayingRowColour;
        // Compares the check cell with the colour just chosen.
        if (checkCellColour(t, r) != expected)
            return false;
    }
    return true;
}

void tst_ListPanel::scrollToRow(int row)
{
    // Column 1 of the row, which always holds an item.
    table()->scrollTo(table()->model()->index(row, 1));
}

void tst_ListPanel::clickRemove()
{
    // Same button as in removesCheckedRowsOfEveryType, found by position.
    QTest::mouseClick(m_panel->findChildren<KZToolButton*>().at(1), Qt::LeftButton);
}

void tst_ListPanel::longListKeepsRowsOutOfSight_data()
{
    // Each row names one branch of longListKeepsRowsOutOfSight.
    QTest::addColumn<QString>("action");
    QTest::newRow("check, scroll away and back") << "check-scroll";
    QTest::newRow("check, switch tabs and back") << "check-tabs";
    QTest::newRow("delete checked rows at the far end") << "delete-far-end";
    QTest::newRow("check all then delete") << "check-all-delete";
    QTest::newRow("sorted again and refreshed") << "sort";
    QTest::newRow("playing and selected rows far down") << "colours";
}

// A list far longer than the table's height: the check-box cells exist only for
// the rows in sight, so everything the user did to a row must come back with it.
void tst_ListPanel::longListKeepsRowsOutOfSight()
{
    QFETCH(QString, action);
    // Far more rows than a 600-high panel shows at once.
    constexpr int kCount = 400;
    fillLongList(kCount);
    KZVideoFileList* list = KZVideoFileList::instance();
    KZVideoGroup* normal = group(TYPE_NORMAL);
    KZVideoGroup* event = group(TYPE_EVENT);
    KZTableWidget* t = table();
    auto selectAll = m_panel->findChild<QCheckBox*>(QStringLiteral("listAll"));
    // QTRY, because the cell widgets of the rows in sight appear only after pending events are
    // processed.
    QTRY_VERIFY(rowsInSightMatch(normal));
    // The last row, far out of sight, has no cell widget yet.
    QVERIFY(!rowBox(kCount - 1));

    if (action == "check-scroll") {
        // Row 2 is not a multiple of five, so it starts unchecked.
        KZVideoItem* item = normal->items.at(2);
        QVERIFY(!item->checked);
        QTest::mouseClick(rowBox(2), Qt::LeftButton);
        QVERIFY(item->checked);
        scrollToRow(kCount - 1);
        QTRY_VERIFY(rowsInSightMatch(normal));
        // Once row 2 is out of sight, its cell widget is gone.
        QVERIFY(!rowBox(2));
        // The far end's rows come with their flags and take clicks.
        KZVideoItem* last = normal->items.at(kCount - 1);
        QTest::mouseClick(rowBox(kCount - 1), Qt::LeftButton);
        // Row 399 gives 399 % 5 = 4, so it started unchecked and the click checked it.
        QCOMPARE(last->checked, (kCount - 1) % 5 != 0);
        scrollToRow(0);
        QTRY_VERIFY(rowsInSightMatch(normal));
        QVERIFY(rowBox(2)->isChecked());
        // 82 of the 400 rows are now checked, so select-all is partial.
        QCOMPARE(selectAll->checkState(), Qt::PartiallyChecked);
    } else if (action == "check-tabs") {
        // Checks row 3 of the normal group, then switches away.
        QTest::mouseClick(rowBox(3), Qt::LeftButton);
        QTest::mouseClick(tab(1), Qt::LeftButton);
        QCOMPARE(list->shownGroup(), event);
        QTRY_VERIFY(rowsInSightMatch(event));
        scrollToRow(kCount / 2);
        // Row 201 gives 201 % 5 = 1, so it started unchecked.
        QTest::mouseClick(rowBox(kCount / 2 + 1), Qt::LeftButton);
        QVERIFY(event->items.at(kCount / 2 + 1)->checked);
        QTest::mouseClick(tab(0), Qt::LeftButton);
        QCOMPARE(list->shownGroup(), normal);
        QTRY_VERIFY(rowsInSightMatch(normal));
        scrollToRow(0);
        QTRY_VERIFY(rowsInSightMatch(normal));
        // The flag of row 3 survived two tab switches and scrolling.
        QVERIFY(rowBox(3)->isChecked());
        QVERIFY(normal->items.at(3)->checked);
        QTest::mouseClick(tab(1), Qt::LeftButton);
        scrollToRow(kCount / 2 + 1);
        QTRY_VERIFY(rowsInSightMatch(event));
        // The event row's flag came back after switching away and back.
        QVERIFY(rowBox(kCount / 2 + 1)->isChecked());
    } else if (action == "delete-far-end") {
        // Only the last rows are to go: every other flag is cleared first.
        for (KZVideoGroup* g : {normal, event})
            for (KZVideoItem* item : qAsConst(g->items))
                item->checked = false;
        // The rebuild shows the cleared flags.
        m_panel->refreshList(0, nullptr);
        scrollToRow(kCount - 1);
        QTRY_VERIFY(rowsInSightMatch(normal));
        // Rows 397 and 399 go; row 398 stays between them.
        const QList<KZVideoItem*> doomed{normal->items.at(kCount - 3),
                                         normal->items.at(kCount - 1)};
        QTest::mouseClick(rowBox(kCount - 3), Qt::LeftButton);
        QTest::mouseClick(rowBox(kCount - 1), Qt::LeftButton);
        KZVideoItem* kept = normal->items.at(kCount - 2);
        clickRemove();
        QCOMPARE(m_deleted, doomed);
        QCOMPARE(normal->items.size(), kCount - 2);
        // Row 398 moves to index 397 and is now the last.
        QCOMPARE(normal->items.last(), kept);
        // The event group had nothing checked, so it keeps all 400.
        QCOMPARE(event->items.size(), kCount);
        scrollToRow(kCount - 3);
        QTRY_VERIFY(rowsInSightMatch(normal));
        // The row in the deleted rows' place shows the kept recording, unchecked.
        QCOMPARE(rowBox(kCount - 3)->item, kept);
        QVERIFY(!rowBox(kCount - 3)->isChecked());
    } else if (action == "check-all-delete") {
        // Select-all checks only the shown normal group; the event group keeps its every-fifth
        // flags.
        QTest::mouseClick(selectAll, Qt::LeftButton);
        QCOMPARE(selectAll->checkState(), Qt::Checked);
        for (const KZVideoItem* item : qAsConst(normal->items))
            QVERIFY(item->checked);
        QTRY_VERIFY(rowsInSightMatch(normal));
        scrollToRow(kCount - 1);
        QTRY_VERIFY(rowsInSightMatch(normal));
        QVERIFY(rowBox(kCount - 1)->isChecked());
        const QList<KZVideoItem*> all = normal->items;
        clickRemove();
        // Every normal recording and the event ones that were checked.
        QCOMPARE(m_deleted.mid(0, kCount), all);
        // 400 normal and 80 checked event items, 480 in all.
        QCOMPARE(m_deleted.size(), kCount + kCount / 5);
        QVERIFY(normal->items.isEmpty());
        QCOMPARE(t->rowCount(), 0);
        // 400 - 80 = 320 event recordings stay.
        QCOMPARE(event->items.size(), kCount - kCount / 5);
        QTest::mouseClick(tab(1), Qt::LeftButton);
        QTRY_VERIFY(rowsInSightMatch(event));
    } else if (action == "sort") {
        // Reversed, the group lists its newest recording first.
        std::reverse(normal->items.begin(), normal->items.end());
        m_panel->refreshList(0, nullptr);
        QTRY_VERIFY(rowsInSightMatch(normal));
        // Sorting by the group puts the earliest start in row 0 again.
        normal->sortItems();
        m_panel->refreshList(0, nullptr);
        QTRY_VERIFY(rowsInSightMatch(normal));
        QCOMPARE(t->item(0, 1)->text(), normal->items.first()->startListText());
        scrollToRow(kCount - 1);
        QTRY_VERIFY(rowsInSightMatch(normal));
        // The first row starts earlier than the last, so the order is ascending.
        QVERIFY(normal->items.last()->start > normal->items.first()->start);
    } else {
        // The list model's current recording far down, as the player leaves it
        // after stepping through the list; the user's selection elsewhere.
        const int playing = kCount - 5;
        list->setCurrentGroup(normal);
        list->setCurrentItem(normal->items.at(playing));
        // The second argument is selected: row 200.
        m_panel->refreshList(2, normal->items.at(kCount / 2));
        QCOMPARE(selectedRow(t), kCount / 2);
        QTRY_VERIFY(rowsInSightMatch(normal));
        QCOMPARE(checkCellColour(t, kCount / 2), KZVideoListWidget::kSelectedRowColour);
        scrollToRow(playing);
        QTRY_VERIFY(rowsInSightMatch(normal));
        // Out-of-sight rows get the playing colour once they come into sight.
        QCOMPARE(checkCellColour(t, playing), KZVideoListWidget::kPlayingRowColour);
        QCOMPARE(playingRows(t), QList<int>{playing});
        // Selected while out of sight, shown in the selection's colour when it comes back.
        t->selectRow(playing);
        scrollToRow(kCount / 2);
        QTRY_VERIFY(rowsInSightMatch(normal));
        // Row 200, no longer selected, shows the normal colour when it comes back.
        QCOMPARE(checkCellColour(t, kCount / 2), KZVideoListWidget::kNormalRowColour);
        scrollToRow(playing);
        QTRY_VERIFY(rowsInSightMatch(normal));
        QCOMPARE(checkCellColour(t, playing), KZVideoListWidget::kSelectedRowColour);
        // Clears the current group and item set above.
        list->setCurrentGroup(nullptr);
        list->setCurrentItem(nullptr);
    }
}

// A rebuild (tab switch, check all, removal) drops the old rows' cells with
// them: the table holds check boxes for the rows in sight only, however often
// it is rebuilt.
void tst_ListPanel::rebuildsKeepNoStaleCells()
{
    // 300 rows per group, many more than are in sight.
    fillLongList(300);
    KZTableWidget* t = table();
    auto selectAll = m_panel->findChild<QCheckBox*>(QStringLiteral("listAll"));
    // Three rounds of rebuilds: two tab switches, a select-all click and a refresh.
    for (int round = 0; round < 3; ++round) {
        QTest::mouseClick(tab(1), Qt::LeftButton);
        QTest::mouseClick(tab(0), Qt::LeftButton);
        QTest::mouseClick(selectAll, Qt::LeftButton);
        m_panel->refreshList(0, nullptr);
    }
    // Rows in sight: for example, rows 0 to 20 give 20 - 0 + 1 = 21.
    const int inSight = t->rowAt(t->viewport()->height() - 1) - t->rowAt(0) + 1;
    // More than five rows in sight, so a count that only matched by chance is unlikely.
    QVERIFY(inSight > 5);
    QTRY_VERIFY(rowsInSightMatch(group(TYPE_NORMAL)));
    // Processes pending deleteLater deletions, so boxes of earlier rebuilds that were scheduled
    // for deletion are gone before the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One box per row in sight, none left over from earlier rebuilds.
    QCOMPARE(t->findChildren<KZCheckBox*>().size(), inSight);
}

// ---- Look -----------------------------------------------------------------------

void tst_ListPanel::screenshot()
{
    // The image is saved only when KZ_SCREENSHOT_DIR is set; the checks run either way.
    const QString out = qEnvironmentVariable("KZ_SCREENSHOT_DIR");
    QFile qss(QStringLiteral(":/ui/stylesheet.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    // The application's own style sheet, so the grab shows the panel's real look; cleanup removes
    // it.
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    // English texts and title, as the panel shows them after an English start.
    QTranslator english;
    // Loaded from the resources.
    QVERIFY(english.load(QStringLiteral("lang_en.qm"), QStringLiteral(":/language")));
    qApp->installTranslator(&english);
    const int language = currentLanguage;
    // English only while the new panel is built, since the title image is chosen when the panel is
    // constructed.
    currentLanguage = kLanguageEnglish;
    // The panel and list are rebuilt under the style sheet and the English setting.
    m_panel.reset();
    resetList();
    buildPanel();
    currentLanguage = language;
    const QStringList paths = loadDemoCard();
    QVERIFY(!paths.isEmpty());
    KZTableWidget* t = table();
    // Two checked rows, a playing row and a separately selected row, so the image shows every row
    // colour.
    QTest::mouseClick(rowBox(1), Qt::LeftButton);
    QTest::mouseClick(rowBox(2), Qt::LeftButton);
    doubleClickRow(3);
    QVERIFY(waitPlaying(group(TYPE_NORMAL)->items.at(3)));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellCentre(t, 5, 1));

    const QImage image = m_panel->grab().toImage();
    QCOMPARE(image.width(), KZVideoListWidget::kPanelWidth);
    // The stylesheet's panel background shows beside the header.
    QCOMPARE(image.pixelColor(1, 1).rgb() & 0xFFFFFF, 0x31334Au);
    // The translated tab name with the normal group's row count.
    QCOMPARE(tab(0)->text(), QStringLiteral("Normal[%1]").arg(t->rowCount()));
    if (!out.isEmpty())
        QVERIFY(image.save(out + QStringLiteral("/listpanel.png")));
    // Removed before english goes out of scope at the end of this function.
    qApp->removeTranslator(&english);
}

// Creates the application object and runs every test slot in order.
QTEST_MAIN(tst_ListPanel)
#include "tst_listpanel.moc"
