/*
 * Tests how a camera card is found among the machine's drives, and the parts that lookup relies
 * on. Each discovery case builds drive folders in a temporary folder, describes them through a
 * FakeStorageVolumes, and installs it with StorageVolumes::setCurrent before calling
 * KZWindowsDisk::findCameraDrive. LinuxStorageVolumes is tested against a whole fake machine of
 * mountinfo, sysfs and device nodes written by buildLinuxTree. FatVolumeLabel is tested on
 * hand-built FAT16 images, on images made by mkfs.vfat and, as root, on a real loop-mounted card.
 * The cleanup slot clears the current volumes after every case, because each case's volumes object
 * is a local that is destroyed when the case returns.
 */
#include "TestFiles.h"
#include "library/KZWindowsDisk.h"
#include "library/SupportedModels.h"
#include "platform/FakeStorageVolumes.h"
#include "platform/FatVolumeLabel.h"
#include "platform/LinuxStorageVolumes.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using DriveType = StorageVolumes::DriveType;

namespace {

// The enum is compared as text, so a failed QCOMPARE prints a readable drive type rather than a
// bare number.
QString typeName(DriveType type)
{
    switch (type) {
    case DriveType::Unknown: return QStringLiteral("unknown");
    case DriveType::NoRootDir: return QStringLiteral("no root dir");
    case DriveType::Removable: return QStringLiteral("removable");
    case DriveType::Fixed: return QStringLiteral("fixed");
    case DriveType::Remote: return QStringLiteral("remote");
    case DriveType::CdRom: return QStringLiteral("cd-rom");
    case DriveType::RamDisk: return QStringLiteral("ram disk");
    }
    // Reached only for a value outside the listed enumerators.
    return QString();
}

// One drive of a discovery case: its folder below the test's temporary folder
// is its root, holding the listed sub-folders.
struct DriveSpec
{
    // The drive's folder name below the temporary folder. The expected column of
    // findCameraDrive_data names the winning drive by this same name.
    QString name;
    DriveType type;
    // Reported by hasMedia; false models a card reader with no card in it.
    bool media;
    QString label;
    // Paths relative to the drive's root, created with mkpath, so "MISC/DCIM" makes a nested
    // folder.
    QStringList folders;
};
using DriveSpecs = QList<DriveSpec>;

// Shorthand for a removable drive that has media. By default its root holds a single DCIM folder;
// pass {} for a root with no folders at all.
DriveSpec removable(const QString& name, const QString& label,
                    const QStringList& folders = {QStringLiteral("DCIM")})
{
    return {name, DriveType::Removable, true, label, folders};
}


// Stores v little-endian in two bytes, low byte first. For example, 4096 (0x1000) is written as
// 0x00 at `at` and 0x10 at at + 1.
void putLe16(QByteArray& b, int at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// A small FAT16 volume: the boot sector, one sector for each of two FATs, and a
// root directory of 16 entries, in which entries are placed as given.
QByteArray fat16Image(const QByteArray& bootLabel, const QList<QByteArray>& rootEntries)
{
    // Four 512-byte sectors: sector 0 is the boot sector, sectors 1 and 2 hold one sector for each
    // of the two FATs (after 1 reserved sector), and sector 3 is the root directory.
    QByteArray image(512 * 4, '\0');
    image.replace(0, 3, "\xEB\x3C\x90");
    image.replace(3, 8, "MSWIN4.1");
    putLe16(image, 11, 512);  // bytes per sector
    image[13] = 1;            // sectors per cluster
    putLe16(image, 14, 1);    // reserved sectors
    image[16] = 2;            // FATs
    putLe16(image, 17, 16);   // root entries
    putLe16(image, 19, 4096); // sectors
    image[21] = char(0xF8);
    putLe16(image, 22, 1);    // sectors per FAT
    image[38] = 0x29;
    // Pads the label with spaces to 11 bytes and cuts a longer one at 11, so an empty label
    // becomes 11 spaces.
    image.replace(43, 11, bootLabel.leftJustified(11, ' ', true));
    image.replace(54, 8, "FAT16   ");
    // The boot signature; fatLabel_data clears byte 511 to test an image that lacks it.
    image[510] = 0x55;
    image[511] = char(0xAA);
    // The root directory starts at 512 * (1 reserved + 2 FATs * 1 sector) = 1536. Its 16 entries
    // of 32 bytes fill exactly this last sector.
    int at = 512 * 3;
    for (const QByteArray& entry : rootEntries) {
        // Each entry is padded with NULs, or cut, to exactly 32 bytes.
        image.replace(at, 32, entry.leftJustified(32, '\0', true));
        at += 32;
    }
    return image;
}

// Builds a directory entry: an 11-byte name in 8+3 form without a dot (e.g. "FILE    TXT"), padded
// with spaces, then the attribute byte at offset 11, then zeros up to 32 bytes. The tests use 0x08
// as the volume-label bit.
QByteArray dirEntry(const QByteArray& name, quint8 attributes)
{
    QByteArray entry = name.leftJustified(11, ' ', true);
    entry += char(attributes);
    return entry.leftJustified(32, '\0');
}

// Only /usr/sbin and /sbin are searched, not PATH, because a path list is passed. The result is
// empty when the tool is not found there, and callers then skip.
QString mkfsVfat()
{
    return QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

// Runs a program and waits up to 30 s. On a time-out, or when the program cannot start, it kills
// and reaps the process and returns false without touching out. Otherwise out gets the trimmed
// standard output, so losetup's device name loses its newline. It returns true only for a normal
// exit with code 0.
bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput().trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A FAT image attached to a loop device and, when asked, mounted; undone in that
// order's reverse whatever the test's outcome.
class LoopImage
{
public:
    // Unmounts before detaching the loop device, the reverse of setup. Failures here are ignored.
    ~LoopImage()
    {
        if (mounted)
            run(QStringLiteral("umount"), {mountPoint});
        if (!device.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
    }

    // Empty until losetup has attached the image, so a case that skips before attaching detaches
    // nothing.
    QString device;
    QString mountPoint;
    // Set only after mount succeeded, so a failed mount is never unmounted.
    bool mounted = false;
};

// Answers like the system's drives, except that one root is reported removable:
// a loop device never carries the removable flag that a card reader does.
class RemovableRoot : public StorageVolumes
{
public:
    // Keeps a reference to system, which must outlive this object.
    RemovableRoot(const StorageVolumes& system, QString root)
        : m_system(system), m_root(std::move(root)) {}
    QStringList driveRoots() const override { return m_system.driveRoots(); }
    DriveType driveType(const QString& root) const override
    {
        // Exact string equality, so root must be in the same form the discovery passes in (here
        // the canonical mount point).
        return root == m_root ? DriveType::Removable : m_system.driveType(root);
    }
    bool hasMedia(const QString& root) const override { return m_system.hasMedia(root); }
    QString volumeLabel(const QString& root) const override { return m_system.volumeLabel(root); }

private:
    const StorageVolumes& m_system;
    QString m_root;
};

} // namespace

// Needed before these types can serve as QTest data columns.
Q_DECLARE_METATYPE(DriveSpecs)
Q_DECLARE_METATYPE(DriveType)

class TestCard : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every case: the volumes each case installs are locals that no longer exist once
    // the case has returned.
    void cleanup() { StorageVolumes::setCurrent(nullptr); }

    void modelNames();
    void modelsText();
    void labelMatch_data();
    void labelMatch();

    void findCameraDrive_data();
    void findCameraDrive();
    void questionsInOrder();
    void resultWithoutTrailingSeparator();

    void udevEscapes_data();
    void udevEscapes();
    void mountEscapes_data();
    void mountEscapes();
    void linuxDrives_data();
    void linuxDrives();
    void linuxRootsAndDiscovery();

    void fatLabel_data();
    void fatLabel();
    void fatLabelOfFormattedImages_data();
    void fatLabelOfFormattedImages();
    void realLoopMountedCard();

private:
    void buildLinuxTree(const QString& top);
};

// Pins both the count and the exact order of the supported names.
void TestCard::modelNames()
{
    const QStringList expected = {
        "Talvirne", "Dorvel", "Teskan", "BLOR", "DorvelS", "TeskanS", "Blor-S", "BLOR-SE",
        "BLOR-SEQ", "Fenworick", "Golbert", "TovK", "PrenO", "VantE", "QuilaN", "Vosk", "Mirdon",
    };
    QCOMPARE(supportedModelNames.size(), 17);
    QCOMPARE(supportedModelNames, expected);
}

// The help text lists some words that are not supported names (see labelMatch_data). It uses one
// leading tab on the first line and two on the rest, with no trailing newline and no carriage
// returns.
void TestCard::modelsText()
{
    const QStringList lines = supportedModelsText.split(QLatin1Char('\n'));
    const QStringList expected = {
        "\tVELM, Dorvel, Teskan",
        "\t\tBLOR, DorvelS, TeskanS",
        "\t\tBlor-S, BLOR-SE, BLOR-SEQ",
        "\t\tFenworick, Golbert",
        "\t\tWirtus Pelmarine oxa",
        "\t\tTovK, PrenO, QuilaN, Vosk",
        "\t\tMirdon, JuvoS, KelmaS, VantE",
    };
    QCOMPARE(lines, expected);
    QVERIFY(!supportedModelsText.endsWith(QLatin1Char('\n')));
    QVERIFY(!supportedModelsText.contains(QLatin1Char('\r')));
}

// Matching is case-insensitive but whole-label: any added character, leading space or missing part
// fails, as does the empty label.
void TestCard::labelMatch_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("supported");
    QTest::newRow("exact") << "DorvelS" << true;
    QTest::newRow("lower case") << "dorvels" << true;
    QTest::newRow("upper case, as FAT keeps labels") << "TESKANS" << true;
    QTest::newRow("hyphenated") << "blor-seq" << true;
    QTest::newRow("last entry") << "MIRDON" << true;
    QTest::newRow("suffix") << "Dorvel 2" << false;
    QTest::newRow("leading space") << " Dorvel" << false;
    QTest::newRow("prefix of an entry") << "Blor-" << false;
    QTest::newRow("listed in the text only") << "VELM" << false;
    QTest::newRow("listed in the text only 2") << "JuvoS" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCard::labelMatch()
{
    QFETCH(QString, label);
    QFETCH(bool, supported);
    QCOMPARE(isSupportedModelName(label), supported);
}

void TestCard::findCameraDrive_data()
{
    QTest::addColumn<DriveSpecs>("drives");
    QTest::addColumn<QString>("expected");  // the winning drive's name, empty for none

    const QString dcim = QStringLiteral("DCIM");
    // With no drives at all, the result is the null string.
    QTest::newRow("no drives") << DriveSpecs{} << "";
    QTest::newRow("first of two qualifying drives")
        << DriveSpecs{removable("E", "Dorvel"), removable("F", "Teskan")} << "E";
    QTest::newRow("first fails, second qualifies")
        << DriveSpecs{removable("E", "Kingston"), removable("F", "Teskan")} << "F";
    // The first drive has a supported label and a DCIM folder but no media, so it is passed over.
    QTest::newRow("reader without card skipped")
        << DriveSpecs{{"E", DriveType::Removable, false, "Dorvel", {dcim}},
                      removable("F", "Vosk")}
        << "F";
    QTest::newRow("label case ignored") << DriveSpecs{removable("E", "dorvels")} << "E";
    QTest::newRow("label with a suffix") << DriveSpecs{removable("E", "Dorvel 2")} << "";
    QTest::newRow("no label") << DriveSpecs{removable("E", "")} << "";
    QTest::newRow("text-only model word") << DriveSpecs{removable("E", "VELM")} << "";
    // A root with no folders at all does not qualify, even though the label is supported.
    QTest::newRow("no folders at root") << DriveSpecs{removable("E", "Dorvel", {})} << "";
    QTest::newRow("unrecognised root folder, next drive qualifies")
        << DriveSpecs{removable("E", "Dorvel", {"MISC"}), removable("F", "Golbert")} << "F";
    // A DCIM that sits only below MISC does not count: the type folder must be at the root.
    QTest::newRow("type folder deeper than root")
        << DriveSpecs{removable("E", "Dorvel", {"MISC/DCIM"})} << "";
    // EVENT and parking are accepted as type folders as well as DCIM, the latter in lower case
    // too.
    QTest::newRow("EVENT folder") << DriveSpecs{removable("E", "PrenO", {"EVENT"})} << "E";
    QTest::newRow("parking folder in lower case")
        << DriveSpecs{removable("E", "PrenO", {"parking"})} << "E";
    // Only Removable drives qualify; every other type is rejected here even with media, a
    // supported label and DCIM.
    QTest::newRow("fixed drive never")
        << DriveSpecs{{"C", DriveType::Fixed, true, "Dorvel", {dcim}}} << "";
    QTest::newRow("network drive never")
        << DriveSpecs{{"N", DriveType::Remote, true, "Dorvel", {dcim}}} << "";
    QTest::newRow("fixed and network before a card")
        << DriveSpecs{{"C", DriveType::Fixed, true, "Dorvel", {dcim}},
                      {"N", DriveType::Remote, true, "Dorvel", {dcim}},
                      removable("G", "Dorvel")}
        << "G";
    QTest::newRow("cd-rom, ram disk, unknown and missing never")
        << DriveSpecs{{"D", DriveType::CdRom, true, "Dorvel", {dcim}},
                      {"R", DriveType::RamDisk, true, "Dorvel", {dcim}},
                      {"U", DriveType::Unknown, true, "Dorvel", {dcim}},
                      {"X", DriveType::NoRootDir, true, "Dorvel", {dcim}}}
        << "";
}

void TestCard::findCameraDrive()
{
    QFETCH(DriveSpecs, drives);
    QFETCH(QString, expected);

    QTemporaryDir top;
    QVERIFY(top.isValid());
    FakeStorageVolumes volumes;
    for (const DriveSpec& spec : drives) {
        // Each drive's root is a real folder, because the discovery looks for the type folders on
        // disk rather than through the volumes object.
        const QString root = top.filePath(spec.name);
        QVERIFY(QDir().mkpath(root));
        for (const QString& folder : spec.folders)
            QVERIFY(QDir(root).mkpath(folder));
        volumes.drives << FakeStorageVolumes::Drive{root, spec.type, spec.media, spec.label};
    }
    StorageVolumes::setCurrent(&volumes);

    const QString found = KZWindowsDisk::findCameraDrive();
    // A named winner is expected back as its full root path.
    QCOMPARE(found, expected.isEmpty() ? QString() : top.filePath(expected));
}

// What is asked of each drive: nothing but its type unless it is removable, its
// label only after its media, and nothing of the drives after the card.
void TestCard::questionsInOrder()
{
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QStringList names = {"C", "E", "F", "G", "H", "I"};
    for (const QString& name : names)
        QVERIFY(QDir(top.path()).mkpath(name + QStringLiteral("/DCIM")));
    const auto root = [&top](const char* name) { return top.filePath(QLatin1String(name)); };
    FakeStorageVolumes volumes;
    volumes.drives = {
        {root("C"), DriveType::Fixed, true, "Dorvel"},
        {root("E"), DriveType::Removable, false, "Dorvel"},
        {root("F"), DriveType::Removable, true, "Kingston"},
        {root("G"), DriveType::Remote, true, "Dorvel"},
        {root("H"), DriveType::Removable, true, "Dorvel"},
        {root("I"), DriveType::Removable, true, "Dorvel"},
    };
    StorageVolumes::setCurrent(&volumes);

    QCOMPARE(KZWindowsDisk::findCameraDrive(), root("H"));
    const QStringList expected = {
        "type " + root("C"),
        "type " + root("E"), "media " + root("E"),
        "type " + root("F"), "media " + root("F"), "label " + root("F"),
        "type " + root("G"),
        "type " + root("H"), "media " + root("H"), "label " + root("H"),
    };
    QCOMPARE(volumes.calls, expected);
}

// The root is reported with a trailing '/', but the result must come back without it.
void TestCard::resultWithoutTrailingSeparator()
{
    QTemporaryDir top;
    QVERIFY(top.isValid());
    QVERIFY(QDir(top.path()).mkpath(QStringLiteral("F/EVENT")));
    FakeStorageVolumes volumes;
    volumes.drives = {{top.filePath("F") + QLatin1Char('/'), DriveType::Removable, true, "Vosk"}};
    StorageVolumes::setCurrent(&volumes);
    QCOMPARE(KZWindowsDisk::findCameraDrive(), top.filePath("F"));
}

// Udev names carry \x followed by two hex digits (either case) for each byte. The bytes are
// decoded together as UTF-8, so two escapes can form one character. Incomplete or non-hex escapes
// stay as written.
void TestCard::udevEscapes_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("label");
    QTest::newRow("plain") << "DORVEL" << "DORVEL";
    QTest::newRow("space") << "Dorvel\\x202" << "Dorvel 2";
    QTest::newRow("slash and upper-case hex") << "A\\x2FB" << "A/B";
    QTest::newRow("several") << "\\x20a\\x20" << " a ";
    QTest::newRow("utf-8 bytes") << "Kart\\xc3\\xa9" << QString::fromUtf8("Kart\xc3\xa9");
    QTest::newRow("not an escape") << "a\\xZZ\\x2" << "a\\xZZ\\x2";
}

void TestCard::udevEscapes()
{
    QFETCH(QString, link);
    QFETCH(QString, label);
    QCOMPARE(LinuxStorageVolumes::decodeUdevName(link), label);
}

// Mount-table fields escape characters as a backslash plus three octal digits. Fewer digits, or a
// digit beyond 7, leave the text unchanged.
void TestCard::mountEscapes_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << "/media/card" << "/media/card";
    QTest::newRow("space") << "/media/my\\040card" << "/media/my card";
    QTest::newRow("tab, newline, backslash") << "a\\011b\\012c\\134d" << "a\tb\nc\\d";
    QTest::newRow("too short") << "a\\04" << "a\\04";
    QTest::newRow("not octal") << "a\\089" << "a\\089";
}

