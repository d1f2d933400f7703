/*
 * Checks the library's recording-name rules against real files in temporary folders. The checks
 * cover how file and folder names map to a recording type, a key and a start time, how folder
 * walks choose and order video files, and how durations, repaired names and list texts are
 * formatted. Card builds each tree, and FakeAttributesScope swaps in FakeFileAttributes for the
 * checks that need platform attributes. The KZVideoFileList singleton keeps its last error between
 * calls, so the checks that read it call resetListError first.
 */
#include "library/KZModels.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoItem.h"
#include "library/RecordingFolders.h"
#include "library/RecordingNames.h"
#include "library/RecordingType.h"
#include "library/kz_video_file.h"
#include "platform/FakeFileAttributes.h"

#include "TestFiles.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A camera card (or any folder tree) in a temporary folder. Files are empty:
// names, folders and the read-only mark are all that matter here.
class Card
{
public:
    // QVERIFY2 in a constructor records the failure and returns from the body, so the test is
    // already marked failed before any later step uses a folder that could not be made.
    Card() { QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString())); }

    QString root() const { return m_dir.path(); }
    // The parts are joined without cleaning, so a relative part ending in "/" keeps that
    // separator; the scan row for a trailing separator depends on this.
    QString path(const QString& relative) const { return root() + QLatin1Char('/') + relative; }

    // mkpath makes every missing parent and also succeeds when the folder already exists, so
    // several rows may share a parent such as "card".
    void folder(const QString& relative) const { QVERIFY(QDir().mkpath(path(relative))); }

    // Creates the file with its folders; read-only means no write bit for anyone,
    // as a FAT card shows the camera's read-only attribute.
    QString file(const QString& relative, bool readOnly = false) const
    {
        // writeFileBytes is given an empty array, so each file has zero bytes.
        const QString full = path(relative);
        // Mode 0444 clears the write bit for owner, group and others; 0644 leaves only the owner
        // able to write.
        if (!writeFileBytes(full, QByteArray())
            || ::chmod(QFile::encodeName(full).constData(), readOnly ? 0444 : 0644) != 0)
            return QString();
        // On any failure an empty string comes back instead, and every caller checks it with
        // QVERIFY before going on.
        return full;
    }

    // Paths of urls relative to the root, in order.
    QStringList relative(const QList<QUrl>& urls) const
    {
        // The order of urls is kept, so a comparison also checks the order a scan produced.
        QStringList out;
        const QDir base(root());
        for (const QUrl& url : urls)
            out << base.relativeFilePath(url.toLocalFile());
        return out;
    }

private:
    // QTemporaryDir removes its whole tree when destroyed, so each Card lasts only as long as the
    // test function that made it.
    QTemporaryDir m_dir;
};

// Tests use year 1900 for keys that carry no year, because that is the year the time parser is
// expected to give them.
QDateTime local(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// The error fields live on a shared instance, so an error left by an earlier row would otherwise
// show up in the next check.
void resetListError()
{
    KZVideoFileList::instance()->lastError = KZVideoFileList::ERROR_NONE;
    KZVideoFileList::instance()->lastErrorFile.clear();
}

// Installs a fake for one test and restores the system's afterwards.
class FakeAttributesScope
{
public:
    // The member fake is built before this body runs, so the pointer handed over already points at
    // a complete object.
    FakeAttributesScope() { FileAttributes::setCurrent(&fake); }
    // The destructor runs when the test function returns, including after an early return from a
    // failed check.
    ~FakeAttributesScope() { FileAttributes::setCurrent(nullptr); }
    FakeFileAttributes fake;
};

} // namespace

// Each slot with a _data partner runs once per row added there; QFETCH reads that row's columns by
// name.
class TestNames : public QObject
{
    Q_OBJECT

private slots:
    void typeTable_data();
    void typeTable();
    void folderClassification_data();
    void folderClassification();
    void typeKeyAndStart_data();
    void typeKeyAndStart();
    void typeFromPlatformAttributes_data();
    void typeFromPlatformAttributes();
    void startTime_data();
    void startTime();
    void missingFileIsNoRecording();
    void existingFile_data();
    void existingFile();
    void recognisedSubfolder_data();
    void recognisedSubfolder();
    void scanFolder_data();
    void scanFolder();
    void scanRecognised_data();
    void scanRecognised();
    void scanKeepsLastNameError();
    void unlistableNameIsLogged();
    void nameFilters();
    void supportedUrl_data();
    void supportedUrl();
    void durationText_data();
    void durationText();
    void repairedName_data();
    void repairedName();
    void itemTexts_data();
    void itemTexts();
};

