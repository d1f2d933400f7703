/*
 * Defines the map panel's "kz.map" category, with warnings and above on by default.
 */
#include "map/MapLog.h"

Q_LOGGING_CATEGORY(lcMap, "kz.map", QtWarningMsg)
