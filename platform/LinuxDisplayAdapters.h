#pragma once

#include "platform/DisplayAdapters.h"

// Describes each DRM card (/sys/class/drm/cardN) by its PCI vendor and device
// names from the pci.ids database, falling back to the kernel driver's name and
// the numeric ids when the database or an entry is missing.
class LinuxDisplayAdapters : public DisplayAdapters
{
public:
    explicit LinuxDisplayAdapters(QString sysfsRoot = QStringLiteral("/sys/class/drm"),
                                  QStringList pciIdsFiles = defaultPciIdsFiles());

    QStringList descriptions() const override;
    bool isWindowsXP() const override { return false; }

    static QStringList defaultPciIdsFiles();

private:
    QString lookUpPciName(const QString& vendorId, const QString& deviceId) const;

    QString m_sysfsRoot;
    QStringList m_pciIdsFiles;
};
