#include "ui/MainWindow.h"

#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/KZWindowsDisk.h"
#include "library/RecordingFolders.h"
#include "library/kz_video_file.h"
#include "map/KZMapWidget.h"
#include "map/KZSpeedLabel.h"
#include "media/AVPlayer.h"
#include "player/KZPlayer.h"
#include "player/KZScreenSaver.h"
#include "platform/PlatformSettings.h"
#include "platform/WindowSystem.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZSlider.h"
#include "ui/KZToggleWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/KZVideoItemLoader.h"
#include "ui/KZVideoListWidget.h"
#include "ui/KZVideoSlider.h"
#include "ui/QProgressIndicator.h"
#include "ui/KZWindowWidget.h"
#include "ui/WindowGeometry.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

constexpr int kPanelWidth = 320;
constexpr int kMapPanelHeight = 360;
constexpr int kControlBarHeight = 90;
// Full screen: the control bar hides this long after the mouse left the bottom
// band of the control bar's height; the controls are at most half the screen
// wide, but not narrower than this.
constexpr int kHideControlsMs = 5000;
constexpr int kMinFullScreenControlsWidth = 800;
// Queue priority of the GPS loader on the global pool, as the list loader's.
constexpr int kLoaderPriority = 5;
// Pause between a natural end and the next recording; longer above 5x speed.
constexpr int kNextVideoDelayMs = 300;
constexpr int kFastNextVideoDelayMs = 600;
constexpr double kFastSpeed = 5.0;
// Delays of the start-up action after the first show: the list file, else the card.
constexpr int kOpenListDelayMs = 100;
constexpr int kOpenCardDelayMs = 300;

// The text of the list's error code; empty for a code without one.
QString listErrorText(int error)
{
    switch (error) {
    case KZVideoFileList::ERROR_DUPLICATED_FILE:
        return QObject::tr("KZSTRING_DUPLICATED_FILE");
    case KZVideoFileList::ERROR_NAMERROR_FILE:
        return QObject::tr("KZSTRING_NAMERROR_FILE");
    case KZVideoFileList::ERROR_COMPATIBILITY_FILE:
        return QObject::tr("KZSTRING_COMPATIBILITY_FILE");
    default:
        return QString();
    }
}

// Set once the GUI thread has left its event loop for good: a call queued to it
// would never run.
std::atomic<bool> guiLoopEnded{false};
// How often a waiting worker looks whether the GUI thread is still there.
constexpr int kGuiWaitPollMs = 20;
// Counts the ends of loadings; written by the worker as it ends, read by the
// window's end handling.
std::atomic<int> loadingsEnded{0};
// Held while a worker posts a call to the GUI thread, and taken by the call
// before it reads anything the worker put in it.
std::mutex handOverMutex;

// Runs work on the receiver's thread and returns once it has run there, as a
// blocking queued connection does, but with a standard mutex on both edges:
// ThreadSanitizer follows it (Qt itself is not instrumented here), so what the
// worker does afterwards is seen to follow what the GUI read. Called on the
// receiver's own thread, the work runs at once. Unlike a blocking connection it
// gives up once the event loop has ended (the viewer is quitting), so that a
// worker never holds the process up at its exit.
void runAndWait(QObject* receiver, std::function<void()> work)
{
    if (QThread::currentThread() == receiver->thread()) {
        work();
        return;
    }
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false; // guarded by mutex
    };
    // Shared: a call that runs after the worker gave up still finds its gate.
    auto gate = std::make_shared<Gate>();
    std::unique_lock<std::mutex> lock(gate->mutex);
    {
        // The call object is made here and read on the GUI thread; this lock
        // orders the two where Qt's event queue does not show it.
        std::lock_guard<std::mutex> posting(handOverMutex);
        QMetaObject::invokeMethod(receiver, [gate, work = std::move(work)] {
            { std::lock_guard<std::mutex> pickedUp(handOverMutex); }
            std::lock_guard<std::mutex> guard(gate->mutex);
            work();
            gate->finished = true;
            gate->done.notify_one();
        }, Qt::QueuedConnection);
    }
    while (!gate->finished && !guiLoopEnded.load())
        gate->done.wait_for(lock, std::chrono::milliseconds(kGuiWaitPollMs));
}