void TestNames::typeTable_data()
{
    // Types are read as plain ints, so values outside the enum can be tried as well.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("folder");
    QTest::newRow("normal") << 0 << "KZSTRING_TYPE_NORMAL" << "Normal" << "DCIM";
    QTest::newRow("event") << 1 << "KZSTRING_TYPE_EVENT" << "Event" << "EVENT";
    QTest::newRow("manual") << 2 << "KZSTRING_TYPE_MANUAL" << "Manual" << "";
    QTest::newRow("parking") << 3 << "KZSTRING_TYPE_PARKING" << "Parking" << "P_NORMAL";
    QTest::newRow("parking event") << 4 << "KZSTRING_TYPE_PARKING_EVENT" << "Parking.E"
                                   << "P_EVENT";
    // Values outside 0 to 4 are expected to give an empty folder name and an empty display name.
    QTest::newRow("none") << 9999 << "" << "" << "";
    QTest::newRow("below range") << -1 << "" << "" << "";
    QTest::newRow("above range") << 5 << "" << "" << "";
}

void TestNames::typeTable()
{
    QFETCH(int, type);
    QFETCH(QString, key);
    QFETCH(QString, english);
    QFETCH(QString, folder);
    QCOMPARE(recordingTypeFolderName(type), folder);
    // Without a translator the key itself shows.
    QCOMPARE(recordingTypeDisplayName(type), key);
    // The translation file is looked up in the ":/language" resource folder, so the test depends
    // on that resource being built in.
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("lang_en.qm"), QStringLiteral(":/language")));
    QCoreApplication::installTranslator(&translator);
    const QString shown = recordingTypeDisplayName(type);
    // The translator is removed before the comparison, because a failed QCOMPARE returns at once
    // and would otherwise leave this stack object installed.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(shown, english);
}

void TestNames::folderClassification_data()
{
    // ownName is the answer from the last path part alone; anyPart is the answer from searching
    // every part.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("ownName");
    QTest::addColumn<int>("anyPart");
    // P_EVENT contains EVENT, so the parking types have to be tested before the plain ones;
    // otherwise this row would come out as 1.
    QTest::newRow("parking event before event") << "X:/P_EVENT" << 4 << 4;
    QTest::newRow("parking normal before normal") << "X:/p_normal" << 3 << 3;
    QTest::newRow("dcim") << "X:/DCIM" << 0 << 0;
    QTest::newRow("videos") << "/home/u/Videos" << 0 << 0;
    // ABNORMAL gives 0, so a type word counts even inside a longer name.
    QTest::newRow("normal inside a word") << "/card/ABNORMAL" << 0 << 0;
    QTest::newRow("event") << "/card/Event" << 1 << 1;
    QTest::newRow("parking") << "/card/PARKING" << 3 << 3;
    QTest::newRow("100MEDIA alone") << "/card/100MEDIA" << int(TYPE_NONE) << int(TYPE_NONE);
    // Only the last part is used for ownName, so Other gives TYPE_NONE while anyPart still finds
    // Videos.
    QTest::newRow("below videos") << "/home/u/Videos/Other" << int(TYPE_NONE) << 0;
    QTest::newRow("below event") << "/card/EVENT/100MEDIA" << int(TYPE_NONE) << 1;
    QTest::newRow("drive root") << "X:" << int(TYPE_NONE) << int(TYPE_NONE);
    // After a trailing separator the last part is empty, so ownName gives TYPE_NONE while anyPart
    // still finds DCIM.
    QTest::newRow("trailing separator") << "/card/DCIM/" << int(TYPE_NONE) << 0;
    QTest::newRow("empty") << "" << int(TYPE_NONE) << int(TYPE_NONE);
}

void TestNames::folderClassification()
{
    QFETCH(QString, path);
    QFETCH(int, ownName);
    QFETCH(int, anyPart);
    // The functions return RecordingType; both sides are compared as int so the table can hold
    // plain numbers.
    QCOMPARE(int(folderTypeOfPath(path)), ownName);
    QCOMPARE(int(folderTypeOfAnyPart(path)), anyPart);
}

