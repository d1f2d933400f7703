#include "platform/PlatformSettings.h"

#include "platform/PrivateFolder.h"
#include "platform/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdlib>

#include <unistd.h>

namespace {

// Commits its changes when it goes.
class CommittingSettings : public QSettings
{
public:
    CommittingSettings()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope,
                    QString::fromLatin1(PlatformSettings::kKeyName))
    {
    }
    ~CommittingSettings() override { PlatformSettings::commit(*this); }
};

bool sameValue(const QVariant& a, const QVariant& b)
{
    // A value read back from the file has lost its type: numbers come back as text.
    if (a.type() == QVariant::ByteArray || b.type() == QVariant::ByteArray)
        return a.toByteArray() == b.toByteArray();
    if (a.type() == QVariant::StringList || b.type() == QVariant::StringList)
        return a.toStringList() == b.toStringList();
    return a.toString() == b.toString();
}

// Whether the file at path holds exactly what settings hold. Read through a
// link of a new name: Qt keeps what it parsed of a file by name and would
// answer from what it wrote rather than from the file.
bool fileHolds(const QString& path, const QSettings& settings, QString* error)
{
    const QString folder = PrivateFolder::path(error);
    if (folder.isEmpty())
        return false;
    QByteArray link = QFile::encodeName(QDir(folder).filePath(QStringLiteral("settings-XXXXXX")));
    const int fd = ::mkstemp(link.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(link.constData());
    if (::symlink(QFile::encodeName(path).constData(), link.constData()) != 0)
        return false;
    bool same = false;
    {
        QSettings written(QFile::decodeName(link), QSettings::NativeFormat);
        const QStringList keys = settings.allKeys();
        same = written.status() == QSettings::NoError && written.allKeys().size() == keys.size();
        for (int i = 0; same && i < keys.size(); ++i)
            same = written.contains(keys.at(i))
                   && sameValue(written.value(keys.at(i)), settings.value(keys.at(i)));
    }
    ::unlink(link.constData());
    return same;
}

} // namespace

std::unique_ptr<QSettings> PlatformSettings::open()
{
    return std::make_unique<CommittingSettings>();
}

bool PlatformSettings::commit(QSettings& settings, QString* error)
{
    const QString path = settings.fileName();
    QFile previous(path);
    const bool existed = previous.open(QIODevice::ReadOnly);
    const QByteArray before = existed ? previous.readAll() : QByteArray();
    previous.close();
    settings.sync();
    QString reason;
    if (settings.status() == QSettings::NoError) {
        QFile after(path);
        // Nothing was written (a reading), or exactly what was there.
        if (existed ? after.open(QIODevice::ReadOnly) && after.readAll() == before
                    : !after.exists())
            return true;
        if (fileHolds(path, settings, &reason))
            return true;
    }
    if (settings.status() == QSettings::NoError) {
        // Written, but cut off: the previous settings go back.
        if (existed)
            SafeFileWriter::write(path, before, &reason);
        else
            QFile::remove(path);
    }
    if (error) {
        *error = QDir::toNativeSeparators(path);
        if (!reason.isEmpty())
            *error += QStringLiteral(": ") + reason;
    }
    return false;
}
