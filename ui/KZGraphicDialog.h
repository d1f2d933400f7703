#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class KZControlWidget;
class KZImageWidget;
class KZReleasedSlider;
class KZToolButton;
class QShowEvent;

// The captured-image dialog: the capture in a zoomable view, a contrast slider
// and the buttons Print, Save and Close. Print and Save write the adjusted image
// over the capture file and run the control bar's flow on it; the dialog stays
// open after them. resultCode holds the last of them that ran its flow (Close
// sets 0). GUI thread only.
class KZGraphicDialog : public QDialog
{
    Q_OBJECT

public:
    // Non-owning pointers to the view and the controls under it.
    struct ViewerPanel {
        KZImageWidget* imageWidget = nullptr;
        KZToolButton* zoomInButton = nullptr;
        KZToolButton* zoomOutButton = nullptr;
        KZToolButton* fitButton = nullptr;
        KZReleasedSlider* contrastSlider = nullptr;
    };

    explicit KZGraphicDialog(QWidget* parent);
    ~KZGraphicDialog() override;

    // False for an empty list; otherwise shows the first file.
    bool setFiles(const QList<QString>& files);
    QList<QString> files() const { return fileList; }
    void setRequester(KZControlWidget* requester);

    // 0 Close, 1 Save, 2 Print: the last button pressed.
    int resultCode = 0;

public slots:
    // The zoom slots and the slider act only for the panel's own controls.
    void onZoomIn();
    void onZoomOut();
    void onFit();
    void showEvent(QShowEvent* event) override;
    void onReleasedSlider();
    void onClose();
    void onSave();
    void onPrint();

private:
    friend class tst_Capture;

    QWidget* createViewerPanel(QWidget* parent, ViewerPanel* panel, const QString& title);
    ViewerPanel* panelForControl(QObject* object);
    // Writes the adjusted picture, at full size, in place of the first capture
    // file. False, with the capture as it was and the user told, when it could
    // not be written whole; Save and Print then stop there.
    bool writeImageFile();

    ViewerPanel viewerPanel;
    QList<QString> fileList;
    KZControlWidget* requester = nullptr;
};