void TestNames::typeKeyAndStart_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("nameType");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QDateTime>("start");

    // An invalid QDateTime marks rows whose key is expected to give no start time.
    const QDateTime none;
    const QDateTime dec12 = local(1900, 12, 12, 15, 30);
    // A read-only file is an event even in DCIM or PARKING, so the read-only mark outranks the
    // folder.
    QTest::newRow("read-only in DCIM is event")
        << "DCIM/12121530.AVI" << true << 1 << "12121530" << dec12;
    QTest::newRow("writable in DCIM is normal")
        << "DCIM/12121530.AVI" << false << 0 << "12121530" << dec12;
    QTest::newRow("read-only anywhere is event")
        << "PARKING/12121530.AVI" << true << 1 << "12121530" << dec12;
    QTest::newRow("EVENT folder") << "EVENT/12121530.AVI" << false << 1 << "12121530" << dec12;
    // When the parent folder is 100MEDIA, its parent decides the type.
    QTest::newRow("EVENT/100MEDIA from grandparent")
        << "EVENT/100MEDIA/12121530.AVI" << false << 1 << "12121530" << dec12;
    QTest::newRow("PARKING/100MEDIA from grandparent")
        << "PARKING/100MEDIA/12121530.AVI" << false << 3 << "12121530" << dec12;
    QTest::newRow("folder names in lower case")
        << "parking/100media/12121530.avi" << false << 3 << "12121530" << dec12;
    // The name parser reports 0 here, even though folderTypeOfPath gives 4 for a folder named
    // P_EVENT.
    QTest::newRow("P_EVENT folder is normal by name")
        << "P_EVENT/12121530.AVI" << false << 0 << "12121530" << dec12;
    // Only the parent and the grandparent are examined, so an EVENT folder three levels up has no
    // effect.
    QTest::newRow("event above grandparent is not looked at")
        << "EVENT/A/B/12121530.AVI" << false << 0 << "12121530" << dec12;
    QTest::newRow("six-digit time with year")
        << "DCIM/20221212_101010.AVI" << false << 0 << "20221212_101010"
        << local(2022, 12, 12, 10, 10, 10);
    QTest::newRow("four-digit sequence after the time")
        << "DCIM/12121530_0001.AVI" << false << 0 << "12121530_0001" << dec12;
    QTest::newRow("month-day and six-digit time")
        << "DCIM/1212_101010.AVI" << false << 0 << "1212_101010"
        << local(1900, 12, 12, 10, 10, 10);
    // For an MP4 file the key ends at the first underscore; AVI keys keep everything up to the
    // first dot.
    QTest::newRow("MP4 key ends at underscore")
        << "DCIM/12121530_0001.MP4" << false << 0 << "12121530" << dec12;
    QTest::newRow("EXIT tag") << "DCIM/12121530_EXIT.AVI" << false << 0 << "12121530_EXIT"
                              << dec12;
    // The key is upper-cased, so a lower-case tag gives the same key as an upper-case one.
    QTest::newRow("lower-case name") << "DCIM/12121530_exit.avi" << false << 0
                                     << "12121530_EXIT" << dec12;
    // The key 20221212 is read as MMddHHmm, and month 20 does not exist, so there is no start
    // time.
    QTest::newRow("_A.MP4 has no start")
        << "DCIM/20221212_101010_A.MP4" << false << 0 << "20221212" << none;
    // With no year the date falls in 1900, which is not a leap year (divisible by 100 but not by
    // 400), so 29 February is rejected.
    QTest::newRow("29 February without year")
        << "DCIM/02291530.AVI" << false << 0 << "02291530" << none;
    QTest::newRow("29 February in a leap year")
        << "DCIM/20240229_101010.AVI" << false << 0 << "20240229_101010"
        << local(2024, 2, 29, 10, 10, 10);
    QTest::newRow("words only") << "DCIM/CLIP.MOV" << false << 0 << "CLIP" << none;
    // The key ends at the first dot, so the ".X" part is dropped along with the suffix.
    QTest::newRow("several dots") << "DCIM/12121530.X.AVI" << false << 0 << "12121530" << dec12;
    QTest::newRow("card root file is normal")
        << "12121530.AVI" << false << 0 << "12121530" << dec12;
}

void TestNames::typeKeyAndStart()
{
    QFETCH(QString, file);
    QFETCH(bool, readOnly);
    QFETCH(int, nameType);
    QFETCH(QString, key);
    QFETCH(QDateTime, start);

    Card card;
    const QString path = card.file(file, readOnly);
    QVERIFY(!path.isEmpty());

    // Starting at -1 shows whether parseRecordingName wrote a type at all, since 0 is a valid
    // answer.
    int type = -1;
    QCOMPARE(parseRecordingName(path, &type), key);
    QCOMPARE(type, nameType);
    QCOMPARE(parseRecordingTime(key), start);

    resetListError();
    // This time serves as a marker: a call that finds no start must leave it untouched.
    const QDateTime untouched = local(2000, 1, 1, 0, 0);
    QDateTime time = untouched;
    const RecordingType result = recordingTypeAndTime(path, &time);
    // With a valid start the call returns the type and time and records no error. Without one it
    // returns TYPE_NONE, leaves the time alone and records a name error for this exact path.
    if (start.isValid()) {
        QCOMPARE(int(result), nameType);
        QCOMPARE(time, start);
        QCOMPARE(KZVideoFileList::instance()->lastError, int(KZVideoFileList::ERROR_NONE));
    } else {
        QCOMPARE(int(result), int(TYPE_NONE));
        QCOMPARE(time, untouched);
        QCOMPARE(KZVideoFileList::instance()->lastError,
                 int(KZVideoFileList::ERROR_NAMERROR_FILE));
        QCOMPARE(KZVideoFileList::instance()->lastErrorFile, path);
    }
}

void TestNames::typeFromPlatformAttributes_data()
{
    QTest::addColumn<QString>("path");
    // known says whether the fake has an entry for the path; without one, attributes count as
    // unreadable.
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("type");
    QTest::newRow("read-only mark") << "/card/DCIM/12121530.AVI" << true << true << 1;
    QTest::newRow("writable") << "/card/DCIM/12121530.AVI" << true << false << 0;
    // Unreadable attributes count as read-only, so the file is an event.
    QTest::newRow("attributes unreadable") << "/card/DCIM/12121530.AVI" << false << false << 1;
    QTest::newRow("file in the root") << "/12121530.AVI" << true << false << 0;
    QTest::newRow("only folder is EVENT") << "/EVENT/12121530.AVI" << true << false << 1;
    QTest::newRow("only folder is PARKING") << "/parking/12121530.AVI" << true << false << 3;
    QTest::newRow("bare name") << "12121530.AVI" << true << false << 0;
    QTest::newRow("relative in EVENT") << "EVENT/12121530.AVI" << true << false << 1;
    // The empty and "." parts must not hide the EVENT parent folder.
    QTest::newRow("uncleaned path") << "/card//EVENT/./12121530.AVI" << true << false << 1;
}

