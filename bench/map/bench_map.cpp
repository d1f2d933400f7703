// The map panel with a three-hour drive at 1 Hz (10,800 GPS points), the page
// served by the loopback stand-in of the map service: building and evaluating
// the route script, and 10,000 position reports through positionChanged (the
// speed read-out and, after each 20 m, the marker script).
// Targets: the route under 100 ms, a position report under 50 us on average.
//
// The yardsticks, taking turns with the panel in the same rounds, do the same
// work plainly beside the panel: the same route script written with snprintf
// from the points the same 2 m rule keeps (checked to be the panel's script),
// handed to the same page; and for the position reports the point looked up
// directly, and each 20 m a marker call written with snprintf and handed to
// the page (as many calls as the panel makes). The line starting "ratio:"
// holds the medians against them.

#include "MachineLoad.h"
#include "GpsRecordingWriter.h"
#include "MapStandInServer.h"
#include "library/GpsTrack.h"
#include "library/KZVideoItem.h"
#include "map/KZMapWidget.h"
#include "platform/FakeNetworkConnection.h"
#include "platform/PlatformSettings.h"

#include "NmeaTrack.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <functional>
#include <vector>

namespace {

constexpr int kPoints = 3 * 3600;
constexpr int kReports = 10000;
constexpr int kRouteRounds = 10;
constexpr qint64 kDurationMs = qint64(kPoints) * 1000;

QTextStream out(stdout);

void fail(const QString& text)
{
    QTextStream(stderr) << "bench_map: " << text << "\n";
    std::exit(1);
}

bool waitFor(const std::function<bool()>& condition, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QVariant evalPage(KZMapWidget& panel, const QString& script)
{
    return panel.evaluateScript(script);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void appendFormatted(std::string& text, const char* format, double a, double b)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, a, b);
    text.append(buffer, size_t(std::max(0, std::min(n, int(sizeof buffer) - 1))));
}

// The route script written directly: every point in the map's range more than
// 2 m from the last one taken, six decimals, then the move to the first.
QString plainRouteScript(const GpsPoint* points, int count)
{
    std::string script = "if (routePath) {myMap.geoObjects.remove(routePath); delete routePath; "
                         "routePath = null;}routePath = new ymaps.Polyline([";
    script.reserve(size_t(200 + count * 22));
    double lastLat = -1.0;
    double lastLon = -1.0;
    double firstLat = 0.0;
    double firstLon = 0.0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const double lat = points[i].latitude;
        const double lon = points[i].longitude;
        if (!(lat > 30.0 && lat < 90.0 && lon > -180.0 && lon < 180.0)
            || !(haversineDistance(lastLat, lastLon, lat, lon) > KZMapWidget::kRouteStepMetres))
            continue;
        lastLat = lat;
        lastLon = lon;
        if (n++ == 0) {
            firstLat = lat;
            firstLon = lon;
        }
        appendFormatted(script, n == 1 ? "[%.6f,%.6f]" : ",[%.6f,%.6f]", lat, lon);
    }
    script += "], {},{strokeColor: \"#FF0000\",strokeWidth: 4,strokeOpacity: 0.7});"
              "myMap.geoObjects.add(routePath);";
    if (n > 0)
        appendFormatted(script, "moveToLocation(%.6f,%.6f,0);", firstLat, firstLon);
    return QString::fromLatin1(script.data(), int(script.size()));
}

