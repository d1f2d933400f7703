/*
 * Describes each DRM card under the sysfs root by name. descriptions() reads every cardN folder's
 * vendor and device ids, strips their "0x", and passes them to lookUpPciName(), which scans the
 * pci.ids files in order. When the lookup gives nothing, the file name of the driver link and the
 * numeric ids take its place. No state is kept between calls, so every call reads the files
 * afresh.
 */
#include "platform/LinuxDisplayAdapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace {

QString readTrimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Trimming drops the trailing newline of sysfs files; a file that cannot be opened gives an
    // empty id, which the callers treat as absent.
    return QString::fromLatin1(file.readAll()).trimmed();
}

// "0x8086" -> "8086"
QString pciHex(const QString& text)
{
    QString id = text.toLower();
    if (id.startsWith(QLatin1String("0x")))
        id.remove(0, 2);
    return id;
}

} // namespace

LinuxDisplayAdapters::LinuxDisplayAdapters(QString sysfsRoot, QStringList pciIdsFiles)
    : m_sysfsRoot(std::move(sysfsRoot)), m_pciIdsFiles(std::move(pciIdsFiles))
{
}

QStringList LinuxDisplayAdapters::defaultPciIdsFiles()
{
    return {QStringLiteral("/usr/share/misc/pci.ids"), QStringLiteral("/usr/share/hwdata/pci.ids")};
}

QStringList LinuxDisplayAdapters::descriptions() const
{
    QStringList result;
    const QDir root(m_sysfsRoot);
    static const QRegularExpression cardName(QStringLiteral("^card[0-9]+$"));
    const QStringList cards = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                                             QDir::Name);
    for (const QString& card : cards) {
        // The anchored pattern keeps only card folders whose names are card plus digits.
        if (!cardName.match(card).hasMatch())
            continue;  // connectors such as card0-HDMI-A-1
        const QString device = root.filePath(card + QStringLiteral("/device"));
        const QString vendorId = pciHex(readTrimmed(device + QStringLiteral("/vendor")));
        const QString deviceId = pciHex(readTrimmed(device + QStringLiteral("/device")));
        QString description;
        // A lookup needs both ids; with either one missing, the driver fallback runs.
        if (!vendorId.isEmpty() && !deviceId.isEmpty())
            description = lookUpPciName(vendorId, deviceId);
        if (description.isEmpty()) {
            const QString driver = QFileInfo(device + QStringLiteral("/driver")).symLinkTarget();
            description = QFileInfo(driver).fileName();
            // For example, a driver link ending in "drv" with ids 8086 and 1234 gives "drv
            // [8086:1234]".
            if (!vendorId.isEmpty())
                description += QStringLiteral(" [%1:%2]").arg(vendorId, deviceId);
        }
        // A card with no name and no driver link comes out empty and is left out.
        if (!description.trimmed().isEmpty())
            result << description.trimmed();
    }
    return result;
}

// pci.ids: a vendor line is "vvvv  Name", its devices follow as "\tdddd  Name".
QString LinuxDisplayAdapters::lookUpPciName(const QString& vendorId, const QString& deviceId) const
{
    for (const QString& path : m_pciIdsFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        QString vendorName;
        bool inVendor = false;
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // A line without a leading tab is a vendor line; once our vendor was seen, the next
            // vendor line ends its device list.
            if (!line.startsWith(QLatin1Char('\t'))) {
                if (inVendor)
                    break;  // past our vendor's devices
                // The space after the id makes the whole id match, not just a prefix of a longer
                // one.
                if (line.startsWith(vendorId + QLatin1Char(' '))) {
                    inVendor = true;
                    vendorName = line.mid(vendorId.size()).trimmed();
                }
                continue;
            }
            // Double-tab lines are subsystem entries and are passed over. For example, "\t1234
            // Name" with deviceId 1234 returns the vendor name, a space and "Name".
            if (inVendor && !line.startsWith(QLatin1String("\t\t"))
                && line.mid(1).startsWith(deviceId + QLatin1Char(' '))) {
                return vendorName + QLatin1Char(' ') + line.mid(1 + deviceId.size()).trimmed();
            }
        }
        // The vendor was found but not the device, so the vendor's name alone is returned and
        // later files are not tried.
        if (inVendor)
            return vendorName;
    }
    return QString();
}