void TestCard::mountEscapes()
{
    QFETCH(QString, field);
    QFETCH(QString, decoded);
    QCOMPARE(LinuxStorageVolumes::decodeMountField(field), decoded);
}

// A machine in a folder: proc/mountinfo, sys/class/block, dev (with
// disk/by-label) and the mount points under mnt/.
void TestCard::buildLinuxTree(const QString& top)
{
    // A flat class folder with one folder for each device and partition.
    const QString block = top + QStringLiteral("/sys/class/block/");
    // Each attribute is written with a trailing newline, as sysfs files end. A failed QVERIFY
    // inside this lambda returns only from the lambda, so the callers check
    // QTest::currentTestFailed after building the tree.
    const auto attribute = [&block](const QString& device, const char* name, const char* value) {
        QVERIFY(writeFileBytes(block + device + QLatin1Char('/') + QLatin1String(name),
                          QByteArray(value) + '\n'));
    };
    const auto disk = [&](const QString& name, const char* removable, const char* dev) {
        // The removable flag and the major:minor device number.
        attribute(name, "removable", removable);
        attribute(name, "dev", dev);
    };
    const auto partition = [&](const QString& name, const char* dev) {
        // A partition is marked by its partition file; it has no removable flag of its own.
        attribute(name, "partition", "1");
        attribute(name, "dev", dev);
    };
    // sda is a fixed disk, sdb and sdd are removable disks with one partition, sdc is removable
    // and mounted whole, and sr0 is the optical drive.
    disk("sda", "0", "8:0");
    partition("sda2", "8:2");
    disk("sdb", "1", "8:16");
    partition("sdb1", "8:17");
    disk("sdc", "1", "8:32");
    disk("sdd", "1", "8:48");
    partition("sdd1", "8:49");
    disk("mmcblk0", "0", "179:0");
    // An SD card type makes this MMC disk count as removable despite its removable flag of 0,
    // while mmcblk1 of type MMC stays fixed (see linuxDrives_data).
    attribute("mmcblk0", "device/type", "SD");
    partition("mmcblk0p1", "179:1");
    disk("mmcblk1", "0", "179:8");
    attribute("mmcblk1", "device/type", "MMC");
    partition("mmcblk1p2", "179:10");
    // Loop devices are reported fixed, as the real loop case also expects.
    disk("loop0", "0", "7:0");
    disk("loop1", "0", "7:1");
    partition("loop1p1", "7:9");
    disk("sr0", "1", "11:0");

    // sysfs proper: the class entries are links into the device tree, where a
    // partition's folder sits in its disk's folder.
    const QString devices = top + QStringLiteral("/sys/devices/usb/block/");
    // Here a partition's folder sits inside its disk's folder, and the class entries below are
    // relative links into it.
    QVERIFY(writeFileBytes(devices + "sdf/removable", "1\n"));
    QVERIFY(writeFileBytes(devices + "sdf/dev", "8:80\n"));
    QVERIFY(writeFileBytes(devices + "sdf/sdf1/partition", "1\n"));
    QVERIFY(writeFileBytes(devices + "sdf/sdf1/dev", "8:81\n"));
    QVERIFY(QFile::link("../../devices/usb/block/sdf", block + "sdf"));
    QVERIFY(QFile::link("../../devices/usb/block/sdf/sdf1", block + "sdf1"));

    const QString byLabel = top + QStringLiteral("/dev/disk/by-label/");
    QVERIFY(QDir().mkpath(byLabel));
    // The link names use udev's escapes, and each link points at a node name in dev.
    QVERIFY(QFile::link("../../sdb1", byLabel + "DORVEL"));
    QVERIFY(QFile::link("../../sda2", byLabel + "Dorvel\\x202"));
    QVERIFY(QFile::link("../../mmcblk0p1", byLabel + "Card\\x20A"));
    QVERIFY(QFile::link("../../sdf1", byLabel + "teskan"));
    // No by-label entry for loop0: its label comes from the FAT volume itself.
    QVERIFY(writeFileBytes(top + "/dev/loop0",
                      fat16Image("NO NAME", {dirEntry("GOLBERT", 0x08)})));

    const QStringList points = {"usb card", "root", "sd", "emmc", "img", "loopPart", "whole",
                                "ram", "net", "share", "proc", "byNumber", "cdrom", "stack",
                                "linked"};
    for (const QString& point : points)
        QVERIFY(QDir().mkpath(top + "/mnt/" + point));
    // Only "usb card" and "linked" get a DCIM type folder.
    QVERIFY(QDir().mkpath(top + "/mnt/usb card/DCIM"));
    QVERIFY(QDir().mkpath(top + "/mnt/linked/DCIM"));

    const QString m = top + QStringLiteral("/mnt/");
    // Each line has the mount id, parent id, major:minor, root, mount point with octal escapes,
    // options, '-', filesystem type and source. 8:17 is mounted three times: at "usb card"; at
    // "stack", above the tmpfs with id 43; and at "gone", whose folder is never made. "byNumber"
    // has a source with no node, so it can only be resolved through 8:49. The last line must be
    // skipped as malformed.
    const QString info = QStringLiteral(
        "21 1 0:20 / /proc rw - proc proc rw\n"
        "30 1 8:17 / %1usb\\040card rw,nosuid shared:5 - vfat /dev/sdb1 rw,fmask=0022\n"
        "31 1 8:2 / %1root rw - ext4 /dev/sda2 rw\n"
        "32 1 179:1 / %1sd rw - vfat /dev/mmcblk0p1 rw\n"
        "33 1 179:10 / %1emmc rw - ext4 /dev/mmcblk1p2 rw\n"
        "34 1 7:0 / %1img rw - vfat /dev/loop0 rw\n"
        "35 1 7:9 / %1loopPart rw - vfat /dev/loop1p1 rw\n"
        "36 1 8:32 / %1whole rw - vfat /dev/sdc rw\n"
        "37 1 0:30 / %1ram rw - tmpfs tmpfs rw\n"
        "38 1 0:31 / %1net rw - nfs4 server:/export rw\n"
        "39 1 0:32 / %1share rw - cifs //server/share rw\n"
        "40 1 0:21 / %1proc rw - proc proc rw\n"
        "41 1 8:49 / %1byNumber rw - vfat /dev/root rw\n"
        "42 1 11:0 / %1cdrom ro - iso9660 /dev/sr0 ro\n"
        "43 1 0:33 / %1stack rw - tmpfs tmpfs rw\n"
        "44 43 8:17 / %1stack rw - vfat /dev/sdb1 rw\n"
        "45 1 8:17 / %1gone rw - vfat /dev/sdb1 rw\n"
        "46 1 8:81 / %1linked rw - vfat /dev/sdf1 rw\n"
        "malformed line\n").arg(m);
    QVERIFY(writeFileBytes(top + "/proc/mountinfo", info.toUtf8()));
}

