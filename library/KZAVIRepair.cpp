#include "library/KZAVIRepair.h"

#include "library/AviRepairPlan.h"
#include "library/CompanionFiles.h"
#include "library/LibraryLog.h"
#include "library/RecordingNames.h"
#include "platform/FileOpenTest.h"
#include "platform/FolderSync.h"
#include "platform/WinFile.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The bytes of a recording that identify it as copies of it are compared: its
// head up to the movi list and this much of its first recorded chunks.
constexpr qint64 comparedMoviBytes = 64 * 1024;
// A head list larger than this is not a camera's; its copies are not looked at.
constexpr qint64 largestComparedHead = 1024 * 1024;
// The index is written in pieces of this size.
constexpr qint64 writeBlock = 64 * 1024;

// What identifies a recording among its copies, read before the repair writes.
struct RecordingHead
{
    QByteArray bytes; // from offset 0; empty when nothing can be compared
    qint64 moviDataOffset = 0;
    std::vector<qint64> fieldOffsets; // differ between copies at different stages
};

// The bytes of [offset, offset + count) as they are now; the part past the
// end of the file is simply missing from the result.
bool saveBytes(WinFile& file, qint64 offset, qint64 count, qint64 fileSize, QByteArray* out)
{
    const qint64 existing = qBound<qint64>(0, fileSize - offset, count);
    out->resize(int(existing));
    return existing == 0 || file.readAt(offset, out->data(), existing) == existing;
}

// Writes the plan into the file, in an order that keeps it readable at every
// step. A reader that walks the chunks skips a JUNK chunk only when it ends
// inside the file, and reads one that reaches past the end byte by byte; so
// first a JUNK chunk is put where the index goes, reaching to the repaired
// end, and the file grows to that end; then the index is written inside it,
// and only then gets its own id. The head fields follow, the RIFF size last,
// since a RIFF size that matches the file marks it complete. Each stage is
// flushed to the device before the next, so a repair stopped anywhere leaves
// every recorded chunk in place and readable, and the next repair completes
// it. When a write fails, what was written is put back and the file cut to
// its old size.
bool writePlan(WinFile& file, const AviRepairPlan& plan)
{
    const qint64 tailAt = plan.tailOffset();
    const qint64 tailSize = plan.tailSize();
    QByteArray savedTail;
    if (!saveBytes(file, tailAt, tailSize, plan.fileSize, &savedTail))
        return false;
    std::vector<QByteArray> savedFields(plan.fields.size());
    for (size_t i = 0; i < plan.fields.size(); ++i) {
        if (!saveBytes(file, plan.fields[i].offset, 4, plan.fileSize, &savedFields[i])
            || savedFields[i].size() != 4)
            return false;
    }

    // Tail bytes [from, to), relative to tailAt, written in blocks.
    QByteArray block(int(qMin(writeBlock, tailSize)), Qt::Uninitialized);
    const auto writeTail = [&](qint64 from, qint64 to) {
        for (qint64 done = from; done < to; done += block.size()) {
            const qint64 n = qMin<qint64>(block.size(), to - done);
            plan.tailBytes(done, block.data(), n);
            if (!file.writeAt(tailAt + done, block.constData(), n))
                return false;
        }
        return true;
    };
    const qint64 entries = plan.indexOffset + 8 - tailAt; // relative
    const qint64 repairedSize = plan.repairedSize();
    char cover[9];
    plan.tailBytes(0, cover, entries);
    std::memcpy(cover + entries - 8, "JUNK", 4);
    qToLittleEndian<quint32>(quint32(repairedSize - plan.indexOffset - 8), cover + entries - 4);
    const auto writeField = [&file](const AviRepairPlan::Field& field) {
        char bytes[4];
        qToLittleEndian<quint32>(field.value, bytes);
        return file.writeAt(field.offset, bytes, 4);
    };
    bool ok = file.writeAt(tailAt, cover, entries)
              && (file.size() >= repairedSize || file.truncate(repairedSize)) && file.sync()
              && writeTail(entries, tailSize) && file.sync() && writeTail(entries - 8, entries)
              && file.sync();
    // fields[0] is the RIFF size.
    for (size_t i = 1; ok && i < plan.fields.size(); ++i)
        ok = writeField(plan.fields[i]);
    ok = ok && file.sync();
    ok = ok && writeField(plan.fields.front()) && file.sync();
    if (ok)
        return true;

    for (size_t i = 0; i < plan.fields.size(); ++i)
        file.writeAt(plan.fields[i].offset, savedFields[i].constData(), 4);
    file.writeAt(tailAt, savedTail.constData(), savedTail.size());
    file.truncate(plan.fileSize);
    file.sync();
    return false;
}

