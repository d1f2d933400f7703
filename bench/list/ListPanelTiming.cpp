/*
 * Benchmarks the recording panel by filling the shared KZVideoFileList singleton with items that
 * have no files behind them and showing a KZVideoListWidget on it. It then times refreshList, tab
 * clicks and page-by-page scrolling in wall seconds and process CPU seconds. After each step,
 * settle drains the posted events so that layouts and deferred deletes count in the figures. Heap
 * readings from mallinfo2 before and after each stage give bytes per recording for the list model
 * and per row for the panel. After every step, rowsInSightHaveTheirBoxes checks the visible rows,
 * and any mismatch makes measureListPanel return false.
 */
#include "ListPanelTiming.h"

#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingType.h"
#include "ui/KZCheckBox.h"
#include "ui/KZTableWidget.h"
#include "ui/KZVideoListWidget.h"

#include "MachineLoad.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

#include <malloc.h>

namespace {

// rows is the item count of each filled group; targetS is the wall-seconds limit for the worse of
// the fill and the tab switch, their events included.
struct Size
{
    int rows;
    double targetS;
};
// The second size is a card of a whole season of driving.
constexpr Size kSizes[] = {{2000, 0.15}, {20000, 1.5}};
// Each round clicks two tabs, so the printed worst switch is over 2 * 3 = 6 clicks.
constexpr int kSwitchRounds = 3;
// What the viewer may keep per listed recording, list model and panel together.
constexpr double kTargetViewerBytes = 1024;

// Items as the loading leaves them, without files behind them: the table
// only shows their texts and check flags.
void fillGroup(KZVideoGroup* group, int count)
{
    // Item i starts 60 * i seconds after this base, so the path built from its start time
    // formatted to the second differs for every item.
    const QDateTime base(QDate(2024, 5, 17), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        auto item = new KZVideoItem(QString(), nullptr);
        item->start = base.addSecs(60 * i);
        item->path = QStringLiteral("/CARD/DCIM/%1.AVI")
                         .arg(item->start.toString(QStringLiteral("yyyyMMdd_HHmmss")));
        item->filePath = item->path;
        // Every seventh item is checked (0, 7, 14, ...), so the table holds both checked and
        // unchecked rows for the box check to compare.
        item->checked = i % 7 == 0;
        group->items.append(item);
    }
}

// CPU seconds of this process: on a machine shared with other work the wall
// time grows with the load, the CPU time much less.
double cpuSeconds()
{
    timespec now{};
    // This clock counts the CPU time of every thread of the process, not only the GUI thread.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Runs until the posted events of a rebuild (layouts, deferred deletes) are done.
double settle()
{
    QElapsedTimer timer;
    timer.start();
    // Deferred deletes are sent before and after processEvents: widgets the rebuild dropped are
    // freed first, and deletions posted while processing are freed too, so heap readings taken
    // afterwards do not still hold them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return timer.nsecsElapsed() / 1e9;
}

QPushButton* tabOf(KZVideoListWidget* panel, int type)
{
    // A tab is a child button named "titleButton" whose "groupType" property equals type; nullptr
    // when no tab matches.
    const auto tabs = panel->findChildren<QPushButton*>(QStringLiteral("titleButton"));
    for (QPushButton* tab : tabs) {
        if (tab->property("groupType").toInt() == type)
            return tab;
    }
    return nullptr;
}

// Every row in sight shows the check box of its recording with its flag.
bool rowsInSightHaveTheirBoxes(const KZTableWidget* table, const KZVideoGroup* group)
{
    // Fails when nothing is in sight or the row count differs from the group's size; otherwise
    // each visible row's column-0 cell must hold a KZCheckBox bound to the group's item at that
    // row with the same checked flag.
    const int first = table->firstRowInSight();
    const int last = table->lastRowInSight();
    if (first < 0 || table->rowCount() != group->items.size())
        return false;
    for (int row = first; row <= last; ++row) {
        QWidget* cell = table->cellWidget(row, 0);
        auto box = cell ? cell->findChild<KZCheckBox*>() : nullptr;
        if (!box || box->item != group->items.at(row)
            || box->isChecked() != group->items.at(row)->checked)
            return false;
    }
    return true;
}

// Scrolls the table page by page to its end and back to the top; the wall
// seconds of the slowest page, the events it caused included, and of the
// median page in *median.
double scrollThrough(KZTableWidget* table, bool* allRight, double* median = nullptr)
{
    QScrollBar* bar = table->verticalScrollBar();
    // Clamped to at least 1 so the loop below always advances.
    const int page = std::max(1, bar->pageStep());
    std::vector<double> pages;
    const KZVideoGroup* group = KZVideoFileList::instance()->shownGroup();
    // The timer spans setValue and settle, so a page's time includes the layout and deletions it
    // caused.
    auto step = [&](int value) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(value);
        settle();
        pages.push_back(timer.nsecsElapsed() / 1e9);
        if (!rowsInSightHaveTheirBoxes(table, group))
            *allRight = false;
    };
    // Example: maximum 1000, page 300 gives values 0, 300, 600, 900, then 1000 and 0, six pages;
    // with maximum 0 only the two trailing steps run, so pages is never empty.
    for (int value = 0; value < bar->maximum(); value += page)
        step(value);
    step(bar->maximum());
    step(0);
    std::sort(pages.begin(), pages.end());
    if (median)
        *median = pages.at(pages.size() / 2);
    return pages.back();
}

} // namespace

