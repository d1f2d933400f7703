// The repair of an unfinished recording as the recording list runs it, with
// the recording's copy in the sibling folder, under the conditions that must
// never cost the user a recording: a copy that cannot be written or belongs
// to another recording, a name already taken, another program still writing
// the file, and a repair killed at any moment.

#include "TestFiles.h"
#include "library/AviRepairPlan.h"
#include "library/KZAVIRepair.h"
#include "library/KZVideoItem.h"
#include "platform/FakeFolderSync.h"
#include "platform/LinuxFolderSync.h"
#include "platform/MappedFile.h"
#include "platform/WinFile.h"

#include "AviDecodeCheck.h"
#include "AviRepairModel.h"
#include "AviWriter.h"
#include "RepairRule.h"
#include "TinyH264.h"
#include "WalkReadModes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

const QString exitName = QStringLiteral("12121530_EXIT.AVI");
const QString rcvrName = QStringLiteral("12121530_RCVR.AVI");

// A card with the recording in DCIM and its copy in EVENT; in memory when the
// machine has a memory file system, since the kill tests rewrite it hundreds
// of times.
class Card
{
public:
    Card()
        : m_dir(QDir(QStringLiteral("/dev/shm")).exists()
                    ? QStringLiteral("/dev/shm/kzrepairsafety.XXXXXX")
                    : QDir::tempPath() + QStringLiteral("/kzrepairsafety.XXXXXX"))
        , m_foldersMade(QDir(m_dir.path()).mkpath(QStringLiteral("DCIM"))
                        && QDir(m_dir.path()).mkpath(QStringLiteral("EVENT")))
    {
    }
    bool isValid() const { return m_dir.isValid() && m_foldersMade; }
    QString original(bool repaired = false) const
    {
        return m_dir.filePath(QStringLiteral("DCIM/") + (repaired ? rcvrName : exitName));
    }
    QString copy(bool repaired = false) const
    {
        return m_dir.filePath(QStringLiteral("EVENT/") + (repaired ? rcvrName : exitName));
    }
    // Puts both files back as they were before any repair.
    bool reset(const QByteArray& original, const QByteArray& copy) const
    {
        for (const QString& name : {this->original(true), this->copy(true)}) {
            if (QFile::exists(name) && !QFile::remove(name))
                return false;
        }
        return writeFileBytes(this->original(), original)
               && (copy.isNull() ? !QFile::exists(this->copy()) || QFile::remove(this->copy())
                                 : writeFileBytes(this->copy(), copy));
    }

private:
    QTemporaryDir m_dir;
    bool m_foldersMade;
};

bool makeReadOnly(const QString& path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0444) == 0;
}

// The step at which a child stops, counted from 1; 0 counts only.
int killAtStep = 0;
int stepsTaken = 0;

void countOrDie(WinFile::Step)
{
    if (++stepsTaken == killAtStep)
        ::raise(SIGKILL);
}

// The move at which a child stops, counted from 1.
int killAtMove = 0;
int movesTaken = 0;

void dieAtMove(WinFile::Step step)
{
    if (step == WinFile::Move && ++movesTaken == killAtMove)
        ::raise(SIGKILL);
}

// The steps of a repair and the folder syncs after its moves, in order.
QStringList* stepLog = nullptr;

void logStep(WinFile::Step step)
{
    static const char* const names[] = {"write", "sync", "truncate", "move"};
    if (stepLog)
        stepLog->append(QString::fromLatin1(names[step]));
}

