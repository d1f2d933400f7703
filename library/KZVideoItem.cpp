#include "library/KZVideoItem.h"

#include <QDir>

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
}
