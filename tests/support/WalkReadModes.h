#pragma once

#include "library/AviRepairPlan.h"

#include <QMetaType>

// The repair tests run every case twice: with the repair's walk reading the
// file itself, and with it reading through its block stream (as it does when
// the file comes from the disk). Both must find the same.
class WalkReadModes
{
public:
    // The two rows, for a test class's initTestCase_data().
    static void addRows();
    // Sets the current row's mode, for the class's init().
    static void applyCurrentRow();
    // Back to the viewer's own choice, for the class's cleanupTestCase().
    static void restoreDefault();
};

Q_DECLARE_METATYPE(AviRepairPlan::StreamUse)
