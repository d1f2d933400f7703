/*
 * Picks the window system: an installed replacement, else the X11 one built on first call.
 */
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

// By default no native event counts as a close request.
bool WindowSystem::isCloseRequest(const QByteArray&, void*, WindowId)
{
    return false;
}

void WindowSystem::setCurrent(WindowSystem* system)
{
    installed = system;
}