void TestNames::typeFromPlatformAttributes()
{
    QFETCH(QString, path);
    QFETCH(bool, known);
    QFETCH(bool, readOnly);
    QFETCH(int, type);
    FakeAttributesScope scope;
    if (known) {
        // Entries are keyed by the cleaned path, and an empty Attributes() value means a writable
        // file.
        scope.fake.entries.insert(QDir::cleanPath(path), readOnly ? FileAttributes::ReadOnly
                                                                  : FileAttributes::Attributes());
    }
    int found = -1;
    // Every row uses the same file name, so only the reported type changes from row to row.
    QCOMPARE(parseRecordingName(path, &found), QStringLiteral("12121530"));
    QCOMPARE(found, type);
}

void TestNames::startTime_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QDateTime>("start");
    const QDateTime none;
    QTest::newRow("MMddHHmm") << "12121530" << local(1900, 12, 12, 15, 30);
    QTest::newRow("yyyyMMdd_HHmmss") << "20221212_101010" << local(2022, 12, 12, 10, 10, 10);
    QTest::newRow("MMdd_HHmmss") << "0101_000000" << local(1900, 1, 1, 0, 0, 0);
    // Only the part before the first underscore is read as the time, so the tags after it are
    // ignored.
    QTest::newRow("time before first underscore") << "12121530_EXIT_RCVR"
                                                   << local(1900, 12, 12, 15, 30);
    // Minute 90 is out of range, so the whole key gives no start even though it has the right
    // shape.
    QTest::newRow("bad time before underscore") << "12121590_0001" << none;
    QTest::newRow("29 February without year") << "02291530" << none;
    QTest::newRow("28 February without year") << "02281530" << local(1900, 2, 28, 15, 30);
    // The eight digits are read as MMddHHmm, which gives month 20, so the result is invalid rather
    // than a date in 2022.
    QTest::newRow("eight digits of a date") << "20221212" << none;
    QTest::newRow("thirteenth month") << "13011530" << none;
    // Seven and nine digits are both rejected, so MMddHHmm needs exactly eight.
    QTest::newRow("too short") << "1212153" << none;
    QTest::newRow("too long") << "121215301" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("underscore only") << "_" << none;
}

void TestNames::startTime()
{
    QFETCH(QString, key);
    QFETCH(QDateTime, start);
    const QDateTime time = parseRecordingTime(key);
    QCOMPARE(time, start);
    // A valid result must be in local time, because local() builds the expected values the same
    // way and the rows compare against them.
    if (time.isValid())
        QCOMPARE(time.timeSpec(), Qt::LocalTime);
}

void TestNames::missingFileIsNoRecording()
{
    Card card;
    // The file is never created, so the path names nothing on disk.
    const QString path = card.path(QStringLiteral("DCIM/12121530.AVI"));
    resetListError();
    QDateTime time;
    // A missing file gives TYPE_NONE and no name error, unlike a file whose name has no start
    // time.
    QCOMPARE(int(recordingTypeAndTime(path, &time)), int(TYPE_NONE));
    QVERIFY(!time.isValid());
    QCOMPARE(KZVideoFileList::instance()->lastError, int(KZVideoFileList::ERROR_NONE));
    // Without attributes the file counts as read-only, so as an event.
    int type = -1;
    QCOMPARE(parseRecordingName(path, &type), QStringLiteral("12121530"));
    QCOMPARE(type, int(TYPE_EVENT));
}

void TestNames::existingFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("kind");
    // Only a regular file counts, whether read-only or not; a folder or a missing entry does not.
    QTest::addColumn<bool>("exists");
    QTest::newRow("writable file") << "DCIM/A.AVI" << "file" << true;
    QTest::newRow("read-only file") << "DCIM/B.AVI" << "read-only" << true;
    QTest::newRow("folder") << "DCIM/100MEDIA" << "folder" << false;
    QTest::newRow("missing") << "DCIM/C.AVI" << "missing" << false;
    QTest::newRow("empty path") << "" << "missing" << false;
}

void TestNames::existingFile()
{
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QFETCH(bool, exists);
    Card card;
    if (kind == QLatin1String("file") || kind == QLatin1String("read-only"))
        QVERIFY(!card.file(entry, kind == QLatin1String("read-only")).isEmpty());
    else if (kind == QLatin1String("folder"))
        card.folder(entry);
    // An empty entry is passed as a null string, because card.path would turn it into the root
    // folder.
    const QString path = entry.isEmpty() ? QString() : card.path(entry);
    QCOMPARE(isExistingFile(path), exists);

    // The same answer when the platform reports these attributes.
    FakeAttributesScope scope;
    // The fake gets the same kind as the real entry; missing entries get no fake entry, so the
    // same lookup fails on both sides.
    if (kind == QLatin1String("file"))
        scope.fake.entries.insert(path, FileAttributes::Attributes());
    else if (kind == QLatin1String("read-only"))
        scope.fake.entries.insert(path, FileAttributes::ReadOnly);
    else if (kind == QLatin1String("folder"))
        scope.fake.entries.insert(path, FileAttributes::Directory);
    QCOMPARE(isExistingFile(path), exists);
}

