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