double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    // In-use chunk bytes plus mmapped block bytes, so large allocations served outside the main
    // arena are counted as well.
    return double(info.uordblks) + double(info.hblkhd);
}

double panelBytesPerRow()
{
    const KZVideoGroup* shown = KZVideoFileList::instance()->shownGroup();
    // Returns 0 rather than dividing by an empty group.
    if (!shown || shown->items.isEmpty())
        return 0;
    KZVideoListWidget panel;
    // A fixed height of 600 keeps the number of rows in sight independent of the default size.
    panel.resize(panel.width(), 600);
    panel.show();
    settle();
    auto table = panel.findChild<KZTableWidget*>();
    // The baseline comes after the empty panel is shown and settled, so only what the refresh and
    // scrolling add is counted.
    const double before = heapBytes();
    panel.refreshList(1, nullptr);
    settle();
    bool allRight = true;
    // Scrolling brings every row into sight once; the box check result is not used here.
    scrollThrough(table, &allRight);
    return (heapBytes() - before) / shown->items.size();
}

bool measureListPanel(QTextStream& out)
{
    QFile qss(QStringLiteral(":/ui/stylesheet.qss"));
    if (qss.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));

    KZVideoFileList* list = KZVideoFileList::instance();
    bool allRight = true;
    QString ratioLine;
    out << "  recording table (refreshList, stylesheet on, panel shown):\n";
    for (const Size& size : kSizes) {
        list->clear();
        settle();
        // Taken after clear and settle, so earlier runs' deferred deletes are not in the model
        // figure.
        const double emptyHeap = heapBytes();
        list->groups.append(new KZVideoGroup(TYPE_NORMAL));
        list->groups.append(new KZVideoGroup(TYPE_EVENT));
        list->groups.append(new KZVideoGroup(TYPE_PARKING));
        fillGroup(list->findGroup(TYPE_NORMAL), size.rows);
        fillGroup(list->findGroup(TYPE_EVENT), size.rows);
        // Only two groups are filled, so the difference is divided by 2 * rows: 4,000 items for
        // 2,000 rows.
        const double modelPerRecording = (heapBytes() - emptyHeap) / (2.0 * size.rows);

        KZVideoListWidget panel;
        panel.resize(panel.width(), 600);
        panel.show();
        auto table = panel.findChild<KZTableWidget*>();
        settle();
        // Taken before the shown group is set and refreshed, so panelPerRow counts only what the
        // fill adds.
        const double panelHeap = heapBytes();

        // The end of a loading: the panel comes back enabled with a full table.
        list->setShownGroupByType(TYPE_NORMAL);
        // The timed span covers refreshList and re-enabling; the events this causes are timed
        // separately by settle.
        panel.setEnabled(false);
        QElapsedTimer timer;
        timer.start();
        double cpu = cpuSeconds();
        panel.refreshList(1, nullptr);
        panel.setEnabled(true);
        const double fill = timer.nsecsElapsed() / 1e9;
        const double fillSettle = settle();
        const double fillCpu = cpuSeconds() - cpu;
        const double panelPerRow = (heapBytes() - panelHeap) / size.rows;
        if (!rowsInSightHaveTheirBoxes(table, list->shownGroup()))
            allRight = false;

        // Tab switches as the user makes them, both ways.
        double worstSwitch = 0;
        double worstSettle = 0;
        double worstCpu = 0;
        for (int round = 0; round < kSwitchRounds; ++round) {
            // Alternates between the event and normal tabs; the three maxima are kept apart, so
            // worstSwitch and worstSettle can come from different clicks.
            for (int type : {TYPE_EVENT, TYPE_NORMAL}) {
                QPushButton* tab = tabOf(&panel, type);
                timer.restart();
                cpu = cpuSeconds();
                tab->click();
                const double one = timer.nsecsElapsed() / 1e9;
                worstSwitch = std::max(worstSwitch, one);
                worstSettle = std::max(worstSettle, settle());
                worstCpu = std::max(worstCpu, cpuSeconds() - cpu);
                // Checked against the clicked tab's group, which the click should have made the
                // shown one.
                if (!rowsInSightHaveTheirBoxes(table, list->findGroup(type)))
                    allRight = false;
            }
        }
        timer.restart();
        panel.refreshList(0, nullptr);
        // Only the call itself is timed; its events are drained afterwards without being timed.
        const double rebuild = timer.nsecsElapsed() / 1e9;
        settle();

        // Every row seen once: what the panel keeps afterwards is per row, not
        // per row ever shown.
        double medianPage = 0;
        const double worstPage = scrollThrough(table, &allRight, &medianPage);
        // Relative to panelHeap, so this also holds whatever the tab switches and the rebuild left
        // behind.
        const double scrolledPerRow = (heapBytes() - panelHeap) / size.rows;
        // Counts the check boxes still alive after every row was seen, showing whether boxes are
        // kept for rows out of sight.
        const int builtBoxes = table->findChildren<KZCheckBox*>().size();

        // The target is judged on wall time: the worse of fill plus its events and the worst click
        // plus the worst events.
        const double worst = std::max(fill + fillSettle, worstSwitch + worstSettle);
        out << "    " << size.rows << " rows: end of loading "
            << QString::number(fill * 1e3, 'f', 0) << " ms (+"
            << QString::number(fillSettle * 1e3, 'f', 0) << " ms events), tab switch worst of "
            << 2 * kSwitchRounds << " " << QString::number(worstSwitch * 1e3, 'f', 0) << " ms (+"
            << QString::number(worstSettle * 1e3, 'f', 0) << " ms events), rebuild in place "
            << QString::number(rebuild * 1e3, 'f', 0) << " ms; CPU time with events: end of loading "
            << QString::number(fillCpu * 1e3, 'f', 0) << " ms, tab switch worst "
            << QString::number(worstCpu * 1e3, 'f', 0) << " ms; target (wall) < "
            << QString::number(size.targetS * 1e3, 'f', 0)
            << " ms: " << (worst < size.targetS ? "met" : "MISSED") << "\n";
        out << "      scrolling page by page to the end and back: median page "
            << QString::number(medianPage * 1e3, 'f', 1) << " ms, worst "
            << QString::number(worstPage * 1e3, 'f', 1) << " ms; check boxes alive afterwards: "
            << builtBoxes << "\n";
        const double viewerPerRecording =
            modelPerRecording + std::max(panelPerRow, scrolledPerRow);
        out << "      heap per recording: list model "
            << QString::number(modelPerRecording / 1024, 'f', 2) << " KB, panel " << QString::number(panelPerRow / 1024, 'f', 2) << " KB a shown row ("
            << QString::number(scrolledPerRow / 1024, 'f', 2)
            << " KB after scrolling through), viewer "
            << QString::number(viewerPerRecording / 1024, 'f', 2) << " KB; target <= "
            << QString::number(kTargetViewerBytes / 1024, 'f', 0)
            << " KB: " << (viewerPerRecording <= kTargetViewerBytes ? "met" : "MISSED") << "\n";
        // Collected over both sizes and printed once at the end.
        ratioLine += QStringLiteral("ratio: viewer/list model heap per recording %1 (%2 rows of "
                                    "recordings without files: viewer %3 KB, list model %4 KB; "
                                    "target viewer <= %5 KB; load average %6)\n")
                         .arg(viewerPerRecording / modelPerRecording, 0, 'f', 2)
                         .arg(size.rows)
                         .arg(viewerPerRecording / 1024, 0, 'f', 2)
                         .arg(modelPerRecording / 1024, 0, 'f', 2)
                         .arg(kTargetViewerBytes / 1024, 0, 'f', 0)
                         .arg(QString::fromLatin1(MachineLoad::describe()));
        // Flushed so that each size's lines appear before the longer 20,000-row run starts.
        out.flush();
    }
    // Leaves the singleton empty for whatever runs next.
    list->clear();
    if (!allRight)
        out << "    a rebuilt table lacked rows or check boxes\n";
    out << ratioLine;
    out.flush();
    return allRight;
}
