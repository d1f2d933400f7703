// Repairs arbitrary bytes written as an interrupted recording in a scratch
// folder. No input may crash or hang the repair; a refused file must stay as
// it was under its own name, and a repaired one must hold exactly the bytes
// of the plain whole-buffer model of the repair.

#include "library/KZAVIRepair.h"
#include "tests/support/AviRepairModel.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

QString scratch;

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

void removeScratch()
{
    if (!scratch.isEmpty())
        QDir(scratch).removeRecursively();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(dropMessages);
    // Memory-backed when possible: every repair flushes its writes.
    QByteArray pattern = QDir("/dev/shm").exists() ? "/dev/shm/kzrepair.XXXXXX"
                                                   : "/tmp/kzrepair.XXXXXX";
    if (!mkdtemp(pattern.data()))
        abort();
    scratch = QString::fromLocal8Bit(pattern);
    atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const QString exitPath = scratch + QStringLiteral("/12121530_EXIT.AVI");
    const QString rcvrPath = scratch + QStringLiteral("/12121530_RCVR.AVI");
    QFile::remove(exitPath);
    QFile::remove(rcvrPath);
    {
        QFile file(exitPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            abort();
    }

    const AviRepairModel model = AviRepairModel::run(input);
    QString path = exitPath;
    QString newPath;
    const bool repaired = KZAVIRepair::repairFile(path, newPath);
    switch (model.verdict) {
    case AviRepairModel::Refused:
    case AviRepairModel::Complete:
        if (repaired != (model.verdict == AviRepairModel::Complete) || !newPath.isNull()
            || QFile::exists(rcvrPath) || readAll(exitPath) != input)
            __builtin_trap();
        break;
    case AviRepairModel::Repaired:
        if (!repaired || newPath != rcvrPath || QFile::exists(exitPath)
            || readAll(rcvrPath) != model.bytes)
            __builtin_trap();
        break;
    }
    return 0;
}
