#include "library/KZVideoItem.h"

#include "library/AviReader.h"
#include "library/AviSidecar.h"
#include "library/GpsTrack.h"
#include "library/KZAVIRepair.h"
#include "library/MOVFormat.h"
#include "library/RecordingNames.h"
#include "platform/ReadOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

KZVideoItem::KZVideoItem(const QString& itemPath, const QDateTime* itemStart)
{
    if (itemPath.isEmpty())
        return;
    const bool given = isExistingFile(itemPath);
    filePath = given ? QDir::cleanPath(itemPath) : rcvrPathOf(itemPath);
    path = filePath.toUpper();
    if (!given && !isExistingFile(filePath))
        return;
    // A FIFO or device with a recording's name is refused before anything
    // (the repair included) would wait on it or read it without end.
    if (!ReadOnlyFile::isRegular(filePath))
        return;

    const QFileInfo info(filePath);
    const QString suffix = info.suffix();
    if (info.fileName().contains(QLatin1String("_EXIT"), Qt::CaseInsensitive)) {
        if (suffix.compare(QLatin1String("AVI"), Qt::CaseInsensitive) != 0)
            return;
        repairInterrupted();
    }

    if (itemStart)
        start = *itemStart;

    if (suffix.compare(QLatin1String("AVI"), Qt::CaseInsensitive) == 0) {
        validateAvi();
    } else if (suffix.compare(QLatin1String("MP4"), Qt::CaseInsensitive) == 0
               || suffix.compare(QLatin1String("MOV"), Qt::CaseInsensitive) == 0) {
        loadMp4Duration();
    }
}

// When the repair fails the unrepaired file is probed as it is; when the move
// to the "_RCVR" name fails, the repaired file under its old name.
void KZVideoItem::repairInterrupted()
{
    QString movedTo;
    if (KZAVIRepair::repairRecording(filePath, &movedTo, &repairRefusal) && !movedTo.isEmpty()) {
        filePath = QDir::cleanPath(movedTo);
        path = filePath.toUpper();
    }
}

KZVideoItem::~KZVideoItem()
{
    delete m_track;
}

// ---- Display texts -------------------------------------------------------

QString KZVideoItem::baseNameWithoutExit(const QString& path)
{
    // The base name: the file name up to its first dot.
    QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    if (name.endsWith(QLatin1String("_EXIT"), Qt::CaseInsensitive))
        name.remove(QLatin1String("_EXIT"), Qt::CaseSensitive);
    return name;
}

QString KZVideoItem::startListText(const QDateTime& start)
{
    if (!start.isValid())
        return QStringLiteral("NONAME");
    return start.toString(QStringLiteral("MM-dd HH:mm"));
}

// ---- AVI acceptance ------------------------------------------------------

// Without a sidecar the base name decides how the model text is judged: a
// six-digit time is probed with the excluded words, a four-digit one without.
void KZVideoItem::validateAvi()
{
    bool sidecarFlag = false;
    bool modelCheck = false;
    const QFileInfo nameInfo(path);
    if (nameInfo.suffix().toUpper() == QLatin1String("AVI")) {
        const QString sidecar = AviSidecar::existingPathFor(filePath);
        if (!sidecar.isEmpty()) {
            if (!AviSidecar::hasCameraMagic(sidecar)) {
                durationMs = 0;
                return;
            }
            sidecarFlag = true;
        } else {
            static const QRegularExpression longTime(
                QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{8}_[0-9]{6}")));
            static const QRegularExpression shortTime(
                QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{8}_[0-9]{4}")));
            const QString baseName = nameInfo.baseName();
            if (longTime.match(baseName).hasMatch()) {
                modelCheck = true;
            } else if (!shortTime.match(baseName).hasMatch()) {
                durationMs = 0;
                return;
            }
        }
    }

    FILE* file = ReadOnlyFile::open(filePath);
    if (!file)
        return;
    const int ms = AviReader::probe(file, sidecarFlag, modelCheck);
    std::fclose(file);
    durationMs = ms > 0 ? quint32(ms) : 0;
}

// ---- MP4 and MOV acceptance ----------------------------------------------

void KZVideoItem::loadMp4Duration()
{
    FILE* file = ReadOnlyFile::open(filePath);
    if (!file)
        return;
    durationMs = quint32(MOVFormat::supportedDuration(file));
    fclose(file);
}

// ---- GPS track -----------------------------------------------------------

void KZVideoItem::loadGps()
{
    delete m_track;
    m_track = nullptr;

    const QString suffix = QFileInfo(path).suffix().toUpper();
    QString source = filePath;
    int sourceType = GpsTrack::SOURCE_AVI;
    if (suffix == QLatin1String("MOV") || suffix == QLatin1String("MP4")) {
        sourceType = GpsTrack::SOURCE_MP4;
    } else if (suffix == QLatin1String("AVI")) {
        // The sidecar's magic is acceptance's concern, not the track's.
        const QString sidecar = AviSidecar::existingPathFor(filePath);
        if (!sidecar.isEmpty()) {
            source = sidecar;
            sourceType = GpsTrack::SOURCE_DAT;
        }
    }

    FILE* file = ReadOnlyFile::open(source);
    m_track = new GpsTrack(file, sourceType);
    if (file)
        std::fclose(file);
}

void KZVideoItem::loadAVIInfo()
{
    emit loadAVIInfoStarted();
    if (!m_track)
        loadGps();
    emit loadAVIInfoEnd();
}
