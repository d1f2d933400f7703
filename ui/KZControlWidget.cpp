#include "ui/KZControlWidget.h"

#include "library/RecordingFolders.h"
#include "library/RecordingType.h"
#include "platform/PlatformSettings.h"
#include "ui/KZReleasedSlider.h"
#include "ui/KZSlider.h"
#include "ui/KZSpeedLabel.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

constexpr int kDefaultVolume = 10; // volume 1.0
const char* const kVolumeKey = "volume";
const char* const kPlayIcon = ":/icons/icon_play.png";
const char* const kVolumeOnIcon = ":/icons/icon_volume_on.png";
const char* const kVolumeOffIcon = ":/icons/icon_volume_off.png";
const QSize kVolumeIconBound(22, 22);
const char* const kFolderKey = "folder";

// The dialogs are Qt's own on every platform, so that they look alike and can be
// driven headless; they are what Linux without a desktop theme gives anyway.
constexpr QFileDialog::Options kDialogOptions = QFileDialog::DontUseNativeDialog;

// Where the open dialogs start: the folder chosen last, while it exists, else
// the documents folder.
QString dialogStartFolder()
{
    const QStringList documents =
        QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    QString folder = documents.value(0);
    const auto settings = PlatformSettings::open();
    if (settings->contains(QLatin1String(kFolderKey))) {
        const QString stored = settings->value(QLatin1String(kFolderKey)).toString();
        if (!stored.isEmpty() && QDir(stored).exists())
            folder = stored;
    }
    return folder;
}

// "Video File(*.mp4 *.avi *.mov)". Qt's own dialog splits the patterns at blanks
// only; patterns joined by ";" would read as one pattern that no file matches.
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
    QPainter painter(&dimmed);
    painter.setOpacity(0.3);
    painter.drawPixmap(0, 0, pixmap);
    painter.end();
    icon.addPixmap(dimmed, QIcon::Disabled);
    return icon;
}

void setButtonIcon(KZToolButton* button, const QString& path, const QSize& bound)
{
    const QPixmap pixmap(path);
    button->setIcon(controlIcon(pixmap));
    button->setIconSize(pixmap.size().boundedTo(bound));
}

} // namespace

