#pragma once

#include <QWidget>

class KZVideoGroup;
class KZVideoItem;
class QAction;
class QLabel;
class QVBoxLayout;

// The recording list panel on the right of the main window: its header with the
// title image and the add menu's actions, and the hand-over of a chosen
// recording to the main window after the open test.
// TODO: the header buttons, the type tabs, the recording table with its check
// boxes, the removal of checked recordings and the playing-row colours.
class KZVideoListWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KZVideoListWidget(QWidget* parent = nullptr);
    ~KZVideoListWidget() override;

    // Rebuilds the table of the shown group; mode and wanted choose the row to select.
    void refreshList(int mode, KZVideoItem* wanted);
    // The warning that the player could not open the recording's file, naming it.
    // Window-modal and non-blocking: the caller goes on at once.
    void showOpenFailure(KZVideoItem* item);

    QAction* openFileAction = nullptr;
    QAction* openFolderAction = nullptr;

signals:
    // The recording passed the open test and is now the current one.
    void listSelected(KZVideoItem* item);
    // The recording is about to leave the list.
    void itemDeleted(KZVideoItem* item);

public slots:
    void onSelectType();
    void onUserStop();
    void onPlayItemFound(KZVideoGroup* group, KZVideoItem* item, int old);
    void onDeleteList();
    void onTryToPlaySelected();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The open test: the file exists and opens for reading; then the recording
    // becomes current and listSelected is emitted.
    void tryToPlay(KZVideoGroup* group, KZVideoItem* item);

    QVBoxLayout* mainLayout = nullptr;
    QLabel* titleLabel = nullptr;
};
