#include "library/KZVideoItem.h"

#include "library/MOVFormat.h"

#include <QDir>
#include <QFile>

#include <cstdio>

KZVideoItem::KZVideoItem(const QString& itemPath, const QDateTime* itemStart)
    : path(QDir::cleanPath(itemPath).toUpper()),
      start(itemStart ? *itemStart : QDateTime()),
      filePath(QDir::cleanPath(itemPath))
{
}

KZVideoItem::~KZVideoItem() = default;

// ---- Display texts -------------------------------------------------------

QString KZVideoItem::baseNameWithoutExit() const
{
    // The base name: the file name up to its first dot.
    QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    if (name.endsWith(QLatin1String("_EXIT"), Qt::CaseInsensitive))
        name.remove(QLatin1String("_EXIT"), Qt::CaseSensitive);
    return name;
}

QString KZVideoItem::startListText() const
{
    if (!start.isValid())
        return QStringLiteral("NONAME");
    return start.toString(QStringLiteral("MM-dd HH:mm"));
}

// ---- AVI acceptance ------------------------------------------------------

void KZVideoItem::validateAvi()
{
}

// ---- MP4 and MOV acceptance ----------------------------------------------

void KZVideoItem::loadMp4Duration()
{
    FILE* file = fopen(QFile::encodeName(filePath).constData(), "rb");
    if (!file)
        return;
    durationMs = quint32(MOVFormat::supportedDuration(file));
    fclose(file);
}