KZControlWidget::KZControlWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("controlPanel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(70);

    auto panelRow = new QHBoxLayout(this);
    panelRow->setSpacing(0);
    panelRow->setContentsMargins(0, 0, 0, 0);

    speedLabel = new KZSpeedLabel(this);
    panelRow->addWidget(speedLabel);
    speedLabel->setGpsAvailable(false);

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

    captureMenu = new QMenu;
    captureButton->setMenu(captureMenu);
    captureButton->setPopupMode(QToolButton::InstantPopup);
    captureButton->setArrowType(Qt::NoArrow);
    connect(captureMenu, &QMenu::aboutToShow, this, &KZControlWidget::onAboutToShowCaptureMenu);

    buttons->addSpacerItem(new QSpacerItem(10, 0, QSizePolicy::Minimum, QSizePolicy::Preferred));
    contrastButton = addControlButton(buttons, 1, QStringLiteral(":/icons/icon_contrast.png"));
    contrastButton->setToolTip(QObject::tr("KZSTRING_CONTRAST"));
    connect(contrastButton, &QToolButton::clicked, this, &KZControlWidget::onCaptureContrast);

    auto rightGroup = newRow(10, Qt::AlignRight | Qt::AlignVCenter);
    auto sound = new QWidget(this);
    sound->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sound->setFixedWidth(190);
    auto soundRows = new QVBoxLayout(sound);
    rightGroup->addWidget(sound);

    auto volumeRow = newRow(10, Qt::AlignLeft | Qt::AlignVCenter);
    muteButton = addControlButton(volumeRow, 2, QLatin1String(kVolumeOnIcon));
    muteButton->setCheckable(true);
    muteButton->setToolTip(QObject::tr("KZSTRING_MUTE"));
    volumeSlider = new KZSlider(sound);
    volumeSlider->setOrientation(Qt::Horizontal);
    volumeSlider->setRange(0, 100);
    volumeSlider->setMaximumWidth(88);
    {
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

    panelRow->addLayout(buttons);
    panelRow->addLayout(rightGroup);
}

KZControlWidget::~KZControlWidget()
{
    delete captureMenu;
}

KZToolButton* KZControlWidget::addControlButton(QBoxLayout* layout, int sizeClass,
                                                const QString& iconPath)
{
    auto button = new KZToolButton(this);
    button->setObjectName(QStringLiteral("controlButton"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const int side = buttonSide(sizeClass);
    button->setFixedSize(side, side);
    if (!iconPath.isEmpty())
        setButtonIcon(button, iconPath, QSize(side - 4, side - 4));
    layout->addWidget(button);
    return button;
}

QIcon KZControlWidget::buttonIcon(const QString& path)
{
    return controlIcon(QPixmap(path));
}

void KZControlWidget::setPlaybackControlsEnabled(bool enabled)
{
    if (!enabled)
        playButton->setIcon(controlIcon(QPixmap(QLatin1String(kPlayIcon))));
    previousButton->setEnabled(enabled);
    nextFrameButton->setEnabled(enabled);
    nextFileButton->setEnabled(enabled);
    speedLabel->setGpsAvailable(enabled);
    playButton->setEnabled(enabled);
    contrastButton->setEnabled(enabled);
}

void KZControlWidget::setControlsEnabled(bool enabled)
{
    playButton->setEnabled(enabled);
    previousButton->setEnabled(enabled);
    nextFrameButton->setEnabled(enabled);
    nextFileButton->setEnabled(enabled);
    contrastButton->setEnabled(enabled);
    captureButton->setEnabled(enabled);
    stopButton->setEnabled(enabled);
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
    PlatformSettings::open()->setValue(QLatin1String(kVolumeKey), volumeSlider->value());
}

void KZControlWidget::closeCaptureMenu()
{
    captureMenu->close();
}

// TODO: ask the player for a capture (KZPlayer::startCapture) and disable the
// main window while it is pending; the "File", "Print" and contrast-dialog flows
// come with the frame capture output.
void KZControlWidget::onSaveFile()
{
    captureMode = 1;
}

void KZControlWidget::onPrintFile()
{
    captureMode = 2;
}

void KZControlWidget::onCaptureContrast()
{
    captureMode = 3;
}

// TODO: fill the menu with "File" and "Print" while a recording is loaded,
// and tell the user when none is.
void KZControlWidget::onAboutToShowCaptureMenu()
{
}

void KZControlWidget::onOpenFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QObject::tr("KZSTRING_CHOOSE_FOLDER"), dialogStartFolder(),
        QFileDialog::ShowDirsOnly | kDialogOptions);
    if (folder.isEmpty())
        return;
    PlatformSettings::open()->setValue(QLatin1String(kFolderKey), folder);

    QList<QUrl> urls;
    if (hasRecognisedSubfolder(folder))
        scanRecognisedSubfolders(folder, &urls);
    else
        scanRecordingFolder(folder, &urls, false);
    // A folder without recordings still gets its (empty) loading.
    KZVideoFileListLoader::start(urls, true);
}

void KZControlWidget::onOpenFile()
{
    const QList<QUrl> urls = QFileDialog::getOpenFileUrls(
        this, QObject::tr("KZSTRING_OPEN_FILE"), QUrl::fromLocalFile(dialogStartFolder()),
        videoFileFilter(), nullptr, kDialogOptions);
    if (!urls.isEmpty())
        KZVideoFileListLoader::start(urls, true);
}

void KZControlWidget::onRequestVideoCaptureDone(QList<QString>* list)
{
    // TODO: hand the files to the save, print or contrast-dialog flow chosen by
    // captureMode. Until then the completion only ends the pending capture, so
    // the main window never stays disabled.
    const bool brought = list && !list->isEmpty();
    if (mainWindow)
        mainWindow->setEnabled(true);
    if (brought)
        captureMode = 0;
}

void KZControlWidget::paintEvent(QPaintEvent*)
{
    // Lets the stylesheet's background apply to this plain widget.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