void TestNames::recognisedSubfolder_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    // opened is the folder whose direct subfolders are examined.
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("recognised");
    QTest::newRow("card with DCIM") << QStringList{"card/DCIM/100MEDIA", "card/MISC"}
                                    << QStringList() << "card" << true;
    QTest::newRow("lower-case event") << QStringList{"card/event"} << QStringList() << "card"
                                      << true;
    QTest::newRow("Videos with DCIM and Other")
        << QStringList{"Videos/DCIM", "Videos/Other"} << QStringList() << "Videos" << true;
    QTest::newRow("only other folders") << QStringList{"card/MISC", "card/100MEDIA"}
                                        << QStringList() << "card" << false;
    // A recognised name on the opened folder itself does not count; only the folders below it do.
    QTest::newRow("own name does not count") << QStringList{"DCIM/100MEDIA"} << QStringList()
                                             << "DCIM" << false;
    // A file named EVENT and a file named DCIM.AVI do not count, so only folders are examined.
    QTest::newRow("files are not folders") << QStringList{"card"}
                                           << QStringList{"card/EVENT", "card/DCIM.AVI"}
                                           << "card" << false;
    // A folder whose name starts with a dot is skipped even though the rest of its name is
    // recognised.
    QTest::newRow("hidden folder") << QStringList{"card/.EVENT"} << QStringList() << "card"
                                   << false;
    QTest::newRow("missing folder") << QStringList() << QStringList() << "card" << false;
}

void TestNames::recognisedSubfolder()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QString, opened);
    QFETCH(bool, recognised);
    Card card;
    // Type words count inside longer names, so a temporary path holding one would change every
    // row; this check makes such a run fail clearly.
    QCOMPARE(int(folderTypeOfAnyPart(card.root())), int(TYPE_NONE));
    for (const QString& folder : folders)
        card.folder(folder);
    for (const QString& file : files)
        QVERIFY(!card.file(file).isEmpty());
    QCOMPARE(hasRecognisedSubfolder(card.path(opened)), recognised);
}

void TestNames::scanFolder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QStringList>("found");

    // Files beside 100MEDIA, and a.AVI, are expected to be left out once a 100MEDIA folder is
    // present.
    const QStringList dcim{"DCIM/100MEDIA/12121530.AVI", "DCIM/100MEDIA/12121531.MP4",
                           "DCIM/12121540.AVI", "DCIM/a.AVI"};
    QTest::newRow("DCIM descends into 100MEDIA")
        << dcim << "DCIM" << false
        << QStringList{"DCIM/100MEDIA/12121530.AVI", "DCIM/100MEDIA/12121531.MP4"};
    QTest::newRow("trailing separator still descends")
        << dcim << "DCIM/" << false
        << QStringList{"DCIM/100MEDIA/12121530.AVI", "DCIM/100MEDIA/12121531.MP4"};
    QTest::newRow("lower-case folders descend")
        << QStringList{"event/100media/12121530.AVI", "event/12121540.AVI"} << "event" << false
        << QStringList{"event/100media/12121530.AVI"};
    QTest::newRow("PARKING descends")
        << QStringList{"PARKING/100MEDIA/12121530.AVI"} << "PARKING" << false
        << QStringList{"PARKING/100MEDIA/12121530.AVI"};
    // Only one 100MEDIA level is entered, so a second 100MEDIA inside the first is not scanned.
    QTest::newRow("only one level")
        << QStringList{"DCIM/100MEDIA/100MEDIA/12121530.AVI", "DCIM/100MEDIA/12121531.AVI"}
        << "DCIM" << false << QStringList{"DCIM/100MEDIA/12121531.AVI"};
    // Only DCIM, EVENT and PARKING enter 100MEDIA; P_EVENT lists only its own files.
    QTest::newRow("other folders do not descend")
        << QStringList{"P_EVENT/100MEDIA/12121530.AVI", "P_EVENT/12121540.AVI"} << "P_EVENT"
        << false << QStringList{"P_EVENT/12121540.AVI"};
    QTest::newRow("DCIM without 100MEDIA")
        << QStringList{"DCIM/12121540.AVI"} << "DCIM" << false
        << QStringList{"DCIM/12121540.AVI"};
    // Suffixes match in any case, and results come sorted by name ignoring case. notes_1.avi has a
    // matching suffix but is left out because its name gives no start time.
    QTest::newRow("filters in any letter case, name order ignoring case")
        << QStringList{"DCIM/12121533.mov", "DCIM/12121532.Mp4", "DCIM/12121531.avi",
                       "DCIM/12121530.AVI", "DCIM/12121534.mkv", "DCIM/12121535.txt",
                       "DCIM/12121536", "DCIM/notes_1.avi"}
        << "DCIM" << false
        << QStringList{"DCIM/12121530.AVI", "DCIM/12121531.avi", "DCIM/12121532.Mp4",
                       "DCIM/12121533.mov"};
    QTest::newRow("unrecognised folder listed without check")
        << QStringList{"Other/12121530.AVI"} << "Other" << false
        << QStringList{"Other/12121530.AVI"};
    // With the check on, a folder whose path has no recognised part produces nothing.
    QTest::newRow("unrecognised folder skipped with check")
        << QStringList{"Other/12121530.AVI"} << "Other" << true << QStringList();
    // With the check on, a recognised folder higher up the path, here Videos, is enough.
    QTest::newRow("recognised by a folder above with check")
        << QStringList{"Videos/Other/12121530.AVI"} << "Videos/Other" << true
        << QStringList{"Videos/Other/12121530.AVI"};
    QTest::newRow("missing folder") << QStringList() << "DCIM" << false << QStringList();
}

