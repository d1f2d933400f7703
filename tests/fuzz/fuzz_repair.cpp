// Repairs arbitrary bytes written as an interrupted recording in a scratch
// folder. No input may crash or hang the repair, and every input must keep the
// rule that protects recordings: a refused file stays as it was under its own
// name; a repaired one is moved to its "_RCVR" name, keeps every complete
// recorded chunk, changes only the patched header fields and the bytes after
// its last chunk, and is found complete by a second repair. The repair's walk
// must find the same whether it reads the file itself, through its block
// stream (as it does when the file comes from the disk and cannot be mapped)
// or out of a mapping of the file; the repair itself takes one of the ways.
//
// The recording list's step moves a complete file under its "_EXIT" name only
// when a repair finished it (one stopped before its move), and never changes
// it: a repaired file found under its old name, or an input that was complete
// from the start, is moved exactly when it is, byte for byte, what the test
// model's repair makes of it once its RIFF size no longer marks it complete.
// (A hostile file whose head fields the repair patches overlap its header
// list is not walked the same way once repaired; it keeps its old name.)
//
// Another program that cuts the file, or renames another file over its name,
// before one of the repair's steps (the step and the change chosen by the
// input) makes the list's step refuse it as changed: nothing is renamed, the
// file that replaced it is untouched and the replaced one gets every byte
// back; a cut file holds the bytes it was cut to, the head fields the repair
// wrote put back.

#include "library/AviRepairPlan.h"
#include "library/KZAVIRepair.h"
#include "platform/WinFile.h"
#include "tests/support/AviRepairModel.h"
#include "tests/support/RepairRule.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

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

AviRepairPlan scanWith(const QString& path, AviRepairPlan::StreamUse use)
{
    AviRepairPlan::setStreamUse(use);
    WinFile file(path, true);
    return AviRepairPlan::scan(file);
}

bool samePlan(const AviRepairPlan& a, const AviRepairPlan& b)
{
    const auto sameEntry = [](const AviIndexEntry& x, const AviIndexEntry& y) {
        return x.chunkId == y.chunkId && x.flags == y.flags && x.offset == y.offset
               && x.size == y.size;
    };
    const auto sameField = [](const AviRepairPlan::Field& x, const AviRepairPlan::Field& y) {
        return x.offset == y.offset && x.value == y.value;
    };
    return a.verdict == b.verdict && (a.refusal == nullptr) == (b.refusal == nullptr)
           && (!a.refusal || std::strcmp(a.refusal, b.refusal) == 0)
           && a.indexOffset == b.indexOffset && a.junkSize == b.junkSize
           && a.moviSize == b.moviSize && a.riffSize == b.riffSize
           && a.entries.size() == b.entries.size() && a.fields.size() == b.fields.size()
           && std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), sameEntry)
           && std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), sameField);
}

// Whether the complete file is what a repair of it leaves, by the test model.
bool leftByRepair(const QByteArray& complete)
{
    QByteArray unfinished = complete;
    qToLittleEndian<quint32>(0, unfinished.data() + 4);
    const AviRepairModel model = AviRepairModel::run(unfinished);
    return model.verdict == AviRepairModel::Repaired && model.bytes == complete;
}

// Runs the list's step on the complete file at exitPath; traps unless it is
// moved exactly when a repair left it, and keeps every byte.
void checkListStep(const QString& exitPath, const QString& rcvrPath, const QByteArray& bytes)
{
    const bool expected = leftByRepair(bytes);
    QString movedTo;
    if (!KZAVIRepair::repairRecording(exitPath, &movedTo))
        __builtin_trap();
    const bool moved = QFile::exists(rcvrPath);
    if (moved != expected || moved == QFile::exists(exitPath)
        || readAll(moved ? rcvrPath : exitPath) != bytes
        || movedTo != (moved ? rcvrPath : QString()))
        __builtin_trap();
}

// What another program does to the recording at one step of its repair.
struct Change
{
    bool replace = false;
    qint64 cutTo = 0;
    int atStep = 0;
    int steps = 0;
    QString path;
    QString replacement;
    bool made = false;
};
Change* change = nullptr;

