#include "DemoCard.h"

#include "DemoRoute.h"

#include "AviWriter.h"
#include "DatSidecarWriter.h"
#include "Mp4Writer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Left in the card's folder, so that a later run knows the folders are its own.
const char markerName[] = ".democard";
const char listName[] = "recordings.txt";
const char* const typeFolders[] = {"DCIM", "EVENT", "PARKING"};
// The camera's local time zone: file names give local time, sentences UTC.
constexpr int utcOffsetSeconds = 3 * 3600;
constexpr int textPixelSize = 26;

struct Row
{
    DemoRecording::Kind kind;
    const char* folder;
    int driveSecond;
    int seconds;
    const char* model;
    const char* copyFolder;
};

// The drive's recordings, in its order. The card is one camera's, and a card
// holds one naming form: month, day, hour and minute, "_" and a file number
// (an unfinished file: "_EXIT"), the one form that gives both an AVI and an MP4
// file its start. Names tell only the minute, so each recording starts on a
// minute of its own and the list reads in the order of the drive.
const Row rows[] = {
    {DemoRecording::AviStrd, "DCIM", 0, 8, "FENWORICK F1 FHD", nullptr},
    {DemoRecording::AviStrd, "DCIM", 60, 8, "GOLBERT GX-3", nullptr},
    {DemoRecording::AviSidecar, "DCIM", 120, 8, "VOSK S2", nullptr},
    {DemoRecording::AviSidecar, "DCIM", 180, 10, "VOSK S2", nullptr},
    {DemoRecording::AviStrd, "EVENT", 240, 6, "GOLBERT GX-3", nullptr},
    {DemoRecording::AviSidecar, "EVENT", 300, 8, "VOSK S2", nullptr},
    {DemoRecording::Mp4TextTrack, "DCIM", 360, 8, "DORVEL DR-900", nullptr},
    {DemoRecording::Mp4Udat, "DCIM", 420, 8, "TESKAN", nullptr},
    {DemoRecording::Mp4TextTrack, "EVENT", 480, 6, "BLOR X5", nullptr},
    {DemoRecording::Mp4Udat, "PARKING/100MEDIA", 540, 8, "MIRDON", nullptr},
    {DemoRecording::AviStrd, "PARKING/100MEDIA", 600, 8, "VOSK V7", nullptr},
    {DemoRecording::AviStrd, "DCIM", 660, 10, "FENWORICK F2", nullptr},
    {DemoRecording::Mp4Udat, "EVENT", 720, 6, "WIRTUS", nullptr},
    // The camera lost power while recording: the file keeps its "_EXIT" name and
    // its event copy the same name.
    {DemoRecording::AviUnfinished, "DCIM", 780, 8, "FENWORICK F1 FHD", "EVENT"},
};
constexpr int rowCount = int(sizeof(rows) / sizeof(rows[0]));

int driveSeconds()
{
    int end = 0;
    for (const Row& row : rows)
        end = qMax(end, row.driveSecond + row.seconds);
    return end + 1;
}

bool isAvi(DemoRecording::Kind kind)
{
    return kind == DemoRecording::AviStrd || kind == DemoRecording::AviSidecar
           || kind == DemoRecording::AviUnfinished;
}

QString fileNameOf(const Row& row, int number)
{
    const QDateTime start = DemoCard::driveStart().addSecs(row.driveSecond);
    const QString base =
        start.toString(QStringLiteral("MMddHHmm_"))
        + (row.kind == DemoRecording::AviUnfinished
               ? QStringLiteral("EXIT")
               : QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')));
    return base + (isAvi(row.kind) ? QStringLiteral(".AVI") : QStringLiteral(".MP4"));
}

// Every path below root, made writable again, so that it can be removed.
void makeWritable(const QString& root)
{
    QFile::setPermissions(root, QFile::permissions(root) | QFileDevice::WriteOwner
                                    | QFileDevice::ExeOwner);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isSymLink())
            continue;
        QFileDevice::Permissions p = QFile::permissions(path) | QFileDevice::WriteOwner;
        if (it.fileInfo().isDir())
            p |= QFileDevice::ExeOwner;
        QFile::setPermissions(path, p);
    }
}

