#include "WalkReadModes.h"

#include <QtTest>

void WalkReadModes::addRows()
{
    QTest::addColumn<AviRepairPlan::StreamUse>("streamUse");
    QTest::newRow("walk reads the file") << AviRepairPlan::StreamNever;
    QTest::newRow("walk reads through the block stream") << AviRepairPlan::StreamAlways;
}

void WalkReadModes::applyCurrentRow()
{
    QFETCH_GLOBAL(AviRepairPlan::StreamUse, streamUse);
    AviRepairPlan::setStreamUse(streamUse);
}

void WalkReadModes::restoreDefault()
{
    AviRepairPlan::setStreamUse(AviRepairPlan::StreamWhenUncached);
}
