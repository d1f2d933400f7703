#include "platform/FolderSync.h"

#include "platform/LinuxFolderSync.h"

#include <atomic>

namespace {
// Read by the repair on the loading's worker thread.
std::atomic<FolderSync*> installed{nullptr};
}

FolderSync& FolderSync::current()
{
    static LinuxFolderSync system;
    FolderSync* sync = installed.load();
    return sync ? *sync : system;
}

void FolderSync::setCurrent(FolderSync* sync)
{
    installed.store(sync);
}
