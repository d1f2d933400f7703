/*
 * Drives the repair walk's read mode from QTest's global data: one row for each mode, set before
 * each case, with MapFile put back afterwards.
 */
#include "WalkReadModes.h"

#include <QtTest>

void WalkReadModes::addRows()
{
    QTest::addColumn<AviRepairPlan::StreamUse>("streamUse");
    QTest::newRow("walk reads the file") << AviRepairPlan::StreamNever;
    QTest::newRow("walk reads through the block stream") << AviRepairPlan::StreamAlways;
    QTest::newRow("walk reads a mapping of the file") << AviRepairPlan::MapFile;
}

void WalkReadModes::applyCurrentRow()
{
    // QFETCH_GLOBAL reads the column made in addRows, so this works only when addRows ran in
    // initTestCase_data.
    QFETCH_GLOBAL(AviRepairPlan::StreamUse, streamUse);
    AviRepairPlan::setStreamUse(streamUse);
}

void WalkReadModes::restoreDefault()
{
    AviRepairPlan::setStreamUse(AviRepairPlan::MapFile);
}
