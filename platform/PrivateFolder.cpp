#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kFolderName = "JX_DA_Rodavi";

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// 0 when path is a real folder of this user that only this user may enter
// (loose permission bits of our own folder are tightened); else the errno.
int checkOwn(const QByteArray& path)
{
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return EEXIST;
    if ((info.st_mode & 07777) == 0700)
        return 0;
    // Opened without following a link, so the mode changes this very folder.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat opened = {};
    int result = 0;
    if (::fstat(fd, &opened) != 0)
        result = errno;
    else if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
        result = EEXIST;
    else if (::fchmod(fd, 0700) != 0)
        result = errno;
    ::close(fd);
    return result;
}

// 0 when path is, or now is, this user's private folder; else the errno.
int claimPath(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return checkOwn(path);
}

QMutex fallbackMutex;
// The unguessable folders used where the usual name is taken, by usual name.
QHash<QByteArray, QByteArray> fallbacks; // guarded by fallbackMutex

} // namespace

QString PrivateFolder::path(QString* error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString base;
    QString name = QString::fromLatin1(kFolderName);
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        base = runtime;
    } else {
        // The temporary folder is shared: the name tells the users apart.
        base = QDir::tempPath();
        name += QLatin1Char('-') + QString::number(::geteuid());
    }
    const QByteArray usual = QFile::encodeName(QDir(base).filePath(name));
    int result = claimPath(usual);
    if (result == 0)
        return QFile::decodeName(usual);
    if (result == EEXIST) {
        // Someone else holds the name: a folder of our own of a random name.
        QMutexLocker lock(&fallbackMutex);
        QByteArray& fallback = fallbacks[usual];
        if (!fallback.isEmpty() && checkOwn(fallback) == 0)
            return QFile::decodeName(fallback);
        QByteArray pattern = usual + "-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            fallback = pattern;
            return QFile::decodeName(fallback);
        }
        result = errno;
    }
    if (error)
        *error = QDir::toNativeSeparators(QFile::decodeName(usual)) + QStringLiteral(": ")
                 + systemError(result);
    return QString();
}

bool PrivateFolder::claim(const QString& folder, QString* error)
{
    errno = 0;
    const int result = QDir().mkpath(QFileInfo(folder).absolutePath())
                           ? claimPath(QFile::encodeName(folder))
                           : (errno ? errno : EACCES);
    if (result == 0)
        return true;
    if (error)
        *error = QDir::toNativeSeparators(folder) + QStringLiteral(": ") + systemError(result);
    return false;
}

bool PrivateFolder::isPrivate(const QString& folder)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}
