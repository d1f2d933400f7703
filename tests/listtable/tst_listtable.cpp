#include "ui/KZTableWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>

// The recording table makes the first column's cell widgets only for the rows
// in sight, from data kept outside them, and takes them from the rows that
// leave sight: scrolling, resizing and changed rows bring the right widgets.
class TestListTable : public QObject
{
    Q_OBJECT

private slots:
    void cellWidgetsFollowTheRowsInSight_data();
    void cellWidgetsFollowTheRowsInSight();
};

namespace {

constexpr int kRows = 600;

// The rows in sight, as the view computes them.
QList<int> rowsInSight(const KZTableWidget& table)
{
    QList<int> rows;
    const int first = table.rowAt(0);
    if (first < 0)
        return rows;
    int last = table.rowAt(table.viewport()->height() - 1);
    if (last < 0)
        last = table.rowCount() - 1;
    for (int row = first; row <= last; ++row)
        rows << row;
    return rows;
}

// Rows that have a cell widget shown where its cell is, and whether every
// such widget lies in sight.
QList<int> rowsWithWidgets(const KZTableWidget& table, bool* allInSight)
{
    QList<int> rows;
    *allInSight = true;
    for (int row = 0; row < table.rowCount(); ++row) {
        QWidget* cell = table.cellWidget(row, 0);
        if (!cell)
            continue;
        rows << row;
        const QRect rect = table.visualRect(table.model()->index(row, 0));
        if (!cell->isVisible() || !cell->geometry().intersects(rect)
            || !rect.intersects(table.viewport()->rect()))
            *allInSight = false;
    }
    return rows;
}

// Check boxes still alive in the table, once deferred deletes have run.
int liveBoxes(const KZTableWidget& table)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return table.findChildren<QCheckBox*>().size();
}

} // namespace

void TestListTable::cellWidgetsFollowTheRowsInSight_data()
{
    QTest::addColumn<QString>("move");
    QTest::newRow("first rows") << "none";
    QTest::newRow("scrolled to the end") << "end";
    QTest::newRow("scrolled to the middle") << "middle";
    QTest::newRow("made taller") << "taller";
    QTest::newRow("rows removed above sight") << "remove-above";
    QTest::newRow("rows removed in sight") << "remove-in-sight";
    QTest::newRow("rebuilt many times") << "rebuild";
    QTest::newRow("scrolled to the end and back") << "end-and-back";
}

void TestListTable::cellWidgetsFollowTheRowsInSight()
{
    QFETCH(QString, move);
    // The data the widgets show; the table never keeps it.
    QVector<int> ids(kRows);
    for (int row = 0; row < kRows; ++row)
        ids[row] = row;
    QVector<bool> checked(kRows);
    for (int row = 0; row < kRows; ++row)
        checked[row] = row % 3 == 0;

    KZTableWidget table;
    table.setColumnCount(2);
    table.verticalHeader()->setDefaultSectionSize(22);
    const auto fill = [&] {
        table.setRowCount(0);
        table.setRowCount(ids.size());
        for (int row = 0; row < ids.size(); ++row)
            table.setItem(row, 1, new QTableWidgetItem(QString::number(ids.at(row))));
    };
    fill();
    QList<int> built;
    table.setRowWidgetBuilder([&](int row) -> QWidget* {
        if (row >= ids.size())
            return nullptr;
        built << row;
        auto cell = new QWidget(table.viewport());
        // Opaque, as the list panel's cells are, so the view shows exactly the cell.
        cell->setAutoFillBackground(true);
        QPalette palette = cell->palette();
        palette.setColor(cell->backgroundRole(), QColor(0x40, 0x43, 0x5e));
        cell->setPalette(palette);
        auto layout = new QHBoxLayout(cell);
        layout->setContentsMargins(1, 0, 0, 0);
        auto box = new QCheckBox(cell);
        box->setObjectName(QString::number(ids.at(row)));
        box->setChecked(checked.at(ids.at(row)));
        layout->addWidget(box);
        return cell;
    });
    table.resize(300, 400);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    if (move == "end" || move == "end-and-back") {
        table.scrollToBottom();
    } else if (move == "middle") {
        table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum() / 2);
    } else if (move == "taller") {
        table.resize(300, 900);
    } else if (move == "remove-above" || move == "remove-in-sight") {
        table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum() / 2);
        QTRY_VERIFY(!rowsInSight(table).isEmpty());
        const int first = rowsInSight(table).first();
        const int at = move == "remove-above" ? first - 5 : first + 2;
        for (int i = 0; i < 3; ++i) {
            ids.remove(at);
            table.removeRow(at);
        }
    } else if (move == "rebuild") {
        for (int round = 0; round < 5; ++round) {
            fill();
            QCoreApplication::processEvents();
        }
    }
    if (move == "end-and-back") {
        QTRY_COMPARE(rowsInSight(table).last(), kRows - 1);
        table.scrollToTop();
    }

    const QList<int> expected = rowsInSight(table);
    QVERIFY(!expected.isEmpty());
    bool allInSight = false;
    QTRY_COMPARE(rowsWithWidgets(table, &allInSight), expected);
    QVERIFY(allInSight);
    // Widgets of rows out of sight are gone, not hidden and kept.
    QCOMPARE(liveBoxes(table), expected.size());
    if (move == "end")
        QCOMPARE(expected.last(), kRows - 1);
    // Built on demand: a screen or two, never the whole table.
    if (move == "none" || move == "taller")
        QVERIFY2(built.size() <= 2 * expected.size(),
                 qPrintable(QString::number(built.size())));
    // Each row shows its own data, after rows moved too.
    for (int row : expected) {
        auto box = table.cellWidget(row, 0)->findChild<QCheckBox*>();
        QCOMPARE(box->objectName(), QString::number(ids.at(row)));
        QCOMPARE(box->isChecked(), checked.at(ids.at(row)));
        QCOMPARE(table.item(row, 1)->text(), box->objectName());
    }
    // What the viewport shows at a row in sight is that row's check box.
    const int row = expected.at(expected.size() / 2);
    QWidget* cell = table.cellWidget(row, 0);
    QVERIFY(cell->findChild<QCheckBox*>()->isVisible());
    const QImage seen =
        table.viewport()->grab(cell->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(seen, cell->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(TestListTable)
#include "tst_listtable.moc"
