#include "platform/NetworkConnection.h"

#include "platform/LinuxNetworkConnection.h"

#include <atomic>

namespace {
// Read by the map panel's query thread, written by tests on the GUI thread.
std::atomic<NetworkConnection*> installed{nullptr};
}

NetworkConnection& NetworkConnection::current()
{
    static LinuxNetworkConnection system;
    NetworkConnection* replacement = installed.load();
    return replacement ? *replacement : system;
}

void NetworkConnection::setCurrent(NetworkConnection* connection)
{
    installed.store(connection);
}
