#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// RMC sentences of a straight drive, one per second, as the camera records them.
class NmeaTrack
{
public:
    struct Fix
    {
        QDateTime utc = QDateTime(QDate(2024, 5, 17), QTime(12, 30, 0), Qt::UTC);
        double latitude = 55.7558; // signed degrees, north positive
        double longitude = 37.6173; // signed degrees, east positive
        double speedKnots = 20.0;
        double course = 84.4; // degrees
        bool valid = true; // status "A", else "V"
        QString talker = QStringLiteral("GP"); // "GP" or "GN"
    };

    // "$GPRMC,123519,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,,*hh".
    static QString rmc(const Fix& fix);
    // count sentences starting at `start`, one second and about speed * 1 s apart.
    static QStringList track(const Fix& start, int count);
    // The two hex digits of the XOR of the characters between "$" and "*".
    static QString checksum(const QString& body);
};