void TestCard::linuxDrives_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<DriveType>("type");
    QTest::addColumn<bool>("media");
    QTest::addColumn<QString>("label");

    QTest::newRow("usb partition -> removable disk")
        << "usb card" << DriveType::Removable << true << "DORVEL";
    QTest::newRow("fixed disk partition") << "root" << DriveType::Fixed << true << "Dorvel 2";
    // Shows that the SD type outweighs the removable flag of 0.
    QTest::newRow("SD card in an MMC slot")
        << "sd" << DriveType::Removable << true << "Card A";
    QTest::newRow("eMMC partition") << "emmc" << DriveType::Fixed << true << "";
    QTest::newRow("loop device, FAT label read from the device")
        << "img" << DriveType::Fixed << true << "GOLBERT";
    QTest::newRow("loop partition") << "loopPart" << DriveType::Fixed << true << "";
    QTest::newRow("removable disk without partitions")
        << "whole" << DriveType::Removable << true << "";
    QTest::newRow("tmpfs") << "ram" << DriveType::RamDisk << true << "";
    QTest::newRow("nfs") << "net" << DriveType::Remote << true << "";
    QTest::newRow("cifs") << "share" << DriveType::Remote << true << "";
    QTest::newRow("proc") << "proc" << DriveType::Unknown << true << "";
    QTest::newRow("source without node, found by device number")
        << "byNumber" << DriveType::Removable << true << "";
    QTest::newRow("cd-rom") << "cdrom" << DriveType::CdRom << true << "";
    // "stack" has a tmpfs and then sdb1 mounted on it; the later line decides.
    QTest::newRow("last mount at a point wins")
        << "stack" << DriveType::Removable << true << "DORVEL";
    // The type and label still come from the table, but media needs a root that can be listed.
    QTest::newRow("mount point that cannot be listed")
        << "gone" << DriveType::Removable << false << "DORVEL";
    QTest::newRow("sysfs links from partition to disk")
        << "linked" << DriveType::Removable << true << "teskan";
    // A path that appears in no mountinfo line.
    QTest::newRow("not mounted") << "nowhere" << DriveType::NoRootDir << false << "";
}

