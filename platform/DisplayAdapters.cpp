/*
 * Hands out a test's installed adapters when one is set, else one function-static Linux
 * implementation created on first use.
 */
#include "platform/DisplayAdapters.h"

#include "platform/LinuxDisplayAdapters.h"

namespace {
DisplayAdapters* installed = nullptr;
}

DisplayAdapters& DisplayAdapters::current()
{
    static LinuxDisplayAdapters system;
    return installed ? *installed : system;
}

void DisplayAdapters::setCurrent(DisplayAdapters* adapters)
{
    installed = adapters;
}
