#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVector>

// A drive through the centre of Moscow, down Tverskaya street to Triumfalnaya
// square and then clockwise along the Garden Ring, with rounded corners and a
// speed that swings smoothly between about 22 and 68 km/h.
class DemoRoute
{
public:
    struct Sample
    {
        QDateTime utc;
        double latitude = 0.0; // signed degrees
        double longitude = 0.0;
        double speedKmh = 0.0;
        double course = 0.0; // degrees clockwise from north, [0, 360)
    };

    // The drive starts at startUtc and lasts `seconds` seconds.
    DemoRoute(const QDateTime& startUtc, int seconds);

    // Where the car is `second` seconds after the start (fractions allowed);
    // it stays at the end of the road once the road runs out.
    Sample at(double second) const;
    // One RMC sentence a second for [firstSecond, firstSecond + count).
    QStringList sentences(int firstSecond, int count) const;

    double roadMetres() const { return m_cumulative.isEmpty() ? 0.0 : m_cumulative.last(); }
    double drivenMetres(double second) const;
    static double speedKmhAt(double second);

private:
    struct Metres
    {
        double east = 0.0;
        double north = 0.0;
    };

    QDateTime m_startUtc;
    QVector<Metres> m_road; // the smoothed road, in metres around the first waypoint
    QVector<double> m_cumulative; // road length up to each of its points
    QVector<double> m_driven; // driven distance at each tenth of a second
};
