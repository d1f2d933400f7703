/*
 * Runs the recording-list panel: a header with a select-all box, a title image and add/remove
 * buttons, one checkable tab per recording type, and a three-column table of the shown group of
 * the shared KZVideoFileList. refreshList rebuilds the table from that group and keeps rowItems as
 * the row-to-recording map that the table's builder reads for the check-box cells. Double clicks
 * and play requests go through tryToPlay, which tests the file, makes it the list's current
 * recording and emits listSelected, or else warns and, for a missing file, removes it. rowColours
 * tracks the selected and playing rows, and reportSelection emits selectionChanged only when
 * having a selection flips.
 */
#include "ui/KZVideoListWidget.h"

#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingType.h"
#include "media/AVPlayer.h"
#include "platform/FileOpenTest.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZCheckBox.h"
#include "ui/KZMessageBox.h"
#include "ui/KZTableWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/ListRowColours.h"
#include "ui/RecordingTextCell.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

// Height shared by the header widgets and the type tabs.
constexpr int kHeaderHeight = 26;
constexpr int kRowHeight = 22;
// The three fixed column widths sum to 302 pixels: 22 + 112 + 168.
constexpr int kCheckColumnWidth = 22;
constexpr int kTimeColumnWidth = 112;
constexpr int kNameColumnWidth = 168;

// Picks the title image for the current language; any language other than the two named gets the
// default image.
QString listTitlePixmap()
{
    if (currentLanguage == kLanguageEnglish)
        return QStringLiteral(":/icons/title_list_en.png");
    if (currentLanguage == kLanguageRussian)
        return QStringLiteral(":/icons/title_list_ru.png");
    return QStringLiteral(":/icons/title_list.png");
}

// A tab's remembered recording; null until the user first left the tab.
KZVideoItem* lastItemOf(const QPushButton* tab)
{
    const QVariant value = tab->property("lastItem");
    if (value.userType() != QMetaType::VoidStar)
        return nullptr;
    return static_cast<KZVideoItem*>(value.value<void*>());
}

void showWarning(QWidget* parent, const QString& text)
{
    // Blocks in its own event loop until closed; the single Cancel button is relabelled with the
    // OK text.
    KZMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Cancel, parent,
                     Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setButtonText(QMessageBox::Cancel, QObject::tr("KZSTRING_OK"));
    box.exec();
}

} // namespace