QString mapTitlePixmap()
{
    if (currentLanguage == kLanguageEnglish)
        return QStringLiteral(":/icons/title_map_en.png");
    if (currentLanguage == kLanguageRussian)
        return QStringLiteral(":/icons/title_map_ru.png");
    return QStringLiteral(":/icons/title_map.png");
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    mainWindow = this;
    pendingItem = nullptr;
    progressDialog = nullptr;
    hideTimer = nullptr;
    firstShow = true;
    setMinimumSize(1088, 758);
    restoreWindowGeometry();
    buildUi();

    // Nothing is playable until a recording is loaded.
    controlWidget->setPlaybackControlsEnabled(false);
    positionBar->setActive(false);
    mapWidget->setMapVisible(false);

    connect(this, &MainWindow::windowLoaded, this, &MainWindow::onWindowLoaded,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [] { guiLoopEnded = true; });
    setAcceptDrops(true);
}

MainWindow::~MainWindow() = default;

void MainWindow::restoreWindowGeometry()
{
    const auto settings = PlatformSettings::open();
    if (settings->contains(QStringLiteral("geometry"))) {
        restoreGeometry(
            WindowGeometry::normalizeGeometry(settings->value(QStringLiteral("geometry")).toByteArray()));
        restoreState(settings->value(QStringLiteral("windowState")).toByteArray(), 0);
    } else {
        // The minimum size makes this 1088 x 758.
        resize(800, 600);
    }
}

QByteArray MainWindow::defaultGeometry()
{
    resize(800, 600);
    return saveGeometry();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Nothing may use a recording once the list has freed it: the player and
    // the map panel let go of it, queued map updates are dropped and no
    // hand-off waits for one.
    KZPlayer::instance()->stop();
    QCoreApplication::removePostedEvents(mapWidget, QEvent::MetaCall);
    mapWidget->forgetRecording(nullptr);
    pendingItem = nullptr;
    loadingItem = nullptr;
    if (loaderItem) {
        // A GPS track being built belongs to a recording of the list.
        QThreadPool::globalInstance()->waitForDone();
        loaderItem = nullptr;
        // Its queued end report names the recording.
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    }
    KZVideoFileList::instance()->clear();
    controlWidget->saveVolume();

    const auto settings = PlatformSettings::open();
    QByteArray geometry;
    if (isMaximized() || isFullScreenMode()) {
        geometry = WindowGeometry::normalizeGeometry(WindowGeometry::asVersion2(savedWindowGeometry));
        if (geometry.size() < 10)
            geometry = defaultGeometry();
    } else {
        geometry = WindowGeometry::normalizeGeometry(WindowGeometry::asVersion2(saveGeometry()));
    }
    settings->setValue(QStringLiteral("geometry"), geometry);
    settings->setValue(QStringLiteral("windowState"), saveState(0));
    QMainWindow::closeEvent(event);
}

