// Repairs arbitrary bytes written as an interrupted recording in a scratch
// folder. No input may crash or hang the repair, and every input must keep the
// rule that protects recordings: a refused file stays as it was under its own
// name; a repaired one is moved to its "_RCVR" name, keeps every complete
// recorded chunk, changes only the patched header fields and the bytes after
// its last chunk, and is found complete by a second repair.

#include "library/KZAVIRepair.h"
#include "tests/support/RepairRule.h"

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

    QString path = exitPath;
    QString newPath;
    const bool repaired = KZAVIRepair::repairFile(path, newPath);
    const bool moved = QFile::exists(rcvrPath);
    const QByteArray after = readAll(moved ? rcvrPath : exitPath);
    if (moved == QFile::exists(exitPath) || !repairRuleViolation(input, after).isEmpty())
        __builtin_trap();
    if (!repaired && (moved || after != input || !newPath.isNull()))
        __builtin_trap();
    // A changed file has been repaired and moved; an unchanged one stays.
    if (moved != (after != input) || (moved && newPath != rcvrPath))
        __builtin_trap();
    if (moved) {
        QString again = rcvrPath;
        QString againPath;
        if (!KZAVIRepair::repairFile(again, againPath) || !againPath.isNull()
            || readAll(rcvrPath) != after)
            __builtin_trap();
    }
    return 0;
}