// The position reports done directly; returns the marker calls made.
int plainReports(KZMapWidget& panel, const GpsTrack& track, double* sentLat, double* sentLon)
{
    const GpsPoint* points = track.pointData();
    const int n = track.pointCount();
    int moves = 0;
    int speedSum = 0;
    for (int i = 0; i < kReports; ++i) {
        const qint64 current = qint64(i) * kDurationMs / kReports;
        const GpsPoint& point = points[int(std::trunc(double(current) / double(kDurationMs) * n))];
        speedSum += int(point.speedKmh);
        if (haversineDistance(point.latitude, point.longitude, *sentLat, *sentLon)
            <= KZMapWidget::kMarkerStepMetres)
            continue;
        *sentLat = point.latitude;
        *sentLon = point.longitude;
        char call[96];
        std::snprintf(call, sizeof call, "moveToLocation(%.6f,%.6f,%.2f)", point.latitude,
                      point.longitude, double(point.heading));
        panel.evaluateScript(QString::fromLatin1(call));
        ++moves;
    }
    return speedSum > 0 ? moves : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no scratch folder"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    av_log_set_level(AV_LOG_QUIET);

    MapStandInServer service;
    if (!service.start())
        fail(QStringLiteral("the stand-in service does not listen"));
    {
        auto settings = PlatformSettings::open();
        settings->setValue(QLatin1String(KZMapWidget::kApiKeySetting),
                           QStringLiteral("0a1b2c3d-4e5f-6789-abcd-ef0123456789"));
        settings->setValue(QLatin1String(KZMapWidget::kApiUrlSetting), service.apiUrl());
    }
    FakeNetworkConnection connection;
    connection.connected = true;
    NetworkConnection::setCurrent(&connection);

    // A short recording whose sidecar holds the three-hour drive.
    const QString path = dir.filePath(QStringLiteral("DCIM/20240517_123000.AVI"));
    NmeaTrack::Fix start;
    start.speedKnots = 40.0; // 74 km/h: over 20 m between reports, so each one moves the marker
    QString error;
    if (!GpsRecordingWriter().write(path, NmeaTrack::track(start, kPoints),
                                    GpsRecordingWriter::Sidecar, &error))
        fail(error);
    KZVideoItem item(path, nullptr);
    item.loadAVIInfo();
    if (!item.track() || item.track()->pointCount() != kPoints)
        fail(QStringLiteral("the track has no %1 points").arg(kPoints));

    KZMapWidget panel;
    panel.networkTimer->stop();
    panel.show();
    if (!waitFor([&] { return panel.networkConnected && panel.webView; })
        || !waitFor([&] { return evalPage(panel, "mapApiState").toString() == "ready"; }))
        fail(QStringLiteral("the page did not come up"));

    // The script alone, then script and evaluation (the page drops the old line),
    // each beside its plain twin; the panel goes first in every other round.
    const GpsPoint* points = item.track()->pointData();
    std::vector<double> buildMs;
    std::vector<double> routeMs;
    std::vector<double> plainBuildMs;
    std::vector<double> plainRouteMs;
    int taken = 0;
    for (int i = 0; i < kRouteRounds; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            QElapsedTimer timer;
            timer.start();
            if ((i + turn) % 2 == 0) {
                double lat = 0.0;
                double lon = 0.0;
                const QString script =
                    KZMapWidget::routeScript(points, kPoints, &taken, &lat, &lon);
                buildMs.push_back(timer.nsecsElapsed() / 1e6);
                timer.restart();
                panel.onUpdateMap(&item);
                routeMs.push_back(timer.nsecsElapsed() / 1e6);
                continue;
            }
            const QString script = plainRouteScript(points, kPoints);
            plainBuildMs.push_back(timer.nsecsElapsed() / 1e6);
            panel.evaluateScript(script);
            plainRouteMs.push_back(timer.nsecsElapsed() / 1e6);
            if (i == 0) {
                int kept = 0;
                double lat = 0.0;
                double lon = 0.0;
                if (script != KZMapWidget::routeScript(points, kPoints, &kept, &lat, &lon))
                    fail(QStringLiteral("the plain route script is not the panel's"));
            }
        }
    }
    panel.onUpdateMap(&item);
    const int shown = evalPage(panel, "standIn.routes()[0].length").toInt();
    if (shown != taken || taken < kPoints / 2)
        fail(QStringLiteral("the page shows %1 of %2 route points").arg(shown).arg(taken));
    std::sort(buildMs.begin(), buildMs.end());
    std::sort(routeMs.begin(), routeMs.end());

    // The reports, the panel's and the plain ones taking turns in going first.
    constexpr int kReportRounds = 3;
    int speeds = 0;
    QObject::connect(&panel, &KZMapWidget::updateSpeed, [&speeds](int) { ++speeds; });
    std::vector<double> reportRoundsUs;
    std::vector<double> plainRoundsUs;
    int moves = 0;
    double sentLat = 0.0;
    double sentLon = 0.0;
    for (int round = 0; round < kReportRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int before = evalPage(panel, "standIn.centers.length").toInt();
            QElapsedTimer timer;
            timer.start();
            if ((round + turn) % 2 == 0) {
                speeds = 0;
                for (int i = 0; i < kReports; ++i)
                    panel.positionChanged(qint64(i) * kDurationMs / kReports, kDurationMs);
                reportRoundsUs.push_back(timer.nsecsElapsed() / 1e3);
                moves = evalPage(panel, "standIn.centers.length").toInt() - before;
                if (speeds != kReports || moves < kReports / 4)
                    fail(QStringLiteral("%1 speeds, %2 marker moves").arg(speeds).arg(moves));
                continue;
            }
            const int plainMoves = plainReports(panel, *item.track(), &sentLat, &sentLon);
            plainRoundsUs.push_back(timer.nsecsElapsed() / 1e3);
            const int shownMoves = evalPage(panel, "standIn.centers.length").toInt() - before;
            if (plainMoves < kReports / 4 || shownMoves != plainMoves)
                fail(QStringLiteral("%1 plain marker moves, %2 on the page")
                         .arg(plainMoves)
                         .arg(shownMoves));
        }
    }
    const double reportsUs = median(reportRoundsUs);

    out << "map: " << kPoints << " points (3 h at 1 Hz), " << taken << " in the route\n";
    out << QStringLiteral("  route script built:        median %1 ms, best %2 ms\n")
               .arg(buildMs[buildMs.size() / 2], 0, 'f', 2)
               .arg(buildMs.front(), 0, 'f', 2);
    out << QStringLiteral("  route built and evaluated: median %1 ms, best %2 ms (target < 100 ms)\n")
               .arg(routeMs[routeMs.size() / 2], 0, 'f', 2)
               .arg(routeMs.front(), 0, 'f', 2);
    out << QStringLiteral("  %1 position reports: %2 ms, %3 us each on average "
                          "(target < 50 us, median of rounds); %4 marker moves\n")
               .arg(kReports)
               .arg(reportsUs / 1e3, 0, 'f', 1)
               .arg(reportsUs / kReports, 0, 'f', 2)
               .arg(moves);
    out << QStringLiteral("  plain twins: route script %1 ms, route evaluated %2 ms, "
                          "reports %3 us each (medians)\n")
               .arg(median(plainBuildMs), 0, 'f', 2)
               .arg(median(plainRouteMs), 0, 'f', 2)
               .arg(median(plainRoundsUs) / kReports, 0, 'f', 2);
    out << QStringLiteral("ratio: map route script/plain %1, route built and evaluated/plain "
                          "%2, position reports/plain %3 (load average %4)\n")
               .arg(median(buildMs) / median(plainBuildMs), 0, 'f', 2)
               .arg(median(routeMs) / median(plainRouteMs), 0, 'f', 2)
               .arg(reportsUs / median(plainRoundsUs), 0, 'f', 2)
               .arg(QString::fromLatin1(MachineLoad::describe()));
    return 0;
}
