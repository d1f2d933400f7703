#include "ScratchMount.h"
#include "TestFiles.h"
#include "app/TerminationHandler.h"
#include "platform/PlatformSettings.h"
#include "platform/PrivateFolder.h"
#include "platform/SafeFileWriter.h"
#include "ui/CaptureFileMove.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One of the viewer's writers, set to put about 256 KiB under the name
// target: true when it says it did, else the reason it gives.
using Writer = std::function<bool(const QString& target, QString* reason)>;

QByteArray noise(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : data)
        c = char(generator.generate());
    return data;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The names in folder, hidden ones included.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot, QDir::Name);
}

struct StatInfo {
    bool exists = false;
    bool link = false;
    bool dir = false;
    uid_t owner = 0;
    mode_t mode = 0;
};

StatInfo lstatOf(const QString& path)
{
    struct stat info = {};
    StatInfo out;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return out;
    out.exists = true;
    out.link = S_ISLNK(info.st_mode);
    out.dir = S_ISDIR(info.st_mode);
    out.owner = info.st_uid;
    out.mode = info.st_mode & 07777;
    return out;
}

} // namespace

class tst_Writes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void writersSurviveFileSizeLimit_data();
    void writersSurviveFileSizeLimit();
    void writersOnFullOrReadOnlyDisk_data();
    void writersOnFullOrReadOnlyDisk();
    void privateFolder_data();
    void privateFolder();
    void readingSettingsWritesNothing();

private:
    void addWriterRows(const char* fault);
    // The writer of a row: the name of its kind.
    Writer writer(const QString& kind);

    QTemporaryDir m_dir;
    QString m_sources; // what the copies and moves start from
};

void tst_Writes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_sources = m_dir.filePath(QStringLiteral("sources"));
    QVERIFY(QDir().mkpath(m_sources));
}

Writer tst_Writes::writer(const QString& kind)
{
    const QByteArray data = noise(256 * 1024);
    if (kind == QLatin1String("adjusted picture")) {
        return [data](const QString& target, QString* reason) {
            return SafeFileWriter::write(target, data, reason);
        };
    }
    if (kind == QLatin1String("saved capture")) {
        // A capture, from another file system than the target's where the
        // row has one: then the picture is copied.
        const QString source = QDir(m_sources).filePath(QStringLiteral("NAME_CH1_1.000.jpg"));
        const bool made = writeFileBytes(source, data);
        return [made, data, source](const QString& target, QString* reason) {
            if (!made) {
                *reason = QStringLiteral("no capture to save");
                return true;
            }
            const bool saved = CaptureFileMove::replace(source, target, reason);
            // A save that fails keeps the capture for another try.
            if (!saved && readFileBytes(source) != data)
                *reason = QStringLiteral("the capture was lost");
            return saved;
        };
    }
    // The settings, written as at a close: a value of their size.
    return [data](const QString& target, QString* reason) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QFileInfo(target).absolutePath());
        const auto settings = PlatformSettings::open();
        settings->setValue(QStringLiteral("geometry"), data);
        return PlatformSettings::commit(*settings, reason);
    };
}

void tst_Writes::addWriterRows(const char* fault)
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name"); // the file it writes
    const QList<QPair<const char*, const char*>> kinds{
        {"adjusted picture", "NAME_CH1_1.000.jpg"},
        {"saved capture", "trip.jpg"},
        {"settings", "JX_DA_Rodavi.conf"}};
    for (const auto& kind : kinds) {
        QTest::addRow("%s, %s", kind.first, fault)
            << QString::fromLatin1(kind.first) << QString::fromLatin1(kind.second);
    }
}

void tst_Writes::writersSurviveFileSizeLimit_data()
{
    addWriterRows("file-size limit");
}