void TestNames::scanFolder()
{
    QFETCH(QStringList, files);
    QFETCH(QString, folder);
    QFETCH(bool, check);
    QFETCH(QStringList, found);
    Card card;
    QCOMPARE(int(folderTypeOfAnyPart(card.root())), int(TYPE_NONE));
    for (const QString& file : files)
        QVERIFY(!card.file(file).isEmpty());
    // The list starts with one entry, so the test can confirm the scan appends and does not clear
    // or reorder what was already there.
    QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/kept"))};
    scanRecordingFolder(card.path(folder), &urls, check);
    QCOMPARE(urls.takeFirst(), QUrl::fromLocalFile(QStringLiteral("/kept")));
    QCOMPARE(card.relative(urls), found);
    // Every added path must already be clean; for example, a trailing separator on the folder must
    // not leave "//" in a result.
    for (const QUrl& url : qAsConst(urls))
        QCOMPARE(url.toLocalFile(), QDir::cleanPath(url.toLocalFile()));
}

void TestNames::scanRecognised_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("found");
    // Files in MISC and files in the opened folder itself are not listed, while each recognised
    // subfolder is scanned as scanRecordingFolder would scan it.
    QTest::newRow("card root")
        << QStringList{"card/PARKING/100MEDIA/12121533.AVI", "card/DCIM/100MEDIA/12121530.AVI",
                       "card/DCIM/12121539.AVI", "card/event/12121531.MP4",
                       "card/MISC/12121532.AVI", "card/P_EVENT/12121534.MOV",
                       "card/12121535.AVI"}
        << "card"
        << QStringList{"card/DCIM/100MEDIA/12121530.AVI", "card/event/12121531.MP4",
                       "card/P_EVENT/12121534.MOV", "card/PARKING/100MEDIA/12121533.AVI"};
    // Other is listed here because the opened folder contributes Videos as a recognised part.
    QTest::newRow("Videos with DCIM and Other")
        << QStringList{"Videos/Other/12121531.AVI", "Videos/DCIM/12121530.AVI",
                       "Videos/12121532.AVI"}
        << "Videos"
        << QStringList{"Videos/DCIM/12121530.AVI", "Videos/Other/12121531.AVI"};
    QTest::newRow("missing folder") << QStringList() << "card" << QStringList();
}

void TestNames::scanRecognised()
{
    QFETCH(QStringList, files);
    QFETCH(QString, folder);
    QFETCH(QStringList, found);
    Card card;
    QCOMPARE(int(folderTypeOfAnyPart(card.root())), int(TYPE_NONE));
    for (const QString& file : files)
        QVERIFY(!card.file(file).isEmpty());
    QList<QUrl> urls;
    scanRecognisedSubfolders(card.path(folder), &urls);
    QCOMPARE(card.relative(urls), found);
}

void TestNames::scanKeepsLastNameError()
{
    Card card;
    QVERIFY(!card.file(QStringLiteral("DCIM/12121530.AVI")).isEmpty());
    // Both CLIP names fail to give a start time; in case-insensitive order clip_a comes before
    // CLIP_B, so CLIP_B is the last failure.
    QVERIFY(!card.file(QStringLiteral("DCIM/CLIP_B.MP4")).isEmpty());
    QVERIFY(!card.file(QStringLiteral("DCIM/clip_a.mp4")).isEmpty());
    resetListError();
    QList<QUrl> urls;
    scanRecordingFolder(card.path(QStringLiteral("DCIM")), &urls, false);
    QCOMPARE(card.relative(urls), QStringList{"DCIM/12121530.AVI"});
    // Only one error is kept, and each later failure overwrites it, so the last failing name in
    // scan order is what remains, with its letter case as on disk.
    QCOMPARE(KZVideoFileList::instance()->lastError, int(KZVideoFileList::ERROR_NAMERROR_FILE));
    QCOMPARE(KZVideoFileList::instance()->lastErrorFile, card.path("DCIM/CLIP_B.MP4"));
}

