#include "platform/WindowSystem.h"

#include "platform/X11WindowSystem.h"

namespace {
WindowSystem* installed = nullptr;
}

WindowSystem& WindowSystem::current()
{
    static X11WindowSystem system;
    return installed ? *installed : system;
}

void WindowSystem::setCurrent(WindowSystem* system)
{
    installed = system;
}
