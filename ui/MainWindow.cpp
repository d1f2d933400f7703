#include "ui/MainWindow.h"

#include "app/AppGlobals.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "map/KZMapWidget.h"
#include "media/AVPlayer.h"
#include "player/KZPlayer.h"
#include "player/KZScreenSaver.h"
#include "ui/KZControlWidget.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZSlider.h"
#include "ui/KZSpeedLabel.h"
#include "ui/KZToggleWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoItemLoader.h"
#include "ui/KZVideoListWidget.h"
#include "ui/KZVideoSlider.h"
#include "ui/QProgressIndicator.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

MainWindow* mainWindow = nullptr;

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
    setAcceptDrops(true);
}

MainWindow::~MainWindow() = default;

// TODO: the stored "geometry" and "windowState" settings; until then the
// default size, which the minimum size bounds.
void MainWindow::restoreWindowGeometry()
{
    resize(800, 600);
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
    connect(list, &KZVideoFileList::listUpdateStarted, this, &MainWindow::onLoadingListStart);
    connect(list, &KZVideoFileList::listUpdateEnd, this,
            qOverload<bool>(&MainWindow::onLoadingListEnd));
    connect(listWidget, &KZVideoListWidget::listSelected, this, &MainWindow::onVideoLoad);
    connect(listWidget, &KZVideoListWidget::itemDeleted, player, &KZPlayer::onItemDeleted);
    connect(player, &KZPlayer::onNatualEnd, this, &MainWindow::onNextVideo);
    connect(player, &KZPlayer::onNatualEnd, this, &MainWindow::onNaturalEnd);
    connect(player, &KZPlayer::positionChanged, positionBar, &KZVideoSlider::onPositionChanged);
    connect(player, &KZPlayer::positionChanged, mapWidget, &KZMapWidget::positionChanged);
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

// TODO: hide the control bar at the end of the full-screen auto-hide countdown.
void MainWindow::onHideControl()
{
}

// TODO: the start-up action (list file, camera card or folder dialog).
void MainWindow::onWindowLoaded()
{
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
    if (item == loaderItem)
        loaderItem = nullptr;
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
    }
    loadingItem = item;
    KZPlayer::instance()->load(item);
}

void MainWindow::onUpdateProgressBar(int percent)
{
    if (progressDialog)
        progressDialog->setValue(percent);
}

void MainWindow::onVideoPlayerLoadingEnd(KZVideoItem* item)
{
    // A recording that an overlapping hand-off has replaced while the player
    // opened it does not end the newer hand-off.
    if (item != loadingItem)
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

// TODO: the loading dialog with its progress connection, panels off, player stopped.
void MainWindow::onLoadingListStart()
{
}

// TODO: panels on, list refreshed, first added recording played, error box.
void MainWindow::onLoadingListEnd(bool)
{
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

// TODO: enter and leave full screen.
void MainWindow::onFullScreen(QWidget*, bool)
{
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

// TODO: the camera card, else the folder dialog.
void MainWindow::onOpenFiles()
{
}

// TODO: load the list file named on the command line.
void MainWindow::onOpenList()
{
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
