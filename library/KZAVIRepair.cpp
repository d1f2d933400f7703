#include "library/KZAVIRepair.h"

#include "library/AviRepairPlan.h"
#include "library/AviRepairWriter.h"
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
#include <memory>
#include <vector>

namespace {

// The bytes of a recording that identify it as copies of it are compared: its
// head up to the movi list and this much of its first recorded chunks.
constexpr qint64 comparedMoviBytes = 64 * 1024;
// A head list larger than this is not a camera's; its copies are not looked at.
constexpr qint64 largestComparedHead = 1024 * 1024;
// A repair's tail is compared in pieces of this size.
constexpr qint64 compareBlock = 64 * 1024;

// What identifies a recording among its copies, read before the repair writes.
struct RecordingHead
{
    QByteArray bytes; // from offset 0; empty when nothing can be compared
    qint64 moviDataOffset = 0;
    std::vector<qint64> fieldOffsets; // differ between copies at different stages
};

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
    case EEXIST:
        return QStringLiteral("the name is taken");
    case WinFile::changedError:
        return QStringLiteral("changed while it was read");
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
    QByteArray expected(int(qMin(compareBlock, tailSize)), Qt::Uninitialized);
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

// One file's repair in place, never renaming it. The file stays open until
// the repair is done with it, so that its move can check that the path still
// names the file repaired, as the repair left it, and a refused move can put
// back what was written.
struct InPlaceRepair
{
    // Repairs path; head, when asked for, gets what identifies the
    // recording, read before anything is written.
    InPlaceRepair(const QString& path, bool readHeadBytes);
    InPlaceRepair(const InPlaceRepair&) = delete;
    InPlaceRepair& operator=(const InPlaceRepair&) = delete;

    // Moves the file to target, unless another program changed or replaced
    // it since the repair read it: then what the repair wrote is put back and
    // the result is WinFile::changedError. 0, or the errno.
    int moveTo(const QString& target);