bool makeReadOnly(const QString& path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser
                                           | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// Removes what an earlier run left; refuses camera folders of another origin.
bool clearCard(const QDir& card, QString* error)
{
    bool ours = card.exists(QLatin1String(markerName));
    if (!ours) {
        for (const char* folder : typeFolders) {
            if (card.exists(QLatin1String(folder))) {
                *error = QStringLiteral("%1 holds a %2 folder that democard did not write; "
                                        "not replacing it")
                             .arg(card.absolutePath(), QLatin1String(folder));
                return false;
            }
        }
    }
    for (const char* folder : typeFolders) {
        const QString path = card.absoluteFilePath(QLatin1String(folder));
        if (!QFileInfo::exists(path))
            continue;
        makeWritable(path);
        if (!QDir(path).removeRecursively()) {
            *error = QStringLiteral("cannot remove %1").arg(path);
            return false;
        }
    }
    QFile::remove(card.absoluteFilePath(QLatin1String(listName)));
    return true;
}

bool writeBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Writes one recording (and its sidecar) into the card; false with *error.
bool writeRecording(const QDir& card, const DemoRecording& r, const DemoRoute& route,
                    QString* error)
{
    const QString path = card.absoluteFilePath(r.relativePath());
    const int frames = r.seconds * DemoCard::fps;
    const QStringList sentences = route.sentences(r.driveSecond, r.seconds);
    const QString label = r.fileName + QLatin1Char('\n') + r.folder + QStringLiteral(" \u00b7 ")
                          + DemoCard::kindText(r.kind);
    const QDateTime start = DemoCard::driveStart().addSecs(r.driveSecond);
    const int driveSecond = r.driveSecond;
    auto caption = [start, driveSecond, &route](int index) {
        const double second = double(index) / DemoCard::fps;
        return start.addMSecs(qint64(second * 1000.0))
                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
               + QStringLiteral("   %1 km/h")
                     .arg(qRound(route.at(driveSecond + second).speedKmh));
    };

    if (isAvi(r.kind)) {
        AviOptions o;
        o.width = DemoCard::width;
        o.height = DemoCard::height;
        o.fps = DemoCard::fps;
        o.frameCount = frames;
        o.keyInterval = DemoCard::fps;
        o.label = label;
        o.caption = caption;
        o.textPixelSize = textPixelSize;
        o.sampleRate = DemoCard::sampleRate;
        o.modelLine = QString::fromLatin1(r.model);
        o.sentences = sentences;
        o.unfinished = r.kind == DemoRecording::AviUnfinished;
        // The cameras that leave "_EXIT" files behind write the capture layout
        // and keep the GPS in a sidecar, which is what accepts the file again
        // once it has been repaired under its "_RCVR" name.
        o.captureLayout = o.unfinished;
        if (r.kind == DemoRecording::AviSidecar || o.unfinished) {
            // The model line stays in the strd chunk; the sentences live beside it.
            AviStreamSpec video;
            video.strd = AviWriter::cameraStrd(AviWriter::cameraText(o.modelLine, {}));
            AviStreamSpec audio;
            audio.kind = AviStreamSpec::Audio;
            o.streams = {video, audio};
            DatSidecarWriter::Options dat;
            dat.sentences = sentences;
            const QString datPath =
                QFileInfo(path).absolutePath() + QLatin1Char('/')
                + QFileInfo(path).completeBaseName() + QStringLiteral(".DAT");
            if (!DatSidecarWriter::write(datPath, dat, error))
                return false;
        }
        QString why;
        if (!AviWriter::write(path, o, nullptr, &why)) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, why);
            return false;
        }
    } else {
        Mp4WriterOptions o;
        o.width = DemoCard::width;
        o.height = DemoCard::height;
        o.fps = DemoCard::fps;
        o.frameCount = frames;
        o.label = label;
        o.caption = caption;
        o.textPixelSize = textPixelSize;
        o.withAudio = true;
        o.sampleRate = DemoCard::sampleRate;
        if (r.kind == DemoRecording::Mp4TextTrack) {
            o.modelText = r.model;
            o.textSentences = sentences;
        } else {
            // This camera names itself in the udat head instead of an EMTO box.
            o.modelBox = false;
            o.textTrack = false;
            o.udat = {{Mp4Writer::udatPayload(r.model, sentences), Mp4Place::TopAfterMoov}};
        }
        const QByteArray bytes = Mp4Writer::build(o, error);
        if (bytes.isEmpty() || !writeBytes(path, bytes, error))
            return false;
    }
    if (!r.copyFolder.isEmpty()) {
        const QString copy = card.absoluteFilePath(r.copyFolder + QLatin1Char('/') + r.fileName);
        const QString dat = QFileInfo(path).completeBaseName() + QStringLiteral(".DAT");
        const QString datCopy = QFileInfo(copy).absolutePath() + QLatin1Char('/') + dat;
        const QString datPath = QFileInfo(path).absolutePath() + QLatin1Char('/') + dat;
        if (!QFile::copy(path, copy) || (QFile::exists(datPath) && !QFile::copy(datPath, datCopy))) {
            *error = QStringLiteral("cannot copy %1 to %2").arg(path, copy);
            return false;
        }
    }
    return true;
}

} // namespace

