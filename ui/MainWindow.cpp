#include "ui/MainWindow.h"

#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "map/KZMapWidget.h"
#include "map/KZSpeedLabel.h"
#include "media/AVPlayer.h"
#include "player/KZPlayer.h"
#include "player/KZScreenSaver.h"
#include "platform/WindowSystem.h"
#include "process/AppGlobals.h"
#include "ui/GuiThreadCall.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZSlider.h"
#include "ui/KZToggleWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/KZVideoItemLoader.h"
#include "ui/KZVideoListWidget.h"
#include "ui/KZVideoSlider.h"
#include "ui/KZWindowWidget.h"
#include "ui/LoadingDialog.h"
#include "ui/PlayPauseKey.h"
#include "ui/QProgressIndicator.h"
#include "ui/RecordingOpener.h"
#include "ui/UiLog.h"
#include "ui/WindowClose.h"
#include "ui/WindowGeometry.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

namespace {

constexpr int kPanelWidth = 320;
constexpr int kMapPanelHeight = 360;
constexpr int kControlBarHeight = 90;
// Queue priority of the GPS loader on the global pool, as the list loader's.
constexpr int kLoaderPriority = 5;
// Pause between a natural end and the next recording; longer above 5x speed.
constexpr int kNextVideoDelayMs = 300;
constexpr int kFastNextVideoDelayMs = 600;
constexpr double kFastSpeed = 5.0;
// Delays of the start-up action after the first show: the list file, else the card.
constexpr int kOpenListDelayMs = 100;
constexpr int kOpenCardDelayMs = 300;

// Counts the ends of loadings; written by the worker as it ends, read by the
// window's end handling.
std::atomic<int> loadingsEnded{0};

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
    progressDialog = nullptr;
    hideTimer = nullptr;
    firstShow = true;
    setMinimumSize(1088, 758);
    WindowGeometry::restoreWindowGeometry(this);
    buildUi();

    // Nothing is playable until a recording is loaded.
    controlWidget->setPlaybackControlsEnabled(false);
    positionBar->setActive(false);
    mapWidget->setMapVisible(false);

    connect(this, &MainWindow::windowLoaded, this, &MainWindow::onWindowLoaded,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [] { GuiThreadCall::markLoopEnded(); });
    setAcceptDrops(true);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent* event)
{
    WindowClose(*this).run();
    QMainWindow::closeEvent(event);
}

void MainWindow::buildUi()
{
    auto central = new QWidget(this);
    setCentralWidget(central);
    centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(5, 5, 5, 5);
    centralLayout->setSpacing(0);

    // What needs no player comes first: the player's constructor waits for the
    // answer whether OpenGL works, which main() has asked for on a thread of
    // its own, and the panels are built meanwhile.
    buildLeftPanel(central);
    buildRightPanel(central);
    centralLayout->addWidget(leftPanel);
    centralLayout->addWidget(rightPanel);

    // The player's renderer widget goes into the left panel.
    KZPlayer* player = KZPlayer::instance();
    buildPicture();
    buildList();
    player->setPositionSlider(positionBar->videoSlider);
    player->setControls(controlWidget);
    player->setRoiWidget(roiOverlay);

    wirePanels();
}

void MainWindow::buildLeftPanel(QWidget* central)
{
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

    controlWidget = new KZControlWidget(controlBar);
    controlBarLayout->addWidget(controlWidget);
}

void MainWindow::buildPicture()
{
    QWidget* picture = KZPlayer::instance()->rendererWidget();
    // No renderer at all (renderers not registered): an empty picture keeps the
    // layout and the overlay in place.
    if (!picture)
        picture = new QWidget(leftPanel);
    // Between the title image and the control bar.
    leftLayout->insertWidget(1, picture);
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
}

void MainWindow::buildRightPanel(QWidget* central)
{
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
}

void MainWindow::buildList()
{
    // Its constructor makes the first use of the recording list, so the list is
    // created after the player.
    listWidget = new KZVideoListWidget(rightPanel);
    listWidget->setFixedWidth(kPanelWidth);
    listWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    rightPanel->layout()->addWidget(listWidget);
}

