/*
 * Whole-file helpers for fixtures: each write first creates the target's folder, and each helper
 * reports failure through its return value. failUnlessWritten turns a false into a failure of the
 * running QTest case.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    // mkpath's result is not checked; a missing folder shows up as the open failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

bool writeSparseFile(const QString& path, const FilePatches& patches, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const auto& patch : patches) {
        // Patches are written in list order, so a later one overwrites an overlapping earlier one;
        // anything past size is cut off by the resize below.
        if (!file.seek(patch.first) || file.write(patch.second) != patch.second.size())
            return false;
    }
    // Growing the file by truncation leaves the rest a hole.
    return file.resize(size);
}

bool failUnlessWritten(bool ok, const QString& what, const QString& why)
{
    if (!ok) {
        const QString message = QStringLiteral("the fixture %1 was not written%2")
                                    .arg(what, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        // __FILE__ and __LINE__ name this helper, not the caller, so the message text has to say
        // which fixture failed.
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    }
    return ok;
}