// In a process of its own that starts as the viewer does, under a 16 KiB
// file-size limit: the writer says it failed and why, the process goes on, and
// the file it was to replace is as it was, with nothing beside it.
void tst_Writes::writersSurviveFileSizeLimit()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    const QString folder = m_dir.filePath(QStringLiteral("limit ") + kind);
    QVERIFY(QDir().mkpath(folder));
    const QString target = QDir(folder).filePath(name);
    const QByteArray old = "[General]\nvolume=40\n";
    QVERIFY(writeFileBytes(target, old));
    // From another file system: the saved capture is copied under the limit.
    QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/kzwrites-XXXXXX"));
    if (otherFileSystem.isValid())
        m_sources = otherFileSystem.path();
    const auto restoreSources =
        qScopeGuard([this] { m_sources = m_dir.filePath(QStringLiteral("sources")); });
    const Writer limitedWrite = writer(kind);

    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        TerminationHandler::installSignalHandlers();
        rlimit limit = {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 16 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QString reason;
        const bool written = limitedWrite(target, &reason);
        const QByteArray text = reason.toUtf8();
        [[maybe_unused]] const ssize_t sent = ::write(pipeEnds[1], text.constData(),
                                                      size_t(text.size()));
        _exit(written ? 1 : 0);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    char buffer[4096];
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    ::close(pipeEnds[0]);
    const QString reason = QString::fromUtf8(buffer, int(qMax<ssize_t>(got, 0)));
    QVERIFY2(!WIFSIGNALED(status),
             qPrintable(QStringLiteral("the writer was ended by signal %1").arg(WTERMSIG(status))));
    QVERIFY(WIFEXITED(status));
    QVERIFY2(WEXITSTATUS(status) == 0, "the writer says it wrote past the limit");
    if (kind != QLatin1String("settings"))
        QVERIFY2(reason.contains(systemText(EFBIG)), qPrintable(reason));
    QCOMPARE(namesIn(folder), QStringList{name});
    QCOMPARE(readFileBytes(target), old);
    // Without the limit the same writer writes it.
    QString unlimitedReason;
    QVERIFY2(writer(kind)(target, &unlimitedReason), qPrintable(unlimitedReason));
    QVERIFY(readFileBytes(target).size() > 16 * 1024);
}

void tst_Writes::writersOnFullOrReadOnlyDisk_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    const QList<QPair<const char*, const char*>> kinds{
        {"adjusted picture", "NAME_CH1_1.000.jpg"},
        {"saved capture", "trip.jpg"},
        {"settings", "JX_DA_Rodavi.conf"}};
    for (bool readOnly : {false, true}) {
        for (const auto& kind : kinds) {
            QTest::addRow("%s, %s", kind.first, readOnly ? "read-only disk" : "full disk")
                << readOnly << QString::fromLatin1(kind.first) << QString::fromLatin1(kind.second);
        }
    }
}

// On a full disk or a read-only one, each writer says it failed and why; the
// file it was to replace is as it was, and no cut-off file is left beside it.
void tst_Writes::writersOnFullOrReadOnlyDisk()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, kind);
    QFETCH(QString, name);
    ScratchMount disk(m_dir.filePath(QStringLiteral("disk")), 128 * 1024);
    if (!disk.isMounted())
        QSKIP("no file system of its own can be mounted here (needs root)");
    const QString target = QDir(disk.path()).filePath(name);
    const QByteArray old = "[General]\nvolume=40\n";
    QVERIFY(writeFileBytes(target, old));
    QStringList before = namesIn(disk.path());
    if (readOnly)
        QVERIFY(disk.makeReadOnly());
    else
        QVERIFY(disk.fill(8 * 1024)); // a write of 256 KiB is cut short there
    before = namesIn(disk.path());

    QString reason;
    QVERIFY2(!writer(kind)(target, &reason), "the writer says it wrote");
    if (kind != QLatin1String("settings"))
        QVERIFY2(reason.contains(systemText(readOnly ? EROFS : ENOSPC)), qPrintable(reason));
    QCOMPARE(namesIn(disk.path()), before);
    QCOMPARE(readFileBytes(target), old);
}

void tst_Writes::privateFolder_data()
{
    QTest::addColumn<bool>("runtime");      // $XDG_RUNTIME_DIR is set
    QTest::addColumn<QString>("planted");   // what holds the folder's name before
    QTest::addColumn<bool>("usualName");    // the folder keeps that name

    QTest::newRow("in the runtime folder") << true << "nothing" << true;
    QTest::newRow("in the temporary folder") << false << "nothing" << true;
    QTest::newRow("own folder open to all, tightened") << true << "open folder" << true;
    QTest::newRow("link to another folder") << false << "link" << false;
    QTest::newRow("another user's folder") << false << "foreign folder" << false;
    QTest::newRow("plain file") << true << "file" << false;
}

