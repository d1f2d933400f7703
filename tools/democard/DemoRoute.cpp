#include "DemoRoute.h"

#include "NmeaTrack.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

struct LatLon
{
    double latitude;
    double longitude;
};

// Along Tverskaya from Pushkinskaya square, right at Triumfalnaya square onto the
// Garden Ring and round it past Sukharevskaya, Krasnye Vorota, Kursky station,
// Taganskaya, Paveletskaya and Oktyabrskaya squares to Park Kultury: about 12 km.
const LatLon waypoints[] = {
    {55.7638, 37.6065}, {55.7672, 37.6013}, {55.7700, 37.5962}, {55.7716, 37.6010},
    {55.7735, 37.6080}, {55.7745, 37.6135}, {55.7740, 37.6215}, {55.7727, 37.6300},
    {55.7720, 37.6335}, {55.7705, 37.6420}, {55.7688, 37.6485}, {55.7650, 37.6545},
    {55.7600, 37.6585}, {55.7545, 37.6590}, {55.7490, 37.6572}, {55.7440, 37.6555},
    {55.7410, 37.6535}, {55.7365, 37.6475}, {55.7318, 37.6395}, {55.7292, 37.6250},
    {55.7308, 37.6125}, {55.7332, 37.6040}, {55.7355, 37.5990}, {55.7366, 37.5930},
};

// Metres per degree of latitude; a degree of longitude is this times cos(latitude).
constexpr double metresPerDegree = 111320.0;
// Corner cutting passes: each one rounds every corner further.
constexpr int smoothingPasses = 5;
// The driven distance is integrated in steps of this many seconds.
constexpr double step = 0.1;

double originLatitude()
{
    return waypoints[0].latitude;
}

double eastScale()
{
    return metresPerDegree * qCos(qDegreesToRadians(originLatitude()));
}

} // namespace

DemoRoute::DemoRoute(const QDateTime& startUtc, int seconds) : m_startUtc(startUtc.toUTC())
{
    for (const LatLon& w : waypoints) {
        m_road.append({(w.longitude - waypoints[0].longitude) * eastScale(),
                       (w.latitude - originLatitude()) * metresPerDegree});
    }
    // Chaikin's corner cutting: the road keeps its ends and gets round corners.
    for (int pass = 0; pass < smoothingPasses; ++pass) {
        QVector<Metres> smooth;
        smooth.append(m_road.first());
        for (int i = 0; i + 1 < m_road.size(); ++i) {
            const Metres& a = m_road.at(i);
            const Metres& b = m_road.at(i + 1);
            smooth.append({0.75 * a.east + 0.25 * b.east, 0.75 * a.north + 0.25 * b.north});
            smooth.append({0.25 * a.east + 0.75 * b.east, 0.25 * a.north + 0.75 * b.north});
        }
        smooth.append(m_road.last());
        m_road = smooth;
    }
    m_cumulative.append(0.0);
    for (int i = 1; i < m_road.size(); ++i) {
        m_cumulative.append(m_cumulative.last()
                            + std::hypot(m_road.at(i).east - m_road.at(i - 1).east,
                                     m_road.at(i).north - m_road.at(i - 1).north));
    }
    const int steps = int(qMax(0, seconds) / step) + 2;
    m_driven.reserve(steps + 1);
    m_driven.append(0.0);
    for (int k = 1; k <= steps; ++k) {
        const double v0 = speedKmhAt((k - 1) * step) / 3.6;
        const double v1 = speedKmhAt(k * step) / 3.6;
        m_driven.append(m_driven.last() + 0.5 * (v0 + v1) * step);
    }
}

double DemoRoute::speedKmhAt(double second)
{
    // Two slow swings of different periods, so the speed never repeats exactly.
    return 45.0 + 17.0 * qSin(2.0 * M_PI * second / 113.0)
           + 6.0 * qSin(2.0 * M_PI * second / 41.0 + 1.3);
}

double DemoRoute::drivenMetres(double second) const
{
    const double position = qMax(0.0, second) / step;
    const int k = int(position);
    if (k + 1 >= m_driven.size())
        return m_driven.last();
    return m_driven.at(k) + (m_driven.at(k + 1) - m_driven.at(k)) * (position - k);
}

DemoRoute::Sample DemoRoute::at(double second) const
{
    Sample sample;
    sample.utc = m_startUtc.addMSecs(qint64(second * 1000.0));
    const double driven = drivenMetres(second);
    const bool atEnd = driven >= roadMetres();
    const double along = qMin(driven, roadMetres());
    int i = int(std::upper_bound(m_cumulative.begin(), m_cumulative.end(), along)
                - m_cumulative.begin())
            - 1;
    i = qBound(0, i, m_road.size() - 2);
    const Metres& a = m_road.at(i);
    const Metres& b = m_road.at(i + 1);
    const double length = m_cumulative.at(i + 1) - m_cumulative.at(i);
    const double t = length > 0.0 ? (along - m_cumulative.at(i)) / length : 0.0;
    const double east = a.east + (b.east - a.east) * t;
    const double north = a.north + (b.north - a.north) * t;
    sample.latitude = originLatitude() + north / metresPerDegree;
    sample.longitude = waypoints[0].longitude + east / eastScale();
    sample.speedKmh = atEnd ? 0.0 : speedKmhAt(second);
    double course = qRadiansToDegrees(qAtan2(b.east - a.east, b.north - a.north));
    if (course < 0.0)
        course += 360.0;
    sample.course = course;
    return sample;
}

QStringList DemoRoute::sentences(int firstSecond, int count) const
{
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const Sample s = at(firstSecond + i);
        NmeaTrack::Fix fix;
        fix.utc = s.utc;
        fix.latitude = s.latitude;
        fix.longitude = s.longitude;
        fix.speedKnots = s.speedKmh / 1.852;
        // One decimal is written: 359.96 would read as 360.0, which is no course.
        fix.course = s.course >= 359.95 ? 0.0 : s.course;
        out << NmeaTrack::rmc(fix);
    }
    return out;
}
