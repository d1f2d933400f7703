#pragma once

// Whether the machine is connected to a network beyond itself: the question the
// map panel asks every two seconds before it shows the online map.
class NetworkConnection
{
public:
    virtual ~NetworkConnection() = default;

    // May take a moment (it reads the system's tables); callers keep it off the
    // GUI thread. Safe to call from any thread.
    virtual bool isConnected() const = 0;

    // The implementation in use: the system's, unless a test installed another.
    static NetworkConnection& current();
    // Installs a replacement (not owned); nullptr restores the system's.
    static void setCurrent(NetworkConnection* connection);
};