// The connections between the panels, the player and the recording list, in
// the order they are made.
void MainWindow::wirePanels()
{
    KZPlayer* player = KZPlayer::instance();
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
            [this] { GuiThreadCall::runAndWait(this, [this] { onLoadingListStart(); }); },
            Qt::DirectConnection);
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
    connect(listWidget, &KZVideoListWidget::selectionChanged, controlWidget,
            &KZControlWidget::setSelectionToPlay);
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
    // A stopped player shows no picture to capture: the button says so.
    controlWidget->captureButton->setEnabled(enable);
    positionBar->setActive(enable);
    if (!enable)
        mapWidget->setMapVisible(false);
}

void MainWindow::onHideControl()
{
    fullScreenLayout.hideControls();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && !testAttribute(Qt::WA_Disabled)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space)
            return PlayPauseKey::take(this, watched);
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
    handOff.choose(item);
    KZPlayer::instance()->stop();
}

void MainWindow::onPlayerClearDone()
{
    disconnect(KZPlayer::instance(), &KZPlayer::playerClearedDone, this,
               &MainWindow::onPlayerClearDone);
    carryOut(handOff.playerCleared());
}

void MainWindow::onVideoLoadingEnd()
{
    auto item = qobject_cast<KZVideoItem*>(sender());
    if (!item)
        return;
    disconnect(item, &KZVideoItem::loadAVIInfoEnd, this, &MainWindow::onVideoLoadingEnd);
    carryOut(handOff.trackLoaded(item));
}

void MainWindow::carryOut(const PlaybackHandOff::Step& step)
{
    switch (step.action) {
    case PlaybackHandOff::Action::StartLoader:
        connect(step.item, &KZVideoItem::loadAVIInfoEnd, this, &MainWindow::onVideoLoadingEnd,
                Qt::UniqueConnection);
        QThreadPool::globalInstance()->start(new KZVideoItemLoader(step.item), kLoaderPriority);
        break;
    case PlaybackHandOff::Action::LoadMedia:
        KZPlayer::instance()->load(step.item);
        break;
    case PlaybackHandOff::Action::None:
        break;
    }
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
    if (!handOff.mediaStarted(item))
        return;
    if (item)
        emit mapWidget->updateMap(item);
    setBusy(false);
    setPanelsEnabled(true);
}

void MainWindow::onMediaStatusChanged(media::MediaStatus status)
{
    if (status != media::InvalidMedia)
        return;
    KZVideoItem* item = handOff.mediaInvalid();
    if (!item)
        return;
    setBusy(false);
    setPanelsEnabled(true);
    listWidget->showOpenFailure(item);
}

void MainWindow::onLoadingListStart()
{
    // Each report of the worker waits until the dialog shows it.
    connect(this, &MainWindow::updateProgressBar, this, [this](int percent) {
        GuiThreadCall::runAndWait(this, [this, percent] { onUpdateProgressBar(percent); });
    }, Qt::DirectConnection);

    auto dialog = new LoadingDialog(this);
    progressDialog = dialog;
    connect(progressDialog, &QProgressDialog::canceled, KZVideoFileList::instance(),
            &KZVideoFileList::onCancel);
    dialog->present();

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
    handOff.abandon();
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
        // The first added recording is prepared behind the box.
        LoadingDialog::showListError(this, list->lastError, list->lastErrorFile);
        list->lastError = KZVideoFileList::ERROR_NONE;
    }

    disconnect(this, &MainWindow::updateProgressBar, this, nullptr);
    if (progressDialog)
        progressDialog->deleteLater();
    progressDialog = nullptr;
    // Only now, after the box's own event loop, may the next loading start.
    KZVideoFileListLoader::loadingHandled();
    qCDebug(lcLoading) << "loading handled";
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
    const bool entering = !isFullScreenMode();
    if (entering)
        fullScreenLayout.enter();
    else
        fullScreenLayout.leave();
    setUpdatesEnabled(true);
    WindowSystem::current().setTopmost(winId(), entering);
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
    // After a restart the list the old process showed takes the card's place.
    if (RecordingOpener::openRestartList())
        return;
    if (!RecordingOpener::openCard())
        controlWidget->onOpenFolder();
}

void MainWindow::onOpenList()
{
    RecordingOpener::openListFile(QCoreApplication::arguments().value(1));
}

void MainWindow::addUrls(QList<QUrl> urls, bool bPlayFirstAdded)
{
    RecordingOpener::addUrls(urls, bPlayFirstAdded);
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
    if (RecordingOpener::allSupported(mime->urls()))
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