// Runs the recording list's repair step in a child process; the child is
// killed at step `step` of its writes, syncs and moves (0: never), or after
// `delayUs` microseconds (negative: never). True when it was killed.
bool repairInChild(const QString& path, int step, qint64 delayUs)
{
    const pid_t child = fork();
    if (child == 0) {
        killAtStep = step;
        stepsTaken = 0;
        WinFile::setStepHook(countOrDie);
        QString movedTo;
        KZAVIRepair::repairRecording(path, &movedTo);
        _exit(0);
    }
    if (child < 0)
        return false;
    if (delayUs >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// What a killed repair may leave of one file: each byte as it was, as the
// finished repair writes it or, past the old end, zero (never anything
// else; only the index's header may still be a JUNK header, as it is while
// the index is written), and once its RIFF size is the finished one, exactly
// the finished file.
QString killedStateViolation(const QByteArray& before, const QByteArray& repaired,
                             QByteArray now, qint64 indexAt)
{
    if (now.mid(int(indexAt), 4) == "JUNK")
        now.replace(int(indexAt), 8, repaired.mid(int(indexAt), 8));
    if (now == before || now == repaired)
        return QString();
    if (now.size() < before.size() || now.size() > qMax(before.size(), repaired.size()))
        return QStringLiteral("%1 bytes, before %2, repaired %3")
            .arg(now.size())
            .arg(before.size())
            .arg(repaired.size());
    for (int i = 0; i < now.size(); ++i) {
        const bool old = i < before.size() ? now.at(i) == before.at(i) : now.at(i) == '\0';
        if (!old && (i >= repaired.size() || now.at(i) != repaired.at(i)))
            return QStringLiteral("byte %1 is neither the old nor the repaired one").arg(i);
    }
    if (now.mid(4, 4) == repaired.mid(4, 4) && now.mid(4, 4) != before.mid(4, 4))
        return QStringLiteral("complete by its RIFF size, but not the repaired file");
    return QString();
}

// What another program does to a file at one step of a repair.
enum class Change { Replaced, Truncated, TruncatedAndRegrown };

struct ChangeAtStep
{
    Change change = Change::Truncated;
    QString path; // the file changed
    QByteArray replacement; // what replaces it
    qint64 cutTo = 0;
    int atStep = 0; // counted from 1
    int steps = 0;
    qint64 sizeBefore = -1; // the size the change found
};
ChangeAtStep* changeAtStep = nullptr;

// Replaces the file by renaming another one over it, or cuts it (and grows
// it back to the size it had, over a hole of zeros), as another program
// would.
void makeChange(const ChangeAtStep& c)
{
    const QByteArray name = QFile::encodeName(c.path);
    struct stat status;
    changeAtStep->sizeBefore = ::stat(name.constData(), &status) == 0 ? status.st_size : -1;
    switch (c.change) {
    case Change::Replaced: {
        const QString other = QFileInfo(c.path).absolutePath() + QStringLiteral("/.replacement");
        if (writeFileBytes(other, c.replacement))
            ::rename(QFile::encodeName(other).constData(), name.constData());
        break;
    }
    case Change::Truncated:
        ::truncate(name.constData(), c.cutTo);
        break;
    case Change::TruncatedAndRegrown:
        if (::truncate(name.constData(), c.cutTo) == 0)
            ::truncate(name.constData(), changeAtStep->sizeBefore);
        break;
    }
}

void changeAtTheStep(WinFile::Step)
{
    if (changeAtStep && ++changeAtStep->steps == changeAtStep->atStep)
        makeChange(*changeAtStep);
}

// A file changed as the walk maps its first window of the movi list.
void changeAtTheFirstWindow(qint64)
{
    if (changeAtStep && ++changeAtStep->steps == 1)
        makeChange(*changeAtStep);
}

// The step of a kind that fails, counted from 1 among the steps of that kind
// after the first `after` steps, and the error it fails with.
struct FailingStep
{
    WinFile::Step step = WinFile::Write;
    int after = 0;
    int occurrence = 1;
    int error = 0;
    int steps = 0;
    int ofKind = 0;
    bool failed = false;
};
FailingStep* failingStep = nullptr;

int failAtTheStep(WinFile::Step step)
{
    FailingStep* f = failingStep;
    if (!f || f->failed || ++f->steps <= f->after || step != f->step
        || ++f->ofKind < f->occurrence)
        return 0;
    f->failed = true;
    return f->error;
}

// The steps a repair takes when nothing stops it.
int countSteps(const QString& path)
{
    stepsTaken = 0;
    killAtStep = 0;
    WinFile::setStepHook(countOrDie);
    QString movedTo;
    KZAVIRepair::repairRecording(path, &movedTo);
    WinFile::setStepHook(nullptr);
    return stepsTaken;
}

// The probe tool beside the viewer, empty when it is not built.
QString probeProgram()
{
    const QString probe =
        QFileInfo(QStringLiteral(KZ_VIEWER_PATH)).absolutePath() + "/tools/probe/kzprobe";
    return QFileInfo::exists(probe) ? probe : QString();
}

// The .AVI files in a folder.
QStringList aviFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.AVI")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestRepairSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanupTestCase();
    void copyEndsUnchangedOrRepaired_data();
    void copyEndsUnchangedOrRepaired();
    void itemKeepsThePathOfTheFileItRepaired();
    void fileHeldByAnotherProgramIsLeftAlone_data();
    void fileHeldByAnotherProgramIsLeftAlone();
    void killedAtEachStepIsCompletedByTheNextRepair();
    void repairedButNotMovedIsMovedNextTime_data();
    void repairedButNotMovedIsMovedNextTime();
    void everyMoveReachesTheDeviceBeforeTheNextStep();
    void folderSyncOfRealFolders();
    void probeSaysWhyARepairWasRefused_data();
    void probeSaysWhyARepairWasRefused();
    void killedAtRandomMomentsIsCompletedByTheNextRepair();
    void changedDuringTheRepairIsLeftToItsChanger_data();
    void changedDuringTheRepairIsLeftToItsChanger();
    void shrinkingDuringTheWalkIsRefusedAsChanged();
    void failedStepOfTheCopyOrAMoveIsReported_data();
    void failedStepOfTheCopyOrAMoveIsReported();
    void probeSaysWhatTheRepairLeftUndone_data();
    void probeSaysWhatTheRepairLeftUndone();

private:
    // An unfinished recording of real pictures (and sound), cut inside its
    // last picture, as the camera leaves it: the repair keeps every picture,
    // the cut one with its stated size.
    QByteArray recording(int frames, int cutBytes = cutInLastPicture) const;
    // The last sound chunk (8000 Hz, 30 fps: 533 bytes and a pad byte, with its
    // header) and 100 bytes of the last picture.
    static constexpr int cutInLastPicture = 542 + 100;
    // The state of the card after a killed repair, checked; then the next
    // repair, and the names and bytes it must end with.
    // Both files start as `original`; model is its uninterrupted repair.
    void checkKilledAndComplete(const Card& card, const QByteArray& original,
                                const AviRepairModel& model, QSet<QByteArray>* decodedStates,
                                QString* state);

    TinyH264 m_clip;
};

// A killed repair is also killed with the block stream's thread running.
void TestRepairSafety::initTestCase_data()
{
    WalkReadModes::addRows();
}

void TestRepairSafety::init()
{
    WalkReadModes::applyCurrentRow();
}

void TestRepairSafety::cleanupTestCase()
{
    WalkReadModes::restoreDefault();
}

void TestRepairSafety::initTestCase()
{
    av_log_set_level(AV_LOG_QUIET);
    TinyH264::Shape shape;
    shape.width = 32;
    shape.height = 16;
    shape.fps = 30;
    shape.count = 30;
    shape.keyInterval = 10;
    QString error;
    QVERIFY2(m_clip.encode(shape, &error), qPrintable(error));
}

QByteArray TestRepairSafety::recording(int frames, int cutBytes) const
{
    AviOptions o = m_clip.avi(frames);
    o.sampleRate = 8000;
    o.unfinished = true;
    // A strd chunk would call for the capture layout's start codes.
    o.writeStrd = false;
    AviLayout layout;
    QByteArray bytes = AviWriter::build(o, &layout);
    bytes.chop(cutBytes);
    return bytes;
}

enum class CopyCase {
    SameRecording,
    ReadOnly,
    OtherRecording,
    ShorterCopy,
    RecordingNameTaken,
    CompleteRecording,
    CopyAlreadyMoved,
};
Q_DECLARE_METATYPE(CopyCase)

void TestRepairSafety::copyEndsUnchangedOrRepaired_data()
{
    QTest::addColumn<CopyCase>("copyCase");
    QTest::addColumn<bool>("recordingMoved");
    QTest::addColumn<bool>("copyRepaired");
    QTest::newRow("writable copy of the same recording") << CopyCase::SameRecording << true << true;
    QTest::newRow("read-only event copy") << CopyCase::ReadOnly << true << false;
    QTest::newRow("another recording under the same name")
        << CopyCase::OtherRecording << true << false;
    QTest::newRow("copy cut earlier than the recording") << CopyCase::ShorterCopy << true << true;
    QTest::newRow("the recording's _RCVR name is taken")
        << CopyCase::RecordingNameTaken << false << false;
    QTest::newRow("complete recording, unfinished copy")
        << CopyCase::CompleteRecording << true << true;
    QTest::newRow("copy moved by a repair that stopped")
        << CopyCase::CopyAlreadyMoved << true << false;
}

// A copy ends either unchanged under its old name or complete, consistent and
// decodable under its "_RCVR" name; the recording is repaired in place and
// moved unless its new name is taken; nothing else is touched.
void TestRepairSafety::copyEndsUnchangedOrRepaired()
{
    QFETCH(CopyCase, copyCase);
    QFETCH(bool, recordingMoved);
    QFETCH(bool, copyRepaired);
    Card card;
    QVERIFY(card.isValid());
    QByteArray original = recording(60);
    QByteArray copy = original;
    const AviRepairModel model = AviRepairModel::run(original);
    QCOMPARE(int(model.verdict), int(AviRepairModel::Repaired));
    QByteArray repaired = model.bytes;
    const QByteArray taken("another recording");
    switch (copyCase) {
    case CopyCase::SameRecording:
    case CopyCase::ReadOnly:
    case CopyCase::RecordingNameTaken:
        break;
    case CopyCase::OtherRecording:
        // Same camera, same settings, other pictures: the heads match.
        m_clip.rotate(10);
        copy = recording(60);
        m_clip.rotate(20);
        QVERIFY(copy.left(int(model.moviData)) == original.left(int(model.moviData)));
        QVERIFY(copy != original);
        break;
    case CopyCase::ShorterCopy:
        copy = recording(40);
        break;
    case CopyCase::CompleteRecording:
        original = repaired;
        break;
    case CopyCase::CopyAlreadyMoved:
        original = repaired;
        break;
    }
    QVERIFY(card.reset(original, copy));
    if (copyCase == CopyCase::ReadOnly)
        QVERIFY(makeReadOnly(card.copy()));
    if (copyCase == CopyCase::RecordingNameTaken)
        QVERIFY(writeFileBytes(card.original(true), taken));
    if (copyCase == CopyCase::CopyAlreadyMoved) {
        QVERIFY(writeFileBytes(card.copy(true), repaired));
        QVERIFY(QFile::remove(card.copy()));
    }

    QString movedTo;
    QVERIFY(KZAVIRepair::repairRecording(card.original(), &movedTo));

    // The recording: repaired, under its new name or its old one.
    QCOMPARE(movedTo, recordingMoved ? card.original(true) : QString());
    const QString recordingNow = recordingMoved ? card.original(true) : card.original();
    if (recordingMoved)
        QVERIFY(!QFile::exists(card.original()));
    QVERIFY(readFileBytes(recordingNow) == repaired);
    if (copyCase == CopyCase::RecordingNameTaken)
        QCOMPARE(readFileBytes(card.original(true)), taken);

    // The copy: unchanged under its old name, or repaired under its new one.
    if (copyCase == CopyCase::CopyAlreadyMoved) {
        QVERIFY(readFileBytes(card.copy(true)) == repaired);
    } else if (copyRepaired) {
        QVERIFY(!QFile::exists(card.copy()));
        const QByteArray copyNow = readFileBytes(card.copy(true));
        const QString violation = repairRuleViolation(copy, copyNow);
        QVERIFY2(violation.isEmpty(), qPrintable(violation));
        QVERIFY(copyNow != copy);
        if (copyCase != CopyCase::ShorterCopy)
            QVERIFY(copyNow == repaired);
        const AviDecodeCheck decoded = AviDecodeCheck::run(card.copy(true));
        const int frames = copyCase == CopyCase::ShorterCopy ? 39 : 59;
        QCOMPARE(decoded.indexEntries, frames);
        QCOMPARE(decoded.pictures, frames);
        QCOMPARE(decoded.errors, 0);
    } else {
        QVERIFY(!QFile::exists(card.copy(true)));
        QVERIFY(readFileBytes(card.copy()) == copy);
    }
}

// When the move to the "_RCVR" name fails, the recording list keeps the file it
// repaired, not the file that holds the name.
void TestRepairSafety::itemKeepsThePathOfTheFileItRepaired()
{
    Card card;
    QVERIFY(card.isValid());
    const QByteArray original = recording(60);
    QVERIFY(card.reset(original, QByteArray()));
    const QByteArray taken = recording(30, 0);
    QVERIFY(writeFileBytes(card.original(true), taken));
    KZVideoItem item(card.original(), nullptr);
    QCOMPARE(item.filePath, QDir::cleanPath(card.original()));
    QCOMPARE(item.path, QDir::cleanPath(card.original()).toUpper());
    QVERIFY(readFileBytes(card.original()) == AviRepairModel::run(original).bytes);
    QVERIFY(readFileBytes(card.original(true)) == taken);
}

enum class Holder { Flock, RecordLock, OpenForWriting };
Q_DECLARE_METATYPE(Holder)

void TestRepairSafety::fileHeldByAnotherProgramIsLeftAlone_data()
{
    QTest::addColumn<Holder>("holder");
    QTest::newRow("exclusive flock") << Holder::Flock;
    QTest::newRow("record write lock") << Holder::RecordLock;
    QTest::newRow("open for writing without a lock: a copy in progress")
        << Holder::OpenForWriting;
}

// Another program writes the recording while the repair starts: the repair
// leaves it alone, the writer's bytes all arrive, and once the writer is done
// the next repair proceeds.
void TestRepairSafety::fileHeldByAnotherProgramIsLeftAlone()
{
    QFETCH(Holder, holder);
    Card card;
    QVERIFY(card.isValid());
    const QByteArray full = recording(90, 0);
    const QByteArray start = full.left(full.size() / 3);
    const QByteArray middle = full.mid(start.size(), full.size() / 3);
    const QByteArray end = full.mid(start.size() + middle.size());
    QVERIFY(card.reset(start, QByteArray()));

    int ready[2];
    int go[2];
    QCOMPARE(pipe(ready), 0);
    QCOMPARE(pipe(go), 0);
    const QByteArray name = QFile::encodeName(card.original());
    const pid_t writer = fork();
    QVERIFY(writer >= 0);
    if (writer == 0) {
        const int fd = ::open(name.constData(), O_WRONLY | O_APPEND);
        bool ok = fd >= 0;
        if (ok && holder == Holder::Flock)
            ok = ::flock(fd, LOCK_EX) == 0;
        if (ok && holder == Holder::RecordLock) {
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ok = ::fcntl(fd, F_SETLK, &lock) == 0;
        }
        ok = ok && ::write(fd, middle.constData(), size_t(middle.size())) == middle.size();
        char byte = ok ? 'r' : 'x';
        ok = ::write(ready[1], &byte, 1) == 1 && ok;
        ok = ::read(go[0], &byte, 1) == 1 && ok;
        ok = ok && ::write(fd, end.constData(), size_t(end.size())) == end.size();
        _exit(ok ? 0 : 1);
    }
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    QCOMPARE(byte, 'r');

    QString movedTo;
    const bool repaired = KZAVIRepair::repairRecording(card.original(), &movedTo);
    byte = 'g';
    QCOMPARE(::write(go[1], &byte, 1), ssize_t(1));
    int status = 0;
    QCOMPARE(waitpid(writer, &status, 0), writer);
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    QVERIFY(!repaired);
    QVERIFY(movedTo.isEmpty());
    QVERIFY(!QFile::exists(card.original(true)));
    QVERIFY(readFileBytes(card.original()) == full);

    // The writer is gone: now it is repaired.
    QVERIFY(KZAVIRepair::repairRecording(card.original(), &movedTo));
    QCOMPARE(movedTo, card.original(true));
    QVERIFY(readFileBytes(card.original(true)) == AviRepairModel::run(full).bytes);
}

void TestRepairSafety::checkKilledAndComplete(const Card& card, const QByteArray& original,
                                              const AviRepairModel& model,
                                              QSet<QByteArray>* decodedStates, QString* state)
{
    const QByteArray& copy = original;
    const QByteArray& repaired = model.bytes;
    const bool originalMoved = QFile::exists(card.original(true));
    const bool copyMoved = QFile::exists(card.copy(true));
    QVERIFY(originalMoved != QFile::exists(card.original()));
    QVERIFY(copyMoved != QFile::exists(card.copy()));
    // The copy moves first, so the recording's own "_EXIT" name tells the
    // next loading that the work is not done.
    QVERIFY(!originalMoved || copyMoved);
    const QString originalPath = card.original(originalMoved);
    const QString copyPath = card.copy(copyMoved);
    const QByteArray originalNow = readFileBytes(originalPath);
    const QByteArray copyNow = readFileBytes(copyPath);
    const qint64 indexAt = model.indexAt;
    QString violation = killedStateViolation(original, repaired, originalNow, indexAt);
    QVERIFY2(violation.isEmpty(), qPrintable(QStringLiteral("recording: ") + violation));
    violation = killedStateViolation(copy, repaired, copyNow, indexAt);
    QVERIFY2(violation.isEmpty(), qPrintable(QStringLiteral("copy: ") + violation));
    if (originalMoved)
        QVERIFY(originalNow == repaired);
    if (copyMoved)
        QVERIFY(copyNow == repaired);

    // Every state a kill leaves plays all its pictures without an error.
    const QByteArray hash = QCryptographicHash::hash(originalNow, QCryptographicHash::Sha1);
    if (!decodedStates->contains(hash)) {
        decodedStates->insert(hash);
        const AviDecodeCheck decoded = AviDecodeCheck::run(originalPath);
        const int frames = int(model.v0);
        QVERIFY(decoded.opened);
        QCOMPARE(decoded.errors, 0);
        QCOMPARE(decoded.pictures, frames);
    }
    *state = originalNow == original ? QStringLiteral("as it was")
             : originalNow == repaired
                 ? (originalMoved ? QStringLiteral("repaired and moved")
                                  : QStringLiteral("repaired, not moved"))
                 : QStringLiteral("being repaired");
    if (copyMoved && !originalMoved)
        *state += QStringLiteral(", copy moved");

    // The next loading adds the recording by its old name; when it has been
    // moved already, there is nothing left to repair.
    if (!originalMoved) {
        QString movedTo;
        QVERIFY(KZAVIRepair::repairRecording(card.original(), &movedTo));
        QCOMPARE(movedTo, card.original(true));
    }
    QVERIFY(!QFile::exists(card.original()));
    QVERIFY(!QFile::exists(card.copy()));
    QVERIFY(readFileBytes(card.original(true)) == repaired);
    QVERIFY(readFileBytes(card.copy(true)) == repaired);
}

// The repair killed before each of its writes, syncs and moves in turn.
void TestRepairSafety::killedAtEachStepIsCompletedByTheNextRepair()
{
    Card card;
    QVERIFY(card.isValid());
    const QByteArray original = recording(300);
    const AviRepairModel model = AviRepairModel::run(original);
    const QByteArray& repaired = model.bytes;
    QVERIFY(card.reset(original, original));
    stepsTaken = 0;
    killAtStep = 0;
    WinFile::setStepHook(countOrDie);
    QString movedTo;
    const bool done = KZAVIRepair::repairRecording(card.original(), &movedTo);
    WinFile::setStepHook(nullptr);
    QVERIFY(done);
    QVERIFY(readFileBytes(card.original(true)) == repaired);
    const int steps = stepsTaken;
    // Per file: the index, a sync, the fields, a sync, the RIFF size, a sync;
    // then two moves.
    QVERIFY2(steps >= 2 * 6 + 2, qPrintable(QString::number(steps)));

    QSet<QByteArray> decoded;
    for (int step = 1; step <= steps; ++step) {
        QVERIFY(card.reset(original, original));
        QVERIFY2(repairInChild(card.original(), step, -1), qPrintable(QString::number(step)));
        QString state;
        checkKilledAndComplete(card, original, model, &decoded, &state);
        if (QTest::currentTestFailed()) {
            qWarning("killed at step %d of %d", step, steps);
            return;
        }
    }
}

// The repair of a long recording killed after random delays, a few hundred
// times: each time every recorded chunk is still there and playable, and the
// next repair completes both files under agreeing names.
void TestRepairSafety::killedAtRandomMomentsIsCompletedByTheNextRepair()
{
    Card card;
    QVERIFY(card.isValid());
    const QByteArray original = recording(5000);
    const AviRepairModel model = AviRepairModel::run(original);
    const QByteArray& repaired = model.bytes;
    QCOMPARE(model.entries, 2 * 4999 + 167); // pictures, sound and a GPS text a second

    // How long an uninterrupted repair of both files takes here, with its
    // process: the kills fall anywhere in that time.
    std::vector<qint64> durations;
    for (int i = 0; i < 5; ++i) {
        QVERIFY(card.reset(original, original));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!repairInChild(card.original(), 0, -1));
        durations.push_back(timer.nsecsElapsed() / 1000);
        QVERIFY(readFileBytes(card.original(true)) == repaired);
    }
    std::sort(durations.begin(), durations.end());
    const qint64 typical = durations[durations.size() / 2];

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    QMap<QString, int> outcomes;
    QSet<QByteArray> decoded;
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        QVERIFY(card.reset(original, original));
        const qint64 delay = qint64(random.bounded(quint32(typical + 1)));
        repairInChild(card.original(), 0, delay);
        QString state;
        checkKilledAndComplete(card, original, model, &decoded, &state);
        if (QTest::currentTestFailed()) {
            qWarning("seed %u, round %d, killed after %lld us", seed, round, delay);
            return;
        }
        ++outcomes[state];
    }
    QString summary;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        summary += QStringLiteral("%1: %2; ").arg(it.key()).arg(it.value());
    qInfo("%d kills over %lld us (seed %u): %s", rounds, typical, seed, qPrintable(summary));
}