void TestCard::linuxDrives()
{
    QFETCH(QString, point);
    QFETCH(DriveType, type);
    QFETCH(bool, media);
    QFETCH(QString, label);

    QTemporaryDir top;
    QVERIFY(top.isValid());
    buildLinuxTree(top.path());
    // buildLinuxTree's checks sit in lambdas; a failure there is only recorded, so the case stops
    // here.
    if (QTest::currentTestFailed())
        return;
    // The arguments are, in order: mountinfo, the block class folder, the by-label folder and the
    // device folder.
    const LinuxStorageVolumes volumes(top.filePath("proc/mountinfo"),
                                      top.filePath("sys/class/block"),
                                      top.filePath("dev/disk/by-label"), top.filePath("dev"));
    const QString root = top.filePath("mnt/") + point;
    QCOMPARE(typeName(volumes.driveType(root)), typeName(type));
    QCOMPARE(volumes.hasMedia(root), media);
    QCOMPARE(volumes.volumeLabel(root), label);
}

void TestCard::linuxRootsAndDiscovery()
{
    QTemporaryDir top;
    QVERIFY(top.isValid());
    buildLinuxTree(top.path());
    if (QTest::currentTestFailed())
        return;
    LinuxStorageVolumes volumes(top.filePath("proc/mountinfo"), top.filePath("sys/class/block"),
                                top.filePath("dev/disk/by-label"), top.filePath("dev"));
    const QString m = top.filePath("mnt/");
    // Each mount point appears once: "stack" despite its two mounts, "gone" although its folder is
    // missing, and the malformed line adds nothing.
    QStringList expected = {"/proc"};
    for (const char* point : {"byNumber", "cdrom", "emmc", "gone", "img", "linked", "loopPart",
                              "net", "proc", "ram", "root", "sd", "share", "stack", "usb card",
                              "whole"}) {
        expected << m + QLatin1String(point);
    }
    QCOMPARE(volumes.driveRoots(), expected);

    // Removable with a supported label are "gone" (cannot be listed), "linked",
    // "stack" (no type folder) and "usb card"; "linked" comes first by name.
    StorageVolumes::setCurrent(&volumes);
    // "gone" sorts before "linked" but cannot be listed, so it is passed over.
    QCOMPARE(KZWindowsDisk::findCameraDrive(), m + QStringLiteral("linked"));
    // With its type folder gone, "linked" no longer qualifies and the next candidate wins.
    QVERIFY(QDir(m + QStringLiteral("linked/DCIM")).removeRecursively());
    QCOMPARE(KZWindowsDisk::findCameraDrive(), m + QStringLiteral("usb card"));
}

