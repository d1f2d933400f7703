#pragma once

#include "media/MediaGlobal.h"
#include "process/AppGlobals.h"
#include "ui/FullScreenLayout.h"
#include "ui/PlaybackHandOff.h"

#include <QList>
#include <QMainWindow>
#include <QUrl>

class KZControlWidget;
class KZDrawRectWidget;
class KZMapWidget;
class KZToggleWidget;
class KZVideoItem;
class KZVideoListWidget;
class KZVideoSlider;
class QHBoxLayout;
class QLabel;
class QProgressDialog;
class QProgressIndicator;
class QTimer;
class QVBoxLayout;

// The viewer's one top-level window. It builds the panels (title image,
// picture with the region overlay and the busy spinner, position bar and
// control panel on the left; map panel and recording list on the right), wires
// them to the player and the recording list, and hands a chosen recording to
// the player: stop, wait until the player is clear, build the GPS track on a
// pool thread, then load. The hand-off's states are PlaybackHandOff's, which
// these slots feed; the list loading's dialog is a LoadingDialog, the full-screen
// moves of the panels and the countdown that hides the control bar are
// FullScreenLayout's, the close handling is WindowClose's and the opening of
// recordings is RecordingOpener's. What stays here is the composition root: the widget tree
// and its wiring table, which read best whole and make this file somewhat
// longer than 600 lines. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

signals:
    // Emitted by every show; the start-up action runs on the first.
    void windowLoaded();
    // Loading progress from the list-loading worker, 0 to 100. While the loading
    // dialog is up each report waits until the GUI thread has shown it.
    void updateProgressBar(int percent);

public slots:
    // From the player: playback controls and position bar on or off.
    void onEnable(bool enable);
    void onHideControl();

private slots:
    void onWindowLoaded();
    void onVideoLoad(KZVideoItem* item);
    void onPlayerClearDone();
    void onVideoLoadingEnd();
    void onUpdateProgressBar(int percent);
    void onVideoPlayerLoadingEnd(KZVideoItem* item);
    void onLoadingListStart();
    void onLoadingListEnd(bool bPlayFirstAdded);
    void onLoadingListEnd();
    void onNaturalEnd();
    void onListPlayEnd();
    void onFullScreen(QWidget* widget, bool force);
    void onFullScreen(QWidget* widget);
    void onCancelFullScreen();
    void onOpenFiles();
    void onOpenList();
    void onNextVideo();
    // The media player's status: a recording handed to the player that it
    // cannot open ends its hand-off.
    void onMediaStatusChanged(media::MediaStatus status);

public:
    // Adds dropped or chosen files and folders: nothing at all when any URL is
    // not a local folder or a recording file; folders are expanded here, on the
    // GUI thread; a loader starts unless nothing is left.
    void addUrls(QList<QUrl> urls, bool bPlayFirstAdded);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Stops what runs, frees the recording list, then stores the volume, the
    // normal window geometry and the window state (WindowClose).
    void closeEvent(QCloseEvent* event) override;

public:
    // Installed on the application: Space, Escape, Delete, the double click on
    // the picture and the mouse moves of the full-screen control bar.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The full-screen countdown that hides the control bar (FullScreenLayout).
    void startHideTimer() { fullScreenLayout.startHideTimer(); }
    void stopHideTimer() { fullScreenLayout.stopHideTimer(); }

private:
    friend class TestMainWindow;
    friend class TestOpening;
    friend class MainWindowProbe;
    friend class TestMap;
    friend class FullScreenLayout;
    friend class WindowClose;

    void buildUi();
    // The title image and the control bar, then (with the player) the picture
    // with its overlay and spinner between them.
    void buildLeftPanel(QWidget* central);
    void buildPicture();
    // The map panel, then (after the player) the recording list.
    void buildRightPanel(QWidget* central);
    void buildList();
    void wirePanels();
    void setPanelsEnabled(bool enabled);
    void setBusy(bool busy);
    bool isFullScreenMode() const;
    // Starts a GPS loader or hands a recording to the player, as the hand-off says.
    void carryOut(const PlaybackHandOff::Step& step);
    // A list loading begins: any hand-off in progress ends without a load.
    void endHandOff();

    // The hand-off in progress; its pendingItem() is the choice waiting until the
    // player is clear.
    PlaybackHandOff handOff;
    // Moves the panels when full screen is switched.
    FullScreenLayout fullScreenLayout{*this};
    int screenWidth = 0;
    bool wasMaximized = false;
    bool firstShow = true;
    QHBoxLayout* centralLayout = nullptr;
    QWidget* leftPanel = nullptr;
    QVBoxLayout* leftLayout = nullptr;
    KZDrawRectWidget* roiOverlay = nullptr;
    QVBoxLayout* overlayLayout = nullptr;
    QTimer* hideTimer = nullptr;
    QWidget* rightPanel = nullptr;
    QLabel* titleImageLabel = nullptr;
    QWidget* controlBar = nullptr;
    QProgressIndicator* busyIndicator = nullptr;
    KZVideoSlider* positionBar = nullptr;
    QProgressDialog* progressDialog = nullptr;
    KZVideoListWidget* listWidget = nullptr;
    KZControlWidget* controlWidget = nullptr;
    KZToggleWidget* mapPanel = nullptr;
    KZMapWidget* mapWidget = nullptr;
};