void MainWindow::buildUi()
{
    // The player exists before any panel; its renderer widget goes into the layout.
    KZPlayer* player = KZPlayer::instance();

    auto central = new QWidget(this);
    setCentralWidget(central);
    centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(5, 5, 5, 5);
    centralLayout->setSpacing(0);

    leftPanel = new QWidget(central);
    leftPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    leftLayout = new QVBoxLayout(leftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);

    titleImageLabel = new QLabel(leftPanel);
    titleImageLabel->setPixmap(QPixmap(QStringLiteral(":/icons/title_vaskolite.png")));
    titleImageLabel->setFixedHeight(26);
    titleImageLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    leftLayout->addWidget(titleImageLabel);

    QWidget* picture = player->rendererWidget();
    // No renderer at all (renderers not registered): an empty picture keeps the
    // layout and the overlay in place.
    if (!picture)
        picture = new QWidget(leftPanel);
    leftLayout->addWidget(picture);
    auto pictureLayout = new QHBoxLayout(picture);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    pictureLayout->setSpacing(0);

    // The overlay covers the picture; the spinner sits centred on it.
    roiOverlay = new KZDrawRectWidget(picture);
    pictureLayout->addWidget(roiOverlay);
    overlayLayout = new QVBoxLayout(roiOverlay);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    overlayLayout->setSpacing(0);
    overlayLayout->setAlignment(Qt::AlignHCenter);

    auto spinnerRow = new QWidget(roiOverlay);
    spinnerRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    overlayLayout->addWidget(spinnerRow);
    auto spinnerLayout = new QHBoxLayout(spinnerRow);
    spinnerLayout->setAlignment(Qt::AlignHCenter);
    busyIndicator = new QProgressIndicator(spinnerRow);
    spinnerLayout->addWidget(busyIndicator);
    busyIndicator->hide();

    controlBar = new QWidget(leftPanel);
    controlBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    controlBar->setFixedHeight(kControlBarHeight);
    leftLayout->addWidget(controlBar);
    auto controlBarLayout = new QVBoxLayout(controlBar);
    controlBarLayout->setContentsMargins(0, 0, 0, 0);
    controlBarLayout->setSpacing(0);
    controlBarLayout->setAlignment(Qt::AlignHCenter);

    positionBar = new KZVideoSlider(controlBar);
    positionBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    positionBar->setFixedHeight(20);
    controlBarLayout->addWidget(positionBar);
    player->setPositionSlider(positionBar->videoSlider);

    controlWidget = new KZControlWidget(controlBar);
    controlBarLayout->addWidget(controlWidget);

    rightPanel = new QWidget(central);
    rightPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    rightPanel->setFixedWidth(kPanelWidth);
    auto rightLayout = new QVBoxLayout(rightPanel);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);

    mapWidget = new KZMapWidget(rightPanel);
    mapPanel = new KZToggleWidget(this, mapTitlePixmap(), mapWidget, true, false);
    mapPanel->setFixedWidth(kPanelWidth);
    mapPanel->setFixedHeight(kMapPanelHeight);
    mapPanel->expandedHeight = kMapPanelHeight;
    mapPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rightLayout->addWidget(mapPanel);

    // Its constructor makes the first use of the recording list, so the list is
    // created after the player.
    listWidget = new KZVideoListWidget(rightPanel);
    listWidget->setFixedWidth(kPanelWidth);
    listWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    rightLayout->addWidget(listWidget);

    centralLayout->addWidget(leftPanel);
    centralLayout->addWidget(rightPanel);

    player->setControls(controlWidget);
    player->setRoiWidget(roiOverlay);

    KZVideoFileList* list = KZVideoFileList::instance();
    connect(controlWidget->nextFileButton, &QToolButton::clicked, list,
            &KZVideoFileList::playNextVideo);
    connect(controlWidget->previousButton, &QToolButton::clicked, list,
            &KZVideoFileList::playPreviousVideo);
    connect(player, &KZPlayer::cancelFullScreen, this, &MainWindow::onCancelFullScreen);
    connect(list, &KZVideoFileList::playItemFound, listWidget,
            &KZVideoListWidget::onPlayItemFound);
    connect(list, &KZVideoFileList::noMoreItems, this, &MainWindow::onListPlayEnd);
    connect(player, &KZPlayer::enabled, this, &MainWindow::onEnable);
    connect(player, &KZPlayer::mediaLoadEnd, this, &MainWindow::onVideoPlayerLoadingEnd);
    // The worker waits here until the window has taken the start in: the stop of
    // the playing recording inside onLoadingListStart still reads the current
    // group, so no addition may overlap it. Called from the GUI thread itself
    // (a loading run there), the start is handled at once.
    connect(list, &KZVideoFileList::listUpdateStarted, this,
            [this] { runAndWait(this, [this] { onLoadingListStart(); }); }, Qt::DirectConnection);
    // The worker publishes its changes before the end is posted, and the window
    // takes them up first thing when it handles the end. Qt's event queue
    // orders the two as well, in a way ThreadSanitizer cannot always follow.
    connect(list, &KZVideoFileList::listUpdateEnd, this,
            [] { loadingsEnded.fetch_add(1, std::memory_order_release); }, Qt::DirectConnection);
    connect(list, &KZVideoFileList::listUpdateEnd, this,
            qOverload<bool>(&MainWindow::onLoadingListEnd));
    connect(listWidget, &KZVideoListWidget::listSelected, this, &MainWindow::onVideoLoad);
    connect(listWidget, &KZVideoListWidget::itemDeleted, player, &KZPlayer::onItemDeleted);
    connect(player, &KZPlayer::onNatualEnd, this, &MainWindow::onNextVideo);
    connect(player, &KZPlayer::onNatualEnd, this, &MainWindow::onNaturalEnd);
    connect(player, &KZPlayer::positionChanged, positionBar, &KZVideoSlider::onPositionChanged);
    connect(player, &KZPlayer::positionChanged, mapWidget, &KZMapWidget::positionChanged);
    // The map panel lets go of a recording that leaves the list, and of the one it
    // holds when another list is loaded, so it never reads a freed track.
    connect(listWidget, &KZVideoListWidget::itemDeleted, mapWidget,
            &KZMapWidget::forgetRecording);
    connect(list, &KZVideoFileList::listUpdateStarted, mapWidget,
            [this] { mapWidget->forgetRecording(nullptr); });
    // The map panel switches the speed read-out by GPS availability.
    mapWidget->speedLabel = controlWidget->speedLabel;
    connect(player, &KZPlayer::tryToPlaySelected, listWidget,
            &KZVideoListWidget::onTryToPlaySelected);
    connect(mapWidget, &KZMapWidget::updateSpeed, controlWidget->speedLabel,
            &KZSpeedLabel::onUpdateSpeed);
    connect(player, &KZPlayer::userStop, listWidget, &KZVideoListWidget::onUserStop);
    connect(listWidget->openFileAction, &QAction::triggered, controlWidget,
            &KZControlWidget::onOpenFile);
    connect(listWidget->openFolderAction, &QAction::triggered, controlWidget,
            &KZControlWidget::onOpenFolder);

    // The player ignores media it cannot open; the window learns of it here.
    connect(player->player(), &media::AVPlayer::mediaStatusChanged, this,
            &MainWindow::onMediaStatusChanged);
}

