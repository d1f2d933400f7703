// The map panel with a three-hour drive at 1 Hz (10,800 GPS points), the page
// served by the loopback stand-in of the map service: building and evaluating
// the route script, and 10,000 position reports through positionChanged (the
// speed read-out and, after each 20 m, the marker script).
// Targets: the route under 100 ms, a position report under 50 us on average.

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

    // The script alone, then script and evaluation (the page drops the old line).
    std::vector<double> buildMs;
    std::vector<double> routeMs;
    int taken = 0;
    for (int i = 0; i < kRouteRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        double lat = 0.0;
        double lon = 0.0;
        const QString script = KZMapWidget::routeScript(item.track()->pointData(), kPoints,
                                                        &taken, &lat, &lon);
        buildMs.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        panel.onUpdateMap(&item);
        routeMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    const int shown = evalPage(panel, "standIn.routes()[0].length").toInt();
    if (shown != taken || taken < kPoints / 2)
        fail(QStringLiteral("the page shows %1 of %2 route points").arg(shown).arg(taken));
    std::sort(buildMs.begin(), buildMs.end());
    std::sort(routeMs.begin(), routeMs.end());

    const int movesBefore = evalPage(panel, "standIn.centers.length").toInt();
    int speeds = 0;
    QObject::connect(&panel, &KZMapWidget::updateSpeed, [&speeds](int) { ++speeds; });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kReports; ++i)
        panel.positionChanged(qint64(i) * kDurationMs / kReports, kDurationMs);
    const double reportsUs = timer.nsecsElapsed() / 1e3;
    const int moves = evalPage(panel, "standIn.centers.length").toInt() - movesBefore;
    if (speeds != kReports || moves < kReports / 4)
        fail(QStringLiteral("%1 speeds, %2 marker moves").arg(speeds).arg(moves));

    out << "map: " << kPoints << " points (3 h at 1 Hz), " << taken << " in the route\n";
    out << QStringLiteral("  route script built:        median %1 ms, best %2 ms\n")
               .arg(buildMs[buildMs.size() / 2], 0, 'f', 2)
               .arg(buildMs.front(), 0, 'f', 2);
    out << QStringLiteral("  route built and evaluated: median %1 ms, best %2 ms (target < 100 ms)\n")
               .arg(routeMs[routeMs.size() / 2], 0, 'f', 2)
               .arg(routeMs.front(), 0, 'f', 2);
    out << QStringLiteral("  %1 position reports: %2 ms, %3 us each on average "
                          "(target < 50 us); %4 marker moves\n")
               .arg(kReports)
               .arg(reportsUs / 1e3, 0, 'f', 1)
               .arg(reportsUs / kReports, 0, 'f', 2)
               .arg(moves);
    return 0;
}
