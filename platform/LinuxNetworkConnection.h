#pragma once

#include "platform/NetworkConnection.h"

#include <QString>
#include <QStringList>

// Connected when an interface other than the loopback one is up, holds an
// address, and carries a usable default route (IPv4 or IPv6): what the Windows
// question answers for a machine on a network.
//
// - Interfaces: the folders of sysClassNet; "flags" (hexadecimal) must have
//   IFF_UP and not IFF_LOOPBACK, and "operstate" must not say the link is down.
// - Addresses: IPv6 ones from ifInet6 (link- and host-scoped ones do not count);
//   IPv4 ones from ipv4Addresses, a text of "interface address" lines, or, when
//   that path is empty, from the kernel (getifaddrs). 127.0.0.0/8 does not count.
// - Default routes: ipv4Route (destination and mask 0, RTF_UP) and ipv6Route
//   (::/0, RTF_UP, not a reject route); the route's interface must be one of the
//   interfaces above.
// The paths are constructor arguments so that a test can point them at files
// of its own. Every file is read line by line and only the wanted facts are
// kept, so a table of any length is read in bounded memory.
class LinuxNetworkConnection : public NetworkConnection
{
public:
    struct Paths
    {
        QString sysClassNet = QStringLiteral("/sys/class/net");
        QString ipv4Route = QStringLiteral("/proc/net/route");
        QString ipv6Route = QStringLiteral("/proc/net/ipv6_route");
        QString ifInet6 = QStringLiteral("/proc/net/if_inet6");
        QString ipv4Addresses; // empty: ask the kernel
    };

    LinuxNetworkConnection();
    explicit LinuxNetworkConnection(Paths paths);

    bool isConnected() const override;

private:
    // The interfaces that are up, not loopback, and hold a counted address.
    QStringList usableInterfaces() const;
    QStringList interfacesWithAddress() const;
    // The interfaces the default routes go out through.
    QStringList defaultRouteInterfaces() const;

    Paths m_paths;
};