void MainWindow::setPanelsEnabled(bool enabled)
{
    listWidget->setEnabled(enabled);
    positionBar->setEnabled(enabled);
    mapWidget->setEnabled(enabled);
    controlWidget->setControlsEnabled(enabled);
}

void MainWindow::setBusy(bool busy)
{
    if (busy) {
        busyIndicator->show();
        busyIndicator->startAnimation();
    } else {
        busyIndicator->stopAnimation();
        busyIndicator->hide();
    }
}

bool MainWindow::isFullScreenMode() const
{
    return rightPanel && rightPanel->isHidden();
}

void MainWindow::onEnable(bool enable)
{
    controlWidget->setPlaybackControlsEnabled(enable);
    positionBar->setActive(enable);
    if (!enable)
        mapWidget->setMapVisible(false);
}

void MainWindow::onHideControl()
{
    stopHideTimer();
    if (!isFullScreenMode())
        return;
    // An open capture menu under the mouse keeps the bar.
    QMenu* menu = controlWidget->captureMenu;
    if (menu && QApplication::widgetAt(QCursor::pos()) == menu)
        return;
    if (controlBar->isHidden())
        return;
    controlWidget->closeCaptureMenu();
    controlBar->hide();
}

void MainWindow::startHideTimer()
{
    stopHideTimer();
    if (!isFullScreenMode())
        return;
    hideTimer = new QTimer(this);
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(kHideControlsMs);
    connect(hideTimer, &QTimer::timeout, this, &MainWindow::onHideControl);
    hideTimer->start();
}

void MainWindow::stopHideTimer()
{
    if (!hideTimer)
        return;
    hideTimer->stop();
    hideTimer->deleteLater();
    hideTimer = nullptr;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && !testAttribute(Qt::WA_Disabled)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space) {
            if (watched != this)
                return false;
            KZPlayer::instance()->onPlayOrPause();
            return true;
        }
        if (key != Qt::Key_Escape && key != Qt::Key_Delete)
            return false;
        // Only keys for this window: a dialog's text field keeps its Delete.
        auto widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != this)
            return false;
        if (key == Qt::Key_Delete) {
            listWidget->onDeleteList();
        } else if (isFullScreenMode()) {
            onFullScreen(widget, false);
        } else if (KZPlayer::instance()->isZoomed()) {
            KZPlayer::instance()->onClearROI(false);
        }
        return true;
    }

    if (event->type() == QEvent::MouseButtonDblClick) {
        KZPlayer* player = KZPlayer::instance();
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
            && watched == player->rendererWidget() && player->player()->isLoaded())
            onFullScreen(static_cast<QWidget*>(watched), false);
    } else if (event->type() == QEvent::MouseMove && isFullScreenMode()) {
        if (static_cast<QMouseEvent*>(event)->globalPos().y() > height() - kControlBarHeight) {
            stopHideTimer();
            if (controlBar->isHidden())
                controlBar->show();
        } else if (controlBar->isVisible() && !hideTimer) {
            startHideTimer();
        }
    }
    return false;
}