void TestNames::nameFilters()
{
    // The extensions are lower case and in this order, and nameFilters adds "*." in front of each
    // one.
    QCOMPARE(videoFileExtensions, (QStringList{"mp4", "avi", "mov"}));
    QCOMPARE(KZModels::nameFilters(), (QStringList{"*.mp4", "*.avi", "*.mov"}));
    QCOMPARE(QString(KZModels::staticMetaObject.className()), QStringLiteral("KZModels"));
    QCOMPARE(QString(kz_video_file::staticMetaObject.className()),
             QStringLiteral("kz_video_file"));
}

void TestNames::supportedUrl_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("supported");
    // None of these files exist in the card; only DCIM and DIR.mkv are created, so for files the
    // suffix alone decides.
    QTest::newRow("A.MP4") << "A.MP4" << false << true;
    QTest::newRow("A.Mp4") << "A.Mp4" << false << true;
    QTest::newRow("a.avi") << "a.avi" << false << true;
    QTest::newRow("A.MOV") << "A.MOV" << false << true;
    QTest::newRow("last suffix counts") << "A.mkv.avi" << false << true;
    QTest::newRow("folder") << "DCIM" << false << true;
    // A folder is accepted whatever its suffix.
    QTest::newRow("folder with a suffix") << "DIR.mkv" << false << true;
    QTest::newRow("A.mkv") << "A.mkv" << false << false;
    QTest::newRow("no suffix") << "A" << false << false;
    // Only the last suffix is examined, so mp4 in the middle of the name does not help.
    QTest::newRow("suffix only in the middle") << "A.mp4.txt" << false << false;
    // A URL that is not local is rejected even when its suffix is supported.
    QTest::newRow("non-local URL") << "A.MP4" << true << false;
}

void TestNames::supportedUrl()
{
    QFETCH(QString, entry);
    QFETCH(bool, remote);
    QFETCH(bool, supported);
    Card card;
    card.folder(QStringLiteral("DCIM"));
    card.folder(QStringLiteral("DIR.mkv"));
    const QUrl url = remote ? QUrl(QStringLiteral("http://example.invalid/") + entry)
                            : QUrl::fromLocalFile(card.path(entry));
    QCOMPARE(kz_video_file::isSupportedUrl(url), supported);
}

void TestNames::durationText_data()
{
    QTest::addColumn<quint32>("ms");
    QTest::addColumn<QString>("text");
    // Below one hour the text is mm:ss; from one hour on it is hh:mm:ss. Milliseconds are cut off
    // rather than rounded.
    QTest::newRow("zero") << 0u << "00:00";
    QTest::newRow("fraction dropped") << 999u << "00:00";
    QTest::newRow("last of the first minute") << 59999u << "00:59";
    QTest::newRow("one minute") << 60000u << "01:00";
    QTest::newRow("last of the first hour") << 3599999u << "59:59";
    QTest::newRow("one hour") << 3600000u << "01:00:00";
    QTest::newRow("fields of an hour") << 3661000u << "01:01:01";
    QTest::newRow("last of 99 hours") << 359999999u << "99:59:59";
    // The hours field is not limited to two digits.
    QTest::newRow("100 hours") << 360000000u << "100:00:00";
    // 4294967295 ms is 4294967 whole seconds; 1193 hours take 4294800 of them, and the remaining
    // 167 seconds are 2 minutes 47.
    QTest::newRow("largest value") << 4294967295u << "1193:02:47";
}

void TestNames::durationText()
{
    QFETCH(quint32, ms);
    QFETCH(QString, text);
    QCOMPARE(formatDurationMs(ms), text);
}

void TestNames::repairedName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("repaired");
    // Each EXIT tag, in any letter case, becomes RCVR, while the suffix keeps its own case.
    QTest::newRow("EXIT tag") << "DCIM/12121530_EXIT.AVI" << "DCIM/12121530_RCVR.AVI";
    QTest::newRow("tag in any letter case") << "DCIM/12121530_exit.avi"
                                            << "DCIM/12121530_RCVR.avi";
    QTest::newRow("every tag") << "DCIM/A_EXIT_Exit.AVI" << "DCIM/A_RCVR_RCVR.AVI";
    QTest::newRow("no tag") << "DCIM/12121530.AVI" << "DCIM/12121530.AVI";
    // Only the last dot-part is kept as the suffix, so ".X" disappears.
    QTest::newRow("middle dot-parts dropped") << "DCIM/A_EXIT.X.AVI" << "DCIM/A_RCVR.AVI";
    QTest::newRow("no suffix") << "DCIM/A_EXIT" << "DCIM/A_RCVR";
    // The result is a cleaned path, so "." and "x/.." are removed.
    QTest::newRow("uncleaned folder") << "DCIM/./x/../A_EXIT.AVI" << "DCIM/A_RCVR.AVI";
}