void TestCard::fatLabel_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("label");

    // Both the boot sector and the root directory carry a label, and the root entry is preferred.
    const QByteArray withRootLabel = fat16Image("BOOTLABEL", {dirEntry("Dorvel", 0x08)});
    QTest::newRow("root entry before boot sector") << withRootLabel << "Dorvel";
    QTest::newRow("boot sector when the root has none")
        << fat16Image("TESKAN", {dirEntry("FILE    TXT", 0x20)}) << "TESKAN";
    QTest::newRow("NO NAME is no label") << fat16Image("NO NAME", {}) << "";
    QTest::newRow("label with inner space") << fat16Image("", {dirEntry("DORVEL 2", 0x08)})
                                            << "DORVEL 2";
    // A first name byte of 0xE5 marks a deleted entry, which is skipped, so the boot-sector label
    // is used.
    QTest::newRow("deleted volume entry skipped")
        << fat16Image("VOSK", {"\xE5" + dirEntry("OLD", 0x08).mid(1)}) << "VOSK";
    // Attribute 0x0F has the volume bit set but marks a long-name piece, so it is skipped. 0x28 is
    // a volume label with the archive bit set, which still counts.
    QTest::newRow("long-name piece skipped")
        << fat16Image("VOSK", {dirEntry("AB", 0x0F), dirEntry("MIRDON", 0x28)}) << "MIRDON";
    // 0x18 sets the directory bit too, so the entry is not taken as a label.
    QTest::newRow("directory with the volume bit is no label")
        << fat16Image("VOSK", {dirEntry("DCIM", 0x18)}) << "VOSK";
    // A zero first byte ends the directory, so an entry after it is never seen.
    QTest::newRow("end of directory stops the search")
        << fat16Image("VOSK", {QByteArray(32, '\0'), dirEntry("LATE", 0x08)}) << "VOSK";
    QTest::newRow("0x05 stands for 0xE5")
        << fat16Image("", {dirEntry("\x05" "AB", 0x08)}) << QString::fromLatin1("\xE5" "AB");

    QByteArray noSignature = withRootLabel;
    noSignature[511] = 0;
    QTest::newRow("no boot signature") << noSignature << "";
    // Less than a whole boot sector yields no label, even though the bytes that are present
    // include a label.
    QTest::newRow("truncated boot sector") << withRootLabel.left(300) << "";
    QTest::newRow("empty") << QByteArray() << "";
    QByteArray badSector = withRootLabel;
    // Any bytes-per-sector value that is not a power of two rejects the whole volume.
    putLe16(badSector, 11, 500);
    QTest::newRow("bytes per sector not a power of two") << badSector << "";
    QByteArray noFats = withRootLabel;
    noFats[16] = 0;
    QTest::newRow("no FATs") << noFats << "";
    QByteArray rootPastEnd = fat16Image("VOSK", {});
    // The root directory then lies beyond the data, so no root entry is read, and the boot-sector
    // label is used.
    putLe16(rootPastEnd, 22, 0xFFFF);  // FATs reach past the image
    QTest::newRow("root directory past the end") << rootPastEnd << "VOSK";
    QByteArray noExtendedBoot = fat16Image("VOSK", {});
    // Without the extended boot signature, the boot sector's label field is not trusted.
    noExtendedBoot[38] = 0;
    QTest::newRow("boot label without extended signature") << noExtendedBoot << "";
}

