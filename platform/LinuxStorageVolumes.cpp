#include "platform/LinuxStorageVolumes.h"

#include "platform/FatVolumeLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

namespace {

bool isNetworkFileSystem(const QString& type)
{
    static const QSet<QString> network = {
        QStringLiteral("nfs"),       QStringLiteral("nfs4"),     QStringLiteral("cifs"),
        QStringLiteral("smb3"),      QStringLiteral("smbfs"),    QStringLiteral("ncpfs"),
        QStringLiteral("9p"),        QStringLiteral("afs"),      QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.glusterfs"),
        QStringLiteral("davfs"),     QStringLiteral("fuse.davfs2"),
    };
    return network.contains(type);
}

int hexValue(QChar c)
{
    const int v = c.unicode();
    if (v >= '0' && v <= '9')
        return v - '0';
    if (v >= 'a' && v <= 'f')
        return v - 'a' + 10;
    if (v >= 'A' && v <= 'F')
        return v - 'A' + 10;
    return -1;
}

} // namespace

LinuxStorageVolumes::LinuxStorageVolumes(QString mountInfoPath, QString sysBlockPath,
                                         QString byLabelPath, QString devPath)
    : m_mountInfoPath(std::move(mountInfoPath)),
      m_sysBlockPath(std::move(sysBlockPath)),
      m_byLabelPath(std::move(byLabelPath)),
      m_devPath(std::move(devPath))
{
}

QString LinuxStorageVolumes::deviceNode(const QString& source) const
{
    if (!source.startsWith(QLatin1String("/dev/")))
        return QString();
    return m_devPath + source.mid(4);
}

QString LinuxStorageVolumes::decodeUdevName(const QString& name)
{
    QByteArray bytes;
    const QByteArray raw = name.toUtf8();
    for (int i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
            const int high = hexValue(QLatin1Char(raw[i + 2]));
            const int low = hexValue(QLatin1Char(raw[i + 3]));
            if (high >= 0 && low >= 0) {
                bytes += char(high * 16 + low);
                i += 3;
                continue;
            }
        }
        bytes += raw[i];
    }
    return QString::fromUtf8(bytes);
}

QString LinuxStorageVolumes::decodeMountField(const QString& field)
{
    QByteArray bytes;
    const QByteArray raw = field.toUtf8();
    for (int i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 3 < raw.size()) {
            const char a = raw[i + 1], b = raw[i + 2], c = raw[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                bytes += char((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        bytes += raw[i];
    }
    return QString::fromUtf8(bytes);
}

// A line: "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
// (id, parent, device, root in the file system, mount point, options, optional
// fields, "-", file system type, source, super-block options).
QList<LinuxStorageVolumes::Mount> LinuxStorageVolumes::mounts() const
{
    QList<Mount> result;
    QFile file(m_mountInfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // Read to the end in one go: the kernel builds this file as it is read.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const int separator = fields.indexOf("-");
        if (fields.size() < 7 || separator < 6 || separator + 2 >= fields.size())
            continue;
        Mount mount;
        mount.deviceNumber = QString::fromLatin1(fields[2]);
        mount.mountPoint = decodeMountField(QString::fromUtf8(fields[4]));
        mount.fileSystem = decodeMountField(QString::fromUtf8(fields[separator + 1]));
        mount.source = decodeMountField(QString::fromUtf8(fields[separator + 2]));
        result << mount;
    }
    return result;
}

bool LinuxStorageVolumes::findMount(const QString& root, Mount* mount) const
{
    const QList<Mount> all = mounts();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->mountPoint == root) {
            *mount = *it;
            return true;
        }
    }
    return false;
}

QStringList LinuxStorageVolumes::driveRoots() const
{
    QStringList roots;
    const QList<Mount> all = mounts();
    for (const Mount& mount : all)
        roots << mount.mountPoint;
    roots.removeDuplicates();
    roots.sort();
    return roots;
}

QString LinuxStorageVolumes::readSysBlock(const QString& name, const QString& attribute) const
{
    QFile file(m_sysBlockPath + QLatin1Char('/') + name + QLatin1Char('/') + attribute);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll()).trimmed();
}