// The capture folder is a real folder of this user, mode 0700, whatever held
// its name before; what another user planted there is left as it was.
void tst_Writes::privateFolder()
{
    QFETCH(bool, runtime);
    QFETCH(QString, planted);
    QFETCH(bool, usualName);
    QTemporaryDir base(m_dir.filePath(QStringLiteral("base-XXXXXX")));
    QVERIFY(base.isValid());
    const QString runtimeDir = base.filePath(QStringLiteral("runtime"));
    const QString tempDir = base.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(runtimeDir));
    QVERIFY(QDir().mkpath(tempDir));
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("TMPDIR", oldTemp);
    });
    if (runtime)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
    else
        qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tempDir));
    const QString usual = runtime
        ? QDir(runtimeDir).filePath(QStringLiteral("JX_DA_Rodavi"))
        : QDir(tempDir).filePath(QStringLiteral("JX_DA_Rodavi-%1").arg(::geteuid()));

    const QString elsewhere = base.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0755) == 0);
    const QByteArray usualName8 = QFile::encodeName(usual);
    if (planted == QLatin1String("open folder")) {
        QVERIFY(::mkdir(usualName8.constData(), 0777) == 0);
        QVERIFY(::chmod(usualName8.constData(), 0777) == 0);
    } else if (planted == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, usual));
    } else if (planted == QLatin1String("foreign folder")) {
        QVERIFY(::mkdir(usualName8.constData(), 0777) == 0);
        if (::chown(usualName8.constData(), 4242, 4242) != 0)
            QSKIP("a folder of another user cannot be made here (needs root)");
        QVERIFY(::chmod(usualName8.constData(), 0777) == 0);
    } else if (planted == QLatin1String("file")) {
        QVERIFY(writeFileBytes(usual, "someone's file"));
    }

    QString error;
    const QString folder = PrivateFolder::path(&error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));
    QCOMPARE(folder == usual, usualName);
    const StatInfo info = lstatOf(folder);
    QVERIFY(info.exists && info.dir && !info.link);
    QCOMPARE(info.owner, ::geteuid());
    QCOMPARE(int(info.mode), 0700);
    // The same folder every time.
    QCOMPARE(PrivateFolder::path(), folder);
    // Whatever was planted is left alone.
    QCOMPARE(int(lstatOf(elsewhere).mode), 0755);
    if (planted == QLatin1String("link"))
        QVERIFY(lstatOf(usual).link);
    if (planted == QLatin1String("foreign folder")) {
        QCOMPARE(lstatOf(usual).owner, uid_t(4242));
        QCOMPARE(int(lstatOf(usual).mode), 0777);
    }
    if (planted == QLatin1String("file"))
        QCOMPARE(readFileBytes(usual), QByteArray("someone's file"));
}

QTEST_GUILESS_MAIN(tst_Writes)
// A start reads its settings several times before anything is stored: a
// reading leaves no file and makes no folder, on a first start too, and leaves
// an existing file as it was.
void tst_Writes::readingSettingsWritesNothing()
{
    QTemporaryDir base(m_dir.filePath(QStringLiteral("base-XXXXXX")));
    QVERIFY(base.isValid());
    const QString config = base.filePath(QStringLiteral("config"));
    const QString runtime = base.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(config));
    QVERIFY(QDir().mkpath(runtime));
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", oldRuntime); });
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);

    QVERIFY(!PlatformSettings::open()->contains(QStringLiteral("volume")));
    QCOMPARE(namesIn(config), QStringList());
    QCOMPARE(namesIn(runtime), QStringList());

    const QString file = QDir(config).filePath(QStringLiteral("JX_DA_Rodavi.conf"));
    const QByteArray stored("[General]\nvolume=40\n");
    QVERIFY(writeFileBytes(file, stored));
    struct stat before = {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &before) == 0);
    QCOMPARE(PlatformSettings::open()->value(QStringLiteral("volume")).toInt(), 40);
    struct stat after = {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(readFileBytes(file), stored);
    QCOMPARE(namesIn(config), QStringList{QStringLiteral("JX_DA_Rodavi.conf")});
    QCOMPARE(namesIn(runtime), QStringList());
}

#include "tst_writes.moc"
