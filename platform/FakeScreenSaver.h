#pragma once

#include "platform/ScreenSaver.h"

#include <QList>

// Records what the program asked of the display, in order.
class FakeScreenSaver : public ScreenSaver
{
public:
    void setDisplayRequired(bool required) override { calls << required; }

    // The argument of every setDisplayRequired call.
    QList<bool> calls;
};
