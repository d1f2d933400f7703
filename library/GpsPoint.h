#pragma once

#include <QtGlobal>

// One GPS fix of a recording's track, as read from an RMC sentence.
struct GpsPoint
{
    quint16 year = 0; // four digits
    quint8 month = 0;
    quint8 day = 0;
    quint8 hour = 0; // UTC, whole seconds
    quint8 minute = 0;
    quint8 second = 0;
    double latitude = 0.0; // signed degrees, north positive
    double longitude = 0.0; // signed degrees, east positive
    double speedKmh = 0.0; // speed over ground
    quint8 fixValid = 0; // 1 when the sentence's status is "A"
    quint16 heading = 0; // whole degrees, 0 to 359
};