// The bytes of the recording that no repair changes: its head (the patched
// fields apart) and the start of its recorded chunks.
RecordingHead readHead(WinFile& file, const AviRepairPlan& plan)
{
    RecordingHead head;
    const qint64 d = plan.moviDataOffset;
    if (d <= 0 || d > largestComparedHead)
        return head;
    qint64 end = qMin(d + comparedMoviBytes, plan.fileSize);
    if (plan.verdict == AviRepairPlan::Repairable) {
        end = qMin(end, plan.tailOffset());
    } else {
        // A complete file: its movi list ends where its index starts.
        unsigned char size[4];
        if (file.readAt(d - 8, size, 4) != 4)
            return head;
        end = qMin(end, d - 4 + qint64(qFromLittleEndian<quint32>(size)));
    }
    if (end < d + 8)
        return head;
    head.bytes.resize(int(end));
    if (file.readAt(0, head.bytes.data(), end) != end) {
        head.bytes.clear();
        return head;
    }
    head.moviDataOffset = d;
    head.fieldOffsets = plan.fieldOffsets;
    return head;
}

// Whether the file at path holds the same recording as head: the same head up
// to the movi list, but for the fields a repair patches, and the same first
// recorded bytes as far as both reach.
bool isCopyOf(const QString& path, const RecordingHead& head)
{
    if (head.bytes.isEmpty())
        return false;
    WinFile file(path, true);
    const qint64 size = file.size();
    if (size < head.moviDataOffset + 8)
        return false;
    const qint64 n = qMin<qint64>(size, head.bytes.size());
    QByteArray bytes(int(n), Qt::Uninitialized);
    if (file.readAt(0, bytes.data(), n) != n)
        return false;
    for (qint64 at : head.fieldOffsets) {
        if (at + 4 <= n)
            std::memcpy(bytes.data() + at, head.bytes.constData() + at, 4);
    }
    return std::memcmp(bytes.constData(), head.bytes.constData(), size_t(n)) == 0;
}

