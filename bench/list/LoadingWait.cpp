/*
 * Times one loading in the main window from addUrls until shownAndUsable holds, polling through
 * EventWait::until. The result records the wait, the list's progress-pause total and the item
 * count. The checks require no loader running, no visible progress dialog, and an enabled panel
 * whose table rows match a non-empty shown group.
 */
#include "LoadingWait.h"

#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "ui/KZTableWidget.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/KZVideoListWidget.h"
#include "ui/MainWindow.h"

#include "EventWait.h"

#include <QElapsedTimer>
#include <QProgressDialog>

#include <algorithm>

LoadingWait::Run LoadingWait::load(const QList<QUrl>& urls, int timeoutMs)
{
    // Emptied first so the count and rows come from this loading alone.
    clear();
    Run run;
    QElapsedTimer timer;
    timer.start();
    m_window->addUrls(urls, false);
    // The GUI thread idles between its looks as the viewer's does, so that the
    // worker's blocking reports are answered as in the viewer.
    if (!EventWait::until([this] { return shownAndUsable(); }, timeoutMs)) {
        // A negative time marks a timeout; paused and listed stay zero.
        run.seconds = -1;
        return run;
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    KZVideoFileList* list = KZVideoFileList::instance();
    run.paused = list->progressPauseNs() / 1e9;
    for (const KZVideoGroup* group : list->groups)
        run.listed += group->items.size();
    return run;
}

void LoadingWait::clear()
{
    KZVideoFileList::instance()->clear();
    if (auto* panel = m_window->findChild<KZVideoListWidget*>())
        panel->refreshList(1, nullptr);
}

bool LoadingWait::shownAndUsable() const
{
    if (KZVideoFileListLoader::isLoading())
        return false;
    for (const QProgressDialog* dialog : m_window->findChildren<QProgressDialog*>()) {
        if (dialog->isVisible())
            return false;
    }
    const auto* panel = m_window->findChild<KZVideoListWidget*>();
    const auto* table = panel ? panel->findChild<KZTableWidget*>() : nullptr;
    const KZVideoGroup* shown = KZVideoFileList::instance()->shownGroup();
    // An empty shown group is never ready, so a loading that lists nothing ends in the timeout.
    return table && panel->isEnabled() && shown && !shown->items.isEmpty()
           && table->rowCount() == shown->items.size();
}

double LoadingWait::median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    // An even count averages the two middle values: {1, 2, 3, 4} gives 2.5.
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}
