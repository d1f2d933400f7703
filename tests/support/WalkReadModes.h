#pragma once

#include "library/AviRepairPlan.h"

#include <QMetaType>

// The repair tests run every case three times: with the repair's walk reading
// the file itself, reading through its block stream, and reading a mapping of
// the file (as it does unless the file cannot be mapped). All must find the same.
class WalkReadModes
{
public:
    // The rows, for a test class's initTestCase_data().
    static void addRows();
    // Sets the current row's mode, for the class's init().
    static void applyCurrentRow();
    // Back to the viewer's own choice, for the class's cleanupTestCase().
    static void restoreDefault();
};

Q_DECLARE_METATYPE(AviRepairPlan::StreamUse)
