#include "ListPanelTiming.h"

#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingType.h"
#include "ui/KZTableWidget.h"
#include "ui/KZVideoListWidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTextStream>

#include <algorithm>
#include <ctime>

namespace {

struct Size
{
    int rows;
    double targetS;
};
// The second size is a card of a whole season of driving.
constexpr Size kSizes[] = {{2000, 0.15}, {20000, 1.5}};
constexpr int kSwitchRounds = 3;

// Items as the loading leaves them, without files behind them: the table
// only shows their texts and check flags.
void fillGroup(KZVideoGroup* group, int count)
{
    const QDateTime base(QDate(2024, 5, 17), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        auto item = new KZVideoItem(QString(), nullptr);
        item->start = base.addSecs(60 * i);
        item->path = QStringLiteral("/CARD/DCIM/%1.AVI")
                         .arg(item->start.toString(QStringLiteral("yyyyMMdd_HHmmss")));
        item->filePath = item->path;
        item->checked = i % 7 == 0;
        group->items.append(item);
    }
}

// CPU seconds of this process: on a machine shared with other work the wall
// time grows with the load, the CPU time much less.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Runs until the posted events of a rebuild (layouts, deferred deletes) are done.
double settle()
{
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e9;
}

QPushButton* tabOf(KZVideoListWidget* panel, int type)
{
    const auto tabs = panel->findChildren<QPushButton*>(QStringLiteral("titleButton"));
    for (QPushButton* tab : tabs) {
        if (tab->property("groupType").toInt() == type)
            return tab;
    }
    return nullptr;
}

} // namespace

bool measureListPanel(QTextStream& out)
{
    QFile qss(QStringLiteral(":/ui/stylesheet.qss"));
    if (qss.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));

    KZVideoFileList* list = KZVideoFileList::instance();
    bool allRight = true;
    out << "  recording table (refreshList, stylesheet on, panel shown):\n";
    for (const Size& size : kSizes) {
        list->clear();
        list->groups.append(new KZVideoGroup(TYPE_NORMAL));
        list->groups.append(new KZVideoGroup(TYPE_EVENT));
        list->groups.append(new KZVideoGroup(TYPE_PARKING));
        fillGroup(list->findGroup(TYPE_NORMAL), size.rows);
        fillGroup(list->findGroup(TYPE_EVENT), size.rows);

        KZVideoListWidget panel;
        panel.resize(panel.width(), 600);
        panel.show();
        const KZTableWidget* table = panel.findChild<KZTableWidget*>();
        settle();

        // The end of a loading: the panel comes back enabled with a full table.
        list->setShownGroupByType(TYPE_NORMAL);
        panel.setEnabled(false);
        QElapsedTimer timer;
        timer.start();
        double cpu = cpuSeconds();
        panel.refreshList(1, nullptr);
        panel.setEnabled(true);
        const double fill = timer.nsecsElapsed() / 1e9;
        const double fillSettle = settle();
        const double fillCpu = cpuSeconds() - cpu;

        // Tab switches as the user makes them, both ways.
        double worstSwitch = 0;
        double worstSettle = 0;
        double worstCpu = 0;
        for (int round = 0; round < kSwitchRounds; ++round) {
            for (int type : {TYPE_EVENT, TYPE_NORMAL}) {
                QPushButton* tab = tabOf(&panel, type);
                timer.restart();
                cpu = cpuSeconds();
                tab->click();
                const double one = timer.nsecsElapsed() / 1e9;
                worstSwitch = std::max(worstSwitch, one);
                worstSettle = std::max(worstSettle, settle());
                worstCpu = std::max(worstCpu, cpuSeconds() - cpu);
                if (table->rowCount() != size.rows
                    || !table->cellWidget(size.rows - 1, 0))
                    allRight = false;
            }
        }
        timer.restart();
        panel.refreshList(0, nullptr);
        const double rebuild = timer.nsecsElapsed() / 1e9;
        settle();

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
        out.flush();
    }
    list->clear();
    if (!allRight)
        out << "    a rebuilt table lacked rows or check boxes\n";
    return allRight;
}