QString LinuxStorageVolumes::blockDeviceName(const Mount& mount) const
{
    const QDir sysBlock(m_sysBlockPath);
    const QString node = deviceNode(mount.source);
    if (!node.isEmpty()) {
        // /dev/mapper/x and /dev/disk/by-*/... are links to the kernel's name.
        const QString canonical = QFileInfo(node).canonicalFilePath();
        const QString name = QFileInfo(canonical.isEmpty() ? node : canonical).fileName();
        if (!name.isEmpty() && sysBlock.exists(name))
            return name;
    }
    // A source that names no device node ("/dev/root", a file system's own text):
    // the device numbers still say which block device it is, if any.
    if (mount.deviceNumber.isEmpty())
        return QString();
    const QStringList names = sysBlock.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        if (readSysBlock(name, QStringLiteral("dev")) == mount.deviceNumber)
            return name;
    }
    return QString();
}

QString LinuxStorageVolumes::diskName(const QString& device) const
{
    const QDir sysBlock(m_sysBlockPath);
    if (!sysBlock.exists(device + QStringLiteral("/partition")))
        return device;
    // In sysfs a partition's folder sits inside its disk's folder.
    const QString canonical = QFileInfo(sysBlock.filePath(device)).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(canonical).path()).fileName();
    if (!canonical.isEmpty() && parent != device && sysBlock.exists(parent)
        && sysBlock.exists(parent + QStringLiteral("/removable"))) {
        return parent;
    }
    // Without the links, by the kernel's naming: mmcblk0p1, nvme0n1p2, loop0p1
    // end in "p" and a number after a digit; sdb1 and vda2 in a plain number.
    static const QRegularExpression afterDigit(QStringLiteral("^(.*[0-9])p[0-9]+$"));
    static const QRegularExpression plain(QStringLiteral("^(.*[^0-9])[0-9]+$"));
    for (const QRegularExpression* pattern : {&afterDigit, &plain}) {
        const QRegularExpressionMatch match = pattern->match(device);
        if (match.hasMatch() && sysBlock.exists(match.captured(1)))
            return match.captured(1);
    }
    return device;
}

StorageVolumes::DriveType LinuxStorageVolumes::driveType(const QString& root) const
{
    Mount mount;
    if (!findMount(root, &mount))
        return DriveType::NoRootDir;
    if (isNetworkFileSystem(mount.fileSystem))
        return DriveType::Remote;
    if (mount.fileSystem == QLatin1String("tmpfs") || mount.fileSystem == QLatin1String("ramfs"))
        return DriveType::RamDisk;
    const QString device = blockDeviceName(mount);
    if (device.isEmpty())
        return DriveType::Unknown;  // proc, sysfs, overlay and the like
    const QString disk = diskName(device);
    if (disk.startsWith(QLatin1String("sr")))
        return DriveType::CdRom;
    if (readSysBlock(disk, QStringLiteral("removable")) == QLatin1String("1"))
        return DriveType::Removable;
    // The MMC driver leaves the flag off for an SD card in a built-in slot, yet
    // the card comes and goes like one in a USB reader; eMMC reports "MMC".
    if (disk.startsWith(QLatin1String("mmcblk"))
        && readSysBlock(disk, QStringLiteral("device/type")) == QLatin1String("SD")) {
        return DriveType::Removable;
    }
    return DriveType::Fixed;
}

bool LinuxStorageVolumes::hasMedia(const QString& root) const
{
    Mount mount;
    if (!findMount(root, &mount))
        return false;
    return QFileInfo(root).isDir()
           && ::access(QFile::encodeName(root).constData(), R_OK | X_OK) == 0;
}

QString LinuxStorageVolumes::volumeLabel(const QString& root) const
{
    Mount mount;
    if (!findMount(root, &mount))
        return QString();
    const QString device = blockDeviceName(mount);
    if (device.isEmpty())
        return QString();

    // udev links each labelled device as by-label/<label> -> ../../<kernel name>.
    const QDir byLabel(m_byLabelPath);
    const QStringList links = byLabel.entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                                | QDir::NoDotAndDotDot);
    for (const QString& link : links) {
        const QString target = QFileInfo(byLabel.filePath(link)).symLinkTarget();
        if (!target.isEmpty() && QFileInfo(target).fileName() == device)
            return decodeUdevName(link);
    }

    // No udev (a container, a minimal system): ask the file system itself.
    const QString path = deviceNode(mount.source);
    QFile node(path.isEmpty() ? m_devPath + QLatin1Char('/') + device : path);
    if (!node.open(QIODevice::ReadOnly))
        return QString();
    return FatVolumeLabel::read(node);
}
