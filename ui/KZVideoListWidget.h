#pragma once

#include "ui/ListRowColours.h"

#include <QList>
#include <QRgb>
#include <QVector>
#include <QWidget>

class KZTableWidget;
class KZToolButton;
class KZVideoGroup;
class KZVideoItem;
class QAction;
class QCheckBox;
class QItemSelection;
class QPushButton;
class QVBoxLayout;

// The recording list panel on the right of the main window: a header row
// (select-all box, title, add menu, remove button), one tab per recording type
// with its count, and the table of the shown group. It keeps no recording data
// of its own: groups, the shown group and the playing recording are the list
// model's, and the panel reads and writes them there. The rows' colours are
// ListRowColours', their text cells RecordingTextCells. GUI thread only, and
// never while a loading changes the model.
class KZVideoListWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPanelWidth = 320;
    static constexpr QRgb kNormalRowColour = ListRowColours::kNormalRowColour;
    static constexpr QRgb kPlayingRowColour = ListRowColours::kPlayingRowColour;
    static constexpr QRgb kSelectedRowColour = ListRowColours::kSelectedRowColour;
    static constexpr QRgb kHighlightedTextColour = ListRowColours::kHighlightedTextColour;

    explicit KZVideoListWidget(QWidget* parent = nullptr);
    ~KZVideoListWidget() override;

    // Rebuilds the table of the shown group and selects wanted when it is in
    // the group; else, when there was no selection or mode is not 0, the first
    // newly added recording; else the recording now at the selected row.
    void refreshList(int mode, KZVideoItem* wanted);
    // The warning that the player could not open the recording's file, naming it.
    // Window-modal and non-blocking: the caller goes on at once.
    void showOpenFailure(KZVideoItem* item);

    QAction* openFileAction = nullptr;
    QAction* openFolderAction = nullptr;

signals:
    // The recording passed the open test and is now the current one.
    void listSelected(KZVideoItem* item);
    // The recording is about to leave the list through onDeleteList.
    void itemDeleted(KZVideoItem* item);
    // A row is selected (a play request without a recording in the player plays
    // it), or none is any more.
    void selectionChanged(bool selected);

public slots:
    void onSelectType();
    void onUserStop();
    void onPlayItemFound(KZVideoGroup* group, KZVideoItem* item, int old);
    // Takes every checked recording of every group out of the list.
    void onDeleteList();
    // Plays the selected row; nothing while the panel is off (a hand-off or a
    // loading runs) or no row is selected.
    void onTryToPlaySelected();

private slots:
    void onClickItem(int row, int column);
    void onCheckBoxClicked();
    void onCheckBoxAllClicked();
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setupHeader();
    void buildTypeButtons();
    void selectItemRow(KZVideoItem* item);
    // The shown group's recording at the selected row, or null.
    KZVideoItem* selectedItem() const;
    void updateTypeButtonTexts();
    void syncTypeButtons();
    void updateSelectAllState();
    enum class OpenTest { Passed, Refused, Missing };
    // The open test: the file exists and opens for reading; then the recording
    // becomes current and listSelected is emitted. A file that cannot be opened
    // is refused and a missing one leaves the group, each after a warning.
    OpenTest tryToPlay(KZVideoGroup* group, KZVideoItem* item);
    // After a refused or missing recording: the recording that plays stays the
    // playing one; when none plays (a step after the end of a recording) the
    // ended one is let go, so that no row shows a recording that does not play.
    void dropEndedRecording();
    // Emits selectionChanged when the table's selection appeared or went.
    void reportSelection();
    // The check-box cell of a row coming into sight, or null past the rows.
    QWidget* buildCheckCell(int row);
    // The row of the current recording when its group is the shown one, else -1.
    int playingRow() const;

    QVBoxLayout* mainLayout = nullptr;
    KZTableWidget* table = nullptr;
    // The rows' normal, playing and selected colours.
    ListRowColours rowColours{nullptr};
    KZToolButton* removeButton = nullptr;
    QCheckBox* selectAllBox = nullptr;
    KZToolButton* addButton = nullptr;
    // In groupTypeIds order; the buttons are the panel's children.
    QList<QPushButton*> tabButtons;
    // The recording of each row as the table was built (the group itself may be
    // the loading worker's while the table is on show), so a row's check-box
    // cell can be made whenever the row comes into sight.
    QVector<KZVideoItem*> rowItems;
    bool selectionReported = false;
};
