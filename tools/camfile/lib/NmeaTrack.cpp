/*
 * Builds NMEA RMC sentences: rmc formats one fix with its XOR checksum, and track emits one
 * sentence per second while stepping the fix along a constant course and speed.
 */
#include "NmeaTrack.h"

#include <QtMath>

namespace {

// ddmm.mmmm (or dddmm.mmmm) of an unsigned angle.
QString angle(double degrees, int degreeDigits)
{
    degrees = qAbs(degrees);
    int whole = int(degrees);
    double minutes = (degrees - whole) * 60.0;
    // Four decimals would round minutes of 59.99995 or more up to "60.0000", so they carry into
    // the next whole degree.
    if (minutes >= 59.99995) {
        minutes = 0.0;
        ++whole;
    }
    return QStringLiteral("%1%2")
        .arg(whole, degreeDigits, 10, QLatin1Char('0'))
        .arg(minutes, 7, 'f', 4, QLatin1Char('0'));
}

} // namespace

QString NmeaTrack::checksum(const QString& body)
{
    const QByteArray bytes = body.toLatin1();
    unsigned char sum = 0;
    for (char c : bytes)
        sum ^= static_cast<unsigned char>(c);
    // For example, an XOR of 10 becomes "0A".
    return QStringLiteral("%1").arg(sum, 2, 16, QLatin1Char('0')).toUpper();
}

QString NmeaTrack::rmc(const Fix& fix)
{
    const QDateTime utc = fix.utc.toUTC();
    // The date needs a second arg() call, since one multi-argument call takes at most nine
    // strings.
    const QString body = QStringLiteral("%1RMC,%2,%3,%4,%5,%6,%7,%8,%9,%10,,")
                             .arg(fix.talker, utc.toString(QStringLiteral("HHmmss")),
                                  QLatin1String(fix.valid ? "A" : "V"), angle(fix.latitude, 2),
                                  QLatin1String(fix.latitude < 0 ? "S" : "N"),
                                  angle(fix.longitude, 3),
                                  QLatin1String(fix.longitude < 0 ? "W" : "E"),
                                  QString::number(fix.speedKnots, 'f', 1),
                                  QString::number(fix.course, 'f', 1))
                             .arg(utc.toString(QStringLiteral("ddMMyy")));
    return QLatin1Char('$') + body + QLatin1Char('*') + checksum(body);
}

QStringList NmeaTrack::track(const Fix& start, int count)
{
    QStringList sentences;
    Fix fix = start;
    // For example, 20 knots is about 10.29 m/s.
    const double metresPerSecond = start.speedKnots * 1852.0 / 3600.0;
    const double heading = qDegreesToRadians(start.course);
    for (int i = 0; i < count; ++i) {
        sentences << rmc(fix);
        fix.utc = fix.utc.addSecs(1);
        fix.latitude += metresPerSecond * qCos(heading) / 111320.0;
        // A degree of longitude shrinks with cos(latitude), which is kept at 0.01 or more so the
        // division stays finite near the poles.
        fix.longitude += metresPerSecond * qSin(heading)
                         / (111320.0 * qMax(0.01, qCos(qDegreesToRadians(fix.latitude))));
    }
    return sentences;
}