QDateTime DemoCard::driveStart()
{
    return QDateTime(QDate(2024, 5, 17), QTime(14, 30, 0), Qt::OffsetFromUTC, utcOffsetSeconds);
}

QString DemoCard::kindText(DemoRecording::Kind kind)
{
    switch (kind) {
    case DemoRecording::AviStrd:
        return QStringLiteral("AVI, GPS in strd");
    case DemoRecording::AviSidecar:
        return QStringLiteral("AVI, GPS in .DAT");
    case DemoRecording::Mp4TextTrack:
        return QStringLiteral("MP4, GPS text track");
    case DemoRecording::Mp4Udat:
        return QStringLiteral("MP4, GPS in udat");
    case DemoRecording::AviUnfinished:
        return QStringLiteral("AVI, unfinished");
    }
    return QString();
}

QList<DemoRecording> DemoCard::plan()
{
    QList<DemoRecording> out;
    for (int i = 0; i < rowCount; ++i) {
        const Row& row = rows[i];
        DemoRecording r;
        r.kind = row.kind;
        r.folder = QLatin1String(row.folder);
        r.fileName = fileNameOf(row, i + 1);
        r.driveSecond = row.driveSecond;
        r.seconds = row.seconds;
        r.model = row.model;
        r.copyFolder = QLatin1String(row.copyFolder);
        out << r;
    }
    return out;
}

bool DemoCard::write(const QString& outDir, QStringList* recordings, QString* error)
{
    if (!QDir().mkpath(outDir)) {
        *error = QStringLiteral("cannot create %1").arg(outDir);
        return false;
    }
    const QDir card(QFileInfo(outDir).absoluteFilePath());
    if (!clearCard(card, error))
        return false;
    QFile marker(card.absoluteFilePath(QLatin1String(markerName)));
    if (!marker.open(QIODevice::WriteOnly)
        || marker.write("A demo card written by democard; it replaces it when run again.\n")
               < 0) {
        *error = QStringLiteral("cannot write %1").arg(marker.fileName());
        return false;
    }
    marker.close();
    for (const char* folder : {"DCIM", "EVENT", "PARKING/100MEDIA"}) {
        if (!card.mkpath(QLatin1String(folder))) {
            *error = QStringLiteral("cannot create %1").arg(card.absoluteFilePath(folder));
            return false;
        }
    }

    const QList<DemoRecording> recordingPlan = plan();
    const DemoRoute route(driveStart(), driveSeconds());
    // One recording per job on every core: encoding dominates, and each encoder
    // runs single-threaded.
    std::vector<QString> errors(size_t(recordingPlan.size()));
    std::atomic<int> next(0);
    auto work = [&]() {
        for (int i = next++; i < recordingPlan.size(); i = next++)
            writeRecording(card, recordingPlan.at(i), route, &errors[size_t(i)]);
    };
    const int workers = qBound(1, int(std::thread::hardware_concurrency()),
                               int(recordingPlan.size()));
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
    for (const QString& why : errors) {
        if (!why.isEmpty()) {
            *error = why;
            return false;
        }
    }

    // Event recordings are read-only on the camera's card, sidecars included.
    // The copy of the unfinished recording stays writable: a read-only copy
    // cannot take the repaired head and would be refused after its rename,
    // which is a real card's fate but no way to show the repair.
    QDirIterator events(card.absoluteFilePath(QStringLiteral("EVENT")), QDir::Files);
    while (events.hasNext()) {
        const QString path = events.next();
        if (QFileInfo(path).fileName().contains(QLatin1String("_EXIT")))
            continue;
        if (!makeReadOnly(path)) {
            *error = QStringLiteral("cannot make %1 read-only").arg(path);
            return false;
        }
    }

    QStringList paths;
    for (const DemoRecording& r : recordingPlan) {
        paths << card.absoluteFilePath(r.relativePath());
        if (!r.copyFolder.isEmpty())
            paths << card.absoluteFilePath(r.copyFolder + QLatin1Char('/') + r.fileName);
    }
    QByteArray list;
    for (const QString& path : paths)
        list += QFile::encodeName(path) + '\n';
    if (!writeBytes(card.absoluteFilePath(QLatin1String(listName)), list, error))
        return false;
    if (recordings)
        *recordings = paths;
    return true;
}
