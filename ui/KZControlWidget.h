#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

class KZReleasedSlider;
class KZSlider;
class KZSpeedLabel;
class KZToolButton;
class QBoxLayout;
class QLabel;
class QMenu;

// The control panel under the position bar: GPS speed read-out, playback
// buttons, capture and contrast buttons, mute button with the volume slider and
// the speed slider with its badge. The panel itself reacts only to its capture
// menu and contrast button; the player connects to the buttons and sliders and
// writes the play icon, the speed badge and the mute state directly.
class KZControlWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KZControlWidget(QWidget* parent = nullptr);
    ~KZControlWidget() override;

    // Play, previous, next frame, next file and contrast, and the speed read-out;
    // switching off shows the play symbol again. Stop and capture stay as they are.
    void setPlaybackControlsEnabled(bool enabled);
    // Play, previous, next frame, next file, contrast, capture and stop.
    void setControlsEnabled(bool enabled);
    // Whether the recording list has a row selected, which Play plays when the
    // player holds no recording.
    void setSelectionToPlay(bool selected);
    // Mute button icon and tooltip, and the volume slider's "muted" look.
    void setMuted(bool muted);
    // Stores the volume slider's value as the setting "volume".
    void saveVolume();
    void closeCaptureMenu();
    // The icon of a panel button from an image file, with a dimmed form for the
    // switched-off button (the player swaps the play and pause icons with it).
    static QIcon buttonIcon(const QString& path);

    KZSpeedLabel* speedLabel = nullptr;
    QMenu* captureMenu = nullptr; // no Qt parent: deleted with the panel
    int captureMode = 0;          // what the pending capture is for, 0 when none
    KZSlider* volumeSlider = nullptr;
    KZToolButton* previousButton = nullptr;
    KZToolButton* playButton = nullptr;
    KZToolButton* stopButton = nullptr;
    KZToolButton* nextFrameButton = nullptr;
    KZToolButton* nextFileButton = nullptr;
    KZToolButton* contrastButton = nullptr;
    KZToolButton* captureButton = nullptr;
    KZReleasedSlider* speedSlider = nullptr; // positions 0 to 6, 3 is 1x
    QLabel* speedBadge = nullptr;
    KZToolButton* muteButton = nullptr;

    // captureMode: where the pending capture goes.
    static constexpr int kCaptureToFile = 1;
    static constexpr int kCaptureToPrinter = 2;
    static constexpr int kCaptureToDialog = 3;

    // The "No play file" notice.
    void showNoPlayFileMessage();
    // One page with the captures that still exist stacked, each fitted into its
    // slot; the files are removed afterwards, printed or not. Nothing at all
    // when none exists.
    void printCaptures(QList<QString>* files);
    // Moves the first capture to a JPEG name the user chooses; cancelling
    // removes the captures. An existing file is replaced only by a move that
    // keeps it until the capture stands in its place; a move that fails is
    // reported and the dialog comes back for another name. Nothing happens for
    // a capture that is gone.
    void saveCaptureAsJpeg(QList<QString>* files);
    // The warning that a picture could not be written under path, with the
    // reason (the system's error text) when there is one.
    static void showSaveFailure(QWidget* parent, const QString& path,
                                const QString& reason = QString());
    // Removes those of the files that still exist.
    static void deleteCaptureFiles(const QList<QString>* files);
    // The captured-image dialog, then its Save or Print, or the removal.
    void showContrastDialog(QList<QString>* files);

private slots:
    void onSaveFile();
    void onPrintFile();
    void onCaptureContrast();
    void onAboutToShowCaptureMenu();

public slots:
    void onOpenFolder();
    void onOpenFile();
    void onRequestVideoCaptureDone(QList<QString>* list);
    // The pending capture could not be written: the user is told why.
    void onRequestVideoCaptureFailed(const QString& path, const QString& reason);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Play is offered exactly when pressing it does something: the controls are
    // on, and the player has a recording to pause or resume or the list a row to play.
    void refreshPlayButton();

    bool controlsOn = true;
    bool playbackOn = true;
    bool selectionToPlay = false;

    KZToolButton* addControlButton(QBoxLayout* layout, int sizeClass, const QString& iconPath);
    // Asks the player for a capture and disables the main window while it is pending.
    void requestCapture(int mode);
};