// Why a file could not be opened, read or written, in a few words.
QString errorReason(int error)
{
    switch (error) {
    case EWOULDBLOCK:
        return QStringLiteral("locked by another program");
    case EBUSY:
        return QStringLiteral("open for writing in another program");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("read-only");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("no space left on the device");
    case EFBIG:
        return QStringLiteral("larger than the file size limit");
    case ENOENT:
        return QStringLiteral("missing");
    case EISDIR:
        return QStringLiteral("a folder");
    case EINVAL:
        return QStringLiteral("not a regular file");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Whether every byte the plan writes (the patched head fields, the index at
// indexAt and the JUNK chunk after it) is in the file as the plan writes it.
bool writtenAsPlanned(WinFile& file, const AviRepairPlan& plan, qint64 indexAt)
{
    unsigned char bytes[4];
    if (plan.verdict != AviRepairPlan::Repairable || plan.repairedSize() != plan.fileSize
        || plan.indexOffset != indexAt)
        return false;
    for (const AviRepairPlan::Field& field : plan.fields) {
        if (file.readAt(field.offset, bytes, 4) != 4
            || qFromLittleEndian<quint32>(bytes) != field.value)
            return false;
    }
    const qint64 tailAt = plan.tailOffset();
    const qint64 tailSize = plan.tailSize();
    QByteArray expected(int(qMin(writeBlock, tailSize)), Qt::Uninitialized);
    QByteArray found(expected.size(), Qt::Uninitialized);
    for (qint64 done = 0; done < tailSize; done += expected.size()) {
        const qint64 n = qMin<qint64>(expected.size(), tailSize - done);
        plan.tailBytes(done, expected.data(), n);
        if (file.readAt(tailAt + done, found.data(), n) != n
            || std::memcmp(found.constData(), expected.constData(), size_t(n)) != 0)
            return false;
    }
    return true;
}

// Whether a repair finished the complete file: every byte a repair of it
// writes (the patched head fields, the index and the JUNK chunk after it) is
// there as such a repair writes it. A file the camera finished holds counts
// and an index of its own making. Only a file whose index ends it, or ends
// where a JUNK chunk to its end starts, is looked at further; and since a
// repair writes the index of the chunks it walked and the head fields that
// follow from them, a file whose own index and head are not just that is told
// from them alone. Only one whose are is walked, to see that its chunks are
// the ones its index lists.
bool finishedByRepair(WinFile& file, const AviRepairPlan& complete)
{
    const qint64 d = complete.moviDataOffset;
    const qint64 size = complete.fileSize;
    unsigned char bytes[8];
    if (d < 12 || file.readAt(d - 8, bytes, 4) != 4)
        return false;
    const qint64 indexAt = d - 4 + qint64(qFromLittleEndian<quint32>(bytes));
    if (file.readAt(indexAt, bytes, 8) != 8 || std::memcmp(bytes, "idx1", 4) != 0)
        return false;
    const qint64 indexEnd = indexAt + 8 + qint64(qFromLittleEndian<quint32>(bytes + 4));
    if (indexEnd != size) {
        if (file.readAt(indexEnd, bytes, 8) != 8 || std::memcmp(bytes, "JUNK", 4) != 0
            || indexEnd + 8 + qint64(qFromLittleEndian<quint32>(bytes + 4)) != size)
            return false;
    }

    return writtenAsPlanned(file, AviRepairPlan::scanIndex(file), indexAt)
           && writtenAsPlanned(file, AviRepairPlan::scan(file, true), indexAt);
}

// Repairs the file at path where it is, never renaming it. *head, when given,
// gets what identifies the recording, read before anything is written.
// *finished, when given, tells of a complete file whether a repair finished
// it (one stopped before its move). *refusal gets the reason of a refusal.
KZAVIRepair::Result repairInPlace(const QString& path, RecordingHead* head,
                                  bool* finished = nullptr, QString* refusal = nullptr)
{
    QString ignored;
    QString& why = refusal ? *refusal : ignored;
    // A file another program locks is still being written: it is left for a
    // later loading.
    if (const int error = FileOpenTest::current().openForReading(path)) {
        why = errorReason(error);
        return KZAVIRepair::Refused;
    }
    // A missing file is not created.
    WinFile file(path, false, false);
    if (!file.isOpen()) {
        why = errorReason(file.lastError());
        return KZAVIRepair::Refused;
    }
    const qint64 modified = file.modifiedNs();
    const AviRepairPlan plan = AviRepairPlan::scan(file);
    if (plan.verdict == AviRepairPlan::Refused) {
        why = QString::fromLatin1(plan.refusal ? plan.refusal : "not repairable");
        return KZAVIRepair::Refused;
    }
    if (head)
        *head = readHead(file, plan);
    if (plan.verdict == AviRepairPlan::Complete) {
        if (finished)
            *finished = finishedByRepair(file, plan);
        return KZAVIRepair::Complete;
    }
    // A file that changed while it was walked has a writer the locks do not show.
    if (file.size() != plan.fileSize || file.modifiedNs() != modified) {
        why = QStringLiteral("changed while it was read");
        return KZAVIRepair::Refused;
    }
    if (writePlan(file, plan))
        return KZAVIRepair::Repaired;
    why = errorReason(file.lastError());
    return KZAVIRepair::Refused;
}

// Moves src to dst, never replacing dst; logs a failure. Whether it moved.
bool tryMove(const QString& src, const QString& dst)
{
    const int error = WinFile::move(src, dst);
    if (error != 0) {
        qInfo() << "GetLastError():" << error;
        qInfo().noquote() << "filePath:" << QDir::toNativeSeparators(src);
        qInfo().noquote() << "destPath:" << QDir::toNativeSeparators(dst);
        return false;
    }
    // The new name is on the device before anything goes on: after a power
    // cut a recording and its copy come back under names that agree.
    if (const int synced = FolderSync::current().syncFolderOf(dst))
        qInfo().noquote() << "folder sync:" << synced << QDir::toNativeSeparators(dst);
    return true;
}

// Taken names are looked up without following links: a dangling link is a
// name too.
bool nameTaken(const QString& path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

} // namespace

bool KZAVIRepair::repairFile(QString& path, QString& newPath)
{
    const Result result = repairInPlace(path, nullptr);
    if (result == Refused)
        return false;
    if (result == Repaired) {
        const QString target = recoveredPath(path, QStringLiteral("_EXIT"), QStringLiteral("_RCVR"));
        if (tryMove(path, target))
            newPath = target;
    }
    return true;
}

bool KZAVIRepair::repairRecording(const QString& path, QString* movedTo, QString* refusal)
{
    RecordingHead head;
    // A complete file that a repair finished but did not move (stopped before
    // the move, or the move failed) gets its new name now; one the camera
    // finished keeps its name.
    bool finished = false;
    QString why;
    const Result result = repairInPlace(path, &head, &finished, &why);
    if (result == Refused) {
        qCInfo(lcRepair).noquote() << "repair refused:" << why << QDir::toNativeSeparators(path);
        if (refusal)
            *refusal = why;
        return false;
    }
    const QString target = recoveredPath(path, QStringLiteral("_EXIT"), QStringLiteral("_RCVR"));
    // Another file holds the new name: the recording stays where it is, and
    // its copy with it, so that their names agree.
    if (target == QDir::cleanPath(path) || nameTaken(target))
        return true;

    bool moveRecording = result == Repaired || finished;
    // Copies are matched by the name key from before the repair, "_EXIT" included.
    QStringList companions;
    findCompanionFiles(path, &companions);
    if (!companions.isEmpty()) {
        const QString& copy = companions.constFirst();
        const QString copyTarget = rcvrPathOf(copy);
        if (isCopyOf(copy, head) && !nameTaken(copyTarget)
            && repairInPlace(copy, nullptr) != Refused && tryMove(copy, copyTarget))
            moveRecording = true;
    } else {
        // A repair stopped after the copy's move and before the recording's.
        QStringList moved;
        findMovedCompanionFiles(path, &moved);
        if (!moved.isEmpty() && isCopyOf(moved.constFirst(), head))
            moveRecording = true;
    }
    if (moveRecording && tryMove(path, target) && movedTo)
        *movedTo = target;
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
    tryMove(src, dst);
    return true;
}