void MainWindow::onWindowLoaded()
{
    if (!firstShow)
        return;
    // "uninstall" never gets here: the process has ended before any window.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 2 && QFile::exists(arguments.at(1)))
        QTimer::singleShot(kOpenListDelayMs, this, &MainWindow::onOpenList);
    else
        QTimer::singleShot(kOpenCardDelayMs, this, &MainWindow::onOpenFiles);
    firstShow = false;
}

void MainWindow::onVideoLoad(KZVideoItem* item)
{
    setPanelsEnabled(false);
    setBusy(true);
    connect(KZPlayer::instance(), &KZPlayer::playerClearedDone, this,
            &MainWindow::onPlayerClearDone);
    waitingForPlayer = true;
    pendingItem = item;
    // A recording the player is still opening is not wanted any more.
    loadingItem = nullptr;
    KZPlayer::instance()->stop();
}

void MainWindow::onPlayerClearDone()
{
    disconnect(KZPlayer::instance(), &KZPlayer::playerClearedDone, this,
               &MainWindow::onPlayerClearDone);
    waitingForPlayer = false;
    if (!pendingItem)
        return;
    // One GPS track at a time: a newer choice waits for the running loader.
    if (loaderItem)
        return;
    startItemLoader(pendingItem);
    pendingItem = nullptr;
}

void MainWindow::startItemLoader(KZVideoItem* item)
{
    connect(item, &KZVideoItem::loadAVIInfoEnd, this, &MainWindow::onVideoLoadingEnd,
            Qt::UniqueConnection);
    loaderItem = item;
    QThreadPool::globalInstance()->start(new KZVideoItemLoader(item), kLoaderPriority);
}

void MainWindow::onVideoLoadingEnd()
{
    auto item = qobject_cast<KZVideoItem*>(sender());
    if (!item)
        return;
    disconnect(item, &KZVideoItem::loadAVIInfoEnd, this, &MainWindow::onVideoLoadingEnd);
    bool abandoned = false;
    if (item == loaderItem) {
        loaderItem = nullptr;
        abandoned = loaderAbandoned;
        loaderAbandoned = false;
    }
    if (pendingItem && pendingItem != item) {
        // A newer choice came while this track was built: it replaces this one.
        // Unless the player is still stopping, its own loader starts now.
        if (!waitingForPlayer) {
            startItemLoader(pendingItem);
            pendingItem = nullptr;
        }
        return;
    }
    if (pendingItem) {
        // The same recording was chosen again: its track is built now. Unless
        // the player is still stopping, it gets the file at once.
        if (waitingForPlayer)
            return;
        pendingItem = nullptr;
    } else if (abandoned) {
        // A list loading ended this hand-off while the track was built.
        return;
    }
    loadingItem = item;
    KZPlayer::instance()->load(item);
}

void MainWindow::onUpdateProgressBar(int percent)
{
    // A cancelled dialog keeps its place until the loading ends; a value set on
    // it would show it again once its show delay has passed.
    if (progressDialog && !progressDialog->wasCanceled())
        progressDialog->setValue(percent);
}

void MainWindow::onVideoPlayerLoadingEnd(KZVideoItem* item)
{
    // A recording that an overlapping hand-off has replaced while the player
    // opened it does not end the newer hand-off.
    if (!loadingItem || item != loadingItem)
        return;
    loadingItem = nullptr;
    if (item)
        emit mapWidget->updateMap(item);
    setBusy(false);
    setPanelsEnabled(true);
}

void MainWindow::onMediaStatusChanged(media::MediaStatus status)
{
    if (status != media::InvalidMedia || !loadingItem)
        return;
    KZVideoItem* item = loadingItem;
    loadingItem = nullptr;
    setBusy(false);
    setPanelsEnabled(true);
    listWidget->showOpenFailure(item);
}