void TestCard::fatLabel()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, label);
    // FatVolumeLabel::read takes any QIODevice, so an in-memory buffer stands in for the device
    // here.
    QBuffer buffer(&image);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(FatVolumeLabel::read(buffer), label);
}

void TestCard::fatLabelOfFormattedImages_data()
{
    QTest::addColumn<QString>("fatSize");
    QTest::addColumn<int>("megabytes");
    // -F forces each FAT type, and each type is given an image of its own size.
    QTest::newRow("FAT12") << "12" << 4;
    QTest::newRow("FAT16") << "16" << 32;
    QTest::newRow("FAT32") << "32" << 64;
}

void TestCard::fatLabelOfFormattedImages()
{
    QFETCH(QString, fatSize);
    QFETCH(int, megabytes);
    const QString mkfs = mkfsVfat();
    if (mkfs.isEmpty())
        QSKIP("mkfs.vfat (dosfstools) is not installed");
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QString image = top.filePath("card.img");
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A new file resized to the image size reads as zeros before mkfs.vfat formats it.
    QVERIFY(file.resize(qint64(megabytes) * 1024 * 1024));
    file.close();
    QVERIFY(run(mkfs, {"-F", fatSize, "-n", "BLOR-SEQ", image}));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(FatVolumeLabel::read(file), QStringLiteral("BLOR-SEQ"));
}