KZVideoListWidget::KZVideoListWidget(QWidget* parent) : QWidget(parent)
{
    // Registered so QItemSelection can be carried by queued signal connections.
    qRegisterMetaType<QItemSelection>("QItemSelection");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    mainLayout = new QVBoxLayout(this);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setAlignment(Qt::AlignTop);

    auto headerRow = new QHBoxLayout;
    headerRow->setSpacing(0);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setAlignment(Qt::AlignTop);
    // A 2-pixel fixed gap ahead of the select-all box.
    headerRow->addSpacerItem(new QSpacerItem(2, 0, QSizePolicy::Fixed, QSizePolicy::Preferred));

    selectAllBox = new QCheckBox(this);
    selectAllBox->setObjectName(QStringLiteral("listAll"));
    selectAllBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    selectAllBox->setFixedSize(22, kHeaderHeight);
    selectAllBox->setToolTip(QObject::tr("KZSTRING_SELECT_ALL"));
    // clicked fires on user clicks, not on setCheckState, so updateSelectAllState can set the box
    // without looping back into onCheckBoxAllClicked.
    connect(selectAllBox, SIGNAL(clicked()), this, SLOT(onCheckBoxAllClicked()));
    headerRow->addWidget(selectAllBox);

    auto title = new QLabel(this);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title->setFixedHeight(kHeaderHeight);
    title->setPixmap(QPixmap(listTitlePixmap()));
    headerRow->addWidget(title);

    addButton = new KZToolButton(this);
    addButton->setObjectName(QStringLiteral("expandButton"));
    addButton->setFixedSize(kHeaderHeight, kHeaderHeight);
    addButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addButton->setIcon(QIcon(QStringLiteral(":/icons/icon_folder_open_small.png")));
    addButton->setToolTip(QObject::tr("KZSTRING_ADD"));
    auto addMenu = new QMenu(this);
    openFileAction = new QAction(QObject::tr("KZSTRING_OPEN_FILE"), this);
    openFolderAction = new QAction(QObject::tr("KZSTRING_OPEN_FOLDER"), this);
    addMenu->addAction(openFileAction);
    addMenu->addAction(openFolderAction);
    addButton->setMenu(addMenu);
    // InstantPopup: a press opens the open-file/open-folder menu at once rather than acting as a
    // plain button.
    addButton->setPopupMode(QToolButton::InstantPopup);
    headerRow->addWidget(addButton);

    removeButton = new KZToolButton(this);
    removeButton->setObjectName(QStringLiteral("expandButton"));
    removeButton->setFixedSize(kHeaderHeight, kHeaderHeight);
    removeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    removeButton->setIcon(QIcon(QStringLiteral(":/icons/icon_trash.png")));
    removeButton->setToolTip(QObject::tr("KZSTRING_REMOVE"));
    // onDeleteList removes every checked recording of every group, not only those of the shown
    // one.
    connect(removeButton, SIGNAL(released()), this, SLOT(onDeleteList()));
    headerRow->addWidget(removeButton);
    mainLayout->addLayout(headerRow);

    // The first use of the list creates it; the normal recordings are shown first.
    buildTypeButtons();

    table = new KZTableWidget;
    table->setFocusPolicy(Qt::NoFocus);
    rowColours = ListRowColours(table);
    rowColours.setUpPalette();
    setupHeader();
    table->horizontalHeader()->setHighlightSections(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Single row selection: rowColours.selectedRow is the one selected row, which selectedItem
    // maps to a recording.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    mainLayout->addWidget(table);
    // Connected to the selection model rather than the table, so blocking the table's signals in
    // onClickItem and onPlayItemFound still lets rows recolour.
    connect(table->selectionModel(),
            SIGNAL(selectionChanged(const QItemSelection&, const QItemSelection&)), this,
            SLOT(onSelectionChanged(const QItemSelection&, const QItemSelection&)));
    // A double click tries to play the row, except in the check-box column.
    connect(table, SIGNAL(cellDoubleClicked(int, int)), this, SLOT(onClickItem(int, int)));
    // The builder reads rowItems, the snapshot refreshList took, so rows that come into sight
    // later still find their recording.
    table->setRowWidgetBuilder([this](int row) { return buildCheckCell(row); });
    // The table gets its rows from the first refreshList.
    setFixedWidth(kPanelWidth);
}

KZVideoListWidget::~KZVideoListWidget()
{
    // Only the pointer list is emptied; the tabs are child widgets and Qt deletes them with the
    // panel.
    tabButtons.clear();
}

void KZVideoListWidget::buildTypeButtons()
{
    auto tabRow = new QHBoxLayout;
    tabRow->setSpacing(1);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabButtons.clear();
    // One tab per entry of groupTypeIds, in that order; buttonIndex is the tab's position in
    // tabButtons.
    for (int type : groupTypeIds) {
        auto tab = new QPushButton(this);
        tab->setFlat(true);
        tab->setCheckable(true);
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setProperty("buttonIndex", tabButtons.size());
        tab->setProperty("groupType", type);
        // Stored as an int, which lastItemOf does not accept as a pointer, so a new tab remembers
        // no recording.
        tab->setProperty("lastItem", 0);
        tab->setFixedHeight(kHeaderHeight);
        tab->setObjectName(QStringLiteral("titleButton"));
        // The count starts at [0]; updateTypeButtonTexts writes the real counts at each
        // refreshList.
        tab->setText(recordingTypeDisplayName(type) + QStringLiteral("[0]"));
        connect(tab, SIGNAL(clicked()), this, SLOT(onSelectType()));
        tabRow->addWidget(tab);
        tabButtons.append(tab);
    }
    // The first type's group is made the shown one, matching the first tab checked below.
    if (!groupTypeIds.isEmpty())
        KZVideoFileList::instance()->setShownGroupByType(groupTypeIds.first());
    if (!tabButtons.isEmpty()) {
        tabButtons.first()->setChecked(true);
        // The checked tab is disabled, so clicking the shown type again does nothing; onSelectType
        // and syncTypeButtons re-enable a tab once it stops being the shown one.
        tabButtons.first()->setEnabled(false);
    }
    mainLayout->addLayout(tabRow);
}

void KZVideoListWidget::setupHeader()
{
    // Also called by refreshList after it set the column count to 0, which drops the header items,
    // so the whole header is set again each time.
    table->setColumnCount(3);
    table->setHorizontalHeaderItem(0, new QTableWidgetItem);
    table->setHorizontalHeaderItem(1, new QTableWidgetItem(QObject::tr("KZSTRING_START_TIME")));
    table->setHorizontalHeaderItem(2, new QTableWidgetItem(QObject::tr("KZSTRING_FILE_NAME")));
    QHeaderView* header = table->horizontalHeader();
    // A disabled header takes no clicks on its sections.
    header->setEnabled(false);
    // The style's minimum would widen the check-box column.
    header->setMinimumSectionSize(kCheckColumnWidth);
    for (int section = 0; section < 3; ++section)
        header->setSectionResizeMode(section, QHeaderView::Fixed);
    header->resizeSection(0, kCheckColumnWidth);
    header->resizeSection(1, kTimeColumnWidth);
    header->resizeSection(2, kNameColumnWidth);
}

void KZVideoListWidget::refreshList(int mode, KZVideoItem* wanted)
{
    // Read before the rows are cleared below, while rowColours still holds the old selection; it
    // is the fallback row to reselect.
    KZVideoItem* candidate = selectedItem();
    updateTypeButtonTexts();
    updateSelectAllState();
    syncTypeButtons();

    // The texts are built for every row, unseen (a shown viewport would be
    // asked to repaint at each cell); the check-box cells only for the rows in
    // sight, by the table (buildCheckCell), from the recordings of rowItems.
    QWidget* rowArea = table->viewport();
    // The viewport's earlier visibility is kept, so a hidden viewport stays hidden after the
    // rebuild.
    const bool rowAreaShown = !rowArea->isHidden();
    rowArea->hide();
    // Clearing columns as well as rows removes every cell item and the header; setupHeader
    // restores the header only when there is a group.
    table->setColumnCount(0);
    table->setRowCount(0);
    rowItems.clear();
    KZVideoFileList* list = KZVideoFileList::instance();
    KZVideoGroup* group = list->shownGroup();
    if (!group) {
        rowArea->setVisible(rowAreaShown);
        return;
    }
    setupHeader();

    const int n = group->items.size();
    // A TYPE_NONE group or an empty one leaves the table with its header and no rows.
    if (group->type != TYPE_NONE && n > 0) {
        rowItems = group->items.toVector();
        table->setRowCount(n);
        bool found = false;
        for (int r = 0; r < n; ++r) {
            KZVideoItem* s = rowItems.at(r);
            // The wanted recording wins even after a newly added one was chosen: with rows A (new)
            // and B (wanted), A is taken at row 0 and replaced by B at row 1.
            if (wanted && s == wanted) {
                found = true;
                candidate = s;
            } else if (!found && (!candidate || mode != 0) && s->newlyAdded) {
                found = true;
                candidate = s;
            }
            table->setItem(r, 1, new RecordingTextCell(s, RecordingTextCell::StartTime));
            table->setItem(r, 2, new RecordingTextCell(s, RecordingTextCell::Name));
        }
        // The playing row's colours, kept by its text cells for its check cell too.
        rowColours.markPlayingRow(-1, playingRow());
    }
    // Lays the rows out now, so that selectRow, scrollTo and the sight range of updateRowWidgets
    // work on real row positions.
    table->doItemsLayout();
    rowArea->setVisible(rowAreaShown);
    if (candidate)
        selectItemRow(candidate);
    // Runs after the scroll to the selected row, so widgets are built for the rows now in sight.
    table->updateRowWidgets();
    reportSelection();
}

QWidget* KZVideoListWidget::buildCheckCell(int row)
{
    // value() returns null for a row outside rowItems, and such a row gets no widget.
    KZVideoItem* item = rowItems.value(row);
    if (!item)
        return nullptr;
    // Made inside the table: the background role comes from the parent.
    auto cell = new QWidget(table->viewport());
    cell->setAutoFillBackground(true);
    QPalette palette = cell->palette();
    // The per-row colour from rowColours makes the check cell match the text cells of a selected
    // or playing row.
    palette.setColor(QPalette::All, cell->backgroundRole(),
                     QColor(rowColours.checkCellColour(row)));
    cell->setPalette(palette);
    auto cellLayout = new QHBoxLayout(cell);
    cellLayout->setAlignment(Qt::AlignCenter);
    cellLayout->setContentsMargins(1, 0, 0, 0);
    auto box = new KZCheckBox(cell);
    box->setObjectName(QStringLiteral("list"));
    // The box carries its recording, so onCheckBoxClicked can write the flag back without a row
    // lookup.
    box->item = item;
    // The check flag lives in the recording, so a row built again shows it.
    box->setCheckState(item->checked ? Qt::Checked : Qt::Unchecked);
    connect(box, SIGNAL(clicked()), this, SLOT(onCheckBoxClicked()));
    cellLayout->addWidget(box);
    return cell;
}

int KZVideoListWidget::playingRow() const
{
    // The current recording's index means a row only when its group is on show.
    KZVideoFileList* list = KZVideoFileList::instance();
    if (!list->shownGroup() || list->currentGroup() != list->shownGroup())
        return -1;
    return list->currentIndex();
}

void KZVideoListWidget::selectItemRow(KZVideoItem* item)
{
    KZVideoGroup* group = KZVideoFileList::instance()->shownGroup();
    if (!group)
        return;
    // Bounded by both counts, so neither the table row nor the group index goes out of range.
    for (int i = 0; i < table->rowCount() && i < group->items.size(); ++i) {
        if (group->items.at(i) == item) {
            table->selectRow(i);
            // Scrolls the found row to the top; a recording not in the shown group selects
            // nothing.
            table->scrollTo(table->model()->index(i, 1), QAbstractItemView::PositionAtTop);
            return;
        }
    }
}

KZVideoItem* KZVideoListWidget::selectedItem() const
{
    KZVideoGroup* group = KZVideoFileList::instance()->shownGroup();
    const int row = rowColours.selectedRow();
    if (row < 0 || !group || row >= group->items.size())
        return nullptr;
    return group->items.at(row);
}

void KZVideoListWidget::updateTypeButtonTexts()
{
    KZVideoFileList* list = KZVideoFileList::instance();
    // Counts come from each type's group; a type with no group shows [0].
    for (QPushButton* tab : qAsConst(tabButtons)) {
        const int type = tab->property("groupType").toInt();
        const KZVideoGroup* group = list->findGroup(type);
        const QString count = group ? QStringLiteral("[%1]").arg(group->items.size())
                                    : QStringLiteral("[0]");
        tab->setText(recordingTypeDisplayName(type) + count);
    }
}

void KZVideoListWidget::syncTypeButtons()
{
    const KZVideoGroup* shown = KZVideoFileList::instance()->shownGroup();
    if (!shown)
        return;
    for (QPushButton* tab : qAsConst(tabButtons)) {
        const bool match = tab->property("groupType").toInt() == shown->type;
        // The previously shown tab is re-enabled; the matching tab keeps whatever enabled state it
        // had.
        if (!match && tab->isChecked())
            tab->setEnabled(true);
        tab->setChecked(match);
    }
}

void KZVideoListWidget::updateSelectAllState()
{
    const KZVideoGroup* group = KZVideoFileList::instance()->shownGroup();
    if (!group)
        return;
    if (group->items.isEmpty()) {
        selectAllBox->setCheckState(Qt::Unchecked);
        return;
    }
    // When all rows agree the box is Checked or Unchecked; the first disagreement gives
    // PartiallyChecked, e.g. checked, checked, unchecked stops at the third row.
    const bool first = group->items.first()->checked;
    for (const KZVideoItem* item : group->items) {
        if (item->checked != first) {
            selectAllBox->setCheckState(Qt::PartiallyChecked);
            return;
        }
    }
    selectAllBox->setCheckState(first ? Qt::Checked : Qt::Unchecked);
}

void KZVideoListWidget::onSelectionChanged(const QItemSelection& selected,
                                           const QItemSelection& deselected)
{
    // The playing row is passed so that rowColours keeps its colour apart from the selection's.
    rowColours.selectionChanged(selected, deselected, playingRow());
    reportSelection();
}

void KZVideoListWidget::reportSelection()
{
    const bool selected = rowColours.selectedRow() >= 0;
    // Emits only when a selection appears or disappears, not when it moves between rows.
    if (selected == selectionReported)
        return;
    selectionReported = selected;
    emit selectionChanged(selected);
}

KZVideoListWidget::OpenTest KZVideoListWidget::tryToPlay(KZVideoGroup* group,
                                                         KZVideoItem* item)
{
    KZVideoFileList* list = KZVideoFileList::instance();
    // filePath, not the upper-cased identity: Linux names tell letter cases apart.
    const QString path = item->filePath;
    if (QFileInfo(path).exists()) {
        // Any nonzero result is an error code shown to the user, and the file stays in the list.
        const int error = FileOpenTest::current().openForReading(path);
        if (error == 0) {
            // Group first, then item, then the signal, so receivers of listSelected find the
            // list's current recording already set.
            list->setCurrentGroup(group);
            list->setCurrentItem(item);
            emit listSelected(item);
            return OpenTest::Passed;
        }
        showWarning(this, QObject::tr("KZSTRING_FILE_OPENED")
                              + QStringLiteral("\nERROR CODE:") + QString::number(error));
        // A current recording that is not playing is stopped, so no row stays marked as playing.
        dropEndedRecording();
        return OpenTest::Refused;
    }

    showWarning(this, QObject::tr("KZSTRING_FAIL_TO_OPEN"));
    dropEndedRecording();
    // The box ran its own event loop; the group may be gone or changed since.
    if (!list->groups.contains(group))
        return OpenTest::Missing;
    const int index = group->items.indexOf(item);
    if (index >= 0) {
        // The list keeps the recording: the player or the map may still hold it.
        group->takeAt(index);
        // Row index shows item index only in the table of the shown group.
        if (group == list->shownGroup() && index < table->rowCount()) {
            // rowItems is shortened in step with the table, so the row builder keeps mapping rows
            // to the right recordings.
            if (index < rowItems.size())
                rowItems.remove(index);
            table->removeRow(index);
        }
    }
    updateTypeButtonTexts();
    reportSelection();
    return OpenTest::Missing;
}

void KZVideoListWidget::dropEndedRecording()
{
    KZPlayer* player = KZPlayer::instance();
    // Nothing is dropped when there is no current recording, and a recording that is playing is
    // left alone.
    if (!KZVideoFileList::instance()->currentItem() || player->player()->isPlaying())
        return;
    player->onUserStop();
    // Also when the player's userStop does not reach this panel.
    onUserStop();
}

void KZVideoListWidget::showOpenFailure(KZVideoItem* item)
{
    QString text = QObject::tr("KZSTRING_FAIL_TO_OPEN");
    if (item)
        text += QStringLiteral("\n(") + QDir::toNativeSeparators(item->filePath)
                + QLatin1Char(')');
    // Unlike showWarning, this box is window-modal and opened without its own event loop; it
    // deletes itself when closed, and the code below runs at once.
    auto box = new KZMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::NoButton,
                                this, Qt::Dialog);
    box->addButton(QObject::tr("KZSTRING_OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    // The recording did not start: its row is not the playing one.
    if (item && KZVideoFileList::instance()->currentItem() == item)
        onUserStop();
}

void KZVideoListWidget::onClickItem(int row, int column)
{
    // A play request (the keyboard's, the player's) while a loading fills the
    // model: the groups are the worker's until it ends.
    if (column == 0 || KZVideoFileListLoader::modelWithWorker())
        return;
    KZVideoGroup* group = KZVideoFileList::instance()->shownGroup();
    if (!group)
        return;
    // Taken before tryToPlay changes the current recording, so the old row's playing colour can be
    // cleared.
    const int old = playingRow();
    if (row >= 0 && row < group->items.size()) {
        KZVideoItem* item = group->items.at(row);
        if (!item)
            return;
        // The table's signals stay muted for the attempt, and their previous blocking state is put
        // back after it.
        const bool blocked = table->blockSignals(true);
        const OpenTest test = tryToPlay(group, item);
        table->blockSignals(blocked);
        // Only a recording handed on for playback is the playing one. A missing
        // file's row is gone and the rows below moved up with their colours.
        if (test != OpenTest::Passed)
            return;
    }
    rowColours.markPlayingRow(old, row);
}

void KZVideoListWidget::onTryToPlaySelected()
{
    // Off while a hand-off or a loading runs: the recording on its way plays,
    // and a second choice would not be the user's.
    if (!isEnabled())
        return;
    // Column 100 is not 0, so onClickItem treats the call as a play request rather than a
    // check-box click.
    const int row = rowColours.selectedRow();
    if (row >= 0)
        onClickItem(row, 100);
}

void KZVideoListWidget::onPlayItemFound(KZVideoGroup* group, KZVideoItem* item, int old)
{
    if (KZVideoFileListLoader::modelWithWorker())
        return;
    // Only the table's own signals: its selection model keeps recolouring rows.
    const bool blocked = table->blockSignals(true);
    // passed stays false for a null item, and no open attempt is made.
    const bool passed = item && tryToPlay(group, item) == OpenTest::Passed;
    KZVideoFileList* list = KZVideoFileList::instance();
    // Only when the list actually switched to the item's group is the table rebuilt, in mode 1,
    // before the item's row is looked up below.
    if (group != list->shownGroup() && list->setShownGroup(group))
        refreshList(1, nullptr);
    // The item's index in its group; -1 when either is null or the item is not in the group.
    const int d = group && item ? group->items.indexOf(item) : -1;
    table->clearSelection();
    if (d >= 0)
        table->selectRow(d);
    // Only a recording handed to the player is marked as playing; a refused or missing one leaves
    // the colours as they were.
    if (passed)
        rowColours.markPlayingRow(old, d);
    table->blockSignals(blocked);
    reportSelection();
}

void KZVideoListWidget::onSelectType()
{
    auto tab = qobject_cast<QPushButton*>(sender());
    if (!tab)
        return;
    // Disabled at once, so the shown type's tab stays checked and disabled.
    tab->setEnabled(false);
    const int type = tab->property("groupType").toInt();
    KZVideoFileList* list = KZVideoFileList::instance();
    const KZVideoGroup* shown = list->shownGroup();
    if (shown && shown->type == type) {
        tab->setChecked(true);
        return;
    }

    // Switching type stops playback and clears the current recording before the table changes.
    KZPlayer::instance()->onUserStop();
    list->setCurrentGroup(nullptr);
    list->setCurrentItem(nullptr);

    tab->setChecked(true);
    for (QPushButton* other : qAsConst(tabButtons)) {
        if (other == tab)
            continue;
        // selectedItem still reads the old shown group here, so the leaving tab remembers its own
        // selection; this has to run before setShownGroupByType.
        if (other->isChecked())
            other->setProperty("lastItem", QVariant::fromValue<void*>(selectedItem()));
        other->setChecked(false);
        other->setEnabled(true);
    }
    KZVideoItem* wanted = lastItemOf(tab);
    list->setShownGroupByType(type);
    // The remembered recording is selected when it is still in the group; otherwise mode 2 lets
    // the first newly added recording be chosen.
    refreshList(2, wanted);
}

void KZVideoListWidget::onUserStop()
{
    const int old = playingRow();
    KZVideoFileList* list = KZVideoFileList::instance();
    list->setCurrentGroup(nullptr);
    list->setCurrentItem(nullptr);
    // Clears the playing colour from the row that had it; -1 means there is no new playing row.
    rowColours.markPlayingRow(old, -1);
}

void KZVideoListWidget::onDeleteList()
{
    KZVideoItem* sel = selectedItem();
    KZVideoFileList* list = KZVideoFileList::instance();
    for (KZVideoGroup* group : qAsConst(list->groups)) {
        int i = 0;
        // i advances only past kept recordings, because after takeAt the next recording has moved
        // into slot i.
        while (i < group->items.size()) {
            KZVideoItem* item = group->items.at(i);
            if (item->checked) {
                // Emitted before the recording leaves its group, while it is still in the model.
                emit itemDeleted(item);
                if (item == list->currentItem()) {
                    list->setCurrentGroup(nullptr);
                    list->setCurrentItem(nullptr);
                }
                // Taken out, not deleted: the list keeps it until it is cleared.
                group->takeAt(i);
            } else {
                ++i;
            }
        }
    }
    // The selection taken before deleting is reselected if it survived.
    refreshList(2, sel);
}

void KZVideoListWidget::onCheckBoxClicked()
{
    auto box = qobject_cast<KZCheckBox*>(sender());
    if (box && box->item)
        box->item->checked = box->checkState() == Qt::Checked;
    updateSelectAllState();
}

void KZVideoListWidget::onCheckBoxAllClicked()
{
    auto box = qobject_cast<QCheckBox*>(sender());
    if (!box)
        return;
    const Qt::CheckState state = box->checkState();
    KZVideoGroup* group = KZVideoFileList::instance()->shownGroup();
    if (!group)
        return;
    for (KZVideoItem* item : qAsConst(group->items))
        item->checked = state != Qt::Unchecked;
    refreshList(0, nullptr);
}

void KZVideoListWidget::paintEvent(QPaintEvent*)
{
    // Lets the stylesheet's background apply to this plain widget.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