void TestNames::repairedName()
{
    QFETCH(QString, file);
    QFETCH(QString, repaired);
    Card card;
    QCOMPARE(rcvrPathOf(card.path(file)), card.path(repaired));
    // A relative path is taken from the working folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(card.root()));
    const QString fromRelative = rcvrPathOf(file);
    QDir::setCurrent(before);
    // The expected path uses canonicalPath, since a relative input is resolved from the working
    // folder with any symlinks in the temporary root resolved.
    QCOMPARE(fromRelative, QDir(card.root()).canonicalPath() + QLatin1Char('/') + repaired);
}

void TestNames::itemTexts_data()
{
    // The item's path as it keeps it: upper-cased and cleaned.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("startText");
    const QDateTime dec12 = local(1900, 12, 12, 15, 30);
    // A trailing _EXIT is removed, again and again while one remains, to get the shown name.
    QTest::newRow("EXIT removed") << "X:/DCIM/12121530_EXIT.AVI" << dec12 << "12121530"
                                  << "12-12 15:30";
    QTest::newRow("every EXIT when it ends so") << "X:/DCIM/A_EXIT_EXIT.AVI" << dec12 << "A"
                                                << "12-12 15:30";
    // An EXIT that is followed by more text stays in the name.
    QTest::newRow("EXIT not at the end kept") << "X:/DCIM/12121530_EXIT_1.AVI" << dec12
                                              << "12121530_EXIT_1" << "12-12 15:30";
    QTest::newRow("base name ends at first dot") << "X:/DCIM/A.B.AVI" << dec12 << "A"
                                                 << "12-12 15:30";
    // The list text is MM-dd HH:mm, built from the start time alone, so it shows no year and no
    // seconds and ignores the date in the name.
    QTest::newRow("year shown nowhere") << "X:/DCIM/20221212_101010.AVI"
                                        << local(2022, 1, 2, 3, 4, 5) << "20221212_101010"
                                        << "01-02 03:04";
    // With no valid start, the list text is NONAME.
    QTest::newRow("no start") << "X:/DCIM/CLIP.MP4" << QDateTime() << "CLIP" << "NONAME";
}

void TestNames::itemTexts()
{
    QFETCH(QString, path);
    QFETCH(QDateTime, start);
    QFETCH(QString, name);
    QFETCH(QString, startText);
    // path and start are written straight onto the item after construction, so each row controls
    // both inputs of the two text methods.
    KZVideoItem item(QString(), nullptr);
    item.path = path;
    item.start = start;
    QCOMPARE(item.baseNameWithoutExit(), name);
    QCOMPARE(item.startListText(), startText);
}

namespace {
// Warnings are collected only while this points at a list; at other times the handler drops them.
QStringList* caughtWarnings = nullptr;

void catchWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Only warnings are kept; while this handler is installed, other message types are dropped and
    // never reach the previous handler.
    if (type == QtWarningMsg && caughtWarnings)
        caughtWarnings->append(text);
}
} // namespace

// A recording whose name is not valid UTF-8 cannot be listed; the folder walk
// leaves it out with a warning that names its folder and its bytes. Other
// files with such names are no recordings and pass without a word.
void TestNames::unlistableNameIsLogged()
{
    Card card;
    const QString listed = card.file(QStringLiteral("DCIM/12121530.AVI"));
    QVERIFY(!listed.isEmpty());
    // The folder is encoded to local bytes so it can be joined with raw name bytes that QString
    // cannot hold.
    const QByteArray folder = QFile::encodeName(card.path(QStringLiteral("DCIM")));
    const QByteArray names[] = {QByteArray("1212\xff" "1531.AVI"), QByteArray("notes\xfe.txt")};
    // The card's own removal cannot name them either.
    const auto removeNames = qScopeGuard([&] {
        for (const QByteArray& name : names)
            ::unlink((folder + '/' + name).constData());
    });
    // The files are made with open(2) on raw bytes, because Card::file takes a QString and could
    // not produce these names.
    for (const QByteArray& name : names) {
        const int fd = ::open((folder + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QStringList warnings;
    caughtWarnings = &warnings;
    // qInstallMessageHandler returns the handler that was active before, so it can be put back
    // afterwards.
    const QtMessageHandler previous = qInstallMessageHandler(catchWarning);
    QList<QUrl> urls;
    scanRecordingFolder(card.path(QStringLiteral("DCIM")), &urls, false);
    // The old handler is restored and the pointer cleared before any comparison, since a failed
    // check returns early and would leave the handler pointing at this local list.
    qInstallMessageHandler(previous);
    caughtWarnings = nullptr;
    QCOMPARE(card.relative(urls), QStringList{QStringLiteral("DCIM/12121530.AVI")});
    // Exactly one warning is expected, for the video name alone; the .txt name must produce none.
    QCOMPARE(warnings.size(), 1);
    // The warning is checked for the folder in native separators and for the bytes escaped as
    // written here.
    QVERIFY2(warnings.first().contains(QDir::toNativeSeparators(card.path("DCIM")))
                 && warnings.first().contains(QLatin1String("1212\\xff1531.AVI")),
             qPrintable(warnings.first()));
}

// QTEST_GUILESS_MAIN builds a QCoreApplication and runs every private slot in order. The moc
// include is needed because the Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestNames)
#include "tst_names.moc"
