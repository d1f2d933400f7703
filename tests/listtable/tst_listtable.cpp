#include "ui/KZTableWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>

// The recording table keeps a cell widget on every row but shows only those
// in sight; scrolling and resizing bring the others into sight in place.
class TestListTable : public QObject
{
    Q_OBJECT

private slots:
    void cellWidgetsFollowTheRowsInSight_data();
    void cellWidgetsFollowTheRowsInSight();
};

namespace {

constexpr int kRows = 600;

// Rows whose cell widget is shown where its cell is, and whether every shown
// widget lies in sight.
QList<int> shownRows(KZTableWidget& table, bool* allInSight)
{
    QList<int> rows;
    *allInSight = true;
    for (int row = 0; row < table.rowCount(); ++row) {
        QWidget* cell = table.cellWidget(row, 0);
        if (!cell || !cell->isVisible())
            continue;
        rows << row;
        const QRect rect = table.visualRect(table.model()->index(row, 0));
        if (!cell->geometry().intersects(rect) || !rect.intersects(table.viewport()->rect()))
            *allInSight = false;
    }
    return rows;
}

} // namespace

void TestListTable::cellWidgetsFollowTheRowsInSight_data()
{
    QTest::addColumn<QString>("move");
    QTest::newRow("first rows") << "none";
    QTest::newRow("scrolled to the end") << "end";
    QTest::newRow("scrolled to the middle") << "middle";
    QTest::newRow("made taller") << "taller";
}

void TestListTable::cellWidgetsFollowTheRowsInSight()
{
    QFETCH(QString, move);
    KZTableWidget table;
    table.setColumnCount(2);
    table.verticalHeader()->setDefaultSectionSize(22);
    table.setRowCount(kRows);
    for (int row = 0; row < kRows; ++row) {
        auto cell = new QWidget;
        // Opaque, as the list panel's cells are, so the view shows exactly the cell.
        cell->setAutoFillBackground(true);
        QPalette palette = cell->palette();
        palette.setColor(cell->backgroundRole(), QColor(0x40, 0x43, 0x5e));
        cell->setPalette(palette);
        auto layout = new QHBoxLayout(cell);
        layout->setContentsMargins(1, 0, 0, 0);
        auto box = new QCheckBox(cell);
        box->setChecked(row % 2 == 0);
        layout->addWidget(box);
        table.setCellWidget(row, 0, cell);
        table.setItem(row, 1, new QTableWidgetItem(QString::number(row)));
    }
    table.resize(300, 400);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    if (move == QLatin1String("end"))
        table.scrollToBottom();
    else if (move == QLatin1String("middle"))
        table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum() / 2);
    else if (move == QLatin1String("taller"))
        table.resize(300, 900);

    // The rows in sight, as the view computes them.
    const int first = table.rowAt(0);
    int last = table.rowAt(table.viewport()->height() - 1);
    if (last < 0)
        last = kRows - 1;
    QList<int> expected;
    for (int row = first; row <= last; ++row)
        expected << row;

    bool allInSight = false;
    QTRY_COMPARE(shownRows(table, &allInSight), expected);
    QVERIFY(allInSight);
    if (move == QLatin1String("end"))
        QCOMPARE(expected.last(), kRows - 1);
    // What the viewport shows at a row in sight is that row's check box.
    const int row = expected.at(expected.size() / 2);
    QWidget* cell = table.cellWidget(row, 0);
    QCheckBox* box = cell->findChild<QCheckBox*>();
    QVERIFY(box->isVisible());
    QCOMPARE(box->isChecked(), row % 2 == 0);
    const QImage seen =
        table.viewport()->grab(cell->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(seen, cell->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(TestListTable)
#include "tst_listtable.moc"
