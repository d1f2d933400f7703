#include "library/KZAVIRepair.h"

#include "library/AviRepairPlan.h"
#include "platform/WinFile.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The bytes of [offset, offset + count) as they are now; the part past the
// end of the file is simply missing from the result.
bool saveBytes(WinFile& file, qint64 offset, qint64 count, qint64 fileSize, QByteArray* out)
{
    const qint64 existing = qBound<qint64>(0, fileSize - offset, count);
    out->resize(int(existing));
    return existing == 0 || file.readAt(offset, out->data(), existing) == existing;
}

// Writes the plan into the file. The index goes first, after the last chunk,
// where it describes nothing until the head says so; then the head fields,
// the RIFF size last, since a RIFF size that matches the file marks it
// complete. Each stage is flushed to the device before the next. When any
// write fails, what was written is put back and the file cut to its old size.
bool writePlan(WinFile& file, const AviRepairPlan& plan)
{
    const QByteArray index = plan.indexChunk();
    QByteArray savedIndexArea;
    if (!saveBytes(file, plan.indexOffset, index.size(), plan.fileSize, &savedIndexArea))
        return false;
    std::vector<QByteArray> savedFields(plan.fields.size());
    for (size_t i = 0; i < plan.fields.size(); ++i) {
        if (!saveBytes(file, plan.fields[i].offset, 4, plan.fileSize, &savedFields[i])
            || savedFields[i].size() != 4)
            return false;
    }

    const auto writeField = [&file](const AviRepairPlan::Field& field) {
        char bytes[4];
        qToLittleEndian<quint32>(field.value, bytes);
        return file.writeAt(field.offset, bytes, 4);
    };
    bool ok = file.writeAt(plan.indexOffset, index.constData(), index.size()) && file.sync();
    // fields[0] is the RIFF size.
    for (size_t i = 1; ok && i < plan.fields.size(); ++i)
        ok = writeField(plan.fields[i]);
    ok = ok && file.sync();
    ok = ok && writeField(plan.fields.front()) && file.sync();
    if (ok)
        return true;

    for (size_t i = 0; i < plan.fields.size(); ++i)
        file.writeAt(plan.fields[i].offset, savedFields[i].constData(), 4);
    file.writeAt(plan.indexOffset, savedIndexArea.constData(), savedIndexArea.size());
    file.truncate(plan.fileSize);
    file.sync();
    return false;
}

} // namespace

bool KZAVIRepair::repairFile(QString& path, QString& newPath)
{
    // A missing file is not created.
    WinFile file(path, false, false);
    if (!file.isOpen())
        return false;
    const AviRepairPlan plan = AviRepairPlan::scan(file);
    if (plan.verdict == AviRepairPlan::Refused)
        return false;
    if (plan.verdict == AviRepairPlan::Complete)
        return true;
    if (!writePlan(file, plan))
        return false;
    file.close();
    newPath = recoveredPath(path, QStringLiteral("_EXIT"), QStringLiteral("_RCVR"));
    moveFile(path, newPath);
    return true;
}

bool KZAVIRepair::copyFileHead(const QString& dest, const QString& src)
{
    WinFile in(src, true);
    if (!in.isOpen())
        return false;
    const qint64 size = in.size();
    if (size < 0)
        return false;
    QByteArray head(int(qMin(size, headCopyBytes)), Qt::Uninitialized);
    head.resize(int(in.readAt(0, head.data(), head.size())));
    in.close();

    WinFile out(dest, false);
    if (!out.isOpen())
        return false;
    return out.writeAt(0, head.constData(), head.size()) && out.sync();
}

QString KZAVIRepair::recoveredPath(const QString& path, const QString& from, const QString& to)
{
    const QFileInfo info(path);
    QString name = info.baseName();
    name.replace(from, to, Qt::CaseInsensitive);
    // A name without suffix gets no trailing dot: on Linux that is another name.
    const QString suffix = info.suffix();
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return QDir::cleanPath(info.absolutePath() + QDir::separator() + name);
}

bool KZAVIRepair::moveFile(const QString& src, const QString& dst)
{
    const QByteArray from = QFile::encodeName(src);
    const QByteArray to = QFile::encodeName(dst);
    int error = 0;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
        != 0) {
        error = errno;
        // File systems without the no-replace rename: a second name and the
        // removal of the first, since link() never replaces either.
        if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
            if (::link(from.constData(), to.constData()) != 0) {
                error = errno;
            } else if (::unlink(from.constData()) != 0) {
                error = errno;
                ::unlink(to.constData());
            } else {
                error = 0;
            }
        }
    }
    if (error != 0) {
        qInfo() << "GetLastError():" << error;
        qInfo().noquote() << "filePath:" << QDir::toNativeSeparators(src);
        qInfo().noquote() << "destPath:" << QDir::toNativeSeparators(dst);
    }
    return true;
}
