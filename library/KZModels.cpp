/*
 * Turns each known video extension into a wildcard pattern for directory listings.
 */
#include "library/KZModels.h"

#include "library/RecordingType.h"

QStringList KZModels::nameFilters()
{
    QStringList filters;
    for (const QString& extension : videoFileExtensions)
        filters << QStringLiteral("*.") + extension;
    return filters;
}