void MainWindow::onLoadingListStart()
{
    // Each report of the worker waits until the dialog shows it.
    connect(this, &MainWindow::updateProgressBar, this, [this](int percent) {
        runAndWait(this, [this, percent] { onUpdateProgressBar(percent); });
    }, Qt::DirectConnection);

    progressDialog = new QProgressDialog(this);
    connect(progressDialog, &QProgressDialog::canceled, KZVideoFileList::instance(),
            &KZVideoFileList::onCancel);
    progressDialog->setWindowFlags(progressDialog->windowFlags() | Qt::FramelessWindowHint);
    progressDialog->setLabelText(QObject::tr("KZSTRING_LOADING_FILES"));
    progressDialog->setWindowModality(Qt::WindowModal);
    // A button of the dialog's own making, with the translated text.
    progressDialog->setCancelButton(nullptr);
    progressDialog->setCancelButtonText(QObject::tr("KZSTRING_CANCEL"));
    progressDialog->setMaximum(100);
    progressDialog->show();

    // Room for the button below the bar, and the button centred.
    if (auto button = progressDialog->findChild<QPushButton*>()) {
        const int h = button->height();
        progressDialog->setFixedHeight(progressDialog->height() + h);
        if (auto bar = progressDialog->findChild<QProgressBar*>())
            bar->move(bar->x(), bar->y() - h / 2);
        button->move((progressDialog->width() - button->width()) / 2, button->y());
    }
    progressDialog->raise();
    progressDialog->activateWindow();

    setBusy(true);
    setPanelsEnabled(false);
    endHandOff();
    KZPlayer::instance()->onUserStop();
    // The worker owns the model now; the playing recording may not survive it.
    KZVideoFileList* list = KZVideoFileList::instance();
    list->setCurrentGroup(nullptr);
    list->setCurrentItem(nullptr);
    // From here until the end arrives the worker owns the model.
    KZVideoFileListLoader::setModelWithWorker(true);
}

void MainWindow::endHandOff()
{
    // Nothing of a hand-off may load or enable anything once a loading has begun:
    // the choice waiting for the player is dropped, a GPS loader still running
    // finishes for nothing, and the player's answer to a file it was given no
    // longer ends a hand-off.
    disconnect(KZPlayer::instance(), &KZPlayer::playerClearedDone, this,
               &MainWindow::onPlayerClearDone);
    waitingForPlayer = false;
    pendingItem = nullptr;
    loaderAbandoned = loaderItem != nullptr;
    loadingItem = nullptr;
}

void MainWindow::onLoadingListEnd(bool bPlayFirstAdded)
{
    loadingsEnded.load(std::memory_order_acquire);
    KZVideoFileListLoader::setModelWithWorker(false);
    setBusy(false);
    setPanelsEnabled(true);
    listWidget->refreshList(1, nullptr);

    KZVideoFileList* list = KZVideoFileList::instance();
    if (bPlayFirstAdded)
        list->playFirstAdded();

    if (list->lastError != KZVideoFileList::ERROR_NONE) {
        QString text = listErrorText(list->lastError);
        if (!list->lastErrorFile.isEmpty())
            text += QStringLiteral("\n(") + list->lastErrorFile + QLatin1Char(')');
        QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::NoButton, this);
        box.addButton(QObject::tr("KZSTRING_OK"), QMessageBox::AcceptRole);
        box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowMaximizeButtonHint);
        // The first added recording is prepared behind the box.
        box.exec();
        list->lastError = KZVideoFileList::ERROR_NONE;
    }

    disconnect(this, &MainWindow::updateProgressBar, this, nullptr);
    if (progressDialog)
        progressDialog->deleteLater();
    progressDialog = nullptr;
    // Only now, after the box's own event loop, may the next loading start.
    KZVideoFileListLoader::loadingHandled();
}

void MainWindow::onLoadingListEnd()
{
    onLoadingListEnd(false);
}

void MainWindow::onNaturalEnd()
{
    positionBar->reset();
}

void MainWindow::onListPlayEnd()
{
    KZPlayer::instance()->stop();
    if (isFullScreenMode())
        onFullScreen(nullptr, true);
    KZVideoFileList* list = KZVideoFileList::instance();
    list->setCurrentGroup(nullptr);
    list->setCurrentItem(nullptr);
    listWidget->refreshList(0, nullptr);
    KZScreenSaver::setScreenSaverEnabled(true);
    controlWidget->setPlaybackControlsEnabled(false);
    positionBar->setActive(false);
    mapWidget->setMapVisible(false);
}

