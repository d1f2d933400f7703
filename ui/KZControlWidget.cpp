/*
 * Builds the control bar and runs its capture flows. The constructor lays out the speed read-out,
 * a centred row of playback, capture and contrast buttons, and a fixed-width block with the volume
 * and speed sliders. Three flags together decide whether Play is enabled. A capture starts in
 * requestCapture, which stores captureMode and disables the main window; onRequestVideoCaptureDone
 * later routes the captured file list to printing, saving as JPEG or the captured-image dialog,
 * then enables the window again. The open-file and open-folder slots hand the chosen paths to the
 * loader and the opener.
 */
#include "ui/KZControlWidget.h"

#include "library/RecordingFolders.h"
#include "library/RecordingType.h"
#include "map/KZSpeedLabel.h"
#include "platform/PlatformSettings.h"
#include "player/KZPlayer.h"
#include "media/AVPlayer.h"
#include "ui/CaptureFileMove.h"
#include "ui/DialogStartFolder.h"
#include "ui/FitGeometry.h"
#include "ui/KZGraphicDialog.h"
#include "ui/KZMessageBox.h"
#include "ui/KZReleasedSlider.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/MainWindow.h"
#include "ui/RecordingOpener.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

constexpr int kDefaultVolume = 10; // volume 1.0
// The constructor reads this key back, falling back to kDefaultVolume when it is absent;
// saveVolume writes it.
const char* const kVolumeKey = "volume";
const char* const kPlayIcon = ":/icons/icon_play.png";
const char* const kVolumeOnIcon = ":/icons/icon_volume_on.png";
const char* const kVolumeOffIcon = ":/icons/icon_volume_off.png";
// Size class 2's side of 26 less 4, so the icon that setMuted sets matches the bound the mute
// button got when it was built.
const QSize kVolumeIconBound(22, 22);

// "Video File(*.mp4 *.avi *.mov)". Qt's own dialog, which Qt shows where the
// desktop has none, splits the patterns at blanks only; patterns joined by ";"
// would read as one pattern that no file matches.
QString videoFileFilter()
{
    QStringList patterns;
    for (const QString& extension : videoFileExtensions)
        patterns << QStringLiteral("*.") + extension;
    return QObject::tr("KZSTRING_VIDEO_FILE") + QLatin1Char('(')
           + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Side of a control button for its size class.
int buttonSide(int sizeClass)
{
    // Class 0 is the playback row (58), class 1 capture and contrast (36), class 2 the mute button
    // (26); any other value gets 66.
    switch (sizeClass) {
    case 0:
        return 58;
    case 1:
        return 36;
    case 2:
        return 26;
    default:
        return 66;
    }
}

QHBoxLayout* newRow(int spacing, Qt::Alignment alignment)
{
    // With no margins, only the spacing separates the row's items; the parent layout that adds the
    // row takes ownership of it.
    auto row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setAlignment(alignment);
    return row;
}

// The style's own disabled form of a white glyph is white again, so a button
// that is switched off would look usable; it gets a dimmed glyph instead.
QIcon controlIcon(const QPixmap& pixmap)
{
    QIcon icon(pixmap);
    QPixmap dimmed(pixmap.size());
    dimmed.fill(Qt::transparent);
    // The copy is painted at 30% opacity onto a transparent pixmap of the same size, so only the
    // glyph's own pixels are dimmed.
    QPainter painter(&dimmed);
    painter.setOpacity(0.3);
    painter.drawPixmap(0, 0, pixmap);
    painter.end();
    // Registered only for the Disabled mode; every other mode keeps the original pixmap.
    icon.addPixmap(dimmed, QIcon::Disabled);
    return icon;
}

void setButtonIcon(KZToolButton* button, const QString& path, const QSize& bound)
{
    const QPixmap pixmap(path);
    button->setIcon(controlIcon(pixmap));
    // boundedTo takes the smaller value per dimension: a 64x48 image in a class 0 button (bound
    // 54x54) gets 54x48, while a 20x20 image keeps 20x20.
    button->setIconSize(pixmap.size().boundedTo(bound));
}

} // namespace