    KZAVIRepair::Result result = KZAVIRepair::Refused;
    QString why; // of a refusal
    // Of a complete file: whether a repair finished it (one stopped before its move).
    bool finished = false;
    RecordingHead head;

private:
    QString m_path;
    std::unique_ptr<WinFile> m_file;
    AviRepairPlan m_plan;
    std::unique_ptr<AviRepairWriter> m_writer;
};

InPlaceRepair::InPlaceRepair(const QString& path, bool readHeadBytes) : m_path(path)
{
    // A file another program locks is still being written: it is left for a
    // later loading.
    if (const int error = FileOpenTest::current().openForReading(path)) {
        why = errorReason(error);
        return;
    }
    // A missing file is not created.
    m_file = std::make_unique<WinFile>(path, false, false);
    WinFile& file = *m_file;
    WinFile::Stamp walked;
    if (!file.isOpen() || !file.stamp(&walked)) {
        why = errorReason(file.lastError());
        return;
    }
    m_plan = AviRepairPlan::scan(file);
    // A file that changed while it was walked has a writer the locks do not
    // show, and the walk's verdict is about a file that is no longer there.
    file.guard(walked);
    if (file.change() != WinFile::Unchanged) {
        why = errorReason(WinFile::changedError);
        return;
    }
    if (m_plan.verdict == AviRepairPlan::Refused) {
        why = QString::fromLatin1(m_plan.refusal ? m_plan.refusal : "not repairable");
        return;
    }
    if (readHeadBytes)
        head = readHead(file, m_plan);
    if (m_plan.verdict == AviRepairPlan::Complete) {
        finished = finishedByRepair(file, m_plan);
        result = KZAVIRepair::Complete;
        return;
    }
    m_writer = std::make_unique<AviRepairWriter>(file, m_plan);
    if (!m_writer->write()) {
        why = errorReason(m_writer->error());
        return;
    }
    result = KZAVIRepair::Repaired;
}

// Moves src to dst, never replacing dst (with expected: only while src names
// that file in that state); logs a failure. 0, or the errno.
int moveLogged(const QString& src, const QString& dst, const WinFile::Stamp* expected = nullptr)
{
    const int error = WinFile::move(src, dst, expected);
    if (error != 0) {
        qInfo() << "GetLastError():" << error;
        qInfo().noquote() << "filePath:" << QDir::toNativeSeparators(src);
        qInfo().noquote() << "destPath:" << QDir::toNativeSeparators(dst);
        return error;
    }
    // The new name is on the device before anything goes on: after a power
    // cut a recording and its copy come back under names that agree.
    if (const int synced = FolderSync::current().syncFolderOf(dst))
        qInfo().noquote() << "folder sync:" << synced << QDir::toNativeSeparators(dst);
    return 0;
}

int InPlaceRepair::moveTo(const QString& target)
{
    const WinFile::Stamp expected = m_file->expectedStamp();
    const int error = moveLogged(m_path, target, &expected);
    if (error == WinFile::changedError && m_writer)
        m_writer->undo();
    return error;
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
    InPlaceRepair repair(path, false);
    if (repair.result == Refused)
        return false;
    if (repair.result == Repaired) {
        const QString target = recoveredPath(path, QStringLiteral("_EXIT"), QStringLiteral("_RCVR"));
        const int error = repair.moveTo(target);
        if (error == WinFile::changedError)
            return false;
        if (error == 0)
            newPath = target;
    }
    return true;
}

bool KZAVIRepair::repairRecording(const QString& path, QString* movedTo, QString* refusal)
{
    const auto report = [&](const char* what, const QString& why) {
        qCInfo(lcRepair).noquote() << what << why << QDir::toNativeSeparators(path);
        if (refusal)
            *refusal = why;
    };
    const char* refused = "repair refused:";
    const char* leftUndone = "repair left undone:";
    InPlaceRepair recording(path, true);
    if (recording.result == Refused) {
        report(refused, recording.why);
        return false;
    }
    // A complete file that a repair finished but did not move (stopped before
    // the move, or the move failed) gets its new name now; one the camera
    // finished keeps its name, whatever became of its copy.
    const bool moveRecording = recording.result == Repaired || recording.finished;
    const QString notMoved = QStringLiteral("not moved to its _RCVR name: ");
    const QString target = recoveredPath(path, QStringLiteral("_EXIT"), QStringLiteral("_RCVR"));
    if (target == QDir::cleanPath(path))
        return true;
    // Another file holds the new name: the recording stays where it is, and
    // its copy with it, so that their names agree.
    if (nameTaken(target)) {
        if (moveRecording)
            report(leftUndone, notMoved + errorReason(EEXIST));
        return true;
    }

    // What the repair could not do besides repairing the recording.
    QStringList undone;
    // Copies are matched by the name key from before the repair, "_EXIT" included.
    QStringList companions;
    findCompanionFiles(path, &companions);
    if (!companions.isEmpty() && isCopyOf(companions.constFirst(), recording.head)) {
        const QString& copy = companions.constFirst();
        const QString copyTarget = rcvrPathOf(copy);
        const QString copyNotRepaired = QStringLiteral("copy not repaired: ");
        if (nameTaken(copyTarget)) {
            undone << copyNotRepaired + errorReason(EEXIST);
        } else {
            InPlaceRepair copyRepair(copy, false);
            if (copyRepair.result == Refused) {
                undone << copyNotRepaired + copyRepair.why;
            } else if (const int error = copyRepair.moveTo(copyTarget)) {
                undone << (error == WinFile::changedError ? copyNotRepaired
                                                          : QStringLiteral("copy ") + notMoved)
                              + errorReason(error);
            }
        }
    }
    if (moveRecording) {
        const int error = recording.moveTo(target);
        if (error == WinFile::changedError) {
            report(refused, errorReason(error));
            return false;
        }
        if (error != 0)
            undone.prepend(notMoved + errorReason(error));
        else if (movedTo)
            *movedTo = target;
    }
    if (!undone.isEmpty())
        report(leftUndone, undone.join(QStringLiteral("; ")));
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
    moveLogged(src, dst);
    return true;
}