void changeAtTheStep(WinFile::Step)
{
    if (!change || ++change->steps != change->atStep)
        return;
    const QByteArray name = QFile::encodeName(change->path);
    if (change->replace)
        change->made = ::rename(QFile::encodeName(change->replacement).constData(),
                                name.constData()) == 0;
    else
        change->made = ::truncate(name.constData(), change->cutTo) == 0;
}

// The list's step on the repairable input at exitPath, with the file changed
// at a step that the input chooses.
void checkChangedDuringRepair(const QString& exitPath, const QString& rcvrPath,
                              const QByteArray& input, const AviRepairPlan& plan)
{
    const uint choice = qHash(input);
    const QString held = scratch + QStringLiteral("/held");
    const QByteArray replacement("another program's file");
    Change c;
    c.replace = (choice & 1) != 0;
    c.cutTo = qint64((choice >> 8) % uint(input.size() + 1));
    c.atStep = 1 + int((choice >> 1) % 24);
    c.path = exitPath;
    c.replacement = scratch + QStringLiteral("/replacement");
    QFile::remove(exitPath);
    QFile::remove(rcvrPath);
    QFile::remove(held);
    {
        QFile file(exitPath);
        QFile other(c.replacement);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size()
            || !other.open(QIODevice::WriteOnly) || other.write(replacement) != replacement.size())
            abort();
    }
    if (::link(QFile::encodeName(exitPath).constData(), QFile::encodeName(held).constData()) != 0)
        abort();
    change = &c;
    WinFile::setStepHook(changeAtTheStep);
    QString movedTo;
    QString refusal;
    const bool done = KZAVIRepair::repairRecording(exitPath, &movedTo, &refusal);
    WinFile::setStepHook(nullptr);
    change = nullptr;
    if (!c.made)
        return;
    if (done || !movedTo.isEmpty() || refusal != QLatin1String("changed while it was read")
        || QFile::exists(rcvrPath) || !QFile::exists(exitPath))
        __builtin_trap();
    const QByteArray now = readAll(exitPath);
    if (c.replace) {
        if (now != replacement || readAll(held) != input)
            __builtin_trap();
        return;
    }
    // Below the repair's tail only the head fields are written. One the cut
    // runs through cannot be put back whole, nor can two that overlap (in a
    // hostile header) be told apart.
    if (now.size() != c.cutTo)
        __builtin_trap();
    const auto within = [](qint64 at, const AviRepairPlan::Field& field) {
        return at >= field.offset && at < field.offset + 4;
    };
    const qint64 kept = qMin(c.cutTo, plan.tailOffset());
    for (qint64 i = 0; i < kept; ++i) {
        bool spared = false;
        for (const AviRepairPlan::Field& field : plan.fields) {
            if (!within(i, field))
                continue;
            spared = spared || field.offset + 4 > c.cutTo;
            for (const AviRepairPlan::Field& other : plan.fields) {
                spared = spared || (&other != &field && other.offset < field.offset + 4
                                    && field.offset < other.offset + 4);
            }
        }
        if (!spared && now.at(int(i)) != input.at(int(i)))
            __builtin_trap();
    }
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

    const AviRepairPlan direct = scanWith(exitPath, AviRepairPlan::StreamNever);
    if (!samePlan(direct, scanWith(exitPath, AviRepairPlan::StreamAlways))
        || !samePlan(direct, scanWith(exitPath, AviRepairPlan::MapFile)))
        __builtin_trap();
    static const AviRepairPlan::StreamUse uses[] = {
        AviRepairPlan::StreamNever, AviRepairPlan::StreamAlways, AviRepairPlan::MapFile};
    AviRepairPlan::setStreamUse(uses[size % 3]);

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
        // As a repair stopped before its move leaves it.
        if (!QFile::rename(rcvrPath, exitPath))
            abort();
        checkListStep(exitPath, rcvrPath, after);
        checkChangedDuringRepair(exitPath, rcvrPath, input, direct);
    } else if (repaired) {
        // Complete from the start.
        checkListStep(exitPath, rcvrPath, input);
    }
    return 0;
}