KZControlWidget::KZControlWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("controlPanel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height is fixed whatever the window size; only the width follows the parent layout.
    setFixedHeight(70);

    auto panelRow = new QHBoxLayout(this);
    panelRow->setSpacing(0);
    panelRow->setContentsMargins(0, 0, 0, 0);

    speedLabel = new KZSpeedLabel(this);
    panelRow->addWidget(speedLabel);
    // setPlaybackControlsEnabled switches this later, together with the other playback controls.
    speedLabel->setGpsAvailable(false);

    // Button order left to right: previous, play, stop, next frame, next file, capture, then a gap
    // and contrast.
    auto buttons = newRow(10, Qt::AlignCenter);
    previousButton = addControlButton(buttons, 0, QStringLiteral(":/icons/icon_skip_previous.png"));
    previousButton->setToolTip(QObject::tr("KZSTRING_PREVIOUS_FILE"));
    playButton = addControlButton(buttons, 0, QLatin1String(kPlayIcon));
    playButton->setToolTip(QObject::tr("KZSTRING_PLAY"));
    stopButton = addControlButton(buttons, 0, QStringLiteral(":/icons/icon_stop.png"));
    stopButton->setToolTip(QObject::tr("KZSTRING_STOP"));
    nextFrameButton = addControlButton(buttons, 0, QStringLiteral(":/icons/icon_fast_forward.png"));
    nextFrameButton->setToolTip(QObject::tr("KZSTRING_NEXT_FRAME"));
    nextFileButton = addControlButton(buttons, 0, QStringLiteral(":/icons/icon_skip_next.png"));
    nextFileButton->setToolTip(QObject::tr("KZSTRING_NEXT_FILE"));
    captureButton = addControlButton(buttons, 1, QStringLiteral(":/icons/icon_capture.png"));
    captureButton->setToolTip(QObject::tr("KZSTRING_CAPTURE"));

    // Created without a parent, so it is not a child widget of the panel; the destructor deletes
    // it.
    captureMenu = new QMenu;
    captureButton->setMenu(captureMenu);
    // InstantPopup opens the menu on any press and does not trigger the button's own action, so
    // capture is reached only through the menu's entries.
    captureButton->setPopupMode(QToolButton::InstantPopup);
    captureButton->setArrowType(Qt::NoArrow);
    // The entries are made just before the menu shows, after a check that a recording is loaded.
    connect(captureMenu, &QMenu::aboutToShow, this, &KZControlWidget::onAboutToShowCaptureMenu);

    buttons->addSpacerItem(new QSpacerItem(10, 0, QSizePolicy::Minimum, QSizePolicy::Preferred));
    contrastButton = addControlButton(buttons, 1, QStringLiteral(":/icons/icon_contrast.png"));
    contrastButton->setToolTip(QObject::tr("KZSTRING_CONTRAST"));
    // The contrast button skips the menu and goes straight to a capture for the captured-image
    // dialog.
    connect(contrastButton, &QToolButton::clicked, this, &KZControlWidget::onCaptureContrast);

    auto rightGroup = newRow(10, Qt::AlignRight | Qt::AlignVCenter);
    auto sound = new QWidget(this);
    sound->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A fixed 190-pixel block that stacks the volume row above the speed row.
    sound->setFixedWidth(190);
    auto soundRows = new QVBoxLayout(sound);
    rightGroup->addWidget(sound);

    auto volumeRow = newRow(10, Qt::AlignLeft | Qt::AlignVCenter);
    // Size class 2 gives a 26-pixel button with a 22x22 icon bound, the same bound setMuted uses
    // later.
    muteButton = addControlButton(volumeRow, 2, QLatin1String(kVolumeOnIcon));
    muteButton->setCheckable(true);
    muteButton->setToolTip(QObject::tr("KZSTRING_MUTE"));
    volumeSlider = new KZSlider(sound);
    volumeSlider->setOrientation(Qt::Horizontal);
    volumeSlider->setRange(0, 100);
    volumeSlider->setMaximumWidth(88);
    {
        // The settings object lives only for this block, just long enough to read the stored
        // volume.
        const auto settings = PlatformSettings::open();
        // A stored value that is not a number reads as 0.
        volumeSlider->setValue(settings->contains(QLatin1String(kVolumeKey))
                                   ? settings->value(QLatin1String(kVolumeKey)).toInt()
                                   : kDefaultVolume);
    }
    volumeSlider->setMinimumWidth(80);
    volumeRow->addWidget(volumeSlider);
    soundRows->addLayout(volumeRow);

    auto speedRow = newRow(10, Qt::AlignLeft | Qt::AlignVCenter);
    auto speedIcon = new QLabel(sound);
    speedIcon->setPixmap(QPixmap(QStringLiteral(":/icons/icon_speed.png")));
    speedIcon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    speedIcon->setFixedSize(26, 26);
    speedRow->addWidget(speedIcon);
    speedSlider = new KZReleasedSlider(sound);
    speedSlider->setMaximumWidth(88);
    // Seven positions with a tick at each; the badge's starting text "1x" matches the middle
    // position.
    speedSlider->setTickInterval(1);
    speedSlider->setValue(3);
    speedSlider->setRange(0, 6); // after the value, which stays 3 (1x)
    speedSlider->setToolTip(QObject::tr("KZSTRING_SPEED"));
    speedRow->addWidget(speedSlider);
    speedBadge = new QLabel(QStringLiteral("1x"), sound);
    speedBadge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    speedBadge->setFixedSize(26, 17);
    speedBadge->setObjectName(QStringLiteral("speedX"));
    speedBadge->setAlignment(Qt::AlignCenter);
    speedRow->addWidget(speedBadge);
    soundRows->addLayout(speedRow);

    rightGroup->addSpacerItem(new QSpacerItem(20, 0, QSizePolicy::Maximum, QSizePolicy::Preferred));

    // The centred button row sits between the read-out and the right-hand group.
    panelRow->addLayout(buttons);
    panelRow->addLayout(rightGroup);
}

