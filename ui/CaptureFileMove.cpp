/*
 * Moves a capture onto the chosen name with a rename on one file system, or else with
 * SafeFileWriter's copy followed by removing the capture.
 */
#include "ui/CaptureFileMove.h"

#include "platform/FolderSync.h"
#include "platform/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool CaptureFileMove::replace(const QString& capture, const QString& target, QString* error)
{
    // Sets *error, when given, to the system's text for code, after the path when one is passed,
    // and returns false for each check to return.
    const auto fail = [error](int code, const QString& path = QString()) {
        if (error) {
            *error = QString::fromLocal8Bit(std::strerror(code));
            if (!path.isEmpty())
                error->prepend(QDir::toNativeSeparators(path) + QStringLiteral(": "));
        }
        return false;
    };
    if (!QFileInfo(capture).isFile())
        return fail(ENOENT, capture);
    if (QFileInfo(target).isDir())
        return fail(EISDIR);
    if (std::rename(QFile::encodeName(capture).constData(),
                    QFile::encodeName(target).constData())
        == 0) {
        // The saved picture keeps its name through a power cut.
        FolderSync::current().syncFolderOf(target);
        return true;
    }
    // Only EXDEV, where the names lie on different file systems, falls through to copying.
    if (errno != EXDEV)
        return fail(errno);
    // Another file system: the copy is made complete beside the target first.
    if (!SafeFileWriter::copy(capture, target, error))
        return false;
    QFile::remove(capture);
    return true;
}
