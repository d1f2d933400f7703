/*
 * Returns the installed replacement when one is set, else a Linux implementation built on first
 * use.
 */
#include "platform/ScreenSaver.h"

#include "platform/LinuxScreenSaver.h"

namespace {
ScreenSaver* installed = nullptr;
}

ScreenSaver& ScreenSaver::current()
{
    static LinuxScreenSaver screenSaver;
    return installed ? *installed : screenSaver;
}

void ScreenSaver::setCurrent(ScreenSaver* screenSaver)
{
    installed = screenSaver;
}
