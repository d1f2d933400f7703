/*
 * Builds a fixed-size frameless dialog with one viewer panel (image view, three zoom buttons and a
 * contrast slider) above a row of Print, Save and Close buttons, and routes their signals. The
 * zoom and slider slots find the panel through sender() and panelForControl, so they do nothing
 * when called directly. setFiles must come before Save or Print. Both first encode the view's
 * current pixmap as JPEG and write it over the first file. Only on success do they set resultCode
 * and pass the file list to the requester, if one is set.
 */
#include "ui/KZGraphicDialog.h"

#include "platform/SafeFileWriter.h"
#include "ui/KZControlWidget.h"
#include "ui/KZImageWidget.h"
#include "ui/KZReleasedSlider.h"
#include "ui/KZToolButton.h"

#include <QBuffer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
// The tooltip key is translated here; the icon is drawn at 24 by 24 inside the fixed 50 by 50
// button.
KZToolButton* makeZoomButton(QWidget* parent, const char* tooltipKey, const QString& icon)
{
    auto* button = new KZToolButton(parent);
    button->setObjectName(QStringLiteral("expandButton"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(50, 50);
    button->setToolTip(QObject::tr(tooltipKey));
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(24, 24));
    return button;
}

QPushButton* makePushButton(QWidget* parent, const char* textKey)
{
    auto* button = new QPushButton(QObject::tr(textKey), parent);
    button->setObjectName(QStringLiteral("normalButton"));
    return button;
}
} // namespace

KZGraphicDialog::KZGraphicDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // With no margins or spacing, the viewer row gets what the 50-pixel button row leaves of the
    // 430.
    setFixedSize(512, 430);

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    auto* viewerRow = new QWidget(this);
    viewerRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* viewerLayout = new QHBoxLayout(viewerRow);
    viewerLayout->setSpacing(0);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    // An empty title leaves the control group box without a caption.
    viewerLayout->addWidget(createViewerPanel(viewerRow, &viewerPanel, QString()));
    mainLayout->addWidget(viewerRow);

    auto* buttonRow = new QWidget(this);
    buttonRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buttonRow->setFixedHeight(50);
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPushButton* print = makePushButton(buttonRow, "KZSTRING_PRINT");
    connect(print, &QPushButton::clicked, this, &KZGraphicDialog::onPrint);
    buttonLayout->addWidget(print);
    QPushButton* save = makePushButton(buttonRow, "KZSTRING_SAVE");
    connect(save, &QPushButton::clicked, this, &KZGraphicDialog::onSave);
    buttonLayout->addWidget(save);
    QPushButton* close = makePushButton(buttonRow, "KZSTRING_CLOSE");
    connect(close, &QPushButton::clicked, this, &KZGraphicDialog::onClose);
    buttonLayout->addWidget(close);
    mainLayout->addWidget(buttonRow);
}

KZGraphicDialog::~KZGraphicDialog()
{
    // Deleting a child widget first takes it out of its parent's children, so the dialog's own
    // teardown does not delete it a second time.
    delete viewerPanel.imageWidget;
    viewerPanel.imageWidget = nullptr;
}

QWidget* KZGraphicDialog::createViewerPanel(QWidget* parent, ViewerPanel* panel,
                                            const QString& title)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    // Created without a parent; adding it to the layout makes it a child of widget.
    panel->imageWidget = new KZImageWidget;
    layout->addWidget(panel->imageWidget);
    layout->addItem(new QSpacerItem(0, 10, QSizePolicy::Preferred, QSizePolicy::Maximum));

    auto* group = new QGroupBox(title, widget);
    group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    group->setFixedHeight(80);
    layout->addWidget(group);
    auto* controls = new QHBoxLayout(group);
    controls->setContentsMargins(2, 2, 2, 2);
    controls->setSpacing(2);
    controls->setAlignment(Qt::AlignCenter);

    panel->zoomInButton =
        makeZoomButton(group, "KZSTRING_ZOOM_IN", QStringLiteral(":/icons/icon_zoom_in.png"));
    // Connected to pressed, not clicked, so each zoom step happens on the press.
    connect(panel->zoomInButton, &QToolButton::pressed, this, &KZGraphicDialog::onZoomIn);
    controls->addWidget(panel->zoomInButton);
    panel->fitButton = makeZoomButton(group, "KZSTRING_ZOOM_ORIGINAL",
                                      QStringLiteral(":/icons/icon_zoom_fit.png"));
    connect(panel->fitButton, &QToolButton::pressed, this, &KZGraphicDialog::onFit);
    controls->addWidget(panel->fitButton);
    panel->zoomOutButton =
        makeZoomButton(group, "KZSTRING_ZOOM_OUT", QStringLiteral(":/icons/icon_zoom_out.png"));
    connect(panel->zoomOutButton, &QToolButton::pressed, this, &KZGraphicDialog::onZoomOut);
    controls->addWidget(panel->zoomOutButton);
    controls->addItem(new QSpacerItem(20, 0, QSizePolicy::Maximum, QSizePolicy::Preferred));

    auto* contrastIcon = new QLabel(group);
    contrastIcon->setPixmap(QPixmap(QStringLiteral(":/icons/icon_contrast.png")));
    contrastIcon->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    controls->addWidget(contrastIcon);
    panel->contrastSlider = new KZReleasedSlider(group);
    panel->contrastSlider->setRange(0, 100);
    panel->contrastSlider->setValue(0);
    // The contrast is applied only on release. KZSlider takes no focus and ignores the wheel, so
    // the mouse is its only user input, and a drag does not re-render at each step.
    connect(panel->contrastSlider, &KZSlider::mouseReleased, this,
            &KZGraphicDialog::onReleasedSlider);
    controls->addWidget(panel->contrastSlider);
    return widget;
}