void MainWindow::onFullScreen(QWidget*, bool force)
{
    KZPlayer* player = KZPlayer::instance();
    if (!force && !player->player()->isLoaded())
        return;
    player->resetRoiWidget();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screenWidth = screen->geometry().width();
    // No painting while the layout changes. The window stays mapped: a window
    // manager that sees it withdrawn and mapped again at once may place it as a
    // normal window and lose the full-screen state.
    setUpdatesEnabled(false);
    bool topmost = false;
    if (isFullScreenMode()) {
        positionBar->setMaximumWidth(screenWidth);
        controlWidget->setMaximumWidth(screenWidth);
        rightPanel->show();
        overlayLayout->removeWidget(controlBar);
        controlBar->setParent(leftPanel);
        leftLayout->insertWidget(2, controlBar);
        titleImageLabel->show();
        controlBar->show();
        centralLayout->setContentsMargins(3, 3, 3, 3);
        restoreGeometry(savedWindowGeometry);
        if (wasMaximized) {
            showNormal();
            showMaximized();
        }
        if (windowWidget)
            windowWidget->refreshMaximizeButton();
    } else {
        wasMaximized = isMaximized();
        if (!wasMaximized)
            savedWindowGeometry = saveGeometry();
        // The controls stay centred over a wide picture.
        const int width = qMax(screenWidth / 2, kMinFullScreenControlsWidth);
        positionBar->setMaximumWidth(width);
        controlWidget->setMaximumWidth(width);
        centralLayout->setContentsMargins(0, 0, 0, 0);
        titleImageLabel->hide();
        rightPanel->hide();
        topmost = true;
        showFullScreen();
        leftLayout->removeWidget(controlBar);
        controlBar->setParent(roiOverlay);
        overlayLayout->insertWidget(1, controlBar);
        controlBar->show();
        startHideTimer();
    }
    setUpdatesEnabled(true);
    WindowSystem::current().setTopmost(winId(), topmost);
}

void MainWindow::onFullScreen(QWidget* widget)
{
    onFullScreen(widget, false);
}

void MainWindow::onCancelFullScreen()
{
    if (!isFullScreenMode())
        return;
    qInfo("198 MainWindow::onCancelFullScreen");
    onFullScreen(nullptr, false);
}

void MainWindow::onOpenFiles()
{
    const QString root = KZWindowsDisk::findCameraDrive();
    if (root.isEmpty()) {
        controlWidget->onOpenFolder();
        return;
    }
    QList<QUrl> urls;
    scanRecognisedSubfolders(root, &urls);
    // Even an empty card gets its (empty) loading.
    KZVideoFileListLoader::start(urls, true);
}

void MainWindow::onOpenList()
{
    const QString path = QCoreApplication::arguments().value(1);
    if (!QFile::exists(path))
        return;
    QList<QUrl> urls;
    // A file that cannot be read gives an empty loading.
    KZVideoFileList::instance()->loadList(path, &urls);
    KZVideoFileListLoader::start(urls, false);
}

void MainWindow::addUrls(QList<QUrl> urls, bool bPlayFirstAdded)
{
    for (const QUrl& url : qAsConst(urls)) {
        if (!kz_video_file::isSupportedUrl(url))
            return;
    }
    QList<QUrl> result;
    for (const QUrl& url : qAsConst(urls)) {
        const QString path = url.toLocalFile();
        if (!QFileInfo(path).isDir()) {
            result.append(url);
        } else if (hasRecognisedSubfolder(path)) {
            scanRecognisedSubfolders(path, &result);
        } else {
            scanRecordingFolder(path, &result, false);
        }
    }
    if (!result.isEmpty())
        KZVideoFileListLoader::start(result, bPlayFirstAdded);
}

void MainWindow::onNextVideo()
{
    QCoreApplication::processEvents();
    const int delay = KZPlayer::instance()->currentSpeed() > kFastSpeed ? kFastNextVideoDelayMs
                                                                         : kNextVideoDelayMs;
    // Through the timer the step has no tool button as sender, so the list
    // reports its end.
    QTimer::singleShot(delay, KZVideoFileList::instance(), &KZVideoFileList::playNextVideo);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    emit windowLoaded();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // While a loading runs the list is the worker's: no second one.
    if (KZVideoFileListLoader::isLoading())
        return;
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls())
        return;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl& url : urls) {
        if (!kz_video_file::isSupportedUrl(url))
            return;
    }
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls())
        return;
    onCancelFullScreen();
    addUrls(mime->urls(), true);
}