enum class Stop { KilledAtTheMove, NameTakenAtTheMove };
Q_DECLARE_METATYPE(Stop)

void TestRepairSafety::repairedButNotMovedIsMovedNextTime_data()
{
    QTest::addColumn<Stop>("stop");
    QTest::addColumn<CopyCase>("copyCase");
    QTest::addColumn<bool>("withCopy");
    for (Stop stop : {Stop::KilledAtTheMove, Stop::NameTakenAtTheMove}) {
        const char* how = stop == Stop::KilledAtTheMove ? "killed at the move"
                                                        : "move failed, name taken";
        QTest::addRow("%s, no copy", how) << stop << CopyCase::SameRecording << false;
        QTest::addRow("%s, copy of the same recording", how)
            << stop << CopyCase::SameRecording << true;
        QTest::addRow("%s, another recording under the copy's name", how)
            << stop << CopyCase::OtherRecording << true;
        QTest::addRow("%s, read-only copy", how) << stop << CopyCase::ReadOnly << true;
    }
}

// A repair that wrote everything but did not move the recording (killed just
// before its move, or the move failed) leaves a complete file under its
// "_EXIT" name; the next pass tells it from a file the camera finished and
// gives it its "_RCVR" name, without changing a byte. The copy ends as after
// an uninterrupted repair.
void TestRepairSafety::repairedButNotMovedIsMovedNextTime()
{
    QFETCH(Stop, stop);
    QFETCH(CopyCase, copyCase);
    QFETCH(bool, withCopy);
    Card card;
    QVERIFY(card.isValid());
    const QByteArray original = recording(60);
    const QByteArray repaired = AviRepairModel::run(original).bytes;
    QByteArray copy;
    if (withCopy) {
        copy = original;
        if (copyCase == CopyCase::OtherRecording) {
            m_clip.rotate(10);
            copy = recording(60);
            m_clip.rotate(20);
        }
    }
    QVERIFY(card.reset(original, copy));
    if (withCopy && copyCase == CopyCase::ReadOnly)
        QVERIFY(makeReadOnly(card.copy()));
    const bool copyMoves = withCopy && copyCase == CopyCase::SameRecording;

    if (stop == Stop::KilledAtTheMove) {
        // The recording moves after its copy.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            killAtMove = copyMoves ? 2 : 1;
            movesTaken = 0;
            WinFile::setStepHook(dieAtMove);
            QString movedTo;
            KZAVIRepair::repairRecording(card.original(), &movedTo);
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
        QVERIFY(writeFileBytes(card.original(true), "holds the name"));
        QString movedTo;
        QVERIFY(KZAVIRepair::repairRecording(card.original(), &movedTo));
        QVERIFY(movedTo.isEmpty());
        QVERIFY(QFile::remove(card.original(true)));
    }
    // Everything written, nothing moved.
    QVERIFY(readFileBytes(card.original()) == repaired);
    QVERIFY(!QFile::exists(card.original(true)));

    QString movedTo;
    QVERIFY(KZAVIRepair::repairRecording(card.original(), &movedTo));
    QCOMPARE(movedTo, card.original(true));
    QVERIFY(!QFile::exists(card.original()));
    QVERIFY(readFileBytes(card.original(true)) == repaired);
    if (copyMoves) {
        QVERIFY(!QFile::exists(card.copy()));
        QVERIFY(readFileBytes(card.copy(true)) == repaired);
    } else if (withCopy) {
        QVERIFY(!QFile::exists(card.copy(true)));
        QVERIFY(readFileBytes(card.copy()) == copy);
    }
    // And a later pass finds it where it is and leaves it.
    movedTo.clear();
    QVERIFY(KZAVIRepair::repairRecording(card.original(true), &movedTo));
    QVERIFY(movedTo.isEmpty());
    QVERIFY(readFileBytes(card.original(true)) == repaired);
}

