#pragma once

#include "platform/DisplayAdapters.h"

// Adapters and system version set by a test.
class FakeDisplayAdapters : public DisplayAdapters
{
public:
    QStringList descriptions() const override { return adapterDescriptions; }
    bool isWindowsXP() const override { return windowsXP; }

    QStringList adapterDescriptions;
    bool windowsXP = false;
};
