#pragma once

#include "platform/NetworkConnection.h"

#include <atomic>

// A connection state set by a test; counts the questions (from any thread).
class FakeNetworkConnection : public NetworkConnection
{
public:
    bool isConnected() const override
    {
        ++calls;
        return connected.load();
    }

    std::atomic<bool> connected{false};
    mutable std::atomic<int> calls{0};
};