// Each move of a repair (the copy's, then the recording's) is followed at once
// by a sync of the folder that holds the new name, before anything else.
void TestRepairSafety::everyMoveReachesTheDeviceBeforeTheNextStep()
{
    Card card;
    QVERIFY(card.isValid());
    const QByteArray original = recording(60);
    QVERIFY(card.reset(original, original));
    QStringList log;
    FakeFolderSync sync;
    sync.onSync = [&log](const QString& path) { log << QStringLiteral("folder ") + path; };
    stepLog = &log;
    FolderSync::setCurrent(&sync);
    WinFile::setStepHook(logStep);
    QString movedTo;
    const bool done = KZAVIRepair::repairRecording(card.original(), &movedTo);
    WinFile::setStepHook(nullptr);
    FolderSync::setCurrent(nullptr);
    stepLog = nullptr;
    QVERIFY(done);
    QCOMPARE(movedTo, card.original(true));

    const QStringList expectedAfterMoves = {
        QStringLiteral("folder ") + QDir::cleanPath(card.copy(true)),
        QStringLiteral("folder ") + QDir::cleanPath(card.original(true)),
    };
    QStringList afterMoves;
    for (int i = 0; i < log.size(); ++i) {
        if (log.at(i) != QLatin1String("move"))
            continue;
        afterMoves << log.value(i + 1);
    }
    QCOMPARE(afterMoves, expectedAfterMoves);
    QCOMPARE(log.last(), expectedAfterMoves.last());
}

