#include "ui/CaptureFileMove.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

namespace {
bool renameOver(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
} // namespace

bool CaptureFileMove::replace(const QString& capture, const QString& target)
{
    if (!QFileInfo(capture).isFile() || QFileInfo(target).isDir())
        return false;
    if (renameOver(capture, target))
        return true;
    if (errno != EXDEV)
        return false;

    // Another file system: the copy is made complete beside the target first.
    QTemporaryFile copy(QFileInfo(target).absolutePath() + QStringLiteral("/.capture-XXXXXX"));
    QFile source(capture);
    if (!copy.open() || !source.open(QIODevice::ReadOnly))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = source.read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (copy.write(buffer, got) != got)
            return false;
    }
    if (!copy.flush())
        return false;
    copy.setPermissions(QFile(target).permissions());
    if (!renameOver(copy.fileName(), target))
        return false;
    copy.setAutoRemove(false);
    source.close();
    QFile::remove(capture);
    return true;
}