// The system's own tables on a real FAT card image attached to a loop device.
// A loop device is never flagged removable, so the system reports it fixed; the
// discovery itself is then run with that one root reported removable.
void TestCard::realLoopMountedCard()
{
    // losetup and mount need root, so other users skip this case.
    if (::geteuid() != 0)
        QSKIP("attaching and mounting a card image needs root");
    const QString mkfs = mkfsVfat();
    if (mkfs.isEmpty())
        QSKIP("mkfs.vfat (dosfstools) is not installed");
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QString image = top.filePath("card.img");
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(16 * 1024 * 1024));
    }
    // Without -F, mkfs.vfat picks the FAT type for the 16 MB image itself.
    QVERIFY(run(mkfs, {"-n", "DORVELS", image}));

    // Declared before the device is attached, so each later QSKIP or failed check still detaches
    // and unmounts through its destructor.
    LoopImage loop;
    QByteArray device;
    // --find --show attaches the image to a free loop device and prints its path; an empty answer
    // is treated like a failure.
    if (!run(QStringLiteral("losetup"), {"--find", "--show", image}, &device)
        || device.isEmpty()) {
        QSKIP("no loop device available");
    }
    loop.device = QString::fromLocal8Bit(device);
    {
        // The label as the system reads it without udev: from the block device.
        QFile node(loop.device);
        // Reads the label straight from the block device, without udev's by-label links.
        QVERIFY2(node.open(QIODevice::ReadOnly), qPrintable(node.errorString()));
        QCOMPARE(FatVolumeLabel::read(node), QStringLiteral("DORVELS"));
    }

    loop.mountPoint = top.filePath("card");
    QVERIFY(QDir().mkpath(loop.mountPoint));
    if (!run(QStringLiteral("mount"), {"-t", "vfat", loop.device, loop.mountPoint}))
        QSKIP("mounting a FAT image is not possible here");
    loop.mounted = true;
    // Created on the mounted filesystem, so the card has a type folder at its root.
    QVERIFY(QDir(loop.mountPoint).mkpath(QStringLiteral("DCIM")));

    LinuxStorageVolumes system;
    // The canonical path is used because the mount table lists resolved paths, and RemovableRoot
    // compares the path as a string.
    const QString root = QFileInfo(loop.mountPoint).canonicalFilePath();
    QVERIFY(system.driveRoots().contains(root));
    QCOMPARE(typeName(system.driveType(root)), typeName(DriveType::Fixed));
    QVERIFY(system.hasMedia(root));
    // Compared upper-cased, so the check holds whatever case the label is reported in.
    QCOMPARE(system.volumeLabel(root).toUpper(), QStringLiteral("DORVELS"));

    StorageVolumes::setCurrent(&system);
    // The system reports a loop device as fixed, so this root must not be chosen, whatever other
    // drives the machine has.
    QVERIFY(KZWindowsDisk::findCameraDrive() != root);
    RemovableRoot card(system, root);
    StorageVolumes::setCurrent(&card);
    // The same tables, with only this root reported removable, now make it the card.
    QCOMPARE(KZWindowsDisk::findCameraDrive(), root);

    QVERIFY(QDir(root + QStringLiteral("/DCIM")).removeRecursively());
    // With DCIM removed, the card no longer qualifies and nothing is found.
    QCOMPARE(KZWindowsDisk::findCameraDrive(), QString());
}

// Nothing here opens a window, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCard)
#include "tst_card.moc"