KZGraphicDialog::ViewerPanel* KZGraphicDialog::panelForControl(QObject* object)
{
    if (!object)
        return nullptr;
    // Only the one panel exists; any other object, or none, gives null.
    if (object == viewerPanel.zoomInButton || object == viewerPanel.zoomOutButton
        || object == viewerPanel.fitButton || object == viewerPanel.contrastSlider)
        return &viewerPanel;
    return nullptr;
}

bool KZGraphicDialog::setFiles(const QList<QString>& files)
{
    if (files.isEmpty())
        return false;
    fileList = files;
    // The remaining files are kept for the requester but never shown.
    viewerPanel.imageWidget->loadImage(fileList.first());
    return true;
}

void KZGraphicDialog::setRequester(KZControlWidget* control)
{
    requester = control;
}

void KZGraphicDialog::onZoomIn()
{
    auto* button = qobject_cast<KZToolButton*>(sender());
    // 1.25 and 0.8 undo each other, so when neither hits a bound, one step in and one out return
    // to the same scale, e.g. 1.0 to 1.25 and back.
    if (ViewerPanel* panel = button ? panelForControl(button) : nullptr)
        panel->imageWidget->zoomBy(1.25);
}

void KZGraphicDialog::onZoomOut()
{
    auto* button = qobject_cast<KZToolButton*>(sender());
    if (ViewerPanel* panel = button ? panelForControl(button) : nullptr)
        panel->imageWidget->zoomBy(0.8);
}

void KZGraphicDialog::onFit()
{
    auto* button = qobject_cast<KZToolButton*>(sender());
    if (ViewerPanel* panel = button ? panelForControl(button) : nullptr)
        panel->imageWidget->fitImage();
}

void KZGraphicDialog::showEvent(QShowEvent* event)
{
    // The widget's handler, not the dialog's: the dialog is not centred again.
    QWidget::showEvent(event);
    // Every show refits, resetting the zoom and the lower zoom bound to the view's current size.
    viewerPanel.imageWidget->fitImage();
}

void KZGraphicDialog::onReleasedSlider()
{
    auto* slider = qobject_cast<KZSlider*>(sender());
    // The slider runs from 0 to 100, the range setContrastLevel expects.
    if (ViewerPanel* panel = slider ? panelForControl(slider) : nullptr)
        panel->imageWidget->setContrastLevel(slider->value());
}

void KZGraphicDialog::onClose()
{
    resultCode = 0;
    close();
}

void KZGraphicDialog::onSave()
{
    // resultCode and the requester's flow follow only a complete write; on failure the user has
    // already been told.
    if (!writeImageFile())
        return;
    resultCode = 1;
    if (requester)
        requester->saveCaptureAsJpeg(&fileList);
}

void KZGraphicDialog::onPrint()
{
    if (!writeImageFile())
        return;
    resultCode = 2;
    if (requester)
        requester->printCaptures(&fileList);
}

bool KZGraphicDialog::writeImageFile()
{
    if (fileList.isEmpty())
        return false;
    // The adjusted picture is encoded whole first, then written to a new file
    // beside the capture that takes its name only once every byte is on disk:
    // a full disk, a file-size limit or a folder that takes no new file leave
    // the capture as it was.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    if (!buffer.open(QIODevice::WriteOnly)
        || !viewerPanel.imageWidget->currentPixmap().save(&buffer, "JPG", -1)) {
        KZControlWidget::showSaveFailure(this, fileList.first());
        return false;
    }
    // Passed to the failure message when the write fails.
    QString reason;
    if (SafeFileWriter::write(fileList.first(), encoded, &reason))
        return true;
    KZControlWidget::showSaveFailure(this, fileList.first(), reason);
    return false;
}