// The system's folder sync: a file's folder is synced, a missing folder is
// an error, and a FIFO's folder is synced without opening the FIFO.
void TestRepairSafety::folderSyncOfRealFolders()
{
    Card card;
    QVERIFY(card.isValid());
    QVERIFY(card.reset(recording(10), QByteArray()));
    LinuxFolderSync sync;
    QCOMPARE(sync.syncFolderOf(card.original()), 0);
    QCOMPARE(sync.syncFolderOf(card.original() + QStringLiteral(".missing")), 0);
    const QString gone = QFileInfo(card.original()).absolutePath() + QStringLiteral("/GONE/X.AVI");
    QCOMPARE(sync.syncFolderOf(gone), int(ENOENT));
    QCOMPARE(sync.syncFolderOf(QString()), int(ENOENT));
    const QString fifo = QFileInfo(card.original()).absolutePath() + QStringLiteral("/F.AVI");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    QCOMPARE(sync.syncFolderOf(fifo), 0);
}

enum class Refusal { None, ReadOnly, Locked, SizeLimit, TooFewPictures };
Q_DECLARE_METATYPE(Refusal)

void TestRepairSafety::probeSaysWhyARepairWasRefused_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("repaired") << Refusal::None << QString();
    QTest::newRow("read-only") << Refusal::ReadOnly << QStringLiteral("read-only");
    QTest::newRow("locked by another program")
        << Refusal::Locked << QStringLiteral("locked by another program");
    QTest::newRow("no room to grow: file size limit")
        << Refusal::SizeLimit << QStringLiteral("larger than the file size limit");
    QTest::newRow("too few pictures")
        << Refusal::TooFewPictures << QStringLiteral("fewer than 5 video chunks");
}