KZControlWidget::~KZControlWidget()
{
    // This also deletes the actions made in onAboutToShowCaptureMenu, since they are parented to
    // the menu.
    delete captureMenu;
}

KZToolButton* KZControlWidget::addControlButton(QBoxLayout* layout, int sizeClass,
                                                const QString& iconPath)
{
    // Parented to the panel; the layout only positions the button.
    auto button = new KZToolButton(this);
    button->setObjectName(QStringLiteral("controlButton"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const int side = buttonSide(sizeClass);
    button->setFixedSize(side, side);
    // An empty path leaves the button without an icon.
    if (!iconPath.isEmpty())
        setButtonIcon(button, iconPath, QSize(side - 4, side - 4));
    layout->addWidget(button);
    return button;
}

QIcon KZControlWidget::buttonIcon(const QString& path)
{
    // The same dimmed disabled form as the panel's own buttons, so a play or pause icon swapped in
    // by the player still looks switched off when disabled.
    return controlIcon(QPixmap(path));
}

void KZControlWidget::setPlaybackControlsEnabled(bool enabled)
{
    // Only when switching off: the button may still carry the pause icon, and a disabled Play must
    // show the play symbol.
    if (!enabled)
        playButton->setIcon(controlIcon(QPixmap(QLatin1String(kPlayIcon))));
    previousButton->setEnabled(enabled);
    nextFrameButton->setEnabled(enabled);
    nextFileButton->setEnabled(enabled);
    speedLabel->setGpsAvailable(enabled);
    // Stored before refreshPlayButton so that Play's state follows the new value; Play is never
    // enabled directly here.
    playbackOn = enabled;
    refreshPlayButton();
    contrastButton->setEnabled(enabled);
}

void KZControlWidget::setControlsEnabled(bool enabled)
{
    // With controlsOn false, Play stays off whatever is loaded or selected.
    controlsOn = enabled;
    refreshPlayButton();
    previousButton->setEnabled(enabled);
    nextFrameButton->setEnabled(enabled);
    nextFileButton->setEnabled(enabled);
    contrastButton->setEnabled(enabled);
    captureButton->setEnabled(enabled);
    stopButton->setEnabled(enabled);
}

void KZControlWidget::setSelectionToPlay(bool selected)
{
    selectionToPlay = selected;
    refreshPlayButton();
}

void KZControlWidget::refreshPlayButton()
{
    // Example: controls on, no recording (playbackOn false) but a row selected gives enabled;
    // controlsOn false gives disabled in every case.
    playButton->setEnabled(controlsOn && (playbackOn || selectionToPlay));
}

void KZControlWidget::setMuted(bool muted)
{
    muteButton->setToolTip(muted ? QObject::tr("KZSTRING_UNMUTE") : QObject::tr("KZSTRING_MUTE"));
    setButtonIcon(muteButton, QLatin1String(muted ? kVolumeOffIcon : kVolumeOnIcon),
                  kVolumeIconBound);
    // The stylesheet keys the filled part's colour on this property; a property
    // change alone does not restyle the widget.
    volumeSlider->setProperty("muted", muted);
    volumeSlider->style()->unpolish(volumeSlider);
    volumeSlider->style()->polish(volumeSlider);
    volumeSlider->update();
}

void KZControlWidget::saveVolume()
{
    // Written only when called; the value is read back the next time a panel is built.
    PlatformSettings::open()->setValue(QLatin1String(kVolumeKey), volumeSlider->value());
}

void KZControlWidget::closeCaptureMenu()
{
    captureMenu->close();
}

void KZControlWidget::requestCapture(int mode)
{
    // Set first, because onRequestVideoCaptureDone chooses the flow from it.
    captureMode = mode;
    if (KZPlayer::instance()->startCapture()) {
        // Nothing else may start until the capture has been handled.
        if (mainWindow)
            mainWindow->setEnabled(false);
    } else if (!KZPlayer::instance()->player()->isPlaying()) {
        // Nothing plays that could be captured: a stop closes the recording (none
        // is loaded afterwards), and one that played to its end stays loaded but
        // stopped until the next recording is chosen or the list ends.
        showNoPlayFileMessage();
    }
}

void KZControlWidget::onSaveFile()
{
    requestCapture(kCaptureToFile);
}

void KZControlWidget::onPrintFile()
{
    requestCapture(kCaptureToPrinter);
}

// Contrast goes straight to a capture whose result opens the captured-image dialog.
void KZControlWidget::onCaptureContrast()
{
    requestCapture(kCaptureToDialog);
}

void KZControlWidget::onAboutToShowCaptureMenu()
{
    // With no recording loaded, the menu is emptied so that it opens with no entries, and the
    // notice is shown.
    if (!KZPlayer::instance()->player()->isLoaded()) {
        captureMenu->clear();
        showNoPlayFileMessage();
        return;
    }
    // The entries are built once and kept while a recording stays loaded; a later clear makes the
    // next opening build them again.
    if (!captureMenu->isEmpty())
        return;
    // Parented to the menu, so clearing or deleting the menu deletes the actions too.
    auto* toFile = new QAction(QObject::tr("KZSTRING_AS_FILE"), captureMenu);
    connect(toFile, &QAction::triggered, this, &KZControlWidget::onSaveFile);
    captureMenu->addAction(toFile);
    auto* toPrinter = new QAction(QObject::tr("KZSTRING_AS_PRINT"), captureMenu);
    connect(toPrinter, &QAction::triggered, this, &KZControlWidget::onPrintFile);
    captureMenu->addAction(toPrinter);
}

void KZControlWidget::showNoPlayFileMessage()
{
    // Runs modally on mainWindow, which may be null; the OK button gets the translated text.
    KZMessageBox box(QMessageBox::Warning, QString(), QObject::tr("KZSTRING_NO_PLAY_FILE"),
                     QMessageBox::Ok, mainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.button(QMessageBox::Ok)->setText(QObject::tr("KZSTRING_OK"));
    box.exec();
}

void KZControlWidget::onOpenFolder()
{
    // A cancelled dialog returns an empty string, which ends here without changing the remembered
    // folder.
    const QString folder = QFileDialog::getExistingDirectory(
        this, QObject::tr("KZSTRING_CHOOSE_FOLDER"), DialogStartFolder::forOpening(),
        QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    // Remembered before the folder is opened, so the next dialog starts from it.
    DialogStartFolder::rememberChosen(folder);
    RecordingOpener::openFolder(folder);
}

void KZControlWidget::onOpenFile()
{
    // Several files may be chosen; they go to the loader as URLs.
    const QList<QUrl> urls = QFileDialog::getOpenFileUrls(
        this, QObject::tr("KZSTRING_OPEN_FILE"),
        QUrl::fromLocalFile(DialogStartFolder::forOpening()),
        videoFileFilter());
    // An empty list (a cancelled dialog) starts nothing.
    if (!urls.isEmpty())
        KZVideoFileListLoader::start(urls, true);
}

void KZControlWidget::onRequestVideoCaptureDone(QList<QString>* list)
{
    // The flows' dialogs are windows of their own: they take input although the
    // main window stays disabled until they are done.
    if (list && !list->isEmpty()) {
        // captureMode, stored by requestCapture, picks the flow; any other value handles nothing.
        switch (captureMode) {
        case kCaptureToPrinter:
            printCaptures(list);
            break;
        case kCaptureToFile:
            saveCaptureAsJpeg(list);
            break;
        case kCaptureToDialog:
            showContrastDialog(list);
            break;
        default:
            break;
        }
        // Reset only after a non-empty list has been routed.
        captureMode = 0;
    }
    // Enabled again after the flow's modal dialogs have closed, also for a null or empty list.
    if (mainWindow)
        mainWindow->setEnabled(true);
}

void KZControlWidget::onRequestVideoCaptureFailed(const QString& path, const QString& reason)
{
    // The player has given the window back already.
    showSaveFailure(mainWindow, path, reason);
}

void KZControlWidget::saveCaptureAsJpeg(QList<QString>* files)
{
    // A capture that is gone (saved already) has nothing to put anywhere, and an
    // existing file must not be touched for it.
    if (!files || files->isEmpty() || !QFile::exists(files->first()))
        return;
    // Only the first capture is saved; the loop below works on this one file.
    const QString capture = files->first();
    // Every round opens in the documents or home folder, not in the folder chosen in the round
    // before.
    const QString startFolder = DialogStartFolder::documentsOrHome();
    const QString filter = QStringLiteral("JPEG file (*.jpg)");
    // Repeats until a move succeeds, the user cancels, or the capture has disappeared; answering
    // No to the overwrite question starts another round.
    for (;;) {
        QString selectedFilter = filter;
        const QString answer = QFileDialog::getSaveFileName(
            this, QObject::tr("KZSTRING_SAVE_AS"), startFolder, filter, &selectedFilter,
            QFileDialog::DontConfirmOverwrite);
        if (answer.isEmpty()) {
            deleteCaptureFiles(files);
            return;
        }
        const QFileInfo chosen(answer);
        // The name up to its first dot, always with the extension ".jpg".
        const QString target = chosen.absoluteDir().path() + QDir::separator()
                               + chosen.baseName() + QStringLiteral(".jpg");
        if (QFile::exists(target)) {
            KZMessageBox box(QMessageBox::Warning, QString(), QObject::tr("KZSTRING_OVERWRITE"),
                             QMessageBox::Yes | QMessageBox::No, this,
                             Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
            // These flags replace the ones passed to the constructor.
            box.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint
                               | Qt::CustomizeWindowHint);
            box.button(QMessageBox::Yes)->setText(QObject::tr("KZSTRING_YES"));
            box.button(QMessageBox::No)->setText(QObject::tr("KZSTRING_NO"));
            if (box.exec() != QMessageBox::Yes)
                continue;
        }
        // The capture usually lies on another file system (the runtime
        // folder): a plain rename would copy it in place, and leave a cut-off
        // file there when the copy fails.
        QString reason;
        // On true the capture stands at target and nothing is left to remove.
        if (CaptureFileMove::replace(capture, target, &reason))
            return;
        // The capture is still there: the user chooses another name (or
        // cancels, which removes it).
        showSaveFailure(this, target, reason);
        // The box ran the event loop: nothing is left to save when the capture went.
        if (!QFile::exists(capture))
            return;
    }
}

void KZControlWidget::showSaveFailure(QWidget* parent, const QString& path, const QString& reason)
{
    // Each part gets its own line; the path is shown with native separators, so C:/pics/a.jpg
    // shows as C:\pics\a.jpg on Windows.
    QString text = QObject::tr("KZSTRING_SAVE_FAILED");
    if (!path.isEmpty())
        text += QLatin1Char('\n') + QDir::toNativeSeparators(path);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    KZMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, parent,
                     Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.button(QMessageBox::Ok)->setText(QObject::tr("KZSTRING_OK"));
    box.exec();
}

void KZControlWidget::printCaptures(QList<QString>* files)
{
    // Captures that are gone (printed or saved already from the captured-image
    // dialog) give no page, not even a blank one.
    QStringList present;
    // A null list counts as empty.
    for (const QString& path : files ? *files : QList<QString>()) {
        if (QFile::exists(path))
            present << path;
    }
    if (present.isEmpty())
        return;
    // ScreenResolution sets the painting resolution to the screen's, so page coordinates are in
    // screen pixels.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setDocName(QStringLiteral("DRS"));
    {
        QPrintDialog dialog(&printer, this);
        // When the printer is not valid or the dialog is cancelled, nothing is painted, but the
        // files are still removed below.
        if (printer.isValid() && dialog.exec() == QDialog::Accepted) {
            QPainter painter(&printer);
            const int width = painter.device()->width();
            const int height = painter.device()->height();
            // Example: a page 1000 wide and 1400 high with two captures gives a margin of 50,
            // width 900 and slots 650 high, the second starting at y 700.
            const int margin = int(width * 0.05);
            const int availableWidth = width - 2 * margin;
            // Integer division spreads the height between the margins evenly over the captures;
            // any remainder stays blank at the bottom.
            const int slotHeight = (height - 2 * margin) / present.size();
            for (int i = 0; i < present.size(); ++i) {
                const QImage image(present.at(i));
                const QRect slot(margin, margin + i * slotHeight, availableWidth, slotHeight);
                // Each image gets slot i, passed through fitRect and then toCoveringRect before
                // drawing.
                painter.drawImage(toCoveringRect(fitRect(image.size(), slot)), image);
            }
            painter.end();
        }
    }
    // Only the files that existed at the start are removed, whether the page was printed or not.
    for (const QString& path : qAsConst(present))
        QFile::remove(path);
}

void KZControlWidget::deleteCaptureFiles(const QList<QString>* files)
{
    // A null list removes nothing.
    if (!files)
        return;
    for (const QString& path : *files) {
        if (QFile::exists(path))
            QFile::remove(path);
    }
}

void KZControlWidget::showContrastDialog(QList<QString>* files)
{
    if (!files || files->isEmpty())
        return;
    // Parented to the panel and deleted after its follow-up has run.
    auto* dialog = new KZGraphicDialog(this);
    dialog->setFiles(*files);
    dialog->setRequester(this);
    dialog->exec();
    // The dialog's list after exec, copied because the flows below take a non-const list pointer.
    QList<QString> copy = dialog->files();
    // A file or printer result reuses the capture flows on that list; any other result removes the
    // files that were handed in.
    switch (dialog->resultCode) {
    case kCaptureToFile:
        saveCaptureAsJpeg(&copy);
        break;
    case kCaptureToPrinter:
        printCaptures(&copy);
        break;
    default:
        deleteCaptureFiles(files);
        break;
    }
    delete dialog;
}

void KZControlWidget::paintEvent(QPaintEvent*)
{
    // Lets the stylesheet's background apply to this plain widget.
    QStyleOption option;
    // initFrom copies the widget's rectangle, palette and state into the option that the style
    // draws from.
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
