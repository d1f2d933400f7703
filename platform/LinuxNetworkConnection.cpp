#include "platform/LinuxNetworkConnection.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Route flags of the kernel's tables (linux/route.h, linux/ipv6_route.h).
constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;
// IPv6 address scopes of if_inet6 that do not reach beyond the machine or the link.
constexpr unsigned kScopeHost = 0x10;
constexpr unsigned kScopeLink = 0x20;
// No line of the kernel's network tables is near this long; longer ones are cut.
constexpr qint64 kMaxLine = 4096;
// Operational states in which no packet leaves through the interface.
const QStringList downStates = {QStringLiteral("down"), QStringLiteral("lowerlayerdown"),
                                QStringLiteral("notpresent"), QStringLiteral("dormant")};

QString readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.read(kMaxLine)).trimmed();
}

// Calls take(fields) for every line of path, split on white space.
template<typename Take>
void forEachLine(const QString& path, Take take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Read until nothing comes: the kernel's files state a size of 0, so
    // QFile::atEnd() would end the walk before the first line.
    for (;;) {
        const QByteArray line = file.readLine(kMaxLine);
        if (line.isEmpty())
            break;
        static const QRegularExpression space(QStringLiteral("\\s+"));
        take(QString::fromLatin1(line).split(space, Qt::SkipEmptyParts));
    }
}

bool isZeroHex(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c != QLatin1Char('0'))
            return false;
    }
    return true;
}

bool countsAsIpv4(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()
           && address != QHostAddress(QHostAddress::AnyIPv4);
}

} // namespace

LinuxNetworkConnection::LinuxNetworkConnection() = default;

LinuxNetworkConnection::LinuxNetworkConnection(Paths paths) : m_paths(std::move(paths)) {}

bool LinuxNetworkConnection::isConnected() const
{
    const QStringList usable = usableInterfaces();
    if (usable.isEmpty())
        return false;
    const QStringList routed = defaultRouteInterfaces();
    for (const QString& name : routed) {
        if (usable.contains(name))
            return true;
    }
    return false;
}

QStringList LinuxNetworkConnection::usableInterfaces() const
{
    const QStringList withAddress = interfacesWithAddress();
    QStringList usable;
    const QDir dir(m_paths.sysClassNet);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        if (!withAddress.contains(name))
            continue;
        bool ok = false;
        const unsigned flags =
            readSmallFile(dir.filePath(name + QStringLiteral("/flags"))).toUInt(&ok, 16);
        if (!ok || !(flags & IFF_UP) || (flags & IFF_LOOPBACK))
            continue;
        const QString state = readSmallFile(dir.filePath(name + QStringLiteral("/operstate")));
        if (downStates.contains(state))
            continue;
        usable << name;
    }
    return usable;
}

QStringList LinuxNetworkConnection::interfacesWithAddress() const
{
    QStringList names;
    // "20010db8000000000000000000000001 02 40 00 80 eth0": address, index,
    // prefix length, scope, flags, name.
    forEachLine(m_paths.ifInet6, [&names](const QStringList& f) {
        if (f.size() < 6)
            return;
        bool ok = false;
        const unsigned scope = f.at(3).toUInt(&ok, 16);
        if (!ok || scope == kScopeHost || scope == kScopeLink)
            return;
        names << f.at(5);
    });

    if (!m_paths.ipv4Addresses.isEmpty()) {
        // "eth0 192.168.1.20"
        forEachLine(m_paths.ipv4Addresses, [&names](const QStringList& f) {
            if (f.size() >= 2 && countsAsIpv4(QHostAddress(f.at(1))))
                names << f.at(0);
        });
        return names;
    }

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name)
            continue;
        if (countsAsIpv4(QHostAddress(a->ifa_addr)))
            names << QString::fromLocal8Bit(a->ifa_name);
    }
    freeifaddrs(list);
    return names;
}

QStringList LinuxNetworkConnection::defaultRouteInterfaces() const
{
    QStringList names;
    // "Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT",
    // then "eth0 00000000 0102A8C0 0003 0 0 100 00000000 0 0 0".
    forEachLine(m_paths.ipv4Route, [&names](const QStringList& f) {
        if (f.size() < 8)
            return;
        bool ok = false;
        const unsigned flags = f.at(3).toUInt(&ok, 16);
        if (ok && (flags & kRouteUp) && !(flags & kRouteReject) && isZeroHex(f.at(1))
            && isZeroHex(f.at(7)))
            names << f.at(0);
    });
    // "00000000000000000000000000000000 00 <source> 00 <next hop> 00000400
    //  00000001 00000000 00000003 eth0": destination, its prefix length, source,
    // its prefix length, next hop, metric, use counts, flags, interface.
    forEachLine(m_paths.ipv6Route, [&names](const QStringList& f) {
        if (f.size() < 10)
            return;
        bool ok = false;
        const unsigned flags = f.at(8).toUInt(&ok, 16);
        if (ok && (flags & kRouteUp) && !(flags & kRouteReject) && f.at(0).size() == 32
            && isZeroHex(f.at(0)) && isZeroHex(f.at(1)))
            names << f.at(9);
    });
    return names;
}
