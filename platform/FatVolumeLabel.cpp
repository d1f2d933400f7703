#include "platform/FatVolumeLabel.h"

#include <QByteArray>
#include <QIODevice>

namespace {

constexpr int bootSectorSize = 512;
constexpr int labelSize = 11;
constexpr int entrySize = 32;
// Labels are read from the first entries of the root directory only: a volume
// entry sits at its start, and a bounded read keeps a hostile header harmless.
constexpr qint64 maxRootBytes = 64 * 1024;

quint32 le16(const QByteArray& b, int at)
{
    return quint8(b[at]) | quint32(quint8(b[at + 1])) << 8;
}

quint32 le32(const QByteArray& b, int at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

QByteArray readAt(QIODevice& device, qint64 offset, qint64 size)
{
    // A block device reports no size; a file or buffer does, and is not read past.
    const qint64 end = device.size();
    if (offset < 0 || (end > 0 && offset >= end) || !device.seek(offset))
        return QByteArray();
    return device.read(size);
}

// The 11 label bytes without trailing spaces; FAT names are in an OEM code page,
// read here as Latin-1 (camera labels are plain ASCII).
QString labelText(const QByteArray& raw)
{
    QByteArray bytes = raw;
    if (!bytes.isEmpty() && quint8(bytes[0]) == 0x05)
        bytes[0] = char(0xE5);  // a stored 0x05 stands for a leading 0xE5
    while (bytes.endsWith(' '))
        bytes.chop(1);
    return QString::fromLatin1(bytes);
}

bool isPowerOfTwo(quint32 value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

QString FatVolumeLabel::read(QIODevice& device)
{
    const QByteArray boot = readAt(device, 0, bootSectorSize);
    if (boot.size() < bootSectorSize || quint8(boot[510]) != 0x55 || quint8(boot[511]) != 0xAA)
        return QString();

    const quint32 bytesPerSector = le16(boot, 11);
    const quint32 sectorsPerCluster = quint8(boot[13]);
    const quint32 reservedSectors = le16(boot, 14);
    const quint32 fatCount = quint8(boot[16]);
    const quint32 rootEntries = le16(boot, 17);
    const quint32 fatSize16 = le16(boot, 22);
    const bool fat32 = fatSize16 == 0;
    const quint32 fatSize = fat32 ? le32(boot, 36) : fatSize16;
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !isPowerOfTwo(bytesPerSector)
        || sectorsPerCluster > 128 || !isPowerOfTwo(sectorsPerCluster) || reservedSectors == 0
        || fatCount == 0 || fatSize == 0 || (fat32 && rootEntries != 0)
        || (!fat32 && rootEntries == 0)) {
        return QString();
    }

    // 64-bit: every factor is at most 32 bits wide.
    const qint64 fatsEnd = (qint64(reservedSectors) + qint64(fatCount) * fatSize) * bytesPerSector;
    qint64 rootOffset = fatsEnd;
    qint64 rootBytes = qint64(rootEntries) * entrySize;
    if (fat32) {
        const quint32 rootCluster = le32(boot, 44);
        if (rootCluster < 2)
            return QString();
        rootOffset += qint64(rootCluster - 2) * sectorsPerCluster * bytesPerSector;
        rootBytes = qint64(sectorsPerCluster) * bytesPerSector;
    }
    const QByteArray root = readAt(device, rootOffset, qMin(rootBytes, maxRootBytes));
    for (int at = 0; at + entrySize <= root.size(); at += entrySize) {
        const quint8 first = quint8(root[at]);
        if (first == 0x00)
            break;  // end of the directory
        const quint8 attributes = quint8(root[at + 11]);
        if (first == 0xE5 || (attributes & 0x3F) == 0x0F)
            continue;  // deleted entry, or a piece of a long name
        if ((attributes & 0x18) == 0x08) {
            const QString label = labelText(root.mid(at, labelSize));
            if (!label.isEmpty())
                return label;
        }
    }

    // The extended boot signature 0x29 says the boot sector's label field is valid.
    const int signatureAt = fat32 ? 66 : 38;
    if (quint8(boot[signatureAt]) != 0x29)
        return QString();
    const QString label = labelText(boot.mid(fat32 ? 71 : 43, labelSize));
    return label == QLatin1String("NO NAME") ? QString() : label;
}