// kzprobe --repair repairs as the viewer does; a repair that is refused says
// why in its JSON line, and the file stays as it was under its name.
void TestRepairSafety::probeSaysWhyARepairWasRefused()
{
    QFETCH(Refusal, refusal);
    QFETCH(QString, reason);
    const QString probe = probeProgram();
    if (probe.isEmpty())
        QSKIP("kzprobe is not built");
    Card card;
    QVERIFY(card.isValid());
    const QByteArray original = recording(refusal == Refusal::TooFewPictures ? 5 : 60);
    QVERIFY(card.reset(original, QByteArray()));
    if (refusal == Refusal::ReadOnly)
        QVERIFY(makeReadOnly(card.original()));
    int lockFd = -1;
    if (refusal == Refusal::Locked) {
        lockFd = ::open(QFile::encodeName(card.original()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(lockFd >= 0);
        QCOMPARE(::flock(lockFd, LOCK_EX), 0);
    }
    QProcess process;
    struct rlimit limit;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    if (refusal == Refusal::SizeLimit) {
        // The probe may not grow the file, which its index needs.
        struct rlimit small = limit;
        small.rlim_cur = rlim_t(original.size());
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    process.start(probe, {QStringLiteral("--repair"), card.original()});
    const bool started = process.waitForStarted(30000);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    QVERIFY(started);
    QVERIFY(process.waitForFinished(60000));
    if (lockFd >= 0)
        ::close(lockFd);
    QCOMPARE(process.exitCode(), 0);
    const QByteArray line = process.readAllStandardOutput().trimmed();
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    QVERIFY2(object.contains(QStringLiteral("repairRefused")), line.constData());
    const QJsonValue said = object.value(QStringLiteral("repairRefused"));
    if (reason.isEmpty()) {
        QVERIFY2(said.isNull(), line.constData());
        QVERIFY(!QFile::exists(card.original()));
        QVERIFY(readFileBytes(card.original(true)) == AviRepairModel::run(original).bytes);
    } else {
        QCOMPARE(said.toString(), reason);
        QVERIFY(!QFile::exists(card.original(true)));
        QVERIFY(readFileBytes(card.original()) == original);
    }
}

Q_DECLARE_METATYPE(Change)

void TestRepairSafety::changedDuringTheRepairIsLeftToItsChanger_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("ofCopy");
    const std::pair<Change, const char*> changes[] = {
        {Change::Replaced, "replaced by a rename"},
        {Change::Truncated, "truncated"},
        {Change::TruncatedAndRegrown, "truncated and grown back over a hole"},
    };
    for (bool ofCopy : {false, true}) {
        for (const auto& change : changes)
            QTest::addRow("%s %s", ofCopy ? "copy" : "recording", change.second)
                << change.first << ofCopy;
    }
}

// Another program replaces or cuts the recording (or its copy) before any
// step of the repair: before it grows the file, before each write, sync and
// rename. The repair of that file stops, puts back the head fields it wrote
// and is refused as "changed while it was read": the replacement stays
// byte for byte under its old name and no "_RCVR" name is made for it; the
// replaced file gets every byte back; a cut file keeps the bytes its changer
// left. The other file of the pair ends as an uninterrupted repair leaves it.
void TestRepairSafety::changedDuringTheRepairIsLeftToItsChanger()
{
    QFETCH(Change, change);
    QFETCH(bool, ofCopy);
    Card card;
    QVERIFY(card.isValid());
    const QByteArray original = recording(60);
    const AviRepairModel model = AviRepairModel::run(original);
    const QByteArray& repaired = model.bytes;
    // Another unfinished recording: repaired or renamed by mistake, it shows.
    const QByteArray replacement = recording(40);

    // The steps of the recording's own repair come first; the copy's follow.
    QVERIFY(card.reset(original, QByteArray()));
    const int recordingSteps = countSteps(card.original()) - 1; // but its move
    QVERIFY(card.reset(original, original));
    const int steps = countSteps(card.original());
    QVERIFY2(steps > 2 * recordingSteps, qPrintable(QString::number(steps)));

    const QString changed = ofCopy ? card.copy() : card.original();
    const QString held = QFileInfo(changed).absolutePath() + QStringLiteral("/../held.bin");
    // The copy is changed from its first step to its move, the recording up to its own.
    const int last = ofCopy ? steps - 1 : steps;
    for (int step = ofCopy ? recordingSteps + 1 : 1; step <= last; ++step) {
        const QString at = QStringLiteral("changed at step %1 of %2").arg(step).arg(steps);
        QVERIFY(card.reset(original, original));
        // The changed file's bytes stay reachable after it is replaced.
        QFile::remove(held);
        const QByteArray changedName = QFile::encodeName(changed);
        QCOMPARE(::link(changedName.constData(), QFile::encodeName(held).constData()), 0);
        ChangeAtStep c;
        c.change = change;
        c.path = changed;
        c.replacement = replacement;
        c.cutTo = original.size() / 2;
        c.atStep = step;
        changeAtStep = &c;
        WinFile::setStepHook(changeAtTheStep);
        QString movedTo;
        QString refusal;
        const bool done = KZAVIRepair::repairRecording(card.original(), &movedTo, &refusal);
        WinFile::setStepHook(nullptr);
        changeAtStep = nullptr;

        // What the changer left, the head fields put back.
        QByteArray left = original.left(int(c.cutTo));
        if (change == Change::TruncatedAndRegrown)
            left += QByteArray(int(c.sizeBefore - c.cutTo), '\0');
        const QByteArray changedNow = readFileBytes(changed);
        const QByteArray heldNow = readFileBytes(held);
        QVERIFY2(c.steps >= step, qPrintable(at));
        if (change == Change::Replaced) {
            QVERIFY2(changedNow == replacement, qPrintable(at));
            QVERIFY2(heldNow == original, qPrintable(at));
        } else {
            QVERIFY2(changedNow == left, qPrintable(at));
        }
        if (ofCopy) {
            QVERIFY2(done, qPrintable(at));
            QCOMPARE(movedTo, card.original(true));
            QVERIFY2(readFileBytes(card.original(true)) == repaired, qPrintable(at));
            QVERIFY2(refusal.contains(QLatin1String("copy")), qPrintable(at + refusal));
            QVERIFY2(refusal.contains(QLatin1String("changed while it was read")),
                     qPrintable(at + refusal));
            QCOMPARE(aviFiles(QFileInfo(card.copy()).absolutePath()), QStringList{exitName});
        } else {
            QVERIFY2(!done, qPrintable(at));
            QCOMPARE(refusal, QStringLiteral("changed while it was read"));
            QVERIFY(movedTo.isEmpty());
            QCOMPARE(aviFiles(QFileInfo(card.original()).absolutePath()), QStringList{exitName});
            // The copy: left alone when the change stopped the recording's
            // own writes, repaired and moved when it came later.
            if (step <= recordingSteps) {
                QVERIFY2(readFileBytes(card.copy()) == original, qPrintable(at));
                QVERIFY2(!QFile::exists(card.copy(true)), qPrintable(at));
            } else {
                QVERIFY2(readFileBytes(card.copy(true)) == repaired, qPrintable(at));
                QVERIFY2(!QFile::exists(card.copy()), qPrintable(at));
            }
        }
    }
}

// A recording cut by another program while the repair walks its chunks is
// refused for what it is, a file that changed while it was read, and left as
// the other program left it.
void TestRepairSafety::shrinkingDuringTheWalkIsRefusedAsChanged()
{
    QFETCH_GLOBAL(AviRepairPlan::StreamUse, streamUse);
    if (streamUse != AviRepairPlan::MapFile)
        QSKIP("only the walk through a mapping has windows to act at");
    Card card;
    QVERIFY(card.isValid());
    const QByteArray original = recording(300);
    QVERIFY(card.reset(original, QByteArray()));
    ChangeAtStep c;
    c.path = card.original();
    c.cutTo = original.size() / 2;
    changeAtStep = &c;
    MappedFile::setWindowHook(changeAtTheFirstWindow);
    QString movedTo;
    QString refusal;
    const bool done = KZAVIRepair::repairRecording(card.original(), &movedTo, &refusal);
    MappedFile::setWindowHook(nullptr);
    changeAtStep = nullptr;
    QVERIFY(c.steps >= 1);
    QVERIFY(!done);
    QCOMPARE(refusal, QStringLiteral("changed while it was read"));
    QVERIFY(movedTo.isEmpty());
    QVERIFY(readFileBytes(card.original()) == original.left(int(c.cutTo)));
    QVERIFY(!QFile::exists(card.original(true)));
}

Q_DECLARE_METATYPE(WinFile::Step)

void TestRepairSafety::failedStepOfTheCopyOrAMoveIsReported_data()
{
    QTest::addColumn<WinFile::Step>("step");
    QTest::addColumn<bool>("ofCopy");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("errorText");
    const std::tuple<WinFile::Step, bool, const char*, const char*> steps[] = {
        {WinFile::Write, true, "the copy's first write", "copy not repaired"},
        {WinFile::Truncate, true, "the copy's growth", "copy not repaired"},
        {WinFile::Sync, true, "the copy's first sync", "copy not repaired"},
        {WinFile::Move, true, "the copy's rename", "copy not moved to its _RCVR name"},
        {WinFile::Move, false, "the recording's rename", "not moved to its _RCVR name"},
    };
    const std::tuple<int, const char*, const char*> errors[] = {
        {ENOSPC, "ENOSPC", "no space left on the device"},
        {EIO, "EIO", "Input/output error"},
        {EFBIG, "EFBIG", "larger than the file size limit"},
    };
    for (const auto& step : steps) {
        for (const auto& error : errors) {
            QTest::addRow("%s fails: %s", std::get<2>(step), std::get<1>(error))
                << std::get<0>(step) << std::get<1>(step) << std::get<0>(error)
                << QString::fromLatin1(std::get<3>(step))
                << QString::fromLatin1(std::get<2>(error));
        }
    }
}

// A write, sync, growth or rename of the copy, or the recording's rename,
// fails: the recording list's repair says so as its reason, with the
// system's error, and the files end as that failure leaves them: a copy that
// could not be repaired as it was, one repaired but not renamed under its old
// name, a recording repaired but not renamed listed under its old name.
void TestRepairSafety::failedStepOfTheCopyOrAMoveIsReported()
{
    QFETCH(WinFile::Step, step);
    QFETCH(bool, ofCopy);
    QFETCH(int, error);
    QFETCH(QString, what);
    QFETCH(QString, errorText);
    Card card;
    QVERIFY(card.isValid());
    const QByteArray original = recording(60);
    const QByteArray repaired = AviRepairModel::run(original).bytes;
    QVERIFY(card.reset(original, QByteArray()));
    const int recordingSteps = countSteps(card.original()) - 1;
    QVERIFY(card.reset(original, original));

    FailingStep failing;
    failing.step = step;
    failing.after = ofCopy ? recordingSteps : 0;
    // The recording moves after its copy.
    failing.occurrence = step == WinFile::Move && !ofCopy ? 2 : 1;
    failing.error = error;
    failingStep = &failing;
    WinFile::setFaultHook(failAtTheStep);
    const KZVideoItem item(card.original(), nullptr);
    WinFile::setFaultHook(nullptr);
    failingStep = nullptr;

    QVERIFY(failing.failed);
    QCOMPARE(item.repairRefusal, what + QStringLiteral(": ") + errorText);
    const bool copyRepaired = step == WinFile::Move;
    const bool copyMoved = copyRepaired && !ofCopy;
    const bool recordingMoved = ofCopy;
    QCOMPARE(item.filePath, QDir::cleanPath(card.original(recordingMoved)));
    QVERIFY(readFileBytes(card.original(recordingMoved)) == repaired);
    QVERIFY(!QFile::exists(card.original(!recordingMoved)));
    QVERIFY(readFileBytes(card.copy(copyMoved)) == (copyRepaired ? repaired : original));
    QVERIFY(!QFile::exists(card.copy(!copyMoved)));
}

enum class LeftUndone { ReadOnlyCopy, NameTaken };
Q_DECLARE_METATYPE(LeftUndone)

void TestRepairSafety::probeSaysWhatTheRepairLeftUndone_data()
{
    QTest::addColumn<LeftUndone>("undone");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only copy")
        << LeftUndone::ReadOnlyCopy << QStringLiteral("copy not repaired: read-only");
    QTest::newRow("the _RCVR name is taken")
        << LeftUndone::NameTaken
        << QStringLiteral("not moved to its _RCVR name: the name is taken");
}

// kzprobe --repair of a recording that is repaired while its copy is not, or
// that cannot take its new name, says so in its JSON line; the recording is
// repaired all the same, and the file that holds its new name is untouched.
void TestRepairSafety::probeSaysWhatTheRepairLeftUndone()
{
    QFETCH(LeftUndone, undone);
    QFETCH(QString, reason);
    const QString probe = probeProgram();
    if (probe.isEmpty())
        QSKIP("kzprobe is not built");
    Card card;
    QVERIFY(card.isValid());
    const QByteArray original = recording(60);
    const QByteArray repaired = AviRepairModel::run(original).bytes;
    const QByteArray taken("holds the name");
    QVERIFY(card.reset(original, undone == LeftUndone::ReadOnlyCopy ? original : QByteArray()));
    if (undone == LeftUndone::ReadOnlyCopy)
        QVERIFY(makeReadOnly(card.copy()));
    else
        QVERIFY(writeFileBytes(card.original(true), taken));
    QProcess process;
    process.start(probe, {QStringLiteral("--repair"), card.original()});
    QVERIFY(process.waitForStarted(30000));
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray line = process.readAllStandardOutput().trimmed();
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    QCOMPARE(object.value(QStringLiteral("repairRefused")).toString(), reason);
    const bool moved = undone != LeftUndone::NameTaken;
    QVERIFY(readFileBytes(card.original(moved)) == repaired);
    if (moved) {
        QVERIFY(!QFile::exists(card.original()));
        QVERIFY(readFileBytes(card.copy()) == original);
        QVERIFY(!QFile::exists(card.copy(true)));
    } else {
        QCOMPARE(readFileBytes(card.original(true)), taken);
    }
}

QTEST_GUILESS_MAIN(TestRepairSafety)
#include "tst_repairsafety.moc"
